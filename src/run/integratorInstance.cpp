/*
 * integratorInstance.cpp - the simulation engine as callers see it.
 *
 * An instance ties one ODE model and one settings record to the
 * integration data and the CVODES state and walks the time course one
 * output time at a time.  After each output step it recomputes the
 * assigned variables, checks the events (only at output times), stores the
 * values, tests for a steady state and fixes the next output time.
 *
 * The top of the integration: it may call the instance's CVODES problem
 * (integratorInstanceSolver.cpp, over the driver and the sensitivity
 * set-up), the events, the delay history, the integration data, the
 * formula layer and the model's records (its events, its write-back).
 * None of those below the instance calls back into it or sees the
 * instance record: they take the model, settings, data and
 * solver records, the driver and the events report what an output step
 * reached, and the bookkeeping of the output point is done here.
 */
#include "vorstel/integratorInstance.h"

#include <math.h>
#include <stdlib.h>

#include <sbml/math/FormulaFormatter.h>

#include "vorstel/cvodeSolver.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "run/delay.h"
#include "run/events.h"
#include "run/heldRestore.h"
#include "model/odeEvents.h"
#include "model/odeModelLookup.h"
#include "model/odeModelWrite.h"

/* ---------------------------------------------------------------- set-up */

static int IntegratorInstance_initializeSolverStructures(integratorInstance_t *engine)
{
  if (engine->om->neq == 0)
    return 1;
  return IntegratorInstance_createCVODESolverStructures(engine);
}

/* Binds the instance to the run's settings and results and sets the time
 * bookkeeping; 0 when the settings have no output times. */
static int IntegratorInstance_bindRun(integratorInstance_t *engine, cvodeData_t *data,
                                      cvodeSettings_t *opt, odeModel_t *om)
{
  cvodeSolver_t *solver = engine->solver;
  engine->om = om;
  engine->opt = opt;
  engine->data = data;
  engine->results = data->results;

  /* a run without end may come without output times; it starts at 0 */
  if (opt->TimePoints == nullptr && !opt->Indefinitely) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                      "Integrator settings have no output times.");
    /* no output step to take: the old run's bookkeeping would step on
     * into results sized for these settings */
    solver->iout = 1;
    solver->nout = 0;
    return 0;
  }
  double start = opt->TimePoints != nullptr ? opt->TimePoints[0] : 0.0;
  solver->t0 = start;
  solver->tout = opt->Indefinitely ? opt->Time : opt->TimePoints[1];
  solver->nout = opt->PrintStep;
  solver->t = start;
  solver->iout = 1;
  return 1;
}

/* The start of every run: time bookkeeping, point 0 of the results and
 * fresh CVODES structures. */
static int IntegratorInstance_initializeSolver(integratorInstance_t *engine, cvodeData_t *data,
                                               cvodeSettings_t *opt, odeModel_t *om)
{
  if (!IntegratorInstance_bindRun(engine, data, opt, om))
    return 0;
  /* read afresh for a new instance, since a caller may have changed the
   * models since the model was built; a reset of the instance runs on
   * what it read (copying every event's formulas made a reset of a small
   * model with events 2.6 times as slow) */
  if ((data->run == 0 || om->events == nullptr) && !OdeEvents_read(om))
    return 0;
  /* events that fire at the start time execute before point 0 is stored
   * and before CVODES starts from the values; they may read delays */
  if (!Delays_startRun(om, opt, data, engine->solver->t) ||
      !Events_startRun(om, opt, data, engine->solver->t))
    return 0;
  if (opt->StoreResults && engine->results != nullptr) {
    cvodeResults_t *results = engine->results;
    results->time[0] = data->currenttime;
    for (int i = 0; i < data->nvalues; i++)
      results->value[i][0] = data->value[i];
  }
  data->run++;
  return IntegratorInstance_initializeSolverStructures(engine);
}

/* Takes the data over: on failure it is released with everything else. */
static integratorInstance_t *IntegratorInstance_allocate(cvodeData_t *data, cvodeSettings_t *opt,
                                                         odeModel_t *om)
{
  data->run = 0;
  integratorInstance_t *engine =
      (integratorInstance_t *)SolverError_calloc(1, sizeof(integratorInstance_t));
  if (engine == nullptr || SolverError_getNum(FATAL_ERROR_TYPE)) {
    free(engine);
    CvodeData_free(data);
    return nullptr;
  }
  engine->data = data;
  engine->om = om;
  engine->opt = opt;
  /* the formulas read delays from the history this instance keeps */
  data->delayValue = Delays_value;
  engine->solver = (cvodeSolver_t *)SolverError_calloc(1, sizeof(cvodeSolver_t));
  if (engine->solver == nullptr || SolverError_getNum(FATAL_ERROR_TYPE) ||
      !IntegratorInstance_initializeSolver(engine, data, opt, om)) {
    IntegratorInstance_free(engine);
    return nullptr;
  }
  return engine;
}

integratorInstance_t *IntegratorInstance_create(odeModel_t *om, cvodeSettings_t *opt)
{
  cvodeData_t *data = CvodeData_create(om);
  if (data == nullptr || SolverError_getNum(FATAL_ERROR_TYPE)) {
    CvodeData_free(data);
    return nullptr;
  }
  CvodeData_initialize(data, opt, om);
  if (SolverError_getNum(FATAL_ERROR_TYPE)) {
    CvodeData_free(data);
    return nullptr;
  }
  return IntegratorInstance_allocate(data, opt, om);
}

int IntegratorInstance_set(integratorInstance_t *engine, cvodeSettings_t *opt)
{
  CvodeData_initialize(engine->data, opt, engine->om);
  if (SolverError_getNum(FATAL_ERROR_TYPE)) {
    /* the data may already hold the new run's results and have released
     * the old ones: never leave the instance on those, nor counting output
     * steps the new results have no room for */
    IntegratorInstance_bindRun(engine, engine->data, opt, engine->om);
    /* nor on the old run's CVODES problem: a further step would carry on
     * from the old state and time and present it as the new run's; with
     * no problem at all it fails and says so */
    if (engine->om->neq > 0)
      IntegratorInstance_freeCVODESolverStructures(engine);
    return 0;
  }
  return IntegratorInstance_initializeSolver(engine, engine->data, opt, engine->om);
}

int IntegratorInstance_reset(integratorInstance_t *engine)
{
  return IntegratorInstance_set(engine, engine->opt);
}

void IntegratorInstance_free(integratorInstance_t *engine)
{
  if (engine == nullptr)
    return;
  if (engine->solver != nullptr)
    IntegratorInstance_freeCVODESolverStructures(engine);
  CvodeData_free(engine->data);
  free(engine->solver);
  free(engine);
}

/* --------------------------------------------------------------- stepping */

int IntegratorInstance_timeCourseCompleted(integratorInstance_t *engine)
{
  return engine->solver->iout > engine->solver->nout;
}

int IntegratorInstance_integrate(integratorInstance_t *engine)
{
  while (engine->solver->iout <= engine->solver->nout)
    if (!IntegratorInstance_integrateOneStep(engine))
      return IntegratorInstance_handleError(engine);
  return 0;
}

int IntegratorInstance_integrateOneStep(integratorInstance_t *engine)
{
  /* A completed finite course has no next output time and no room left in
   * the stored results: further steps do nothing. */
  if (!engine->opt->Indefinitely && IntegratorInstance_timeCourseCompleted(engine))
    return 0;
  int before = SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE);
  int ok = engine->om->neq > 0 ? IntegratorInstance_cvodeOneStep(engine)
                               : IntegratorInstance_simpleOneStep(engine);
  /* An error logged during the step (a formula that could not be
   * evaluated, say) means its values are wrong: never report it as done. */
  return ok &&
         SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE) == before;
}

int IntegratorInstance_simpleOneStep(integratorInstance_t *engine)
{
  if (engine->data->events != nullptr) {
    int halt = 0;
    if (!Events_stepWithoutOdes(engine->om, engine->opt, engine->data, engine->solver, &halt))
      return 0;
    int r = IntegratorInstance_updateData(engine);
    return halt ? 0 : r;
  }
  engine->solver->t = engine->solver->tout;
  return IntegratorInstance_updateData(engine);
}

static void evaluateAssignments(odeModel_t *om, cvodeData_t *data)
{
  for (int k = 0; k < om->nass; k++)
    data->value[om->neq + k] = evaluateAST(om->assignment[k], data);
}

static void storeResults(integratorInstance_t *engine)
{
  cvodeResults_t *results = engine->results;
  cvodeData_t *data = engine->data;
  int iout = engine->solver->iout;
  results->nout = iout;
  results->time[iout] = engine->solver->t;
  for (int i = 0; i < data->nvalues; i++)
    results->value[i][iout] = data->value[i];
}

int IntegratorInstance_updateData(integratorInstance_t *engine)
{
  cvodeSolver_t *solver = engine->solver;
  cvodeSettings_t *opt = engine->opt;
  cvodeData_t *data = engine->data;
  int result = 1;

  data->currenttime = (float)solver->t;
  Delays_setTime(data, solver->t);
  evaluateAssignments(engine->om, data);
  /* located events were handled where they fired, not here */
  if (data->events == nullptr && IntegratorInstance_checkTrigger(engine) > 0) {
    evaluateAssignments(engine->om, data);
    if (opt->HaltOnEvent)
      result = 0;
  }
  /* the results hold nout + 1 points: never store beyond them */
  if (opt->StoreResults && engine->results != nullptr && solver->iout <= solver->nout)
    storeResults(engine);
  if (opt->SteadyState == 1 && IntegratorInstance_checkSteadyState(engine))
    result = 0;
  solver->iout++;
  if (opt->Indefinitely)
    solver->tout += opt->Time;
  else if (solver->iout > opt->PrintStep)
    solver->nout = solver->iout - 1; /* the settings now end the course here */
  else if (solver->iout <= solver->nout)
    solver->tout = opt->TimePoints[solver->iout];
  return result;
}

/* Applies the assignments of a fired event, each seeing the ones before. */
static void fireEvent(integratorInstance_t *engine, const OdeEventsEvent *e)
{
  for (const OdeEventsAssignment &ea : e->assignments) {
    const char *id = ea.variableSet ? ea.variable.c_str() : nullptr;
    /* found without allocating: with a fatal entry in the log an
     * allocating lookup fails, and the assignment would be lost unnoticed */
    variableIndex_t vi;
    if (!ODEModel_findVariableIndex(engine->om, id, &vi)) {
      /* logs the unknown name */
      VariableIndex_free(ODEModel_getVariableIndex(engine->om, id));
      continue;
    }
    double value = evaluateAST(ea.math.get(), engine->data);
    IntegratorInstance_setVariableValue(engine, &vi, value);
  }
}

int IntegratorInstance_checkTrigger(integratorInstance_t *engine)
{
  odeModel_t *om = engine->om;
  cvodeData_t *data = engine->data;
  int fired = 0;

  for (unsigned int i = 0; i < OdeEvents_num(om); i++) {
    const OdeEventsEvent *e = OdeEvents_get(om, i);
    const ASTNode_t *trigger = e->trigger.get();
    if (data->trigger[i]) {
      /* fired at the previous check: skipped at this one */
      data->trigger[i] = 0;
      continue;
    }
    if (evaluateAST((ASTNode_t *)trigger, data) == 0) {
      data->trigger[i] = 0;
      continue;
    }
    if (engine->opt->HaltOnEvent) {
      char *text = SBML_formulaToString(trigger);
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_EVENT_TRIGGER_FIRED,
                        "Event Trigger %d (%s) fired at time %g. Aborting simulation.", (int)i,
                        text ? text : "", (double)data->currenttime);
      free(text);
    }
    fired++;
    data->trigger[i] = 1;
    fireEvent(engine, e);
  }
  return fired;
}

int IntegratorInstance_checkSteadyState(integratorInstance_t *engine)
{
  odeModel_t *om = engine->om;
  cvodeData_t *data = engine->data;
  int neq = om->neq;
  double mean = 0, var = 0;

  if (neq == 0)
    return data->steadystate = 0;
  for (int i = 0; i < neq; i++)
    mean += fabs(evaluateAST(om->ode[i], data));
  mean /= neq;
  /* one variable has no spread; the divisor neq - 1 would be 0 */
  if (neq > 1) {
    for (int i = 0; i < neq; i++) {
      double d = evaluateAST(om->ode[i], data) - mean;
      var += d * d;
    }
    var /= neq - 1;
  }
  double std = pow(var, 0.5);
  if (mean + std < 1e-11) {
    data->steadystate = 1;
    SolverError_error(WARNING_ERROR_TYPE, SOLVER_MESSAGE_STEADYSTATE_FOUND,
                      "Steady state found. Simulation aborted at %g seconds. "
                      "Mean of rates: %g, std %g",
                      (double)data->currenttime, mean, std);
    return 1;
  }
  data->steadystate = 0;
  return 0;
}

/* Why stepping stopped, judged by the error entries beyond the first
 * errorsBefore: those were left by earlier work, such as the failed run
 * that an automatic rerun repeats, and explain nothing of this stop. */
static int stopCode(int errorsBefore)
{
  if (SolverError_getNum(ERROR_ERROR_TYPE) <= errorsBefore)
    return SolverError_getLastCode(WARNING_ERROR_TYPE);
  return SolverError_getLastCode(ERROR_ERROR_TYPE);
}

int IntegratorInstance_handleError(integratorInstance_t *engine)
{
  cvodeSettings_t *opt = engine->opt;
  /* a fatal entry alone (memory ran out) stops the run too: never 0 */
  if (SolverError_getNum(ERROR_ERROR_TYPE) == 0 && SolverError_getNum(FATAL_ERROR_TYPE))
    return SolverError_getLastCode(FATAL_ERROR_TYPE);
  if (SolverError_getNum(ERROR_ERROR_TYPE) == 0)
    return SolverError_getLastCode(WARNING_ERROR_TYPE);
  int code = SolverError_getLastCode(ERROR_ERROR_TYPE);
  if (code == -7 && engine->data->run == 1 && opt->StoreResults) {
    SolverError_error(WARNING_ERROR_TYPE, SOLVER_MESSAGE_RERUN_WITH_OR_WO_JACOBIAN,
                      "Rerun with %s Jacobian matrix.",
                      opt->UseJacobian ? "CVODE's internal approximation of the"
                                       : "automatically generated");
    opt->UseJacobian = opt->UseJacobian ? 0 : 1;
    /* a rerun that cannot be set up (a fatal entry in the log makes every
     * re-initialization fail) would only step on what is left of the
     * failed run: the first failure stands */
    if (!IntegratorInstance_reset(engine))
      return code;
    /* the failed first run's entries stay in the log; a stop of the rerun
     * (a steady state, say) is explained by what the rerun logged */
    int errorsBefore = SolverError_getNum(ERROR_ERROR_TYPE);
    while (engine->solver->iout <= engine->solver->nout)
      if (!IntegratorInstance_integrateOneStep(engine))
        return stopCode(errorsBefore);
    return 0;
  }
  return code;
}

/* -------------------------------------------------------------- variables */

/* Starts a new CVODES problem at the current time from the current values,
 * with the right-hand sides rebuilt around the current constants. */
static void restartAtCurrentTime(integratorInstance_t *engine)
{
  if (engine->om->neq == 0)
    return;
  IntegratorInstance_freeCVODESolverStructures(engine);
  engine->solver->t0 = engine->solver->t;
  IntegratorInstance_createCVODESolverStructures(engine);
}

void IntegratorInstance_setVariableValue(integratorInstance_t *engine, variableIndex_t *vi,
                                         double value)
{
  odeModel_t *om = engine->om;
  engine->data->value[vi->index] = value;
  if (engine->data->events != nullptr)
    Events_valuesChanged(engine->data->events);
  /* A changed ODE variable or constant is a jump of the state or of the
   * right-hand side: continuing the old CVODES history across it is
   * wrong.  An assigned variable is recomputed by its rule anyway.  A
   * jump may leave a fast equilibrium or an algebraic rule: back onto it. */
  if (vi->index < om->neq || vi->index >= om->neq + om->nass) {
    Held_restore(engine->data);
    restartAtCurrentTime(engine);
  }
}

void IntegratorInstance_copyVariableState(integratorInstance_t *target,
                                          integratorInstance_t *source)
{
  if (target->om != source->om) {
    SolverError_error(
        ERROR_ERROR_TYPE,
        SOLVER_ERROR_ATTEMPTING_TO_COPY_VARIABLE_STATE_BETWEEN_INSTANCES_OF_DIFFERENT_MODELS,
        "Attempting to copy variable state between instances of different models");
    return;
  }
  for (int i = 0; i < source->data->nvalues; i++)
    target->data->value[i] = source->data->value[i];
  if (target->data->events != nullptr)
    Events_valuesChanged(target->data->events);
  /* otherwise the next step would overwrite the copy with the target's old
   * CVODES state and right-hand sides */
  restartAtCurrentTime(target);
}

double IntegratorInstance_getVariableValue(integratorInstance_t *engine, variableIndex_t *vi)
{
  return engine->data->value[vi->index];
}

double IntegratorInstance_getSensitivity(integratorInstance_t *engine, variableIndex_t *y,
                                         variableIndex_t *p)
{
  return engine->data->sensitivity[y->index][p->type_index];
}

double IntegratorInstance_getTime(integratorInstance_t *engine) { return engine->solver->t; }

int IntegratorInstance_setNextTimeStep(integratorInstance_t *engine, double nexttime)
{
  if (!engine->opt->Indefinitely)
    return 0;
  engine->solver->tout = nexttime;
  return 1;
}

cvodeSettings_t *IntegratorInstance_getSettings(integratorInstance_t *engine)
{
  return engine->opt;
}

cvodeData_t *IntegratorInstance_getData(integratorInstance_t *engine) { return engine->data; }

/* ---------------------------------------------------------------- results */

cvodeResults_t *IntegratorInstance_createResults(integratorInstance_t *engine)
{
  cvodeResults_t *stored = engine->results;
  if (!engine->opt->StoreResults || stored == nullptr)
    return nullptr;
  int n = stored->nout;
  cvodeResults_t *copy = CvodeResults_create(engine->data, n);
  if (copy == nullptr || SolverError_getNum(FATAL_ERROR_TYPE)) {
    CvodeResults_free(copy);
    return nullptr;
  }
  copy->nout = n;
  for (int k = 0; k <= n; k++)
    copy->time[k] = stored->time[k];
  for (int i = 0; i < stored->nvalues; i++)
    for (int k = 0; k <= n; k++)
      copy->value[i][k] = stored->value[i][k];
  if (stored->sensitivity != nullptr) {
    if (!CvodeResults_allocateSens(copy, stored->neq, stored->nsens, n)) {
      CvodeResults_free(copy);
      return nullptr;
    }
    for (int i = 0; i < stored->neq; i++)
      for (int j = 0; j < stored->nsens; j++)
        for (int k = 0; k <= n; k++)
          copy->sensitivity[i][j][k] = stored->sensitivity[i][j][k];
  }
  return copy;
}

int IntegratorInstance_updateModel(integratorInstance_t *engine)
{
  odeModel_t *om = engine->om;
  cvodeResults_t *results = engine->results;
  if (results == nullptr)
    return 0; /* nothing stored to write back */
  for (int i = 0; i < engine->data->nvalues; i++) {
    const char *name = om->names[i];
    double value = results->value[i][results->nout];
    if (!ODEModel_writeSourceValue(om, name, value))
      return 0;
  }
  return 1;
}

/* ------------------------------------------------------------------ dumps */

void IntegratorInstance_dumpNames(integratorInstance_t *engine) { ODEModel_dumpNames(engine->om); }

void IntegratorInstance_dumpData(integratorInstance_t *engine)
{
  cvodeData_t *data = engine->data;
  printf("%g  ", (double)data->currenttime);
  for (int i = 0; i < data->nvalues; i++)
    printf("%g ", data->value[i]);
  printf("\n");
}

void IntegratorInstance_dumpYSensitivities(integratorInstance_t *engine, variableIndex_t *y)
{
  cvodeData_t *data = engine->data;
  if (data->sensitivity == nullptr)
    return;
  printf("%g  ", (double)data->currenttime);
  printf("%g  ", data->value[y->index]);
  for (int j = 0; j < data->nsens; j++)
    printf("%g ", data->sensitivity[y->index][j]);
  printf("\n");
}

void IntegratorInstance_dumpPSensitivities(integratorInstance_t *engine, variableIndex_t *p)
{
  cvodeData_t *data = engine->data;
  if (data->sensitivity == nullptr)
    return;
  printf("%g  ", (double)data->currenttime);
  for (int i = 0; i < data->neq; i++)
    printf("%g ", data->sensitivity[i][p->type_index]);
  printf("\n");
}

void IntegratorInstance_dumpSolver(integratorInstance_t *engine)
{
  cvodeSolver_t *solver = engine->solver;
  cvodeSettings_t *opt = engine->opt;
  printf("\n");
  printf("INTEGRATOR STATE:\n\n");
  printf("Current Time Settings:\n");
  printf("start time:          %g\n", solver->t0);
  printf("current time:        %g\n", solver->t);
  printf("next time:           %g\n", solver->tout);
  printf("current step number: %d\n", solver->iout);
  printf("total step number:   %d\n", solver->nout);
  printf("\n");
  if (engine->om->neq > 0) {
    printf("CVODE Error Settings:\n");
    printf("absolute error tolerance: %g\n", opt->Error);
    printf("relative error tolerance: %g\n", solver->reltol);
    printf("max. internal step nr.:   %d\n", opt->Mxstep);
  }
  printf("\n");
}

void IntegratorInstance_printStatistics(integratorInstance_t *engine, FILE *f)
{
  if (engine->om->neq > 0)
    IntegratorInstance_printCVODEStatistics(engine, f);
  else
    fprintf(f, "## No statistics available for models without ODEs.\n");
}
