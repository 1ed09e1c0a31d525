/* a run file below the engine that reaches the engine */
#include "run/delay.h"
#include "vorstel/cvodeSolver.h"
