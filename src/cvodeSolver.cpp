/*
 * cvodeSolver.cpp - binds an integrator instance to CVODES.
 *
 * Builds the CVODES problem from the current integration data and settings
 * (state and tolerance vectors, BDF or Adams, Newton or fixed-point
 * iteration, the dense linear solver with the symbolic or CVODES' own
 * Jacobian), advances to the next output time, and supplies the right-hand
 * side and Jacobian callbacks, which evaluate formula trees against the
 * value vector.  Failure flags of the installed CVODES are translated to
 * the library's own numbering before they reach the log or a caller.
 */
#include "vorstel/cvodeSolver.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>

#include <cvodes/cvodes.h>
#include <cvodes/cvodes_ls.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/modelSimplify.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/sensSolver.h"
#include "vorstel/solverError.h"

#include "cvodeState.h"
#include "events.h"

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

int CvodeSolver_translateFlag(int flag)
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
void CvodeSolver_logFailure(int flag, int mxstep, double tout)
{
  int code = CvodeSolver_translateFlag(flag);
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

int check_flag(void *flagvalue, const char *funcname, int opt, FILE *f)
{
  if (opt == 0 && flagvalue == NULL) {
    fprintf(f, "\n## SUNDIALS_ERROR: %s() failed - returned NULL pointer\n", funcname);
    return 1;
  }
  if (opt == 1 && flagvalue != NULL && *(int *)flagvalue < 0) {
    fprintf(f, "\n## SUNDIALS_ERROR: %s() failed with flag = %d\n", funcname, *(int *)flagvalue);
    return 1;
  }
  if (opt == 2 && flagvalue == NULL) {
    fprintf(f, "\n## MEMORY_ERROR: %s() failed - returned NULL pointer\n", funcname);
    return 1;
  }
  return 0;
}

int CvodeSolver_checkFlag(int flag, const char *funcname, FILE *f)
{
  int code = flag < 0 ? CvodeSolver_translateFlag(flag) : flag;
  return check_flag(&code, funcname, 1, f);
}

/* Checks an int flag of a set-up call on the standard error stream. */
static int failed(int flag, const char *funcname)
{
  return CvodeSolver_checkFlag(flag, funcname, stderr);
}

/* The assigned variables come last: they may depend on all the rest (a
 * rule that reads the time must see this call's). */
int CvodeSolver_loadState(cvodeData_t *data, realtype t, N_Vector y)
{
  odeModel_t *om = data->model;
  double *value = data->value;
  if (data->p != NULL && data->opt->Sensitivity) {
    /* the model's parameter slots are shared with every instance of it,
     * and a failed rebuild of another one leaves none */
    if (om->index_sens == NULL)
      return 0;
    for (int j = 0; j < data->nsens; j++)
      value[om->index_sens[j]] = data->p[j];
  }
  const double *ydata = NV_DATA_S(y);
  for (int i = 0; i < om->neq; i++)
    value[i] = ydata[i];
  data->currenttime = (float)t;
  for (int k = 0; k < om->nass; k++)
    value[om->neq + k] = evaluateAST(om->assignment[k], data);
  return 1;
}

void CvodeSolver_restoreParameters(cvodeData_t *data)
{
  odeModel_t *om = data->model;
  if (data->p != NULL && data->opt->Sensitivity && om->index_sens != NULL)
    for (int j = 0; j < data->nsens; j++)
      data->value[om->index_sens[j]] = data->p[j];
}

int f(realtype t, N_Vector y, N_Vector ydot, void *f_data)
{
  cvodeData_t *data = (cvodeData_t *)f_data;
  if (!CvodeSolver_loadState(data, t, y))
    return -1;
  double *dydt = NV_DATA_S(ydot);
  for (int i = 0; i < data->model->neq; i++)
    dydt[i] = evaluateAST(data->ode[i], data);
  return 0;
}

int JacODE(realtype t, N_Vector y, N_Vector fy, SUNMatrix J, void *jac_data, N_Vector vtemp1,
           N_Vector vtemp2, N_Vector vtemp3)
{
  (void)fy;
  (void)vtemp1;
  (void)vtemp2;
  (void)vtemp3;
  cvodeData_t *data = (cvodeData_t *)jac_data;
  odeModel_t *om = data->model;
  /* the model keeps its matrix; only a caller's failed rebuild of it
   * leaves none */
  if (om->jacob == NULL)
    return -1;
  if (!CvodeSolver_loadState(data, t, y))
    return -1;
  for (int j = 0; j < om->neq; j++) {
    realtype *column = SUNDenseMatrix_Column(J, j);
    for (int i = 0; i < om->neq; i++)
      column[i] = evaluateAST(om->jacob[i][j], data);
  }
  return 0;
}

/* Decides between the symbolic Jacobian and CVODES' own; may rewrite the
 * settings' UseJacobian.  The model keeps its matrix once built: the next
 * run or instance would only build it again. */
static void chooseJacobian(odeModel_t *om, cvodeSettings_t *opt)
{
  if (opt->UseJacobian && om->jacob == NULL) {
    opt->UseJacobian = ODEModel_constructJacobian(om);
  } else if (opt->UseJacobian) {
    /* A matrix left incomplete by an earlier construction holds names
     * that cannot be evaluated: never hand it to CVODES. */
    if (!om->jacobian)
      opt->UseJacobian = 0;
  } else {
    SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_MODEL_NOT_SIMPLIFIED,
                      "Jacobian matrix construction skipped.");
  }
}

/* The right-hand sides f evaluates: the model's, with every constant
 * folded in as a number and simplified, unless CVODES perturbs the
 * constants for difference-quotient sensitivities. */
static void buildRightHandSides(integratorInstance_t *engine)
{
  odeModel_t *om = engine->om;
  cvodeData_t *data = engine->data;
  /* only difference quotients have a parameter array, whose constants
   * must stay names for CVODES to perturb */
  int fold = !engine->opt->Sensitivity || data->p == NULL;
  for (int i = 0; i < om->neq; i++) {
    ASTNode_t *copy = copyAST(om->ode[i]);
    if (fold) {
      for (int j = 0; j < om->nconst; j++) {
        int slot = om->neq + om->nass + j;
        AST_replaceNameByValue(copy, om->names[slot], data->value[slot]);
      }
      ASTNode_t *simple = simplifyAST(copy);
      ASTNode_free(copy);
      copy = simple;
    }
    if (data->ode[i] != NULL)
      ASTNode_free(data->ode[i]);
    data->ode[i] = copy;
  }
  if (data->events != NULL)
    Events_freezeRightHandSides(data, engine->solver->t);
}

/* Hands the events' root functions to CVODES (again after the right-hand
 * sides were rebuilt: their relations are root functions too). */
static int attachRoots(integratorInstance_t *engine)
{
  struct vorstelEvents *ev = engine->data->events;
  if (ev == NULL)
    return 1;
  if (failed(CVodeRootInit(engine->solver->cvode_mem, Events_numRoots(ev),
                           Events_numRoots(ev) > 0 ? Events_rootFunction : NULL),
             "CVodeRootInit"))
    return 0;
  /* a relation that is 0 where a run restarts (the time of the event
   * just handled) is expected, not a fault of the model */
  CVodeSetNoInactiveRootWarn(engine->solver->cvode_mem);
  return 1;
}

/* A new serial vector of neq entries, or null after a fatal entry. */
static N_Vector newVector(int neq, SUNContext ctx, const char *what)
{
  N_Vector v = N_VNew_Serial(neq, ctx);
  if (check_flag((void *)v, "N_VNew_Serial", 0, stderr)) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED,
                      "N_VNew_Serial for vector %s failed", what);
    return NULL;
  }
  return v;
}

/* Integrator memory with its tolerances, nonlinear and linear solvers. */
static int createIntegrator(integratorInstance_t *engine)
{
  cvodeSolver_t *solver = engine->solver;
  cvodeSettings_t *opt = engine->opt;
  int neq = engine->om->neq;

  solver->cvode_mem = CVodeCreate(opt->CvodeMethod == 0 ? CV_BDF : CV_ADAMS, solver->sunctx);
  if (check_flag(solver->cvode_mem, "CVodeCreate", 0, stderr)) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "CVodeCreate failed");
    return 0;
  }
  if (failed(CVodeInit(solver->cvode_mem, f, solver->t0, solver->y), "CVodeMalloc") ||
      failed(CVodeSVtolerances(solver->cvode_mem, solver->reltol, solver->abstol), "CVodeMalloc")) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "CVodeMalloc failed");
    return 0;
  }
  if (opt->IterMethod != 0) {
    /* functional iteration; Newton is CVODES' default */
    solver->NLS = SUNNonlinSol_FixedPoint(solver->y, 0, solver->sunctx);
    if (check_flag(solver->NLS, "SUNNonlinSol_FixedPoint", 0, stderr) ||
        failed(CVodeSetNonlinearSolver(solver->cvode_mem, solver->NLS), "CVodeSetNonlinearSolver"))
      return 0;
  }
  if (failed(CVodeSetUserData(solver->cvode_mem, engine->data), "CVodeSetFdata"))
    return 0;
  solver->J = SUNDenseMatrix(neq, neq, solver->sunctx);
  if (check_flag(solver->J, "CVDense", 0, stderr))
    return 0;
  solver->LS = SUNLinSol_Dense(solver->y, solver->J, solver->sunctx);
  if (check_flag(solver->LS, "CVDense", 0, stderr) ||
      failed(CVodeSetLinearSolver(solver->cvode_mem, solver->LS, solver->J), "CVDense"))
    return 0;
  if (failed(CVodeSetJacFn(solver->cvode_mem, opt->UseJacobian == 1 ? JacODE : NULL),
             "CVDenseSetJacFn"))
    return 0;
  CVodeSetMaxNumSteps(solver->cvode_mem, opt->Mxstep);
  return 1;
}

static int buildStructures(integratorInstance_t *engine)
{
  odeModel_t *om = engine->om;
  cvodeData_t *data = engine->data;
  cvodeSettings_t *opt = engine->opt;
  cvodeSolver_t *solver = engine->solver;
  int neq = om->neq;

  chooseJacobian(om, opt);
  /* whatever an earlier run or build left is rebuilt from scratch */
  IntegratorInstance_freeCVODESolverStructures(engine);

  if (SUNContext_Create(NULL, &solver->sunctx) != 0) {
    solver->sunctx = NULL;
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED,
                      "SUNContext_Create failed");
    return 0;
  }
  solver->y = newVector(neq, solver->sunctx, "y");
  if (solver->y == NULL)
    return 0;
  solver->abstol = newVector(neq, solver->sunctx, "abstol");
  if (solver->abstol == NULL)
    return 0;
  double *y = NV_DATA_S(solver->y), *abstol = NV_DATA_S(solver->abstol);
  for (int i = 0; i < neq; i++) {
    y[i] = data->value[i];
    abstol[i] = opt->Error;
  }
  solver->reltol = opt->RError;

  if (!createIntegrator(engine))
    return 0;
  if (opt->Sensitivity && !IntegratorInstance_createCVODESSolverStructures(engine))
    return 0;
  buildRightHandSides(engine);
  return attachRoots(engine);
}

int IntegratorInstance_createCVODESolverStructures(integratorInstance_t *engine)
{
  if (buildStructures(engine))
    return 1;
  /* A half-built problem would go on integrating without what failed
   * (the sensitivities, say) and report success; a rebuild inside a run
   * does not report its failure at all.  With nothing left, the next step
   * fails and the log says so. */
  IntegratorInstance_freeCVODESolverStructures(engine);
  return 0;
}

void IntegratorInstance_freeCVODESolverStructures(integratorInstance_t *engine)
{
  cvodeSolver_t *solver = engine->solver;
  if (solver->y != NULL) {
    N_VDestroy(solver->y);
    solver->y = NULL;
  }
  if (solver->abstol != NULL) {
    N_VDestroy(solver->abstol);
    solver->abstol = NULL;
  }
  if (solver->cvode_mem != NULL)
    CVodeFree(&solver->cvode_mem); /* clears the reference */
  if (solver->yS != NULL) {
    N_VDestroyVectorArray(solver->yS, solver->nsens);
    solver->yS = NULL;
  }
  if (solver->senstol != NULL) {
    N_VDestroy(solver->senstol);
    solver->senstol = NULL;
  }
  if (solver->dy != NULL) {
    N_VDestroy(solver->dy);
    solver->dy = NULL;
  }
  if (solver->NLS != NULL) {
    SUNNonlinSolFree(solver->NLS);
    solver->NLS = NULL;
  }
  if (solver->NLSsens != NULL) {
    SUNNonlinSolFree(solver->NLSsens);
    solver->NLSsens = NULL;
  }
  if (solver->LS != NULL) {
    SUNLinSolFree(solver->LS);
    solver->LS = NULL;
  }
  if (solver->J != NULL) {
    SUNMatDestroy(solver->J);
    solver->J = NULL;
  }
  if (solver->sunctx != NULL)
    SUNContext_Free(&solver->sunctx); /* clears the reference */
  IntegratorInstance_freeCVODESSolverStructures(engine);
}

/* CVODES may report success for a state that is no longer a number (an
 * overflow in the right-hand side, say): such a step fails. */
static int stateIsFinite(integratorInstance_t *engine)
{
  const double *y = NV_DATA_S(engine->solver->y);
  for (int i = 0; i < engine->om->neq; i++)
    if (!isfinite(y[i])) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_STATE_NOT_FINITE,
                        "Variable %s became %g at time %g: the integration cannot go on",
                        engine->om->names[i], y[i], engine->solver->t);
      return 0;
    }
  return 1;
}

/* Collects the sensitivities at the solver's time into the data only
 * (not into the results): the start of a restart after an event. */
static int collectSensitivities(integratorInstance_t *engine)
{
  cvodeSolver_t *solver = engine->solver;
  cvodeData_t *data = engine->data;
  realtype t;
  int flag = CVodeGetSens(solver->cvode_mem, &t, solver->yS);
  if (flag != CV_SUCCESS) {
    CvodeSolver_logFailure(flag, engine->opt->Mxstep, solver->t);
    return 0;
  }
  CvodeSolver_restoreParameters(data);
  for (int j = 0; j < solver->nsens && j < data->nsens; j++) {
    const double *sj = NV_DATA_S(solver->yS[j]);
    for (int i = 0; i < data->neq; i++)
      data->sensitivity[i][j] = sj[i];
  }
  return 1;
}

/* Restarts CVODES at the solver's time from the value vector, after
 * events changed it: a new start of the multistep history (CVodeReInit)
 * instead of a rebuild, with the right-hand sides rebuilt when a constant
 * changed.  The sensitivities carry on from their values before the jump,
 * without its correction (warned once per run). */
static int restartAfterEvents(integratorInstance_t *engine, int changed)
{
  cvodeSolver_t *solver = engine->solver;
  cvodeData_t *data = engine->data;
  odeModel_t *om = engine->om;
  if (changed & EVENTS_CHANGED_CONSTANT) {
    buildRightHandSides(engine);
    if (!attachRoots(engine))
      return 0;
    /* difference quotients perturb the parameter array, which f copies
     * over the constants: it must hold the new values */
    if (data->p != NULL && om->index_sens != NULL)
      for (int j = 0; j < data->nsens; j++)
        data->p[j] = data->value[om->index_sens[j]];
  }
  double *y = NV_DATA_S(solver->y);
  for (int i = 0; i < om->neq; i++)
    y[i] = data->value[i];
  solver->t0 = solver->t;
  if (failed(CVodeReInit(solver->cvode_mem, solver->t, solver->y), "CVodeReInit"))
    return 0;
  if (engine->opt->Sensitivity && solver->yS != NULL) {
    for (int j = 0; j < solver->nsens && j < data->nsens; j++) {
      double *sj = NV_DATA_S(solver->yS[j]);
      for (int i = 0; i < data->neq; i++)
        sj[i] = data->sensitivity[i][j];
    }
    int method = engine->opt->SensMethod == 1   ? CV_STAGGERED
                 : engine->opt->SensMethod == 2 ? CV_STAGGERED1
                                                : CV_SIMULTANEOUS;
    if (failed(CVodeSensReInit(solver->cvode_mem, method, solver->yS), "CVodeSensReInit"))
      return 0;
    if ((changed & EVENTS_JUMP_UNCORRECTED) && Events_firstUncorrectedSensitivity(data->events))
      SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_EVENTS,
                        "Sensitivities are not corrected for the jump at time %g (an event, or "
                        "a switch of the right-hand side the state decides): from there on they "
                        "lack the jump's share.",
                        solver->t);
  }
  return 1;
}

/* The data's sensitivities as those of the output point being stored. */
static void storeSensitivities(integratorInstance_t *engine)
{
  cvodeResults_t *results = engine->results;
  cvodeData_t *data = engine->data;
  int iout = engine->solver->iout;
  if (!engine->opt->StoreResults || results == NULL || results->sensitivity == NULL ||
      iout > engine->solver->nout)
    return;
  for (int i = 0; i < results->neq && i < data->neq; i++)
    for (int j = 0; j < results->nsens && j < data->nsens; j++)
      results->sensitivity[i][j][iout] = data->sensitivity[i][j];
}

/* 1 when t is tout up to the rounding of the times themselves: CVODES
 * refuses an output time that close to its start. */
static int reached(double t, double tout)
{
  return t >= tout - 16 * DBL_EPSILON * (fabs(t) > 1.0 ? fabs(t) : 1.0);
}

/* One output step with events located exactly: CVODES stops at every
 * located root and at every pending event's time, the events are handled
 * there and CVODES restarts when they changed the state. */
static int locatedOneStep(integratorInstance_t *engine)
{
  cvodeSolver_t *solver = engine->solver;
  cvodeData_t *data = engine->data;
  cvodeSettings_t *opt = engine->opt;
  struct vorstelEvents *ev = data->events;
  int neq = engine->om->neq;
  if (Events_takeHaltAtStart(ev))
    return 0; /* stopped at the start time, by an event that fired there */
  if (solver->cvode_mem == NULL) {
    CvodeSolver_logFailure(CV_MEM_NULL, opt->Mxstep, solver->tout);
    return 0;
  }
  int nroots = Events_numRoots(ev);
  int *rootsfound = (int *)calloc(nroots > 0 ? (size_t)nroots : 1, sizeof(int));
  if (rootsfound == NULL) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE,
                      "no more memory available");
    return 0;
  }
  int result = -1;
  /* values the caller set are compared with the triggers before CVODES
   * moves on */
  int recheck = Events_takeValuesChanged(ev);
  while (result < 0) {
    int flag = CV_SUCCESS;
    double target = solver->tout;
    double next = Events_nextTime(ev);
    if (next < target)
      target = next;
    if (recheck)
      target = solver->t;
    if (!reached(solver->t, target)) {
      flag = CVode(solver->cvode_mem, target, solver->y, &solver->t, CV_NORMAL);
      if (flag == CV_SUCCESS)
        flag = CVodeGetDky(solver->cvode_mem, target, 0, solver->y);
      if (flag < 0) {
        CvodeSolver_restoreParameters(data);
        CvodeSolver_logFailure(flag, opt->Mxstep, target);
        result = 0;
        break;
      }
      if (flag == CV_SUCCESS)
        solver->t = target;
      const double *y = NV_DATA_S(solver->y);
      for (int i = 0; i < neq; i++)
        data->value[i] = y[i];
      if (!stateIsFinite(engine)) {
        result = 0;
        break;
      }
    } else if (target > solver->t) {
      solver->t = target; /* there, up to the rounding of the times */
    }
    int located = flag == CV_ROOT_RETURN;
    if (located)
      CVodeGetRootInfo(solver->cvode_mem, rootsfound);
    int changed = 0;
    int executed = 0;
    if (recheck || located || Events_nextTime(ev) <= solver->t)
      executed = Events_handle(engine, solver->t, located ? rootsfound : NULL, &changed);
    recheck = 0;
    if (changed) {
      if (opt->Sensitivity && !collectSensitivities(engine)) {
        result = 0;
        break;
      }
      if (!restartAfterEvents(engine, changed)) {
        result = 0;
        break;
      }
    }
    int halt = executed > 0 && opt->HaltOnEvent;
    if (halt || reached(solver->t, solver->tout)) {
      if (!halt)
        solver->t = solver->tout;
      /* Collected before the bookkeeping, which advances iout; after a
       * restart they are the values the restart started from. */
      if (opt->Sensitivity && !changed && !IntegratorInstance_getForwardSens(engine)) {
        result = 0;
        break;
      }
      if (opt->Sensitivity && changed)
        storeSensitivities(engine);
      int r = IntegratorInstance_updateData(engine);
      result = halt ? 0 : r;
    }
  }
  free(rootsfound);
  return result;
}

int IntegratorInstance_cvodeOneStep(integratorInstance_t *engine)
{
  cvodeSolver_t *solver = engine->solver;
  cvodeData_t *data = engine->data;
  if (data->events != NULL)
    return locatedOneStep(engine);
  int flag = CVode(solver->cvode_mem, solver->tout, solver->y, &solver->t, CV_NORMAL);
  /* CVODES reports success when its step size has shrunk to nothing short
   * of tout, although it could not interpolate there and y still holds an
   * older state: interpolating again tells (CV_BAD_T). */
  if (flag == CV_SUCCESS)
    flag = CVodeGetDky(solver->cvode_mem, solver->tout, 0, solver->y);
  if (flag != CV_SUCCESS) {
    /* the constants are the caller's, whatever the failed step tried:
     * a restart from here would build them into the rest of the run (only
     * a problem that was built has a parameter array of its own) */
    if (solver->cvode_mem != NULL)
      CvodeSolver_restoreParameters(data);
    CvodeSolver_logFailure(flag, engine->opt->Mxstep, solver->tout);
    return 0;
  }
  const double *y = NV_DATA_S(solver->y);
  for (int i = 0; i < engine->om->neq; i++)
    data->value[i] = y[i];
  if (!stateIsFinite(engine))
    return 0;
  /* Collected before events are handled: an event that restarts CVODES
   * starts the sensitivities from the values reached here. */
  if (engine->opt->Sensitivity && !IntegratorInstance_getForwardSens(engine))
    return 0;
  return IntegratorInstance_updateData(engine);
}

void IntegratorInstance_printCVODEStatistics(integratorInstance_t *engine, FILE *f)
{
  void *mem = engine->solver->cvode_mem;
  cvodeSettings_t *opt = engine->opt;
  long int nst = 0, nfe = 0, nsetups = 0, nje = 0, nni = 0, ncfn = 0, netf = 0;
  int flag;

  flag = CVodeGetNumSteps(mem, &nst);
  CvodeSolver_checkFlag(flag, "CVodeGetNumSteps", f);
  flag = CVodeGetNumRhsEvals(mem, &nfe);
  CvodeSolver_checkFlag(flag, "CVodeGetNumRhsEvals", f);
  flag = CVodeGetNumLinSolvSetups(mem, &nsetups);
  CvodeSolver_checkFlag(flag, "CVodeGetNumLinSolvSetups", f);
  flag = CVodeGetNumJacEvals(mem, &nje);
  CvodeSolver_checkFlag(flag, "CVDenseGetNumJacEvals", f);
  flag = CVodeGetNonlinSolvStats(mem, &nni, &ncfn);
  CvodeSolver_checkFlag(flag, "CVodeGetNonlinSolvStats", f);
  flag = CVodeGetNumErrTestFails(mem, &netf);
  CvodeSolver_checkFlag(flag, "CVodeGetNumErrTestFails", f);

  fprintf(f, "\n## Integration Parameters:\n");
  fprintf(f, "## mxstep   = %d rel.err. = %g abs.err. = %g \n", opt->Mxstep, opt->RError,
          opt->Error);
  fprintf(f, "## CVode Statistics:\n");
  fprintf(f, "## nst = %-6ld nfe  = %-6ld nsetups = %-6ld nje = %ld\n", nst, nfe, nsetups, nje);
  fprintf(f, "## nni = %-6ld ncfn = %-6ld netf = %ld\n", nni, ncfn, netf);
  if (opt->Sensitivity)
    IntegratorInstance_printCVODESStatistics(engine, f);
}
