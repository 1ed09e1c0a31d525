/*
 * cvodeSolver.cpp - the CVODES driver: binds the records of one
 * integration (model, settings, data, solver record) to CVODES.
 *
 * Builds the CVODES problem from the current integration data and settings
 * (state and tolerance vectors, BDF or Adams, Newton or fixed-point
 * iteration, the dense linear solver with the symbolic or CVODES' own
 * Jacobian, or KLU on the symbolic Jacobian's sparsity pattern), advances
 * to the next output time, and installs the right-hand side and Jacobian
 * callbacks (cvodeCallbacks.cpp) and the events' root functions.
 * Failure flags of the installed CVODES are translated to the library's
 * own numbering before they reach the log or a caller.
 *
 * Driven by the integrator instance alone (cvodeDriver.h): it may call the
 * callbacks, the shared CVODES state (cvodeState.cpp), the events, the
 * delay history, the compiled formulas and the model, never the instance
 * or the sensitivity set-up.  An output step reports what it reached;
 * the instance collects the sensitivities and does the output point's
 * bookkeeping.
 */
#include "run/cvodeDriver.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include <cvodes/cvodes.h>
#include <cvodes/cvodes_ls.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/modelSimplify.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "run/compiledFormulas.h"
#include "run/cvodeCallbacks.h"
#include "model/modelPrograms.h"
#include "run/cvodeState.h"
#include "run/delay.h"
#include "run/events.h"
#include "model/sparseMatrix.h"

/* Checks an int flag of a set-up call on the standard error stream. */
static int failed(int flag, const char *funcname)
{
  return CvodeState_checkFlag(flag, funcname, stderr);
}

/* Decides between the symbolic Jacobian and CVODES' own; may rewrite the
 * settings' UseJacobian.  The model's matrix, once built, stays: another
 * instance, or the next run, would only build it again. */
static void chooseJacobian(odeModel_t *om, cvodeSettings_t *opt)
{
  if (opt->UseJacobian && om->jacobSparse == nullptr) {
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

/* From this many ODE variables on, and for a Jacobian at most 1/20 full,
 * KLU factorises faster than the dense LU (bench/bench_sparse.cpp: chains
 * win from 10 variables on, 5.6x at 100; a band of 20 per row loses at
 * 200 variables, 10% full, and wins at 400, 5% full).  Smaller models keep
 * the dense solver and their results as they always were. */
enum { SPARSE_SOLVER_FROM = 100 };
#define SPARSE_SOLVER_FILL 0.05

/* Whether the run uses the sparse direct solver: asked for (2), or chosen
 * (0) for a large model with a sparse Jacobian.  It needs the symbolic
 * Jacobian, as CVODES forms no difference quotients for a sparse
 * matrix. */
static int useSparseSolver(odeModel_t *om, const cvodeSettings_t *opt)
{
  if (opt->LinearSolver == 1 || om->neq == 0)
    return 0;
  int symbolic = opt->UseJacobian == 1 && om->jacobian && om->jacobSparse != nullptr;
  if (opt->LinearSolver == 2) {
    if (!symbolic)
      SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                        "The sparse linear solver needs the symbolic Jacobian: the dense "
                        "solver is used instead.");
    return symbolic;
  }
  return symbolic && om->neq >= SPARSE_SOLVER_FROM &&
         (double)om->jacobSparse->nnz <= SPARSE_SOLVER_FILL * (double)om->neq * (double)om->neq;
}

/* The right-hand sides the state callback evaluates: the model's, with
 * every constant folded in as a number and simplified, unless CVODES
 * perturbs the constants for difference-quotient sensitivities.  t is the
 * time of the state the data holds. */
static void buildRightHandSides(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                                double t)
{
  /* only difference quotients have a parameter array, whose constants
   * must stay names for CVODES to perturb */
  int fold = !opt->Sensitivity || data->p == nullptr;
  int first = om->neq + om->nass;
  int jacobian = opt->UseJacobian == 1;
  int sensitivity = opt->Sensitivity && om->sensitivity == 1;
  /* A reset or a rebuild around the same constants would fold and compile
   * the same right-hand sides again (for a dense model more than a whole
   * run costs): they are kept.  Right-hand sides in which located events
   * hold relations are never kept: they are rebuilt with the events'
   * state. */
  if (CompiledFormulas_reuse(data->compiled, data, fold, data->value + first, om->nconst, jacobian,
                             sensitivity))
    return;
  /* Folded before with other values of some constants: only the
   * right-hand sides that mention one of those are folded again (the
   * others would come out as they are). */
  std::vector<char> changed;
  const struct odePrograms *mentions = nullptr;
  if (fold &&
      CompiledFormulas_changedConstants(data->compiled, data->value + first, om->nconst, changed))
    mentions = ModelPrograms_mentions(om);
  for (int i = 0; i < om->neq; i++) {
    if (mentions != nullptr && data->ode[i] != nullptr) {
      bool again = false;
      for (int k = mentions->mentionStart[i]; k < mentions->mentionStart[i + 1] && !again; k++)
        again = changed[(size_t)mentions->mention[k]] != 0;
      if (!again)
        continue;
    }
    if (data->ode[i] != nullptr)
      ASTNode_free(data->ode[i]);
    data->ode[i] = copyAST(om->ode[i]);
    if (!fold)
      continue;
    AST_replaceNamesByValues(&data->ode[i], 1, om->names + first, data->value + first, om->nconst);
    ASTNode_t *simple = simplifyAST(data->ode[i]);
    ASTNode_free(data->ode[i]);
    data->ode[i] = simple;
  }
  /* relations held as numbers between located switches change without a
   * rebuild: the compiled right-hand sides read them where the events keep
   * them */
  int held = data->events != nullptr ? Events_freezeRightHandSides(data, t) : 0;
  /* Compiled once per build; what cannot be compiled (a delay, a name
   * without value) keeps the tree evaluator, which logs it as before. */
  CompiledFormulas_free(data->compiled);
  data->compiled = CompiledFormulas_build(data, held == 0, jacobian, sensitivity);
  if (data->compiled == nullptr)
    return;
  if (held > 0)
    data->compiled->ode = Events_compileRightHandSides(data);
  else
    CompiledFormulas_folded(data->compiled, fold, data->value + first, om->nconst);
}

/* Hands the events' root functions to CVODES (again after the right-hand
 * sides were rebuilt: their relations are root functions too). */
static int attachRoots(cvodeData_t *data, cvodeSolver_t *solver)
{
  struct vorstelEvents *ev = data->events;
  if (ev == nullptr)
    return 1;
  if (failed(CVodeRootInit(solver->cvode_mem, Events_numRoots(ev),
                           Events_numRoots(ev) > 0 ? Events_rootFunction : nullptr),
             "CVodeRootInit"))
    return 0;
  /* a relation that is 0 where a run restarts (the time of the event
   * just handled) is expected, not a fault of the model */
  CVodeSetNoInactiveRootWarn(solver->cvode_mem);
  return 1;
}

/* Warns of the first ODE variable whose start value or rate is not a
 * number (a species without an initial value, a rate using a parameter
 * without one): CVODES then fails its first step and names only its
 * failing convergence or error tests. */
static void warnNonFiniteStart(odeModel_t *om, cvodeData_t *data, cvodeSolver_t *solver)
{
  int neq = om->neq;
  const double *y = NV_DATA_S(solver->y);
  for (int i = 0; i < neq; i++)
    if (!isfinite(y[i])) {
      SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_STATE_NOT_FINITE,
                        "Variable %s starts at %g: the integration cannot take a step",
                        om->names[i], y[i]);
      return;
    }
  N_Vector rate = N_VClone(solver->y);
  if (rate == nullptr)
    return;
  /* the callback recomputes the assigned values at t0: the caller's
   * values (a copied state, say) stay as they are */
  std::vector<double> kept(data->value, data->value + data->nvalues);
  float keptTime = data->currenttime;
  int evaluated = CvodeCallbacks_rightHandSide(solver->t0, solver->y, rate, data) == 0;
  std::copy(kept.begin(), kept.end(), data->value);
  data->currenttime = keptTime;
  if (evaluated) {
    const double *r = NV_DATA_S(rate);
    for (int i = 0; i < neq; i++)
      if (!isfinite(r[i])) {
        SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_STATE_NOT_FINITE,
                          "The rate of %s is %g at the start: the integration cannot take a step",
                          om->names[i], r[i]);
        break;
      }
  }
  N_VDestroy(rate);
}

/* A new serial vector of neq entries, or null after a fatal entry. */
static N_Vector newVector(int neq, SUNContext ctx, const char *what)
{
  N_Vector v = N_VNew_Serial(neq, ctx);
  if (CvodeState_checkCall((void *)v, "N_VNew_Serial", 0, stderr)) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED,
                      "N_VNew_Serial for vector %s failed", what);
    return nullptr;
  }
  return v;
}

/* Integrator memory with its tolerances, nonlinear and linear solvers. */
static int createIntegrator(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                            cvodeSolver_t *solver)
{
  int neq = om->neq;

  solver->cvode_mem = CVodeCreate(opt->CvodeMethod == 0 ? CV_BDF : CV_ADAMS, solver->sunctx);
  if (CvodeState_checkCall(solver->cvode_mem, "CVodeCreate", 0, stderr)) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "CVodeCreate failed");
    return 0;
  }
  if (failed(CVodeInit(solver->cvode_mem, CvodeCallbacks_rightHandSide, solver->t0, solver->y),
             "CVodeMalloc") ||
      failed(CVodeSVtolerances(solver->cvode_mem, solver->reltol, solver->abstol), "CVodeMalloc")) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "CVodeMalloc failed");
    return 0;
  }
  if (opt->IterMethod != 0) {
    /* functional iteration; Newton is CVODES' default */
    solver->NLS = SUNNonlinSol_FixedPoint(solver->y, 0, solver->sunctx);
    if (CvodeState_checkCall(solver->NLS, "SUNNonlinSol_FixedPoint", 0, stderr) ||
        failed(CVodeSetNonlinearSolver(solver->cvode_mem, solver->NLS), "CVodeSetNonlinearSolver"))
      return 0;
  }
  if (failed(CVodeSetUserData(solver->cvode_mem, data), "CVodeSetFdata"))
    return 0;
  if (useSparseSolver(om, opt)) {
    /* room for the pattern and the diagonal */
    sunindextype nnz = (sunindextype)om->jacobSparse->nnz + neq;
    solver->J = SUNSparseMatrix(neq, neq, nnz, CSC_MAT, solver->sunctx);
    if (CvodeState_checkCall(solver->J, "SUNSparseMatrix", 0, stderr))
      return 0;
    solver->LS = SUNLinSol_KLU(solver->y, solver->J, solver->sunctx);
  } else {
    solver->J = SUNDenseMatrix(neq, neq, solver->sunctx);
    if (CvodeState_checkCall(solver->J, "CVDense", 0, stderr))
      return 0;
    solver->LS = SUNLinSol_Dense(solver->y, solver->J, solver->sunctx);
  }
  if (CvodeState_checkCall(solver->LS, "CVDense", 0, stderr) ||
      failed(CVodeSetLinearSolver(solver->cvode_mem, solver->LS, solver->J), "CVDense"))
    return 0;
  if (failed(CVodeSetJacFn(solver->cvode_mem,
                           opt->UseJacobian == 1 ? CvodeCallbacks_jacobian : nullptr),
             "CVDenseSetJacFn"))
    return 0;
  CVodeSetMaxNumSteps(solver->cvode_mem, opt->Mxstep);
  return 1;
}

void CvodeSolver_free(cvodeSolver_t *solver)
{
  if (solver->y != nullptr) {
    N_VDestroy(solver->y);
    solver->y = nullptr;
  }
  if (solver->abstol != nullptr) {
    N_VDestroy(solver->abstol);
    solver->abstol = nullptr;
  }
  if (solver->cvode_mem != nullptr)
    CVodeFree(&solver->cvode_mem); /* clears the reference */
  if (solver->yS != nullptr) {
    N_VDestroyVectorArray(solver->yS, solver->nsens);
    solver->yS = nullptr;
  }
  if (solver->senstol != nullptr) {
    N_VDestroy(solver->senstol);
    solver->senstol = nullptr;
  }
  if (solver->dy != nullptr) {
    N_VDestroy(solver->dy);
    solver->dy = nullptr;
  }
  if (solver->NLS != nullptr) {
    SUNNonlinSolFree(solver->NLS);
    solver->NLS = nullptr;
  }
  if (solver->NLSsens != nullptr) {
    SUNNonlinSolFree(solver->NLSsens);
    solver->NLSsens = nullptr;
  }
  if (solver->LS != nullptr) {
    SUNLinSolFree(solver->LS);
    solver->LS = nullptr;
  }
  if (solver->J != nullptr) {
    SUNMatDestroy(solver->J);
    solver->J = nullptr;
  }
  if (solver->sunctx != nullptr)
    SUNContext_Free(&solver->sunctx); /* clears the reference */
}

int CvodeSolver_build(odeModel_t *om, cvodeSettings_t *opt, cvodeData_t *data,
                      cvodeSolver_t *solver)
{
  int neq = om->neq;

  chooseJacobian(om, opt);
  /* whatever an earlier run or build left is rebuilt from scratch */
  CvodeSolver_free(solver);

  if (SUNContext_Create(nullptr, &solver->sunctx) != 0) {
    solver->sunctx = nullptr;
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED,
                      "SUNContext_Create failed");
    return 0;
  }
  solver->y = newVector(neq, solver->sunctx, "y");
  if (solver->y == nullptr)
    return 0;
  solver->abstol = newVector(neq, solver->sunctx, "abstol");
  if (solver->abstol == nullptr)
    return 0;
  double *y = NV_DATA_S(solver->y), *abstol = NV_DATA_S(solver->abstol);
  for (int i = 0; i < neq; i++) {
    y[i] = data->value[i];
    abstol[i] = opt->Error;
  }
  solver->reltol = opt->RError;

  return createIntegrator(om, opt, data, solver);
}

int CvodeSolver_attach(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                       cvodeSolver_t *solver)
{
  buildRightHandSides(om, opt, data, solver->t);
  warnNonFiniteStart(om, data, solver);
  return attachRoots(data, solver);
}

/* CVODES may report success for a state that is no longer a number (an
 * overflow in the right-hand side, say): such a step fails. */
static int stateIsFinite(const odeModel_t *om, const cvodeSolver_t *solver)
{
  const double *y = NV_DATA_S(solver->y);
  for (int i = 0; i < om->neq; i++)
    if (!isfinite(y[i])) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_STATE_NOT_FINITE,
                        "Variable %s became %g at time %g: the integration cannot go on",
                        om->names[i], y[i], solver->t);
      return 0;
    }
  return 1;
}

/* Collects the sensitivities at the solver's time into the data only
 * (not into the results): the start of a restart after an event. */
static int collectSensitivities(const cvodeSettings_t *opt, cvodeData_t *data,
                                cvodeSolver_t *solver)
{
  realtype t;
  int flag = CVodeGetSens(solver->cvode_mem, &t, solver->yS);
  if (flag != CV_SUCCESS) {
    CvodeState_logFailure(flag, opt->Mxstep, solver->t);
    return 0;
  }
  CvodeState_restoreParameters(data);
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
static int restartAfterEvents(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                              cvodeSolver_t *solver, int changed)
{
  if (changed & EVENTS_CHANGED_CONSTANT) {
    buildRightHandSides(om, opt, data, solver->t);
    if (!attachRoots(data, solver))
      return 0;
    /* difference quotients perturb the parameter array, which the state
     * callback copies over the constants: it must hold the new values */
    if (data->p != nullptr && om->index_sens != nullptr)
      for (int j = 0; j < data->nsens; j++)
        data->p[j] = data->value[om->index_sens[j]];
  }
  double *y = NV_DATA_S(solver->y);
  for (int i = 0; i < om->neq; i++)
    y[i] = data->value[i];
  solver->t0 = solver->t;
  if (failed(CVodeReInit(solver->cvode_mem, solver->t, solver->y), "CVodeReInit"))
    return 0;
  if (opt->Sensitivity && solver->yS != nullptr) {
    for (int j = 0; j < solver->nsens && j < data->nsens; j++) {
      double *sj = NV_DATA_S(solver->yS[j]);
      for (int i = 0; i < data->neq; i++)
        sj[i] = data->sensitivity[i][j];
    }
    int method = opt->SensMethod == 1   ? CV_STAGGERED
                 : opt->SensMethod == 2 ? CV_STAGGERED1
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

/* 1 when t is tout up to the rounding of the times themselves: CVODES
 * refuses an output time that close to its start. */
static int reached(double t, double tout)
{
  return t >= tout - 16 * DBL_EPSILON * (fabs(t) > 1.0 ? fabs(t) : 1.0);
}

/* One output step with events located exactly: CVODES stops at every
 * located root and at every pending event's time, the events are handled
 * there and CVODES restarts when they changed the state. */
static int locatedOneStep(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                          cvodeSolver_t *solver, cvodeStep_t *step)
{
  struct vorstelEvents *ev = data->events;
  int neq = om->neq;
  if (Events_takeHaltAtStart(ev))
    return 0; /* stopped at the start time, by an event that fired there */
  if (solver->cvode_mem == nullptr) {
    CvodeState_logFailure(CV_MEM_NULL, opt->Mxstep, solver->tout);
    return 0;
  }
  int nroots = Events_numRoots(ev);
  int *rootsfound = (int *)calloc(nroots > 0 ? (size_t)nroots : 1, sizeof(int));
  if (rootsfound == nullptr) {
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
      flag = Delays_cvode(data, solver->cvode_mem, target, solver->y, &solver->t);
      if (flag == CV_SUCCESS)
        flag = CVodeGetDky(solver->cvode_mem, target, 0, solver->y);
      if (flag < 0) {
        CvodeState_restoreParameters(data);
        CvodeState_logFailure(flag, opt->Mxstep, target);
        result = 0;
        break;
      }
      if (flag == CV_SUCCESS)
        solver->t = target;
      const double *y = NV_DATA_S(solver->y);
      for (int i = 0; i < neq; i++)
        data->value[i] = y[i];
      if (!stateIsFinite(om, solver)) {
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
      executed = Events_handle(om, opt, data, solver->t, located ? rootsfound : nullptr, &changed);
    recheck = 0;
    if (changed) {
      if (opt->Sensitivity && !collectSensitivities(opt, data, solver)) {
        result = 0;
        break;
      }
      if (!restartAfterEvents(om, opt, data, solver, changed)) {
        result = 0;
        break;
      }
    }
    int halt = executed > 0 && opt->HaltOnEvent;
    if (halt || reached(solver->t, solver->tout)) {
      if (!halt)
        solver->t = solver->tout;
      /* after a restart the sensitivities of the point are the values the
       * restart started from */
      step->halt = halt;
      step->restarted = changed != 0;
      result = 1;
    }
  }
  free(rootsfound);
  return result;
}

int CvodeSolver_advance(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                        cvodeSolver_t *solver, cvodeStep_t *step)
{
  step->halt = 0;
  step->restarted = 0;
  if (data->events != nullptr)
    return locatedOneStep(om, opt, data, solver, step);
  int flag = Delays_cvode(data, solver->cvode_mem, solver->tout, solver->y, &solver->t);
  /* CVODES reports success when its step size has shrunk to nothing short
   * of tout, although it could not interpolate there and y still holds an
   * older state: interpolating again tells (CV_BAD_T). */
  if (flag == CV_SUCCESS)
    flag = CVodeGetDky(solver->cvode_mem, solver->tout, 0, solver->y);
  if (flag != CV_SUCCESS) {
    /* the constants are the caller's, whatever the failed step tried:
     * a restart from here would build them into the rest of the run (only
     * a problem that was built has a parameter array of its own) */
    if (solver->cvode_mem != nullptr)
      CvodeState_restoreParameters(data);
    CvodeState_logFailure(flag, opt->Mxstep, solver->tout);
    return 0;
  }
  const double *y = NV_DATA_S(solver->y);
  for (int i = 0; i < om->neq; i++)
    data->value[i] = y[i];
  return stateIsFinite(om, solver);
}

void CvodeSolver_printStatistics(const cvodeSettings_t *opt, const cvodeSolver_t *solver, FILE *f)
{
  void *mem = solver->cvode_mem;
  long int nst = 0, nfe = 0, nsetups = 0, nje = 0, nni = 0, ncfn = 0, netf = 0;
  int flag;

  flag = CVodeGetNumSteps(mem, &nst);
  CvodeState_checkFlag(flag, "CVodeGetNumSteps", f);
  flag = CVodeGetNumRhsEvals(mem, &nfe);
  CvodeState_checkFlag(flag, "CVodeGetNumRhsEvals", f);
  flag = CVodeGetNumLinSolvSetups(mem, &nsetups);
  CvodeState_checkFlag(flag, "CVodeGetNumLinSolvSetups", f);
  flag = CVodeGetNumJacEvals(mem, &nje);
  CvodeState_checkFlag(flag, "CVDenseGetNumJacEvals", f);
  flag = CVodeGetNonlinSolvStats(mem, &nni, &ncfn);
  CvodeState_checkFlag(flag, "CVodeGetNonlinSolvStats", f);
  flag = CVodeGetNumErrTestFails(mem, &netf);
  CvodeState_checkFlag(flag, "CVodeGetNumErrTestFails", f);

  fprintf(f, "\n## Integration Parameters:\n");
  fprintf(f, "## mxstep   = %d rel.err. = %g abs.err. = %g \n", opt->Mxstep, opt->RError,
          opt->Error);
  fprintf(f, "## CVode Statistics:\n");
  fprintf(f, "## nst = %-6ld nfe  = %-6ld nsetups = %-6ld nje = %ld\n", nst, nfe, nsetups, nje);
  fprintf(f, "## nni = %-6ld ncfn = %-6ld netf = %ld\n", nni, ncfn, netf);
}
