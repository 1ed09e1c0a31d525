/*
 * test_events.cpp - events located exactly (settings' LocateEvents 1):
 * small models with answers known in closed form, each run on several
 * output grids, since an exact event must not depend on them.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "simTestSupport.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "run/compiledFormulas.h"
#include "run/events.h"

namespace {

/* A Level 3 model written in a few lines: parameters, rate rules and
 * events, formulas in libsbml's infix syntax. */
struct Built {
  SBMLDocument_t *doc;
  Model_t *m;
  Built() : doc(SBMLDocument_createWithLevelAndVersion(3, 1)), m(SBMLDocument_createModel(doc))
  {
    Model_setId(m, "events");
  }
  ~Built() { SBMLDocument_free(doc); }
  Built(const Built &) = delete;
  Built &operator=(const Built &) = delete;

  Built &parameter(const char *id, double value, bool constant = false)
  {
    Parameter_t *p = Model_createParameter(m);
    Parameter_setId(p, id);
    Parameter_setValue(p, value);
    Parameter_setConstant(p, constant);
    return *this;
  }
  Built &rate(const char *variable, const char *formula)
  {
    Rule_t *r = Model_createRateRule(m);
    Rule_setVariable(r, variable);
    setMath(r, formula);
    return *this;
  }
  Built &assignmentRule(const char *variable, const char *formula)
  {
    Rule_t *r = Model_createAssignmentRule(m);
    Rule_setVariable(r, variable);
    setMath(r, formula);
    return *this;
  }
  /* a new event; the calls below refine the last one */
  Built &event(const char *trigger)
  {
    Event_t *e = Model_createEvent(m);
    Event_setUseValuesFromTriggerTime(e, 1);
    Trigger_t *t = Event_createTrigger(e);
    Trigger_setPersistent(t, 1);
    Trigger_setInitialValue(t, 1);
    ASTNode_t *math = SBML_parseL3Formula(trigger);
    Trigger_setMath(t, math);
    ASTNode_free(math);
    return *this;
  }
  Event_t *last() { return Model_getEvent(m, Model_getNumEvents(m) - 1); }
  Built &delay(const char *formula)
  {
    ASTNode_t *math = SBML_parseL3Formula(formula);
    Delay_setMath(Event_createDelay(last()), math);
    ASTNode_free(math);
    return *this;
  }
  Built &priority(const char *formula)
  {
    ASTNode_t *math = SBML_parseL3Formula(formula);
    Priority_setMath(Event_createPriority(last()), math);
    ASTNode_free(math);
    return *this;
  }
  Built &persistent(bool on)
  {
    Trigger_setPersistent(Event_getTrigger(last()), on);
    return *this;
  }
  Built &initialValue(bool on)
  {
    Trigger_setInitialValue(Event_getTrigger(last()), on);
    return *this;
  }
  Built &valuesFromTriggerTime(bool on)
  {
    Event_setUseValuesFromTriggerTime(last(), on);
    return *this;
  }
  Built &assign(const char *variable, const char *formula)
  {
    EventAssignment_t *a = Event_createEventAssignment(last());
    EventAssignment_setVariable(a, variable);
    ASTNode_t *math = SBML_parseL3Formula(formula);
    EventAssignment_setMath(a, math);
    ASTNode_free(math);
    return *this;
  }

private:
  template <typename R>
  static void setMath(R *r, const char *formula)
  {
    ASTNode_t *math = SBML_parseL3Formula(formula);
    Rule_setMath(r, math);
    ASTNode_free(math);
  }
};

/* One located run of a model over [0, end] with n output steps. */
struct LocatedRun {
  OdeFile model;
  Sim sim;
  int code = -1;
  LocatedRun(Built &b, double end, int n, int haltOnEvent = 0, double rtol = 1e-10)
      : model(b.m), sim(end, n)
  {
    CvodeSettings_setLocateEvents(sim.opt, 1);
    CvodeSettings_setHaltOnEvent(sim.opt, haltOnEvent);
    CvodeSettings_setErrors(sim.opt, 1e-12, rtol, 100000);
    if (model.om != nullptr && sim.start(model.om) != nullptr)
      code = IntegratorInstance_integrate(sim.engine);
  }
  bool ok() const
  {
    if (sim.engine == nullptr || code != 0)
      SolverError_dump();
    return sim.engine != nullptr && code == 0;
  }
  /* the stored value of id at point k */
  double at(const char *id, int k) const { return sim.stored(model.slot(id), k); }
  double last(const char *id) const
  {
    return sim.stored(model.slot(id), sim.engine->results->nout);
  }
};

const int kGrids[] = {3, 7, 10, 64};

} // namespace

/* ------------------------------------------------------------ settings */

TEST(EventSettings, EveryCreatorLeavesLocationOffAndCloneCopiesIt)
{
  cvodeSettings_t *made[] = {CvodeSettings_create(), CvodeSettings_createWithTime(5, 5),
                             CvodeSettings_createWith(5, 5, 1e-9, 1e-6, 500, 1, 0, 0, 0, 1, 0, 0),
                             CvodeSettings_createWith(5, 5, 1e-9, 1e-6, 500, 1, 1, 1, 1, 0, 1, 2)};
  for (cvodeSettings_t *s : made) {
    EXPECT_EQ(CvodeSettings_getLocateEvents(s), 0);
    EXPECT_EQ(CvodeSettings_getRandomSeed(s), 0u);
    CvodeSettings_setLocateEvents(s, 1);
    CvodeSettings_setRandomSeed(s, 42);
    cvodeSettings_t *c = CvodeSettings_clone(s);
    EXPECT_EQ(CvodeSettings_getLocateEvents(c), 1);
    EXPECT_EQ(CvodeSettings_getRandomSeed(c), 42u);
    CvodeSettings_free(c);
    CvodeSettings_free(s);
  }
}

TEST(EventSettings, SummaryNamesLocationOnlyWhenOn)
{
  cvodeSettings_t *s = CvodeSettings_create();
  testing::internal::CaptureStdout();
  CvodeSettings_dump(s);
  std::string off = testing::internal::GetCapturedStdout();
  CvodeSettings_setLocateEvents(s, 1);
  CvodeSettings_setRandomSeed(s, 7);
  testing::internal::CaptureStdout();
  CvodeSettings_dump(s);
  std::string on = testing::internal::GetCapturedStdout();
  CvodeSettings_free(s);
  EXPECT_EQ(off.find("Event Location"), std::string::npos);
  EXPECT_NE(on.find("Event Location:  1: at the time the trigger turns true (seed 7)\n"
                    "3) TIME SETTINGS:"),
            std::string::npos)
      << on;
}

/* ------------------------------------------------------- exact answers */

/* x' = -k x with a dose of 5 at t = 3.3, between every grid's outputs. */
TEST(LocatedEvents, DoseBetweenOutputsFiresAtItsTime)
{
  const double k = 0.5, x0 = 10;
  double atDose = x0 * exp(-k * 3.3);
  double end = (atDose + 5) * exp(-k * (10 - 3.3));
  for (int n : kGrids) {
    Built b;
    b.parameter("k", k, true).parameter("x", x0).rate("x", "-k * x");
    b.event("time > 3.3").assign("x", "x + 5");
    LocatedRun r(b, 10, n);
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_NEAR(r.last("x"), end, 1e-7 * end) << n;
  }
  /* and before it, at an output of its own */
  Built b;
  b.parameter("k", k, true).parameter("x", x0).rate("x", "-k * x");
  b.event("time > 3.3").assign("x", "x + 5");
  LocatedRun r(b, 3.2, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_NEAR(r.last("x"), x0 * exp(-k * 3.2), 1e-7);
}

/* A decaying x falls below 2 at ln(5)/k; the event records the time. */
TEST(LocatedEvents, ThresholdCrossingAtTheAnalyticTime)
{
  const double k = 0.3;
  double crossing = log(5.0) / k;
  for (int n : kGrids) {
    Built b;
    b.parameter("k", k, true).parameter("x", 10).parameter("when", -1).rate("x", "-k * x");
    b.event("x < 2").assign("when", "time").assign("x", "10");
    LocatedRun r(b, 8, n);
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_NEAR(r.last("when"), crossing, 1e-7) << n;
    EXPECT_NEAR(r.last("x"), 10 * exp(-k * (8 - crossing)), 1e-6) << n;
  }
}

/* Triggered at 2, executed at 3.5: one event takes x from the trigger
 * time, the other from the execution time. */
TEST(LocatedEvents, DelayedEventExecutesLaterWithValuesOfTheRightTime)
{
  const double k = 0.2;
  for (int n : kGrids) {
    Built b;
    b.parameter("k", k, true).parameter("x", 1).parameter("early", 0).parameter("late", 0);
    b.rate("x", "-k * x");
    b.event("time > 2").delay("1.5").assign("early", "x").valuesFromTriggerTime(true);
    b.event("time > 2")
        .delay("1.5")
        .assign("late", "x")
        .assign("x", "100")
        .valuesFromTriggerTime(false);
    LocatedRun r(b, 4, n);
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_NEAR(r.last("early"), exp(-k * 2), 1e-8) << n;
    EXPECT_NEAR(r.last("late"), exp(-k * 3.5), 1e-8) << n;
    EXPECT_NEAR(r.last("x"), 100 * exp(-k * 0.5), 1e-6) << n;
  }
}

/* Two events at t = 1 on z = 1: doubling and adding one give 3 or 4,
 * depending on which comes first. */
TEST(LocatedEvents, SimultaneousEventsRunHighestPriorityFirst)
{
  struct {
    const char *doubling, *adding;
    double expected;
  } cases[] = {{"10", "1", 3}, {"1", "10", 4}, {"-1", "0", 4}};
  for (const auto &c : cases)
    for (int n : kGrids) {
      Built b;
      b.parameter("z", 1);
      b.event("time > 1").priority(c.doubling).assign("z", "2 * z").valuesFromTriggerTime(false);
      b.event("time > 1").priority(c.adding).assign("z", "z + 1").valuesFromTriggerTime(false);
      LocatedRun r(b, 2, n);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.last("z"), c.expected) << c.doubling << " " << c.adding << " " << n;
    }
}

/* Priorities are read again after each execution: p = 1 (first, highest)
 * lifts the multiplying event above the adding one. */
TEST(LocatedEvents, PrioritiesAreEvaluatedAfterEachExecution)
{
  Built b;
  b.parameter("p", 0).parameter("z", 0);
  b.event("time > 1").priority("2").assign("p", "1");
  b.event("time > 1").priority("1 + 2 * p").assign("z", "10 * z").valuesFromTriggerTime(false);
  b.event("time > 1").priority("1.5").assign("z", "z + 1").valuesFromTriggerTime(false);
  LocatedRun r(b, 2, 4);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.last("z"), 1); /* 0 * 10 + 1; priorities fixed at the trigger would give 10 */
}

/* Equal priorities execute in a random order: over many seeds both orders
 * show, and one seed always gives the same. */
TEST(LocatedEvents, EqualPrioritiesTieInRandomOrderBySeed)
{
  auto runWithSeed = [](unsigned seed) {
    Built b;
    b.parameter("z", 1);
    b.event("time > 1").priority("1").assign("z", "2 * z").valuesFromTriggerTime(false);
    b.event("time > 1").priority("1").assign("z", "z + 1").valuesFromTriggerTime(false);
    OdeFile model(b.m);
    Sim sim(2, 2);
    CvodeSettings_setLocateEvents(sim.opt, 1);
    CvodeSettings_setRandomSeed(sim.opt, seed);
    sim.start(model.om);
    EXPECT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    return sim.value(model.slot("z"));
  };
  int threes = 0, fours = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    double z = runWithSeed(seed);
    threes += z == 3;
    fours += z == 4;
    EXPECT_EQ(runWithSeed(seed), z);
  }
  EXPECT_EQ(threes + fours, 40);
  EXPECT_GT(threes, 0);
  EXPECT_GT(fours, 0);
}

/* Triggered at 1, due at 2.5, but the trigger is false again from 2 on:
 * a non-persistent event is dropped, a persistent one executes. */
TEST(LocatedEvents, NonPersistentEventIsDroppedWhenItsTriggerTurnsFalse)
{
  for (bool persistent : {false, true})
    for (int n : kGrids) {
      Built b;
      b.parameter("x", 0);
      b.event("time > 1 && time < 2").delay("1.5").persistent(persistent).assign("x", "1");
      LocatedRun r(b, 3, n);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.last("x"), persistent ? 1 : 0) << n;
    }
}

/* x < 5 holds at t = 0: with initialValue false the event fires at the
 * start, and point 0 already shows it; with true it does not fire. */
TEST(LocatedEvents, TriggerTrueAtStartFiresOnlyWithInitialValueFalse)
{
  for (bool initial : {false, true}) {
    Built b;
    b.parameter("x", 1);
    b.event("x < 5").initialValue(initial).assign("x", "7");
    LocatedRun r(b, 1, 2);
    ASSERT_TRUE(r.ok());
    double expected = initial ? 1 : 7;
    EXPECT_EQ(r.at("x", 0), expected);
    EXPECT_EQ(r.last("x"), expected);
  }
}

/* One event's assignment triggers the next, all at t = 1.25. */
TEST(LocatedEvents, CascadeRunsAtTheSameInstant)
{
  for (int n : kGrids) {
    Built b;
    b.parameter("a", 0).parameter("b", 0).parameter("c", -1);
    b.event("time > 1.25").assign("a", "1");
    b.event("a > 0.5").assign("b", "2");
    b.event("b > 1").assign("c", "time");
    LocatedRun r(b, 2, n);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.last("b"), 2);
    EXPECT_NEAR(r.last("c"), 1.25, 1e-12) << n;
  }
}

/* ----------------------------------------------------- around the events */

TEST(LocatedEvents, HaltOnEventStopsAtTheLocatedTime)
{
  Built b;
  b.parameter("k", 0.5, true).parameter("x", 10).rate("x", "-k * x");
  b.event("time > 3.3").assign("x", "x + 5");
  LocatedRun r(b, 10, 5, 1);
  EXPECT_EQ(r.code, SOLVER_ERROR_EVENT_TRIGGER_FIRED);
  cvodeResults_t *res = r.sim.engine->results;
  EXPECT_NEAR(res->time[res->nout], 3.3, 1e-9);
  EXPECT_NEAR(r.last("x"), 10 * exp(-0.5 * 3.3) + 5, 1e-6);
  EXPECT_NE(lastMessage(ERROR_ERROR_TYPE).find("fired at time 3.3"), std::string::npos);
}

/* A switch inside a rate law is located too: x' = 1 until t = 2.5, the
 * switch located and held with the time in double precision. */
TEST(LocatedEvents, SwitchInsideRateLawIsLocated)
{
  for (int n : kGrids) {
    Built b;
    b.parameter("x", 0).rate("x", "piecewise(1, time < 2.5, 0)");
    /* loose enough that a step across the switch would be taken */
    LocatedRun r(b, 5, n, 0, 1e-3);
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r.last("x"), 2.5, 1e-9) << n;
  }
}

/* Without ODE variables the time alone moves the triggers. */
TEST(LocatedEvents, ModelWithoutOdesLocatesTimeTriggers)
{
  for (int n : kGrids) {
    Built b;
    b.parameter("when", -1).parameter("y", 0).assignmentRule("y", "2 * time");
    b.event("y > 2.5").assign("when", "time");
    LocatedRun r(b, 3, n);
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r.last("when"), 1.25, 1e-12) << n;
  }
}

/* The model returns to rest after its event: the steady state is still
 * found. */
TEST(LocatedEvents, SteadyStateStillStopsTheRun)
{
  Built b;
  b.parameter("x", 1).parameter("y", 0).rate("x", "-x").rate("y", "-y");
  b.event("time > 0.5").assign("y", "1");
  OdeFile model(b.m);
  Sim sim(200, 100);
  CvodeSettings_setLocateEvents(sim.opt, 1);
  CvodeSettings_setSteadyState(sim.opt, 1);
  ASSERT_NE(sim.start(model.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), SOLVER_MESSAGE_STEADYSTATE_FOUND);
  EXPECT_LT(sim.engine->solver->t, 200);
  EXPECT_NEAR(sim.stored(model.slot("y"), 1), exp(-1.5), 1e-6); /* at t = 2 */
}

/* Sensitivities go on through an event, with one warning that they are
 * not corrected for its jump. */
TEST(LocatedEvents, SensitivitiesAcrossAnEventWarnOnce)
{
  Built b;
  b.parameter("k", 0.5, true).parameter("x", 1).rate("x", "-k * x");
  b.event("time > 1").assign("x", "x + 1");
  b.event("time > 2").assign("x", "x + 1");
  OdeFile model(b.m);
  Sim sim(3, 3);
  CvodeSettings_setLocateEvents(sim.opt, 1);
  CvodeSettings_setSensitivity(sim.opt, 1);
  ASSERT_NE(sim.start(model.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  int warnings = 0;
  for (int i = 0; i < SolverError_getNum(WARNING_ERROR_TYPE); i++)
    warnings += std::string(SolverError_getMessage(WARNING_ERROR_TYPE, i)).find("not corrected") !=
                std::string::npos;
  EXPECT_EQ(warnings, 1);
  /* before the first event dx/dk = -t x */
  EXPECT_NEAR(sim.engine->results->sensitivity[0][0][1], -exp(-0.5), 1e-4);
}

/* A switch of the rate law decided by the time alone needs no correction
 * of the sensitivities, and none is warned of: x' = -k x until t = 1.5,
 * then 0, so x(3) = e^-1.5k and dx/dk = -1.5 e^-1.5k.  A switch the state
 * decides (x' = 0 once x reaches 0.5, after which dx/dk is 0) is warned
 * of. */
TEST(LocatedEvents, SensitivitiesWarnOnlyOfJumpsTheStateDecides)
{
  struct {
    const char *rate;
    int warnings;
  } cases[] = {{"piecewise(-k * x, time < 1.5, 0)", 0}, {"piecewise(-k * x, x > 0.5, 0)", 1}};
  for (const auto &c : cases) {
    Built b;
    b.parameter("k", 0.5, true).parameter("x", 1).rate("x", c.rate);
    OdeFile model(b.m);
    Sim sim(3, 3);
    CvodeSettings_setLocateEvents(sim.opt, 1);
    CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 100000);
    CvodeSettings_setSensitivity(sim.opt, 1);
    ASSERT_NE(sim.start(model.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0) << c.rate;
    int warnings = 0;
    for (int i = 0; i < SolverError_getNum(WARNING_ERROR_TYPE); i++)
      warnings +=
          std::string(SolverError_getMessage(WARNING_ERROR_TYPE, i)).find("not corrected") !=
          std::string::npos;
    EXPECT_EQ(warnings, c.warnings) << c.rate;
    if (c.warnings == 0) {
      EXPECT_NEAR(sim.engine->results->sensitivity[0][0][3], -1.5 * exp(-1.5 * 0.5), 1e-6);
    }
  }
}

/* With LocateEvents 0 the same model still fires at output times only. */
TEST(LocatedEvents, OffMeansOutputTimesAsBefore)
{
  Built b;
  b.parameter("k", 0.5, true).parameter("x", 10).rate("x", "-k * x");
  b.event("time > 3.3").assign("x", "x + 5");
  OdeFile model(b.m);
  Sim sim(10, 5);
  ASSERT_NE(sim.start(model.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_EQ(sim.engine->data->events, nullptr);
  /* fired at the output time 4 */
  EXPECT_NEAR(sim.stored(model.slot("x"), 2), 10 * exp(-0.5 * 4) + 5, 1e-6);
}

/* k is folded into the right-hand side as a number: the event that
 * changes it at t = 2 must rebuild it.  x(4) = exp(-0.5 * 2 - 1 * 2). */
TEST(LocatedEvents, ChangedConstantRebuildsTheRightHandSide)
{
  for (int sensitivity : {0, 1})
    for (int n : kGrids) {
      Built b;
      b.parameter("k", 0.5, false).parameter("x", 1).rate("x", "-k * x");
      b.event("time > 2").assign("k", "1");
      OdeFile model(b.m);
      Sim sim(4, n);
      CvodeSettings_setLocateEvents(sim.opt, 1);
      CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 100000);
      CvodeSettings_setSensitivity(sim.opt, sensitivity);
      ASSERT_NE(sim.start(model.om), nullptr);
      ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
      EXPECT_NEAR(sim.value(model.slot("x")), exp(-3.0), 1e-8) << n << " " << sensitivity;
    }
}

/* An event that fires at the start with HaltOnEvent stops the first step
 * before anything is integrated. */
TEST(LocatedEvents, HaltOnEventAtTheStart)
{
  Built b;
  b.parameter("x", 1).rate("x", "-x");
  b.event("x < 5").initialValue(false).assign("x", "7");
  LocatedRun r(b, 1, 2, 1);
  EXPECT_EQ(r.code, SOLVER_ERROR_EVENT_TRIGGER_FIRED);
  EXPECT_EQ(r.sim.engine->results->nout, 0);
  EXPECT_EQ(r.at("x", 0), 7);
}

/* Delays work without ODE variables too: triggered at 1.25, due at 2;
 * the time assigned is the trigger's or the execution's. */
TEST(LocatedEvents, DelayWithoutOdes)
{
  for (bool fromTrigger : {false, true})
    for (int n : kGrids) {
      Built b;
      b.parameter("when", -1).parameter("y", 0).parameter("done", 0);
      b.assignmentRule("y", "2 * time");
      b.event("y > 2.5").delay("0.75").valuesFromTriggerTime(fromTrigger).assign("when", "time");
      b.event("when > 0").assign("done", "time").valuesFromTriggerTime(false);
      LocatedRun r(b, 3, n);
      ASSERT_TRUE(r.ok());
      EXPECT_NEAR(r.last("when"), fromTrigger ? 1.25 : 2, 1e-12) << n;
      EXPECT_NEAR(r.last("done"), 2, 1e-12) << n;
    }
}

/* The sensitivities carry on through a restart after a jump: x' = -k x
 * with x += 1 at t = 1 and t = 2 gives x(3) = e^-3k + e^-2k + e^-k, so
 * dx/dk = -3 e^-3k - 2 e^-2k - e^-k (the doses do not depend on k). */
TEST(LocatedEvents, SensitivitiesCarryOnThroughRestarts)
{
  for (int n : kGrids) {
    Built b;
    b.parameter("k", 0.5, true).parameter("x", 1).rate("x", "-k * x");
    b.event("time > 1").assign("x", "x + 1");
    b.event("time > 2").assign("x", "x + 1");
    OdeFile model(b.m);
    Sim sim(3, n);
    CvodeSettings_setLocateEvents(sim.opt, 1);
    CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 100000);
    CvodeSettings_setSensitivity(sim.opt, 1);
    ASSERT_NE(sim.start(model.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    double k = 0.5;
    EXPECT_NEAR(sim.value(model.slot("x")), exp(-3 * k) + exp(-2 * k) + exp(-k), 1e-8) << n;
    EXPECT_NEAR(sim.engine->results->sensitivity[0][0][n],
                -3 * exp(-3 * k) - 2 * exp(-2 * k) - exp(-k), 1e-6)
        << n;
  }
}

/* A reset starts the course again: the events fire again, and nothing
 * pending from the first run is carried over. */
TEST(LocatedEvents, ResetRunsTheSameCourseAgain)
{
  Built b;
  b.parameter("k", 0.5, true).parameter("x", 10).parameter("hits", 0).rate("x", "-k * x");
  b.event("x < 3").delay("1").assign("hits", "hits + 1");
  b.event("time > 3.3").assign("x", "x + 5");
  OdeFile model(b.m);
  Sim sim(10, 10);
  CvodeSettings_setLocateEvents(sim.opt, 1);
  CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 100000);
  ASSERT_NE(sim.start(model.om), nullptr);
  int x = model.slot("x"), hits = model.slot("hits");
  /* x < 3 at 2 ln(10/3) = 2.41 (its delayed execution due at 3.41 stays
   * pending through the dose at 3.3, the event being persistent), and
   * after the dose again at 3.3 + 2 ln(x(3.3) / 3) = 4.97 (due 5.97) */
  for (int round = 0; round < 2; round++) {
    if (round == 1) {
      ASSERT_EQ(IntegratorInstance_reset(sim.engine), 1);
    }
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    double dosed = 10 * exp(-0.5 * 3.3) + 5;
    double second = 3.3 + log(dosed / 3) / 0.5;
    EXPECT_NEAR(sim.value(x), 3 * exp(-0.5 * (10 - second)), 1e-7) << round;
    EXPECT_EQ(sim.value(hits), 2) << round;
    EXPECT_EQ(sim.stored(hits, 3), 0) << round;
    EXPECT_EQ(sim.stored(hits, 4), 1) << round;
  }
}

/* After HaltOnEvent stopped the run at the event, further steps go on
 * from there to the remaining output times. */
TEST(LocatedEvents, StepsAfterAHaltGoOn)
{
  Built b;
  b.parameter("k", 0.5, true).parameter("x", 10).rate("x", "-k * x");
  b.event("time > 3.3").assign("x", "x + 5");
  LocatedRun r(b, 10, 5, 1);
  EXPECT_EQ(r.code, SOLVER_ERROR_EVENT_TRIGGER_FIRED);
  CvodeSettings_setHaltOnEvent(r.sim.opt, 0);
  SolverError_clear();
  EXPECT_EQ(IntegratorInstance_integrate(r.sim.engine), 0);
  double dosed = 10 * exp(-0.5 * 3.3) + 5;
  EXPECT_NEAR(r.sim.value(r.model.slot("x")), dosed * exp(-0.5 * (10 - 3.3)), 1e-7);
}

/* A value set between steps that makes a trigger true fires the event at
 * once, as the triggers compare with their last value: with an ODE
 * variable and without any. */
TEST(LocatedEvents, ValueSetBetweenStepsFiresATrigger)
{
  for (bool ode : {true, false}) {
    Built b;
    b.parameter("x", 1).parameter("seen", 0);
    if (ode)
      b.parameter("y", 0).rate("y", "1");
    b.event("x > 5").assign("seen", "time");
    OdeFile model(b.m);
    Sim sim(4, 4);
    CvodeSettings_setLocateEvents(sim.opt, 1);
    ASSERT_NE(sim.start(model.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
    variableIndex_t *vi = model.index("x");
    IntegratorInstance_setVariableValue(sim.engine, vi, 7);
    VariableIndex_free(vi);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    EXPECT_NEAR(sim.value(model.slot("seen")), 1, 1e-12) << ode;
    EXPECT_EQ(sim.stored(model.slot("seen"), 1), 0) << ode;
    EXPECT_EQ(sim.stored(model.slot("seen"), 2), 1) << ode;
    if (ode) {
      EXPECT_NEAR(sim.value(model.slot("y")), 4, 1e-9);
    }
  }
}

/* A trigger's relation exactly 0 where the run starts or restarts, moving
 * to true right after, fires there: CVODES reports no root for it. */
TEST(LocatedEvents, RelationAtZeroWhereTheRunRestartsFires)
{
  struct {
    const char *trigger;
    bool initialValue;
    const char *dose; /* a second event's trigger, setting x to 5 */
    double seen;
  } cases[] = {
      {"time > 0", false, nullptr, 0}, {"x > 0", false, nullptr, 0},
      {"time > 0", true, nullptr, 0},  {"x > 5", true, "time > 1", 1},
      {"x < 0", false, nullptr, -1}, /* x only grows: never */
  };
  for (const auto &c : cases)
    for (int n : kGrids) {
      Built b;
      b.parameter("x", 0).parameter("seen", -1).rate("x", "1");
      b.event(c.trigger).initialValue(c.initialValue).assign("seen", "time");
      if (c.dose != nullptr)
        b.event(c.dose).assign("x", "5");
      LocatedRun r(b, 2, n);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.last("seen"), c.seen) << c.trigger << " " << n;
      EXPECT_NEAR(r.last("x"), c.dose != nullptr ? 6 : 2, 1e-9) << c.trigger << " " << n;
    }
  /* the same without ODE variables, where the time alone moves */
  for (int n : kGrids) {
    Built b;
    b.parameter("y", 0).parameter("seen", -1).assignmentRule("y", "time");
    b.event("y > 0").initialValue(false).assign("seen", "time");
    LocatedRun r(b, 2, n);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.last("seen"), 0) << n;
  }
}

/* Sensitivities are stored at the row a halt leaves and go on when the
 * steps go on: x' = -k x, x += 5 at 3.3, so before it dx/dk = -10 t e^-kt
 * and after it the dose's share -(t - 3.3) x(t) joins the decayed one. */
TEST(LocatedEvents, SensitivitiesAtAHaltAndAfterIt)
{
  Built b;
  b.parameter("k", 0.5, true).parameter("x", 10).rate("x", "-k * x");
  b.event("time > 3.3").assign("x", "x + 5");
  OdeFile model(b.m);
  Sim sim(10, 5);
  CvodeSettings_setLocateEvents(sim.opt, 1);
  CvodeSettings_setHaltOnEvent(sim.opt, 1);
  CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 100000);
  CvodeSettings_setSensitivity(sim.opt, 1);
  ASSERT_NE(sim.start(model.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(sim.engine), SOLVER_ERROR_EVENT_TRIGGER_FIRED);
  const double k = 0.5, before = 10 * exp(-k * 3.3);
  cvodeResults_t *res = sim.engine->results;
  EXPECT_NEAR(res->time[res->nout], 3.3, 1e-9);
  EXPECT_NEAR(res->sensitivity[0][0][res->nout], -3.3 * before, 1e-6);
  CvodeSettings_setHaltOnEvent(sim.opt, 0);
  SolverError_clear();
  ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
  res = sim.engine->results;
  double decay = exp(-k * 6.7);
  EXPECT_NEAR(res->time[res->nout], 10, 1e-12);
  EXPECT_NEAR(res->sensitivity[0][0][res->nout], -3.3 * before * decay - 6.7 * (before + 5) * decay,
              1e-6);
}

/* New settings on the same instance switch the location on and off from
 * one run to the next: the dose at 3.3 is seen at 4 decayed for 0.7, or
 * (at output times) added at 4 itself. */
TEST(LocatedEvents, NewSettingsSwitchLocationBetweenRuns)
{
  Built b;
  b.parameter("k", 0.5, true).parameter("x", 10).rate("x", "-k * x");
  b.event("time > 3.3").assign("x", "x + 5");
  OdeFile model(b.m);
  Sim sim(10, 5);
  CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 100000);
  ASSERT_NE(sim.start(model.om), nullptr);
  for (int locate : {1, 0, 1}) {
    CvodeSettings_setLocateEvents(sim.opt, locate);
    ASSERT_EQ(IntegratorInstance_set(sim.engine, sim.opt), 1);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    EXPECT_EQ(sim.engine->data->events != nullptr, locate == 1);
    double expected =
        locate ? (10 * exp(-0.5 * 3.3) + 5) * exp(-0.5 * 0.7) : 10 * exp(-0.5 * 4) + 5;
    EXPECT_NEAR(sim.stored(model.slot("x"), 2), expected, 1e-7) << locate;
  }
}

/* Two events triggered at one instant (x = 1 at t = 1): the one of higher
 * priority closes the gate the other's trigger needs.  A persistent
 * second event still executes; a non-persistent one is dropped. */
TEST(LocatedEvents, HigherPriorityCanDropANonPersistentEventAtTheSameInstant)
{
  for (bool persistent : {false, true})
    for (int n : kGrids) {
      Built b;
      b.parameter("x", 0).parameter("gate", 1).parameter("second", 0).rate("x", "1");
      b.event("x > 1").priority("10").assign("gate", "0");
      b.event("x > 1 && gate > 0").priority("1").persistent(persistent).assign("second", "time");
      LocatedRun r(b, 3, n);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.last("gate"), 0) << n;
      EXPECT_NEAR(r.last("second"), persistent ? 1 : 0, 1e-9) << persistent << " " << n;
    }
}

/* A relation of a rate law exactly at its switch where the run starts or
 * restarts is held at the value it takes a moment later: x' = 1 from the
 * start on with time > 0 or y > 0 (y' = 1 from 0), and after y was set to
 * 5 at t = 1 with y > 5. */
TEST(LocatedEvents, RateLawSwitchAtZeroWhereTheRunRestarts)
{
  struct {
    const char *rate;
    bool reset; /* an event sets y to 5 at t = 1 */
    double x;   /* x(2) */
  } cases[] = {{"piecewise(1, time > 0, 0)", false, 2},
               {"piecewise(1, y > 0, 0)", false, 2},
               {"piecewise(0, time <= 0, 1)", false, 2},
               {"piecewise(1, y > 5, 0)", true, 1},
               {"piecewise(1, y < 0, 0)", false, 0}};
  for (const auto &c : cases)
    for (int n : kGrids) {
      Built b;
      b.parameter("x", 0).parameter("y", 0).rate("y", "1").rate("x", c.rate);
      if (c.reset)
        b.event("time > 1").assign("y", "5");
      LocatedRun r(b, 2, n);
      ASSERT_TRUE(r.ok());
      EXPECT_NEAR(r.last("x"), c.x, 1e-9) << c.rate << " " << n;
    }
}

/* A rate whose switch the state reaches, from either side: past it the
 * rate is the one of the side the state moves into, x(2) from the slopes;
 * where each side's rate drives the state back across (x' = -1 above 0,
 * +1 below) no held side is right, and the run fails naming the
 * relation instead of carrying one side on. */
TEST(LocatedEvents, RateLawSwitchReachedByTheState)
{
  struct {
    double x0;
    const char *rate;
    bool slides;
    double x; /* x(2), or x(1) where it slides from t = 1 */
  } cases[] = {{-1, "piecewise(2, x > 0, 1)", false, 2},
               {1, "piecewise(-1, x > 0, -2)", false, -2},
               {1, "piecewise(-1, x >= 0, -3)", false, -3},
               {1, "piecewise(-1, x > 0, 1)", true, 0},
               {-1, "piecewise(-1, x >= 0, 1)", true, 0}};
  for (const auto &c : cases)
    for (int n : {4, 10}) {
      Built b;
      b.parameter("x", c.x0).rate("x", c.rate);
      LocatedRun r(b, 2, n);
      if (!c.slides) {
        ASSERT_TRUE(r.ok());
        EXPECT_NEAR(r.last("x"), c.x, 1e-8) << c.rate << " " << n;
        continue;
      }
      EXPECT_NE(r.code, 0) << c.rate;
      EXPECT_NEAR(r.at("x", n / 2), c.x, 1e-8) << c.rate << " " << n;
      bool named = false;
      for (int i = 0; i < SolverError_getNum(ERROR_ERROR_TYPE); i++)
        named = named || strstr(SolverError_getMessage(ERROR_ERROR_TYPE, i),
                                "switches back and forth") != nullptr;
      EXPECT_TRUE(named) << c.rate;
      SolverError_clear();
    }
}

/* Triggers 1e-9 apart near t = 1/3, where the single-precision time moves
 * in steps of 3e-8: each is located at its own time, read through a power
 * of the time (in the trigger or in an assignment rule it reads). */
TEST(LocatedEvents, TimeTriggersAreLocatedInDoublePrecision)
{
  const double third = 1.0 / 3.0;
  for (bool rule : {false, true}) {
    Built b;
    b.parameter("x", 0).rate("x", "1").parameter("y", 0);
    if (rule)
      b.assignmentRule("y", "time^2");
    for (int k = 1; k <= 3; k++) {
      std::string when = "when" + std::to_string(k);
      char trigger[80];
      snprintf(trigger, sizeof trigger, "%s > %.17g", rule ? "y" : "time^2",
               pow(third + k * 1e-9, 2));
      b.parameter(when.c_str(), -1);
      b.event(trigger).assign(when.c_str(), "time");
    }
    LocatedRun r(b, 1, 4);
    ASSERT_TRUE(r.ok()) << rule;
    for (int k = 1; k <= 3; k++)
      EXPECT_NEAR(r.last(("when" + std::to_string(k)).c_str()), third + k * 1e-9, 1e-13)
          << k << " " << rule;
  }
}

/* A rate law with two switches on y (y' = 1; an event takes 1 from y at
 * t = 2): x' = 2 while y < 1.5, 0 up to y = 2.5, then -1, so x(4) = 3 + 1
 * - 0.5.  The right-hand sides run compiled, reading the held switches,
 * and give what their trees give at the end. */
TEST(LocatedEvents, RateLawSwitchesRunCompiled)
{
  for (int n : kGrids) {
    Built b;
    b.parameter("x", 0).parameter("y", 0).rate("y", "1");
    b.rate("x", "piecewise(2, y < 1.5, 0) + piecewise(0, y < 2.5, -1)");
    b.event("time > 2").assign("y", "y - 1");
    LocatedRun r(b, 4, n);
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_NEAR(r.last("x"), 3.5, 1e-8) << n;
    EXPECT_NEAR(r.last("y"), 3, 1e-9) << n;
    cvodeData_t *data = r.sim.engine->data;
    EXPECT_EQ(Events_numRoots(data->events), 3);
    ASSERT_NE(data->compiled, nullptr);
    ASSERT_NE(data->compiled->ode, nullptr) << n;
    double rate[2];
    FormulaProgram_run(data->compiled->ode, data->value, 4, rate);
    for (int i = 0; i < 2; i++)
      EXPECT_EQ(rate[i], evaluateAST(data->ode[i], data)) << i << " " << n;
    /* past both switches: y' = 1, x' = -1 */
    EXPECT_EQ(rate[r.model.slot("x")], -1) << n;
  }
}

/* An event's assignments and delay see the time in double precision too:
 * at T = 1/3 + 1e-9 (single precision would round it by up to 1.5e-8),
 * w = time^2 takes T^2, and a delay of time^2 executes at T + T^2. */
TEST(LocatedEvents, AssignmentsAndDelaysReadTheTimeInDoublePrecision)
{
  const double T = 1.0 / 3.0 + 1e-9;
  char trigger[64];
  snprintf(trigger, sizeof trigger, "time > %.17g", T);
  for (int n : kGrids) {
    Built b;
    b.parameter("x", 0).rate("x", "1").parameter("w", -1).parameter("at", -1);
    b.event(trigger).assign("w", "time^2");
    b.event(trigger).delay("time^2").assign("at", "time").valuesFromTriggerTime(false);
    LocatedRun r(b, 1, n);
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_NEAR(r.last("w"), T * T, 1e-14) << n;
    EXPECT_NEAR(r.last("at"), T + T * T, 1e-13) << n;
  }
}
