/*
 * test_delay.cpp - delay(x, tau): delay differential equations with
 * answers known in closed form (the method of steps), delays of rules
 * that read the time, of constants that events change, and delays in
 * event triggers and assignments; each on more than one output grid, since
 * the history must not depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "simTestSupport.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"

namespace {

/* A Level 3 model in a few lines, formulas in libsbml's infix syntax. */
struct Built {
  SBMLDocument_t *doc;
  Model_t *m;
  Built() : doc(SBMLDocument_createWithLevelAndVersion(3, 2)), m(SBMLDocument_createModel(doc))
  {
    Model_setId(m, "delays");
  }
  ~Built() { SBMLDocument_free(doc); }
  Built(const Built &) = delete;
  Built &operator=(const Built &) = delete;

  static ASTNode_t *parse(const char *f)
  {
    ASTNode_t *math = SBML_parseL3Formula(f);
    EXPECT_NE(math, nullptr) << f;
    return math;
  }
  Built &parameter(const char *id, double value)
  {
    Parameter_t *p = Model_createParameter(m);
    Parameter_setId(p, id);
    Parameter_setValue(p, value);
    Parameter_setConstant(p, 0);
    return *this;
  }
  Built &rule(Rule_t *r, const char *variable, const char *formula)
  {
    Rule_setVariable(r, variable);
    ASTNode_t *math = parse(formula);
    Rule_setMath(r, math);
    ASTNode_free(math);
    return *this;
  }
  Built &rate(const char *v, const char *f) { return rule(Model_createRateRule(m), v, f); }
  Built &initial(const char *symbol, const char *formula)
  {
    InitialAssignment_t *ia = Model_createInitialAssignment(m);
    InitialAssignment_setSymbol(ia, symbol);
    ASTNode_t *math = parse(formula);
    InitialAssignment_setMath(ia, math);
    ASTNode_free(math);
    return *this;
  }
  Built &assigned(const char *v, const char *f)
  {
    return rule(Model_createAssignmentRule(m), v, f);
  }
  Built &event(const char *trigger, const char *variable, const char *formula)
  {
    Event_t *e = Model_createEvent(m);
    Event_setUseValuesFromTriggerTime(e, 1);
    Trigger_t *t = Event_createTrigger(e);
    Trigger_setPersistent(t, 1);
    Trigger_setInitialValue(t, 0);
    ASTNode_t *math = parse(trigger);
    Trigger_setMath(t, math);
    ASTNode_free(math);
    EventAssignment_t *a = Event_createEventAssignment(e);
    EventAssignment_setVariable(a, variable);
    math = parse(formula);
    EventAssignment_setMath(a, math);
    ASTNode_free(math);
    return *this;
  }
};

struct DelayRun {
  OdeFile model;
  Sim sim;
  int code = -1;
  DelayRun(Built &b, double end, int n, int locate) : model(b.m), sim(end, n)
  {
    CvodeSettings_setLocateEvents(sim.opt, locate);
    CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 100000);
    if (model.om != nullptr && sim.start(model.om) != nullptr)
      code = IntegratorInstance_integrate(sim.engine);
    if (code != 0)
      SolverError_dump();
  }
  /* every stored point of id against the exact course */
  void expectCourse(const char *id, const std::function<double(double)> &exact, double tol)
  {
    ASSERT_EQ(code, 0);
    int slot = model.slot(id);
    ASSERT_GE(slot, 0) << id;
    cvodeResults_t *r = sim.engine->results;
    for (int k = 0; k <= r->nout; k++)
      EXPECT_NEAR(r->value[slot][k], exact(r->time[k]), tol) << id << " at t = " << r->time[k];
  }
};

/* dx/dt = -x(t - 1), x = 1 up to the start: by the method of steps
 * x = 1 - t on [0, 1], 1 - t + (t - 1)^2/2 on [1, 2], and on [2, 3]
 * 1 - t + (t - 1)^2/2 - (t - 2)^3/6. */
double methodOfSteps(double t)
{
  double x = 1 - t;
  if (t > 1)
    x += (t - 1) * (t - 1) / 2;
  if (t > 2)
    x -= (t - 2) * (t - 2) * (t - 2) / 6;
  return x;
}

TEST(Delay, DelayDifferentialEquationFollowsTheMethodOfSteps)
{
  for (int locate : {0, 1})
    for (int n : {3, 30, 7}) {
      SCOPED_TRACE(testing::Message() << "locate " << locate << ", " << n << " steps");
      Built b;
      b.parameter("x", 1).rate("x", "-delay(x, 1)");
      DelayRun run(b, 3, n, locate);
      run.expectCourse("x", methodOfSteps, 1e-7);
    }
}

/* The history is the run's: a second run from the start follows the same
 * course, not the first run's end. */
TEST(Delay, ResetStartsAFreshHistory)
{
  Built b;
  b.parameter("x", 1).rate("x", "-delay(x, 1)");
  DelayRun run(b, 3, 6, 0);
  ASSERT_EQ(run.code, 0);
  ASSERT_EQ(IntegratorInstance_reset(run.sim.engine), 1);
  ASSERT_EQ(IntegratorInstance_integrate(run.sim.engine), 0);
  run.expectCourse("x", methodOfSteps, 1e-7);
}

/* A long run, over which the history lets its oldest steps go: with
 * y = sin t (y' = z, z' = -y) and x' = delay(y, 1), x rests at 0 up to
 * t = 1 (y rests at 0 before the start) and is 1 - cos(t - 1) from there. */
TEST(Delay, LongRunKeepsWhatTheDelayReaches)
{
  Built b;
  b.parameter("y", 0).parameter("z", 1).parameter("x", 0);
  b.rate("y", "z").rate("z", "-y").rate("x", "delay(y, 1)");
  DelayRun run(b, 1000, 40, 0);
  run.expectCourse(
      "x", [](double t) { return t < 1 ? 0 : 1 - cos(t - 1); }, 2e-5);
}

/* Step by step with a value set on the way: x jumps by 1 at t = 1.5.
 * Until t = 2.5 the delayed term still reads the old course, so x is the
 * method-of-steps course + 1; from there it reads the jump too:
 * x = course + 1 - (t - 2.5). */
TEST(Delay, StepsAndASetValueKeepTheHistory)
{
  for (int locate : {0, 1}) {
    SCOPED_TRACE(locate);
    Built b;
    b.parameter("x", 1).rate("x", "-delay(x, 1)");
    OdeFile f(b.m);
    ASSERT_NE(f.om, nullptr);
    Sim sim(3, 6);
    CvodeSettings_setLocateEvents(sim.opt, locate);
    CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 100000);
    ASSERT_NE(sim.start(f.om), nullptr);
    for (int k = 0; k < 3; k++)
      ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
    int x = f.slot("x");
    EXPECT_NEAR(sim.value(x), methodOfSteps(1.5), 1e-7);
    variableIndex_t *vi = f.index("x");
    IntegratorInstance_setVariableValue(sim.engine, vi, sim.value(x) + 1);
    VariableIndex_free(vi);
    while (!IntegratorInstance_timeCourseCompleted(sim.engine))
      ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
    for (int k = 4; k <= 6; k++) {
      double t = sim.engine->results->time[k];
      EXPECT_NEAR(sim.stored(x, k), methodOfSteps(t) + 1 - std::max(0.0, t - 2.5), 1e-7) << t;
    }
  }
}

/* A rule that reads the time goes back with it, before the start too:
 * y = delay(sin(t), 0.5) = sin(t - 0.5); a state rests at its start
 * value before the start: z = delay(x, 1) with x = t is max(t - 1, 0);
 * a quantity whose initial assignment reads the time is what that gives
 * before the start: c = 2 time + 1 at the start, so delay(c, 1) is
 * 2 t - 1 up to t = 1 and 1 from there. */
TEST(Delay, DelayedRulesAndStates)
{
  for (int n : {4, 40}) {
    SCOPED_TRACE(n);
    Built b;
    b.parameter("s", 0).parameter("y", 0).parameter("x", 0).parameter("z", 0);
    b.assigned("s", "sin(time)").assigned("y", "delay(s, 0.5)");
    b.rate("x", "1").assigned("z", "delay(x, 1) + delay(x, 0)");
    b.parameter("c", 0).initial("c", "2*time + 1").parameter("cd", 0);
    b.assigned("cd", "delay(c, 1)");
    DelayRun run(b, 4, n, 0);
    run.expectCourse(
        "cd", [](double t) { return t < 1 ? 2 * t - 1 : 1; }, 1e-6);
    run.expectCourse(
        "y", [](double t) { return sin(t - 0.5); }, 1e-6);
    run.expectCourse(
        "z", [](double t) { return std::max(t - 1, 0.0) + t; }, 1e-7);
  }
}

/* The rate of change a delay looks back on is 0 before the start, where
 * the state rests: with S' = -S/10, S(0) = 5, delay(rateOf(S), 1) is 0
 * up to t = 1 and -exp(-(t - 1)/10)/2 from there. */
TEST(Delay, DelayedRateOfChangeRestsBeforeTheStart)
{
  for (int n : {4, 9}) {
    SCOPED_TRACE(n);
    Built b;
    b.parameter("S", 5).parameter("P", 0).rate("S", "-S/10").assigned("P", "delay(rateOf(S), 1)");
    DelayRun run(b, 4, n, 0);
    run.expectCourse(
        "P", [](double t) { return t < 1 ? 0 : -0.5 * exp(-(t - 1) / 10); }, 1e-7);
  }
}

/* Delays in events: the trigger delay(x, 1) >= 1.25 with x = t turns
 * true at t = 2.25; its assignment takes delay(x, 1.5) there, 0.75.  A
 * constant an event changes has a history too: k jumps to 1 at t = 1, so
 * delay(k, 1) is 1 from t = 2 on.  (Formulas see the time in single
 * precision, hence the looser tolerance of values taken at an event.) */
TEST(Delay, DelaysInEventsAndOfConstants)
{
  for (int n : {5, 50}) {
    SCOPED_TRACE(n);
    Built b;
    b.parameter("x", 0).parameter("y", 0).parameter("t2", 0).parameter("k", 0);
    b.parameter("kd", 0).rate("x", "1").assigned("kd", "delay(k, 1)");
    b.event("delay(x, 1) >= 1.25", "y", "delay(x, 1.5)");
    b.event("delay(x, 1) >= 1.25", "t2", "time");
    b.event("time >= 1", "k", "1");
    DelayRun run(b, 5, n, 1);
    run.expectCourse(
        "y", [](double t) { return t >= 2.25 ? 0.75 : 0; }, 1e-6);
    run.expectCourse(
        "t2", [](double t) { return t >= 2.25 ? 2.25 : 0; }, 1e-6);
    run.expectCourse(
        "kd", [](double t) { return t >= 2 ? 1 : 0; }, 1e-9);
  }
}

/* Stepping one step at a time still honours the settings' limit on the
 * steps to an output time. */
TEST(Delay, StepLimitStopsTheRun)
{
  Built b;
  b.parameter("x", 1).rate("x", "-delay(x, 1)");
  OdeFile f(b.m);
  ASSERT_NE(f.om, nullptr);
  Sim sim(3, 1);
  CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 5);
  ASSERT_NE(sim.start(f.om), nullptr);
  EXPECT_NE(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_GE(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_LT(sim.engine->solver->t, 3);
  SolverError_clear();
}

/* Sensitivities do not follow a delay: the run is refused, saying so. */
TEST(Delay, SensitivitiesAreRefused)
{
  Built b;
  b.parameter("x", 1).rate("x", "-delay(x, 1)");
  OdeFile f(b.m);
  ASSERT_NE(f.om, nullptr);
  Sim sim(1, 2);
  CvodeSettings_setSensitivity(sim.opt, 1);
  EXPECT_EQ(sim.start(f.om), nullptr);
  ASSERT_GE(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_NE(lastMessage(ERROR_ERROR_TYPE).find("sensitivities are not computed"), std::string::npos)
      << lastMessage(ERROR_ERROR_TYPE);
  SolverError_clear();
}

} // namespace
