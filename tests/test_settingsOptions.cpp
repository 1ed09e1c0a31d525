// Settings made from a record of run options: a table of options, each
// made into settings by CvodeSettings_createFromOptions and by the setter
// calls it stands for, compared field by field; the defaults; and the
// refusals of the creator.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vorstel/integratorSettings.h"
#include "vorstel/solverError.h"

namespace {

using SettingsPtr = std::unique_ptr<cvodeSettings_t, void (*)(cvodeSettings_t *)>;

// The settings o stands for, made one setter at a time.
SettingsPtr bySetters(const cvodeSettingsOptions_t &o)
{
  // A non-null times pointer alone selects the list; endTime and steps are then ignored, even
  // though they still hold their defaults.
  bool listed = o.times != nullptr;
  // The last listed time becomes the end and each listed time counts as one step: {0.5, 1.0, 2.5,
  // 7.0} gives end 7.0 and 4 steps. A list needs ntimes of at least 1 here, since 0 would read
  // times[-1]; the row with an empty list is kept out of this helper.
  SettingsPtr set(listed ? CvodeSettings_createWithTime(o.times[o.ntimes - 1], o.ntimes)
                         : CvodeSettings_createWithTime(o.endTime, o.steps),
                  CvodeSettings_free);
  // Only point 0 is moved. The one row with a start other than 0 also lists its times, so the loop
  // below replaces the remaining points.
  set->TimePoints[0] = o.startTime;
  // Point 0 is the start, so listed time i goes to point i + 1. Testing listed first keeps a null
  // times from being read.
  for (int i = 0; listed && i < o.ntimes; i++)
    CvodeSettings_setTimeStep(set.get(), i + 1, o.times[i]);
  CvodeSettings_setErrors(set.get(), o.absTol, o.relTol, o.mxstep);
  // The maximum order goes with the method: 12 for Adams-Moulton, 5 for BDF, the highest orders
  // CVODE has for each.
  CvodeSettings_setMethod(set.get(), o.adams, o.adams ? 12 : 5);
  CvodeSettings_setIterMethod(set.get(), o.functional);
  CvodeSettings_setJacobian(set.get(), o.jacobian);
  CvodeSettings_setHaltOnEvent(set.get(), o.haltOnEvent);
  CvodeSettings_setSteadyState(set.get(), o.steadyState);
  CvodeSettings_setStoreResults(set.get(), o.storeResults);
  CvodeSettings_setSensitivity(set.get(), o.sensitivity);
  CvodeSettings_setSensMethod(set.get(), o.sensMethod);
  CvodeSettings_setLocateEvents(set.get(), o.locateEvents);
  return set;
}

// Doubles are compared exactly, not within a tolerance, so both ways of making the settings must
// arrive at the same bits.
void expectSame(const cvodeSettings_t *a, const cvodeSettings_t *b)
{
  EXPECT_EQ(a->Time, b->Time);
  // This one is fatal to the helper because the loop below indexes both TimePoints arrays by a's
  // count; with unequal counts it could run past the shorter one. It returns from this function
  // only, and the calling test goes on.
  ASSERT_EQ(a->PrintStep, b->PrintStep);
  // The bound is inclusive: PrintStep steps have PrintStep + 1 points, counting the start.
  for (int i = 0; i <= a->PrintStep; i++)
    EXPECT_EQ(a->TimePoints[i], b->TimePoints[i]) << "time point " << i;
  EXPECT_EQ(a->Indefinitely, b->Indefinitely);
  EXPECT_EQ(a->Error, b->Error);
  EXPECT_EQ(a->RError, b->RError);
  EXPECT_EQ(a->Mxstep, b->Mxstep);
  EXPECT_EQ(a->CvodeMethod, b->CvodeMethod);
  EXPECT_EQ(a->IterMethod, b->IterMethod);
  EXPECT_EQ(a->MaxOrder, b->MaxOrder);
  EXPECT_EQ(a->Sensitivity, b->Sensitivity);
  EXPECT_EQ(a->SensMethod, b->SensMethod);
  EXPECT_EQ(a->HaltOnEvent, b->HaltOnEvent);
  EXPECT_EQ(a->SteadyState, b->SteadyState);
  EXPECT_EQ(a->UseJacobian, b->UseJacobian);
  EXPECT_EQ(a->StoreResults, b->StoreResults);
  EXPECT_EQ(a->LocateEvents, b->LocateEvents);
  // bySetters calls no setter for the seed or the linear solver, so these two compare what each
  // creator leaves in them.
  EXPECT_EQ(a->RandomSeed, b->RandomSeed);
  EXPECT_EQ(a->LinearSolver, b->LinearSolver);
}

class SettingsOptionsTest : public ::testing::Test {
protected:
  // The log outlives a single test, so a message left by an earlier one would upset the error
  // counts checked here.
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }
};

TEST_F(SettingsOptionsTest, DefaultsAreTheCommandsAndTheCreatorsDefaults)
{
  cvodeSettingsOptions_t o;
  CvodeSettings_defaultOptions(&o);
  EXPECT_EQ(o.startTime, 0.0);
  EXPECT_EQ(o.endTime, 10.0);
  EXPECT_EQ(o.steps, 100);
  EXPECT_EQ(o.times, nullptr);
  EXPECT_EQ(o.ntimes, 0);
  EXPECT_EQ(o.absTol, 1e-18);
  EXPECT_EQ(o.relTol, 1e-10);
  EXPECT_EQ(o.mxstep, 10000);
  // One sum covers six flags; as long as none is negative, it is 0 only when each of them is 0.
  EXPECT_EQ(o.adams + o.functional + o.haltOnEvent + o.steadyState + o.sensitivity + o.sensMethod,
            0);
  EXPECT_EQ(o.jacobian, 1);
  EXPECT_EQ(o.locateEvents, 1);
  EXPECT_EQ(o.storeResults, 1);
  // There is no result to check; the call passes by returning.
  CvodeSettings_defaultOptions(nullptr); // nothing to fill

  // made from the defaults: the creator's record with its events located
  SettingsPtr made(CvodeSettings_createFromOptions(&o), CvodeSettings_free);
  SettingsPtr created(CvodeSettings_createWithTime(10.0, 100), CvodeSettings_free);
  ASSERT_NE(made, nullptr);
  CvodeSettings_setLocateEvents(created.get(), 1);
  expectSame(made.get(), created.get());
}

// Each row changes some options from the defaults; the settings equal
// those of the setter calls, and name the method asked for.
TEST_F(SettingsOptionsTest, EachOptionReachesItsSetting)
{
  // Static storage lets the lambdas below name the array without capturing it. A lambda with a
  // capture would not convert to the plain function pointer in Case.
  static const double times[] = {0.5, 1.0, 2.5, 7.0};
  struct Case {
    const char *what;
    void (*change)(cvodeSettingsOptions_t *);
    const char *method;
    int maxOrder;
  } cases[] = {
      {"defaults", [](cvodeSettingsOptions_t *) {}, "BDF", 5},
      {"Adams", [](cvodeSettingsOptions_t *o) { o->adams = 1; }, "ADAMS-MOULTON", 12},
      {"functional iteration", [](cvodeSettingsOptions_t *o) { o->functional = 1; }, "BDF", 5},
      {"no Jacobian", [](cvodeSettingsOptions_t *o) { o->jacobian = 0; }, "BDF", 5},
      {"tolerances",
       [](cvodeSettingsOptions_t *o) {
         o->absTol = 1e-9;
         o->relTol = 1e-5;
         o->mxstep = 77;
       },
       "BDF", 5},
      {"halt and steady state",
       [](cvodeSettingsOptions_t *o) {
         o->haltOnEvent = 1;
         o->steadyState = 1;
       },
       "BDF", 5},
      {"staggered sensitivities",
       [](cvodeSettingsOptions_t *o) {
         o->sensitivity = 1;
         o->sensMethod = 1;
       },
       "BDF", 5},
      {"events at outputs, nothing stored",
       [](cvodeSettingsOptions_t *o) {
         o->locateEvents = 0;
         o->storeResults = 0;
       },
       "BDF", 5},
      {"steps",
       [](cvodeSettingsOptions_t *o) {
         // 3.7 / 13 has no exact binary form, so a different order of arithmetic in one of the two
         // routes could show up in the exact comparison of the time points.
         o->endTime = 3.7;
         o->steps = 13;
       },
       "BDF", 5},
      {"explicit times after a start",
       [](cvodeSettingsOptions_t *o) {
         // The start lies before the first listed time, which gives the five points 0.25, 0.5,
         // 1.0, 2.5 and 7.0.
         o->startTime = 0.25;
         o->times = times;
         o->ntimes = 4;
       },
       "BDF", 5},
      {"everything at once",
       [](cvodeSettingsOptions_t *o) {
         o->adams = 1;
         o->functional = 1;
         o->jacobian = 0;
         o->sensitivity = 1;
         o->sensMethod = 2;
         o->times = times;
         // Only the first two of the four times count, so the run ends at 1.0 rather than 7.0; the
         // length comes from ntimes, not from the array.
         o->ntimes = 2;
       },
       "ADAMS-MOULTON", 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cvodeSettingsOptions_t o;
    // Each row starts from fresh defaults, so no change carries over into the next.
    CvodeSettings_defaultOptions(&o);
    c.change(&o);
    SettingsPtr made(CvodeSettings_createFromOptions(&o), CvodeSettings_free);
    ASSERT_NE(made, nullptr);
    SettingsPtr expected = bySetters(o);
    expectSame(made.get(), expected.get());
    // The method name and order are checked against the table as well, because a mistake shared by
    // both routes would pass expectSame.
    EXPECT_STREQ(CvodeSettings_getMethod(made.get()), c.method);
    EXPECT_EQ(CvodeSettings_getMaxOrder(made.get()), c.maxOrder);
    EXPECT_EQ(made->TimePoints[0], o.startTime);
    EXPECT_EQ(CvodeSettings_getTime(made.get(), made->PrintStep),
              o.times ? o.times[o.ntimes - 1] : o.endTime);
    // bySetters has run by now too, so this also shows that none of its setter calls logged an
    // error.
    EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  }
}

// What the creator refuses is refused with its reason; an explicit time it
// refuses is logged and the settings are still made.
TEST_F(SettingsOptionsTest, RefusedTimesAreLogged)
{
  // The pointer has to be non-null: with a null one the options would mean evenly spaced steps,
  // and a count of 0 would not be an empty list.
  static const double none[] = {0.0};
  // -1.0 lies before the default start of 0 and 2.0 after it, so exactly one of the two times is
  // refused and one error is logged.
  static const double early[] = {-1.0, 2.0};
  struct Case {
    const char *what;
    void (*change)(cvodeSettingsOptions_t *);
    bool made;
  } cases[] = {
      {"no steps", [](cvodeSettingsOptions_t *o) { o->steps = 0; }, false},
      {"an end before the start", [](cvodeSettingsOptions_t *o) { o->endTime = -1; }, false},
      {"a list of no times",
       [](cvodeSettingsOptions_t *o) {
         o->times = none;
         o->ntimes = 0;
       },
       false},
      {"a time before the start",
       [](cvodeSettingsOptions_t *o) {
         o->times = early;
         o->ntimes = 2;
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp clears once for the whole test, but each row expects a count of exactly 1, so the
    // previous row's error has to go first.
    SolverError_clear();
    cvodeSettingsOptions_t o;
    CvodeSettings_defaultOptions(&o);
    c.change(&o);
    SettingsPtr made(CvodeSettings_createFromOptions(&o), CvodeSettings_free);
    // A null result needs no special care: unique_ptr does not call its deleter on null.
    EXPECT_EQ(made != nullptr, c.made);
    // Fatal, because the next line reads entry 0 and needs it to exist.
    ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
    EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0), SOLVER_ERROR_INTEGRATOR_SETTINGS);
  }
  EXPECT_EQ(CvodeSettings_createFromOptions(nullptr), nullptr);
}

} // namespace
