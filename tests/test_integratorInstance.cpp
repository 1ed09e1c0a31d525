/* Tests of the integrator instance: the time course, events at output
 * times, steady states, the automatic rerun, changing and copying
 * variables, stored results and the dumps. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"
#include "simTestSupport.h"

namespace {

/* --------------------------------------------------------- time course */

TEST(TimeCourse, FiveStepsEndAtTheOutputTimesAndAreStored)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(sim.engine->results, sim.engine->data->results);
  EXPECT_EQ(sim.engine->solver->iout, 1);
  EXPECT_EQ(sim.engine->solver->tout, 2);
  for (int step = 1; step <= 5; step++) {
    EXPECT_EQ(IntegratorInstance_timeCourseCompleted(sim.engine), 0);
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
    EXPECT_DOUBLE_EQ(IntegratorInstance_getTime(sim.engine), 2.0 * step);
  }
  EXPECT_EQ(IntegratorInstance_timeCourseCompleted(sim.engine), 1);
  EXPECT_EQ(sim.engine->solver->tout, 10); /* not advanced past the end */
  cvodeResults_t *r = sim.engine->results;
  ASSERT_EQ(r->nout, 5);
  int a = m.slot("A");
  for (int k = 0; k <= 5; k++) {
    EXPECT_DOUBLE_EQ(r->time[k], 2.0 * k);
    EXPECT_NEAR(r->value[a][k], exp(-0.5 * r->time[k]), 1e-7);
  }
  /* a completed course takes no further steps and stores nothing */
  EXPECT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 0);
  EXPECT_EQ(r->nout, 5);
}

TEST(TimeCourse, IntegrateRunsToTheEndAndResetStartsAgain)
{
  OdeFile m("sim_reversible.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_EQ(sim.engine->data->run, 1);
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  EXPECT_EQ(sim.engine->data->run, 2);
  EXPECT_EQ(sim.engine->solver->iout, 1);
  EXPECT_EQ(sim.engine->solver->t, 0);
  EXPECT_EQ(sim.value(m.slot("A")), 1);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_NEAR(sim.value(m.slot("A")), 1.0 / 3, 1e-9);
}

TEST(TimeCourse, SetInstallsNewSettings)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  cvodeSettings_t *other = CvodeSettings_createWithTime(1, 4);
  ASSERT_EQ(IntegratorInstance_set(sim.engine, other), 1);
  EXPECT_EQ(IntegratorInstance_getSettings(sim.engine), other);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_EQ(sim.engine->results->nout, 4);
  EXPECT_DOUBLE_EQ(sim.engine->solver->t, 1);
  IntegratorInstance_free(sim.engine);
  sim.engine = nullptr;
  CvodeSettings_free(other);
}

TEST(TimeCourse, FailedSetLeavesTheInstanceOnTheNewResults)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 10);
  ASSERT_NE(sim.start(m.om), nullptr);
  for (int i = 0; i < 4; i++)
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  cvodeSettings_t *other = CvodeSettings_createWithTime(1, 2);
  ASSERT_NE(other, nullptr);
  /* a fatal entry left in the log makes the next set fail after the data
   * has already replaced its results */
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "left over");
  EXPECT_EQ(IntegratorInstance_set(sim.engine, other), 0);
  EXPECT_EQ(sim.engine->results, sim.engine->data->results);
  EXPECT_EQ(IntegratorInstance_getSettings(sim.engine), other);
  EXPECT_EQ(sim.engine->solver->nout, 2);
  EXPECT_EQ(sim.engine->solver->iout, 1);
  /* no new results could be made while the fatal entry was in the log:
   * there is nothing to copy, and nothing released is read */
  SolverError_clear();
  EXPECT_EQ(IntegratorInstance_createResults(sim.engine), nullptr);
  EXPECT_EQ(IntegratorInstance_updateModel(sim.engine), 0);
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_EQ(sim.engine->results->nout, 2);
  IntegratorInstance_free(sim.engine);
  sim.engine = nullptr;
  CvodeSettings_free(other);
}

/* The failed set stops before the data replaces its results (the new run
 * wants sensitivities the data cannot allocate): the steps of a model
 * without ODEs, which need no CVODES problem, must not store the new
 * course of 8 points into the old results of 2. */
TEST(TimeCourse, StepsAfterAFailedSetStoreNothingIntoTheOldResults)
{
  OdeFile m("sim_noode.xml");
  Sim sim(1, 2);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  cvodeSettings_t *other = CvodeSettings_createWithTime(8, 8);
  ASSERT_NE(other, nullptr);
  CvodeSettings_setSensitivity(other, 1);
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "left over");
  EXPECT_EQ(IntegratorInstance_set(sim.engine, other), 0);
  EXPECT_EQ(sim.engine->results, nullptr);
  for (int i = 0; i < 8; i++)
    IntegratorInstance_integrateOneStep(sim.engine);
  EXPECT_EQ(IntegratorInstance_createResults(sim.engine), nullptr);
  SolverError_clear();
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  ASSERT_EQ(sim.engine->results->nout, 8);
  EXPECT_DOUBLE_EQ(sim.stored(m.slot("y"), 8), 16);
  IntegratorInstance_free(sim.engine);
  sim.engine = nullptr;
  CvodeSettings_free(other);
}

TEST(TimeCourse, StepAfterAFailedSetDoesNotCarryOnTheOldRun)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 10);
  ASSERT_NE(sim.start(m.om), nullptr);
  for (int i = 0; i < 4; i++)
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  /* the old run goes on from 5 at time 4 */
  variableIndex_t *a = m.index("A");
  IntegratorInstance_setVariableValue(sim.engine, a, 5);
  cvodeSettings_t *other = CvodeSettings_createWithTime(10, 2); /* 0, 5, 10 */
  ASSERT_NE(other, nullptr);
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "left over");
  ASSERT_EQ(IntegratorInstance_set(sim.engine, other), 0);
  SolverError_clear();
  /* the new run starts from A = 1 at time 0: a step must not hand out the
   * old run's 5 exp(-0.5) at time 5 as its value */
  EXPECT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 0);
  EXPECT_GT(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  EXPECT_GT(fabs(IntegratorInstance_getVariableValue(sim.engine, a) - 5 * exp(-0.5)), 1);
  VariableIndex_free(a);
  /* a reset builds the new run's problem */
  SolverError_clear();
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_NEAR(sim.stored(m.slot("A"), 1), exp(-2.5), 1e-7);
  IntegratorInstance_free(sim.engine);
  sim.engine = nullptr;
  CvodeSettings_free(other);
}

/* The instance reads its settings as they are now: output times taken
 * away under a running course end it after the time it is heading for,
 * and nothing is read beyond the new, shorter array. */
TEST(TimeCourse, FewerOutputTimesUnderARunningCourseEndIt)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 10);
  ASSERT_NE(sim.start(m.om), nullptr);
  for (int i = 0; i < 4; i++)
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  ASSERT_EQ(CvodeSettings_setTime(sim.opt, 2, 2), 1); /* 0, 1, 2 */
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_TRUE(IntegratorInstance_timeCourseCompleted(sim.engine));
  EXPECT_EQ(sim.engine->results->nout, 5);
  EXPECT_DOUBLE_EQ(sim.engine->results->time[5], 5);
  EXPECT_NEAR(sim.stored(m.slot("A"), 5), exp(-2.5), 1e-7);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
}

TEST(TimeCourse, SetWithoutOutputTimesLeavesNothingToStep)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 10);
  ASSERT_NE(sim.start(m.om), nullptr);
  for (int i = 0; i < 4; i++)
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  cvodeSettings_t *other = CvodeSettings_createWithTime(1, 2);
  ASSERT_NE(other, nullptr);
  free(other->TimePoints);
  other->TimePoints = NULL;
  EXPECT_EQ(IntegratorInstance_set(sim.engine, other), 0);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  /* the new results hold 3 points: the old run's fifth step must not be
   * taken and stored into them */
  EXPECT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 0);
  EXPECT_EQ(sim.engine->results->nout, 0);
  IntegratorInstance_free(sim.engine);
  sim.engine = nullptr;
  CvodeSettings_free(other);
}

TEST(TimeCourse, IndefiniteRunStoresNothingAndFollowsTheNextTimeStep)
{
  OdeFile m("sim_decay.xml");
  Sim sim(1, 5);
  CvodeSettings_setIndefinitely(sim.opt, 1);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(sim.opt->StoreResults, 0);
  EXPECT_EQ(sim.engine->results, nullptr);
  EXPECT_EQ(IntegratorInstance_createResults(sim.engine), nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  EXPECT_DOUBLE_EQ(sim.engine->solver->t, 1);
  ASSERT_EQ(IntegratorInstance_setNextTimeStep(sim.engine, 2.5), 1);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  EXPECT_DOUBLE_EQ(sim.engine->solver->t, 2.5);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  EXPECT_DOUBLE_EQ(sim.engine->solver->t, 3.5);
  EXPECT_NEAR(sim.value(m.slot("A")), exp(-0.5 * 3.5), 1e-7);
}

TEST(TimeCourse, NextTimeStepIsRefusedForAFiniteRun)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_setNextTimeStep(sim.engine, 3), 0);
  EXPECT_EQ(sim.engine->solver->tout, 2);
}

TEST(TimeCourse, ModelWithoutOdesStepsThroughRulesAndEvents)
{
  OdeFile m("sim_noode.xml");
  ASSERT_NE(m.om, nullptr);
  ASSERT_EQ(m.om->neq, 0);
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  int y = m.slot("y"), n = m.slot("n");
  for (int k = 0; k <= 5; k++)
    EXPECT_DOUBLE_EQ(sim.stored(y, k), 4.0 * k);
  /* y > 7 from t = 4 on: fires at 4, skipped at 6, fires at 8 */
  double counts[] = {0, 0, 1, 1, 2, 2};
  for (int k = 0; k <= 5; k++)
    EXPECT_EQ(sim.stored(n, k), counts[k]) << k;
  FILE *tmp = tmpfile();
  IntegratorInstance_printStatistics(sim.engine, tmp);
  rewind(tmp);
  char line[128] = "";
  ASSERT_NE(fgets(line, sizeof line, tmp), nullptr);
  fclose(tmp);
  EXPECT_STREQ(line, "## No statistics available for models without ODEs.\n");
}

/* -------------------------------------------------------------- events */

TEST(Events, FireAtEverySecondCheckWhileTheTriggerHolds)
{
  OdeFile m("sim_event.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  int a = m.slot("A"), n = m.slot("n"), k = m.slot("k");
  double e4 = exp(-0.4);
  /* decay at k = 0.1 up to the event at 4, which stops it and adds 1 */
  double expected[] = {1, exp(-0.2), e4 + 1, e4 + 1, e4 + 2, e4 + 2};
  double counts[] = {0, 0, 1, 1, 2, 2};
  for (int p = 0; p <= 5; p++) {
    EXPECT_NEAR(sim.stored(a, p), expected[p], 1e-7) << p;
    EXPECT_EQ(sim.stored(n, p), counts[p]) << p;
  }
  EXPECT_EQ(sim.stored(k, 2), 0);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
}

TEST(Events, HaltOnEventStopsAfterApplyingAndStoringTheAssignments)
{
  OdeFile m("sim_event.xml");
  Sim sim(10, 5);
  CvodeSettings_setHaltOnEvent(sim.opt, 1);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 0);
  ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0), 20001);
  EXPECT_EQ(lastMessage(ERROR_ERROR_TYPE),
            "Event Trigger 0 (gt(time, 3.5)) fired at time 4. Aborting simulation.");
  EXPECT_EQ(sim.engine->results->nout, 2);
  EXPECT_NEAR(sim.stored(m.slot("A"), 2), exp(-0.4) + 1, 1e-7);
  EXPECT_EQ(sim.stored(m.slot("n"), 2), 1);
  EXPECT_EQ(IntegratorInstance_handleError(sim.engine), 20001);

  SolverError_clear();
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), 20001);
}

/* Finding the variable of an assignment needs no memory: with a fatal
 * entry in the log (which makes every allocation fail) an event that fires
 * still applies its assignments, rather than dropping them while the step
 * reports success. */
TEST(Events, AssignmentsApplyWithAFatalEntryInTheLog)
{
  OdeFile m("sim_noode.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  int n = m.slot("n");
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "left over");
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  double counts[] = {0, 0, 1, 1, 2, 2}; /* y = 2t > 7 at 4 and again at 8 */
  for (int p = 0; p <= 5; p++)
    EXPECT_EQ(sim.stored(n, p), counts[p]) << p;
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
}

/* An assignment to a name that is no slot (the model was changed after
 * creation checked it) is logged by the lookup (40000) and fails the step
 * that fires it, instead of a course that silently misses it. */
TEST(Events, AssignmentToAnUnknownNameFailsTheStep)
{
  OdeFile m("sim_event.xml");
  Event_t *e = Model_getEvent(m.om->simple, 0);
  EventAssignment_setVariable(Event_getEventAssignment(e, 0), "nosuch"); /* was k */
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  EXPECT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 0); /* fires at 4 */
  EXPECT_EQ(countCode(ERROR_ERROR_TYPE, SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL), 1);
}

TEST(Events, NotANumberTriggerFires)
{
  OdeFile m("sim_noode.xml");
  Event_t *e = Model_getEvent(m.om->simple, 0);
  ASTNode_t *nan = SBML_parseFormula("0/0");
  Trigger_setMath(Event_getTrigger(e), nan);
  ASTNode_free(nan);
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_checkTrigger(sim.engine), 1);
  EXPECT_EQ(sim.value(m.slot("n")), 1);
  EXPECT_EQ(IntegratorInstance_checkTrigger(sim.engine), 0); /* the skipped check */
  EXPECT_EQ(IntegratorInstance_checkTrigger(sim.engine), 1);
}

/* -------------------------------------------------------- steady state */

TEST(SteadyState, ModelAtRestStopsAtTheFirstStep)
{
  OdeFile m("sim_rest.xml");
  Sim sim(10, 5);
  CvodeSettings_setSteadyState(sim.opt, 1);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 0);
  EXPECT_EQ(sim.engine->data->steadystate, 1);
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE), 20501);
  EXPECT_EQ(lastMessage(WARNING_ERROR_TYPE)
                .rfind("Steady state found. Simulation aborted at 2 seconds. Mean of rates: ", 0),
            0u);
  EXPECT_EQ(sim.engine->results->nout, 1); /* the step is still stored */

  SolverError_clear();
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), 20501);
}

TEST(SteadyState, OnlyExactlyOneEnablesTheTest)
{
  OdeFile m("sim_rest.xml");
  Sim sim(10, 5);
  CvodeSettings_setSteadyState(sim.opt, 2);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 20501), 0);
}

TEST(SteadyState, MovingModelIsNotAtRest)
{
  OdeFile m("sim_reversible.xml");
  Sim sim(1, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_checkSteadyState(sim.engine), 0);
  EXPECT_EQ(sim.engine->data->steadystate, 0);
}

TEST(SteadyState, SingleVariableAtRestIsFound)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  CvodeSettings_setSteadyState(sim.opt, 1);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_checkSteadyState(sim.engine), 0);
  variableIndex_t *k = m.index("k");
  IntegratorInstance_setVariableValue(sim.engine, k, 0);
  VariableIndex_free(k);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), 20501);
  EXPECT_EQ(sim.engine->data->steadystate, 1);
  EXPECT_EQ(lastMessage(WARNING_ERROR_TYPE),
            "Steady state found. Simulation aborted at 2 seconds. Mean of rates: 0, std 0");
}

/* ------------------------------------------------------ automatic rerun */

TEST(Rerun, ConvergenceFailureRerunsOnceWithTheOtherJacobian)
{
  OdeFile m("sim_nan.xml");
  Sim sim(4, 2);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(sim.opt->UseJacobian, 1);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), -7);
  EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 20500), 1);
  EXPECT_EQ(countCode(ERROR_ERROR_TYPE, -7), 2);
  for (int i = 0; i < SolverError_getNum(WARNING_ERROR_TYPE); i++) {
    if (SolverError_getCode(WARNING_ERROR_TYPE, i) == 20500) {
      EXPECT_STREQ(SolverError_getMessage(WARNING_ERROR_TYPE, i),
                   "Rerun with CVODE's internal approximation of the Jacobian matrix.");
    }
  }
  EXPECT_EQ(sim.opt->UseJacobian, 0);
  EXPECT_EQ(sim.engine->data->run, 2);
  EXPECT_EQ(sim.engine->results->nout, 0);
  /* before the failure the course follows 0.8 + (sqrt(0.2) - t/4)^2 */
  EXPECT_NEAR(sim.engine->results->value[m.slot("A")][0], 1, 1e-12);

  /* only the first run of an instance is rerun */
  SolverError_clear();
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), -7);
  EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 20500), 0);
}

TEST(Rerun, FromCvodesApproximationTheJacobianIsGenerated)
{
  OdeFile m("sim_nan.xml");
  Sim sim(4, 2);
  CvodeSettings_setJacobian(sim.opt, 0);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), -7);
  bool found = false;
  for (int i = 0; i < SolverError_getNum(WARNING_ERROR_TYPE); i++)
    found |= std::string(SolverError_getMessage(WARNING_ERROR_TYPE, i)) ==
             "Rerun with automatically generated Jacobian matrix.";
  EXPECT_TRUE(found);
  EXPECT_EQ(sim.opt->UseJacobian, 1);
}

TEST(Rerun, NotWithoutStoredResults)
{
  OdeFile m("sim_nan.xml");
  Sim sim(4, 2);
  CvodeSettings_setStoreResults(sim.opt, 0);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), -7);
  EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 20500), 0);
  EXPECT_EQ(sim.opt->UseJacobian, 1);
  EXPECT_EQ(sim.engine->data->run, 1);
}

TEST(Rerun, RerunThatCannotBeSetUpLeavesTheFirstFailure)
{
  OdeFile m("sim_nan.xml");
  Sim sim(4, 2);
  ASSERT_NE(sim.start(m.om), nullptr);
  /* a fatal entry the caller left in the log makes every re-initialization
   * fail, the rerun's included */
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "left over");
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), -7);
  EXPECT_EQ(countCode(ERROR_ERROR_TYPE, -7), 1);
  EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 20500), 1);
  EXPECT_EQ(sim.opt->UseJacobian, 0);
  EXPECT_EQ(sim.engine->solver->iout, 1);
  /* once the log is clear the instance runs again */
  SolverError_clear();
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), -7);
}

/* The symbolic Jacobian of this model is 0/0 at its resting start, so the
 * first run fails with -7 and the rerun with CVODES' own Jacobian goes on:
 * its outcome, not the first run's failure, is the result. */
TEST(Rerun, OutcomeOfTheRerunIsTheResult)
{
  struct {
    int steadyState;
    int result;
    int stored;   /* index of the last stored point */
    int complete; /* course completed */
  } cases[] = {
      {1, 20501, 1, 0}, /* stops at rest after its first step */
      {2, 0, 2, 1},     /* runs to the end */
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.steadyState);
    OdeFile m("rc-rest_nan_jacobian.xml");
    ASSERT_NE(m.om, nullptr);
    Sim sim(4, 2);
    CvodeSettings_setSteadyState(sim.opt, c.steadyState);
    ASSERT_NE(sim.start(m.om), nullptr);
    EXPECT_EQ(IntegratorInstance_integrate(sim.engine), c.result);
    EXPECT_EQ(countCode(ERROR_ERROR_TYPE, -7), 1);
    EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 20500), 1);
    EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 20501), c.steadyState == 1 ? 1 : 0);
    EXPECT_EQ(sim.opt->UseJacobian, 0);
    EXPECT_EQ(sim.engine->data->run, 2);
    EXPECT_EQ(sim.engine->results->nout, c.stored);
    EXPECT_EQ(IntegratorInstance_timeCourseCompleted(sim.engine), c.complete);
    EXPECT_EQ(sim.stored(m.slot("A"), c.stored), 1);
  }
}

/* ---------------------------------------------------- changing variables */

TEST(SetVariable, OdeVariableRestartsAtTheCurrentTime)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  CvodeSettings_setErrors(sim.opt, 1e-14, 1e-12, 100000);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  variableIndex_t *a = m.index("A");
  IntegratorInstance_setVariableValue(sim.engine, a, 3);
  EXPECT_EQ(IntegratorInstance_getVariableValue(sim.engine, a), 3);
  EXPECT_EQ(sim.engine->solver->t0, 4);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  for (int p = 3; p <= 5; p++)
    EXPECT_NEAR(sim.stored(a->index, p), 3 * exp(-0.5 * (2.0 * p - 4)), 1e-9) << p;
  VariableIndex_free(a);
}

TEST(SetVariable, ConstantRebuildsTheRightHandSidesAndRestarts)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  CvodeSettings_setErrors(sim.opt, 1e-14, 1e-12, 100000);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  variableIndex_t *k = m.index("k");
  IntegratorInstance_setVariableValue(sim.engine, k, 2);
  VariableIndex_free(k);
  EXPECT_EQ(sim.engine->solver->t0, 4);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  int a = m.slot("A");
  for (int p = 3; p <= 5; p++)
    EXPECT_NEAR(sim.stored(a, p), exp(-2.0) * exp(-2 * (2.0 * p - 4)), 1e-12) << p;
}

TEST(SetVariable, RepeatedResetsAndRebuildsReleaseNothingTwice)
{
  OdeFile m("sim_reversible.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  variableIndex_t *b = m.index("B");
  IntegratorInstance_setVariableValue(sim.engine, b, 1);
  IntegratorInstance_setVariableValue(sim.engine, b, 5);
  VariableIndex_free(b);
  /* A + B = 6 is conserved and the equilibrium is A = 1/3 of it */
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_NEAR(sim.value(m.slot("A")), 2, 1e-8);
}

TEST(CopyState, DifferentModelsAreRefused)
{
  OdeFile m1("sim_decay.xml");
  OdeFile m2("sim_decay.xml");
  Sim s1(10, 5), s2(10, 5);
  ASSERT_NE(s1.start(m1.om), nullptr);
  ASSERT_NE(s2.start(m2.om), nullptr);
  s1.engine->data->value[m1.slot("A")] = 7;
  IntegratorInstance_copyVariableState(s2.engine, s1.engine);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE), 40001);
  EXPECT_EQ(lastMessage(ERROR_ERROR_TYPE),
            "Attempting to copy variable state between instances of different models");
  EXPECT_EQ(s2.value(m2.slot("A")), 1);
}

TEST(CopyState, TargetContinuesFromTheCopiedValues)
{
  OdeFile m("sim_decay.xml");
  Sim source(10, 5), target(10, 5);
  CvodeSettings_setErrors(source.opt, 1e-14, 1e-12, 100000);
  CvodeSettings_setErrors(target.opt, 1e-14, 1e-12, 100000);
  ASSERT_NE(source.start(m.om), nullptr);
  ASSERT_NE(target.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(source.engine), 1);
  variableIndex_t *k = m.index("k");
  IntegratorInstance_setVariableValue(source.engine, k, 1);
  VariableIndex_free(k);

  IntegratorInstance_copyVariableState(target.engine, source.engine);
  int a = m.slot("A");
  EXPECT_EQ(target.value(a), source.value(a));
  ASSERT_EQ(IntegratorInstance_integrateOneStep(target.engine), 1);
  /* from exp(-1) at time 0 with the copied rate constant 1 */
  EXPECT_NEAR(target.value(a), exp(-1.0) * exp(-2.0), 1e-11);
}

/* The copy is the source's state, assigned values included, also where a
 * rule reads the time and the target stands at another time: the target's
 * restart must not recompute them at its own time. */
TEST(CopyState, AssignedValuesAreCopiedAsTheyAre)
{
  OdeFile m("sim_time_rule.xml");
  Sim source(10, 5), target(10, 5);
  ASSERT_NE(source.start(m.om), nullptr);
  ASSERT_NE(target.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(source.engine), 1); /* at time 2 */
  IntegratorInstance_copyVariableState(target.engine, source.engine);
  for (int i = 0; i < m.om->neq + m.om->nass + m.om->nconst; i++)
    EXPECT_EQ(target.engine->data->value[i], source.engine->data->value[i]) << m.om->names[i];
  EXPECT_EQ(target.value(m.slot("x")), 2);
}

/* ------------------------------------------------------------- results */

TEST(Results, CopyHoldsThePointsStoredSoFarAndOutlivesTheInstance)
{
  OdeFile m("sim_twocomp.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  cvodeResults_t *copy = IntegratorInstance_createResults(sim.engine);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(CvodeResults_getNout(copy), 4);
  int b = m.slot("B");
  double b3 = sim.stored(b, 3);
  IntegratorInstance_free(sim.engine);
  sim.engine = nullptr;
  EXPECT_EQ(copy->time[3], 6);
  EXPECT_EQ(copy->value[b][3], b3);
  EXPECT_EQ(copy->sensitivity, nullptr);
  CvodeResults_free(copy);
}

TEST(Results, NoCopyWithoutStoredResults)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  CvodeSettings_setStoreResults(sim.opt, 0);
  ASSERT_NE(sim.start(m.om), nullptr);
  EXPECT_EQ(sim.engine->results, nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_EQ(IntegratorInstance_createResults(sim.engine), nullptr);
  EXPECT_NEAR(sim.value(m.slot("A")), exp(-5.0), 1e-7);
}

TEST(Results, UpdateModelWritesFinalValuesIntoTheSourceModel)
{
  OdeFile m("sim_twocomp.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  ASSERT_EQ(IntegratorInstance_updateModel(sim.engine), 1);
  Model_t *src = m.om->m;
  EXPECT_DOUBLE_EQ(Species_getInitialConcentration(Model_getSpeciesById(src, "A")),
                   sim.stored(m.slot("A"), 5));
  EXPECT_DOUBLE_EQ(Species_getInitialConcentration(Model_getSpeciesById(src, "B")),
                   sim.stored(m.slot("B"), 5));
  EXPECT_DOUBLE_EQ(Compartment_getSize(Model_getCompartmentById(src, "c2")), 2);
  EXPECT_DOUBLE_EQ(Parameter_getValue(Model_getParameterById(src, "k1")), 1);
  /* the reduced model keeps the old initial values */
  ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
  EXPECT_EQ(sim.value(m.slot("A")), 1);
}

/* --------------------------------------------------------------- dumps */

TEST(Dumps, DataAndSolverState)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  testing::internal::CaptureStdout();
  IntegratorInstance_dumpData(sim.engine);
  IntegratorInstance_dumpSolver(sim.engine);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "0  1 1 0.5 \n"
                 "\nINTEGRATOR STATE:\n\n"
                 "Current Time Settings:\n"
                 "start time:          0\n"
                 "current time:        0\n"
                 "next time:           2\n"
                 "current step number: 1\n"
                 "total step number:   5\n"
                 "\n"
                 "CVODE Error Settings:\n"
                 "absolute error tolerance: 1e-18\n"
                 "relative error tolerance: 1e-10\n"
                 "max. internal step nr.:   10000\n"
                 "\n");
}

TEST(Dumps, SensitivitiesNeedSensitivities)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  variableIndex_t *a = m.index("A");
  testing::internal::CaptureStdout();
  IntegratorInstance_dumpYSensitivities(sim.engine, a);
  IntegratorInstance_dumpPSensitivities(sim.engine, a);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  VariableIndex_free(a);
}

/* ------------------------------------------------------------ creation */

TEST(Create, UnresolvableRateFailsCleanly)
{
  OdeFile m("sim_decay.xml");
  /* a rate that names nothing the model knows: evaluation logs fatals */
  ASTNode_t *bad = SBML_parseFormula("nowhere * A");
  ASTNode_free(m.om->ode[0]);
  m.om->ode[0] = bad;
  Sim sim(10, 5);
  EXPECT_EQ(sim.start(m.om), nullptr);
  EXPECT_GT(SolverError_getNum(FATAL_ERROR_TYPE), 0);
}

} // namespace
