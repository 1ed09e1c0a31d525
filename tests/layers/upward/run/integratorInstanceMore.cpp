/* the engine itself may */
#include "vorstel/integratorInstance.h"
