/* Compiled as C: the public headers must be usable from C, checks
 * included.  The headers below are also compiled on their own as strict
 * C99 (tests/CMakeLists.txt), in this order and with other headers first:
 * several headers name records that another one defines, and C99 allows
 * a typedef only once. */
#include "vorstel/sbml.h"
#include "vorstel/sbmlRead.h"
#include "vorstel/solverError.h"
#include "vorstel/util.h"
#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/processAST.h"
#include "vorstel/modelSimplify.h"
#include "vorstel/odeConstruct.h"
#include "vorstel/odeModel.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/cvodedata.h"
#include "vorstel/cvodeSolverRecord.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/cvodeSolver.h"
#include "vorstel/sensSolver.h"

/* 1 when a block was allocated, 0 when the log's checks refused it. */
int vorstel_c_allocate(void)
{
  double *block;
  ASSIGN_NEW_MEMORY_BLOCK(block, 3, double, 0);
  free(block);
  RETURN_ON_ERRORS_WITH(0);
  return 1;
}

/* A void function uses the check with an empty argument. */
void vorstel_c_record(int *reached)
{
  SolverError_error(WARNING_ERROR_TYPE, SOLVER_MESSAGE_STEADYSTATE_FOUND, "from %s", "C");
  RETURN_ON_FATALS_WITH();
  *reached = 1;
}
