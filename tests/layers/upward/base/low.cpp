/* a base file that reaches up into the run */
#include "run/events.h"
