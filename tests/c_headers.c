/* Compiled as C: the public headers of the error log, the helpers and SBML
 * input must be usable from C, checks included. */
#include "vorstel/sbml.h"
#include "vorstel/solverError.h"
#include "vorstel/util.h"

/* 1 when a block was allocated, 0 when the log's checks refused it. */
int vorstel_c_allocate(void) {
  double *block;
  ASSIGN_NEW_MEMORY_BLOCK(block, 3, double, 0);
  free(block);
  RETURN_ON_ERRORS_WITH(0);
  return 1;
}

/* A void function uses the check with an empty argument. */
void vorstel_c_record(int *reached) {
  SolverError_error(WARNING_ERROR_TYPE, SOLVER_MESSAGE_STEADYSTATE_FOUND, "from %s", "C");
  RETURN_ON_FATALS_WITH();
  *reached = 1;
}
