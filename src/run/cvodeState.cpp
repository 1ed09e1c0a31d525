/*
 * cvodeState.cpp - what every CVODES-facing file shares: the translation
 * and report of CVODES failure flags, and the loading of a CVODES state
 * into the value vector the formulas read.
 *
 * May call: the formula layer (compiled formulas, evaluateAST), the delay
 * history's time, the error log.  Never the driver, the sensitivity
 * set-up, the events or the instance: they all call down into this.
 */
#include "run/cvodeState.h"

#include <stdlib.h>

#include <cvodes/cvodes.h>

#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "run/compiledFormulas.h"
#include "run/delay.h"

/* Texts of the failure codes -1 .. -17, indexed by -code.  Only the text
 * of -4 is a format (Mxstep and tout). */
static const char *const CVODE_MESSAGES[18] = {
    "Success",
    "The cvode_mem argument was NULL",
    "One of the inputs to CVode is illegal. This includes the situation when "
    "a component of the error weight vectors becomes < 0 during internal "
    "time-stepping. The ILL_INPUT flag will also be returned if the linear "
    "solver routine CV--- (called by the user after calling CVodeMalloc) "
    "failed to set one of the linear solver-related fields in cvode_mem or if "
    "the linear solver's init routine failed. In any case, the user should "
    "see the printed error message for more details.",
    "cvode_mem was not allocated",
    "The solver took %d internal steps but could not compute variable values "
    "for time %g",
    "The solver could not satisfy the accuracy requested for some internal "
    "step.",
    "Error test failures occurred too many times during one internal time "
    "step or occurred with |h| = hmin.",
    "Convergence test failures occurred too many times during one internal "
    "time step or occurred with |h| = hmin.",
    "CVode -- Initial Setup: The linear solver's init routine failed.",
    "The linear solver's setup routine failed in an unrecoverable manner.",
    "The linear solver's solve routine failed in an unrecoverable manner.",
    "A memory allocation failed. (including an attempt to increase maxord)",
    "nrtfn > 0 but g = NULL.",
    "CVodeGetNumStabLimOrderReds -- Illegal attempt to call without enabling "
    "SLDET.",
    "CVodeGetDky -- Illegal value for k.",
    "CVodeGetDky -- Illegal value for t.",
    "CVodeGetDky -- dky = NULL illegal.",
    "???",
};

enum { CVODE_UNKNOWN_FLAG = -17 };

int CvodeState_translateFlag(int flag)
{
  switch (flag) {
  /* Older CVODES reported an output time too close to the start as
   * illegal input; the installed one has a flag of its own for it. */
  case CV_TOO_CLOSE: return -2;
  case CV_TOO_MUCH_WORK: return -4;
  case CV_TOO_MUCH_ACC: return -5;
  case CV_ERR_FAILURE: return -6;
  case CV_CONV_FAILURE: return -7;
  case CV_LINIT_FAIL: return -8;
  case CV_LSETUP_FAIL: return -9;
  case CV_LSOLVE_FAIL: return -10;
  case CV_MEM_FAIL: return -11;
  case CV_MEM_NULL: return -1;
  case CV_ILL_INPUT: return -2;
  case CV_NO_MALLOC: return -3;
  case CV_BAD_K: return -14;
  case CV_BAD_T: return -15;
  case CV_BAD_DKY: return -16;
  default: return CVODE_UNKNOWN_FLAG;
  }
}

/* Records a failed CVode call with the library's code and text. */
void CvodeState_logFailure(int flag, int mxstep, double tout)
{
  int code = CvodeState_translateFlag(flag);
  if (code == -4) {
    SolverError_error(ERROR_ERROR_TYPE, code, CVODE_MESSAGES[4], mxstep, tout);
  } else if (code == CVODE_UNKNOWN_FLAG) {
    char *name = CVodeGetReturnFlagName(flag);
    SolverError_error(ERROR_ERROR_TYPE, code, "%s %s (flag %d)",
                      CVODE_MESSAGES[-CVODE_UNKNOWN_FLAG], name ? name : "unknown", flag);
    free(name);
  } else {
    SolverError_error(ERROR_ERROR_TYPE, code, "%s", CVODE_MESSAGES[-code]);
  }
  SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_INTEGRATION_NOT_SUCCESSFUL,
                    "Integration not successful. Results are not complete.");
}

int CvodeState_checkCall(void *flagvalue, const char *funcname, int opt, FILE *f)
{
  if (opt == 0 && flagvalue == nullptr) {
    fprintf(f, "\n## SUNDIALS_ERROR: %s() failed - returned NULL pointer\n", funcname);
    return 1;
  }
  if (opt == 1 && flagvalue != nullptr && *(int *)flagvalue < 0) {
    fprintf(f, "\n## SUNDIALS_ERROR: %s() failed with flag = %d\n", funcname, *(int *)flagvalue);
    return 1;
  }
  if (opt == 2 && flagvalue == nullptr) {
    fprintf(f, "\n## MEMORY_ERROR: %s() failed - returned NULL pointer\n", funcname);
    return 1;
  }
  return 0;
}

int CvodeState_checkFlag(int flag, const char *funcname, FILE *f)
{
  int code = flag < 0 ? CvodeState_translateFlag(flag) : flag;
  return CvodeState_checkCall(&code, funcname, 1, f);
}

/* The assigned variables come last: they may depend on all the rest (a
 * rule that reads the time must see this call's). */
int CvodeState_load(cvodeData_t *data, realtype t, N_Vector y)
{
  odeModel_t *om = data->model;
  double *value = data->value;
  if (data->p != nullptr && data->opt->Sensitivity) {
    /* the model's parameter slots are shared with every instance of it,
     * and a failed rebuild of another one leaves none */
    if (om->index_sens == nullptr)
      return 0;
    for (int j = 0; j < data->nsens; j++)
      value[om->index_sens[j]] = data->p[j];
  }
  const double *ydata = NV_DATA_S(y);
  for (int i = 0; i < om->neq; i++)
    value[i] = ydata[i];
  data->currenttime = (float)t;
  Delays_setTime(data, t);
  if (!CompiledFormulas_assign(data->compiled, data, t))
    for (int k = 0; k < om->nass; k++)
      value[om->neq + k] = evaluateAST(om->assignment[k], data);
  return 1;
}

void CvodeState_restoreParameters(cvodeData_t *data)
{
  odeModel_t *om = data->model;
  if (data->p != nullptr && data->opt->Sensitivity && om->index_sens != nullptr)
    for (int j = 0; j < data->nsens; j++)
      data->value[om->index_sens[j]] = data->p[j];
}
