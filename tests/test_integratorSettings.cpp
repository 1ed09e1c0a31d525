// Integrator settings: defaults, time points, setters and getters, clones,
// the printed summary, and allocation failures (calloc is wrapped at link
// time, see test_integratorSettings.cmake).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "vorstel/integratorSettings.h"
#include "vorstel/solverError.h"
#include "callocFailure.h"

namespace {

// Callers and the Java bridge read the fields directly.
#define BEFORE(a, b) (offsetof(cvodeSettings_t, a) < offsetof(cvodeSettings_t, b))
// Each pair compares two neighbouring fields, so together they fix the whole order: moving one
// listed field past another stops the build. Only the order is held. Exact offsets and field types
// are not, and a new field between two listed ones would still pass.
static_assert(BEFORE(Time, PrintStep) && BEFORE(PrintStep, TimePoints) &&
                  BEFORE(TimePoints, Indefinitely) && BEFORE(Indefinitely, Error) &&
                  BEFORE(Error, RError) && BEFORE(RError, Mxstep) && BEFORE(Mxstep, CvodeMethod) &&
                  BEFORE(CvodeMethod, IterMethod) && BEFORE(IterMethod, MaxOrder) &&
                  BEFORE(MaxOrder, Sensitivity) && BEFORE(Sensitivity, SensMethod) &&
                  BEFORE(SensMethod, HaltOnEvent) && BEFORE(HaltOnEvent, SteadyState) &&
                  BEFORE(SteadyState, UseJacobian) && BEFORE(UseJacobian, StoreResults) &&
                  BEFORE(StoreResults, LocateEvents) && BEFORE(LocateEvents, RandomSeed) &&
                  BEFORE(RandomSeed, LinearSolver),
              "settings fields in declaration order");
#undef BEFORE
// TimeSettings_create takes its arguments as t0, tend, nout, while the record has tmult between t0
// and tend. Code that reads the record by position depends on the order held here, not on that of
// the arguments.
static_assert(offsetof(timeSettings_t, t0) < offsetof(timeSettings_t, tmult) &&
                  offsetof(timeSettings_t, tmult) < offsetof(timeSettings_t, tend) &&
                  offsetof(timeSettings_t, tend) < offsetof(timeSettings_t, nout),
              "time settings fields in declaration order");

// Owns one settings record and releases it at the end of the scope. That matters because a failing
// ASSERT returns from the test at once and would skip a free written at its end. The conversion
// operator lets the object be passed straight to the C functions.
struct SettingsPtr {
  cvodeSettings_t *p;
  explicit SettingsPtr(cvodeSettings_t *s) : p(s) {}
  ~SettingsPtr() { CvodeSettings_free(p); }
  cvodeSettings_t *operator->() const { return p; }
  operator cvodeSettings_t *() const { return p; }
};

// The error log and the calloc counter outlive a single test, so both are put back around each
// one. Without that, a count of logged errors would include entries of an earlier test.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override
  {
    // A test that stops early may leave a calloc failure pending, which would then hit the next
    // test. The value -1 is also what the counter holds once a failure has been delivered, as
    // ExhaustedMemory checks.
    callocPasses = -1;
    SolverError_clear();
  }
};

// The dump goes to stdout, so it is captured and returned as text. GoogleTest allows one stdout
// capture at a time, so this must not be called while another is open.
std::string dumpOf(cvodeSettings_t *set)
{
  testing::internal::CaptureStdout();
  CvodeSettings_dump(set);
  return testing::internal::GetCapturedStdout();
}

// The list includes the start time, so it has one entry more than PrintStep: {0, 2, 4, 6, 8}
// belongs to 4 steps. The size is compared first because the loop indexes the array by the list. A
// failing ASSERT leaves only this helper, and the calling test goes on.
void expectTimePoints(cvodeSettings_t *set, std::initializer_list<double> t)
{
  ASSERT_EQ(set->PrintStep + 1, (int)t.size());
  ASSERT_NE(set->TimePoints, nullptr);
  int i = 0;
  // The index is advanced inside the comparison, before the message is built, hence the i - 1
  // there. The comparison tolerates a few units in the last place, so tests that need exact bits
  // compare with EXPECT_EQ themselves.
  for (double v : t)
    EXPECT_DOUBLE_EQ(set->TimePoints[i++], v) << "time point " << i - 1;
}

TEST_F(SettingsTest, DefaultRecord)
{
  SettingsPtr set(CvodeSettings_create());
  ASSERT_NE(set.p, nullptr);
  EXPECT_EQ(set->Time, 1.0);
  EXPECT_EQ(set->PrintStep, 10);
  ASSERT_NE(set->TimePoints, nullptr);
  EXPECT_EQ(set->TimePoints[0], 0.0);
  // multiply first, then divide: 3 * 1.0 / 10 is 0.3 exactly as written,
  // while 3 * (1.0 / 10) is not
  for (int i = 1; i <= 10; i++)
    EXPECT_EQ(set->TimePoints[i], (i * 1.0) / 10) << i;
  // Shows that the loop above can tell the two orders of calculation apart: 3 * (1.0 / 10) gives
  // 0.30000000000000004. If both gave the same double, the loop would prove nothing about the
  // order.
  EXPECT_NE(set->TimePoints[3], 3 * (1.0 / 10));
  EXPECT_EQ(set->TimePoints[10], 1.0);
  EXPECT_EQ(set->Error, 1e-18);
  EXPECT_EQ(set->RError, 1e-10);
  EXPECT_EQ(set->Mxstep, 10000);
  EXPECT_EQ(set->MaxOrder, 5);
  EXPECT_EQ(set->UseJacobian, 1);
  EXPECT_EQ(set->StoreResults, 1);
  EXPECT_EQ(set->Indefinitely, 0);
  EXPECT_EQ(set->CvodeMethod, 0);
  EXPECT_EQ(set->IterMethod, 0);
  EXPECT_EQ(set->HaltOnEvent, 0);
  EXPECT_EQ(set->SteadyState, 0);
  EXPECT_EQ(set->Sensitivity, 0);
  EXPECT_EQ(set->SensMethod, 0);
  // The three names belong to the value 0 in CvodeMethod, IterMethod and SensMethod, so a change
  // of numbering shows up here even if the fields stay 0.
  EXPECT_STREQ(CvodeSettings_getMethod(set), "BDF");
  EXPECT_STREQ(CvodeSettings_getIterMethod(set), "NEWTON");
  EXPECT_STREQ(CvodeSettings_getSensMethod(set), "simultaneous");
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
}

TEST_F(SettingsTest, CreateWithStoresEveryArgument)
{
  // After the two tolerances and the step limit come UseJacobian, Indefinitely, HaltOnEvent,
  // SteadyState, StoreResults, Sensitivity and SensMethod, the same order as in setSwitches. All
  // of these but Indefinitely differ from the defaults, so an argument that is dropped or swapped
  // with a neighbour of another value is noticed.
  SettingsPtr set(CvodeSettings_createWith(8.0, 4, 1e-6, 1e-4, 500, 0, 0, 1, 1, 0, 1, 2));
  ASSERT_NE(set.p, nullptr);
  expectTimePoints(set, {0, 2, 4, 6, 8});
  EXPECT_EQ(set->Time, 8.0);
  EXPECT_EQ(set->Error, 1e-6);
  EXPECT_EQ(set->RError, 1e-4);
  EXPECT_EQ(set->Mxstep, 500);
  EXPECT_EQ(set->UseJacobian, 0);
  EXPECT_EQ(set->Indefinitely, 0);
  EXPECT_EQ(set->HaltOnEvent, 1);
  EXPECT_EQ(set->SteadyState, 1);
  EXPECT_EQ(set->StoreResults, 0);
  EXPECT_EQ(set->Sensitivity, 1);
  // the method comes after the switch, so the reset does not undo it
  EXPECT_EQ(set->SensMethod, 2);
  EXPECT_EQ(set->MaxOrder, 5);
}

// A run without end keeps the interval it was given and has a start time,
// which the integrator reads when it is set up.
TEST_F(SettingsTest, CreateWithoutEndKeepsIntervalAndStartTime)
{
  // With the seventh argument at 1 the first one is the interval between outputs, not the end
  // time. Output 4 therefore lies at 4 * 2.5 = 10, although a finite run would have ended at 2.5.
  SettingsPtr set(CvodeSettings_createWith(2.5, 5, 1e-9, 1e-6, 100, 1, 1, 0, 0, 1, 0, 0));
  ASSERT_NE(set.p, nullptr);
  EXPECT_EQ(set->Indefinitely, 1);
  ASSERT_NE(set->TimePoints, nullptr);
  EXPECT_EQ(set->TimePoints[0], 0.0);
  EXPECT_EQ(CvodeSettings_getTimeStep(set), 2.5);
  EXPECT_EQ(CvodeSettings_getTime(set, 4), 10.0);
  // Without an end there is neither an end time nor a number of steps, and both getters answer -1
  // instead of the values stored for a finite run.
  EXPECT_EQ(CvodeSettings_getEndTime(set), -1.0);
  EXPECT_EQ(CvodeSettings_getPrintsteps(set), -1);

  // the step count means nothing without end, so none is accepted too
  SettingsPtr none(CvodeSettings_createWith(3.0, 0, 1e-9, 1e-6, 100, 1, 1, 0, 0, 1, 0, 0));
  ASSERT_NE(none.p, nullptr);
  ASSERT_NE(none->TimePoints, nullptr);
  EXPECT_EQ(CvodeSettings_getTimeStep(none), 3.0);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
}

// The interval of a run without end is the one given, to the last bit, also
// where spreading it over the steps and back is not exact in binary.
TEST_F(SettingsTest, CreateWithoutEndKeepsTheExactInterval)
{
  // The step counts vary because they must have no influence on the interval. The checks below use
  // EXPECT_EQ, since EXPECT_DOUBLE_EQ would accept the very last-bit differences this test looks
  // for.
  const struct {
    double interval;
    int steps;
  } cases[] = {{0.1, 3}, {0.1, 10}, {0.3, 7}, {2.5, 4}, {1e-3, 49}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " / " << c.steps);
    SettingsPtr set(
        CvodeSettings_createWith(c.interval, c.steps, 1e-9, 1e-6, 100, 1, 1, 0, 0, 1, 0, 0));
    ASSERT_NE(set.p, nullptr);
    EXPECT_EQ(set->Time, c.interval);
    EXPECT_EQ(CvodeSettings_getTimeStep(set), c.interval);
    // The expected time is a single product of index and interval. For 0.1 that is
    // 0.30000000000000004 and not 0.3, so a time reached by another route could fail here.
    EXPECT_EQ(CvodeSettings_getTime(set, 3), 3 * c.interval);
    // The clone has to take over the interval itself. Working it out again from output times could
    // change its last bit.
    SettingsPtr clone(CvodeSettings_clone(set));
    ASSERT_NE(clone.p, nullptr);
    EXPECT_EQ(CvodeSettings_getTimeStep(clone), c.interval);
  }
}

TEST_F(SettingsTest, FiniteAndEndlessGetters)
{
  SettingsPtr set(CvodeSettings_create());
  ASSERT_EQ(CvodeSettings_setTime(set, 100, 4), 1);
  expectTimePoints(set, {0, 25, 50, 75, 100});
  EXPECT_EQ(set->Time, 100.0);
  EXPECT_EQ(CvodeSettings_getTimeStep(set), 25.0);
  EXPECT_EQ(CvodeSettings_getEndTime(set), 100.0);
  EXPECT_EQ(CvodeSettings_getPrintsteps(set), 4);
  EXPECT_EQ(CvodeSettings_getTime(set, 3), 75.0);

  // The switch changes how the same record is read. Time = 100 was the end, with steps of 100 / 4
  // = 25, and is now the interval itself, so output 3 moves from 75 to 300.
  CvodeSettings_setIndefinitely(set, 1);
  EXPECT_EQ(CvodeSettings_getEndTime(set), -1.0);
  EXPECT_EQ(CvodeSettings_getPrintsteps(set), -1);
  EXPECT_EQ(CvodeSettings_getTimeStep(set), 100.0);
  EXPECT_EQ(CvodeSettings_getTime(set, 3), 300.0);

  // Switching back brings the old end time again, so the endless mode must not overwrite what the
  // finite run needs.
  CvodeSettings_setIndefinitely(set, 0);
  EXPECT_EQ(CvodeSettings_getEndTime(set), 100.0);
}

TEST_F(SettingsTest, SetTimeStepOnlyInsideTheOutputs)
{
  struct Case {
    int i;
    int result;
  };
  // With 4 steps the indices 1 to 4 can be changed. Index 0 is the start time and stays fixed, and
  // -1 and 5 lie outside the outputs. A refused call returns 0 and writes nothing.
  const Case cases[] = {{2, 1}, {0, 0}, {5, 0}, {-1, 0}, {4, 1}};
  SettingsPtr set(CvodeSettings_create());
  ASSERT_EQ(CvodeSettings_setTime(set, 100, 4), 1);
  for (const Case &c : cases)
    EXPECT_EQ(CvodeSettings_setTimeStep(set, c.i, 60 + c.i), c.result) << c.i;
  // The accepted calls wrote 60 + 2 = 62 and 60 + 4 = 64. The new time is not compared with its
  // neighbours: 64 is taken although output 3 is at 75.
  expectTimePoints(set, {0, 25, 62, 75, 64});
  EXPECT_EQ(set->Time, 100.0); // the last output moved, Time did not
}

TEST_F(SettingsTest, SensitivitySwitchResetsMethod)
{
  SettingsPtr set(CvodeSettings_create());
  CvodeSettings_setSensMethod(set, 2);
  // Setting the switch puts the method back to 0, even when sensitivities are being turned on. A
  // caller who wants another method has to choose it after this call, as the next lines do.
  CvodeSettings_setSensitivity(set, 1);
  EXPECT_EQ(set->SensMethod, 0);
  CvodeSettings_setSensMethod(set, 2);
  EXPECT_EQ(set->SensMethod, 2);
  EXPECT_STREQ(CvodeSettings_getSensMethod(set), "staggered1");
  CvodeSettings_setSensMethod(set, 1);
  EXPECT_STREQ(CvodeSettings_getSensMethod(set), "staggered");

  // Here switch and method arrive in one call, and the method 1 survives. setSwitches must
  // therefore apply the method after the switch, or the reset would leave 0.
  CvodeSettings_setSwitches(set, 0, 1, 1, 1, 0, 1, 1);
  EXPECT_EQ(set->UseJacobian, 0);
  EXPECT_EQ(set->Indefinitely, 1);
  EXPECT_EQ(set->HaltOnEvent, 1);
  EXPECT_EQ(set->SteadyState, 1);
  EXPECT_EQ(set->StoreResults, 0);
  EXPECT_EQ(set->Sensitivity, 1);
  EXPECT_EQ(set->SensMethod, 1);
}

TEST_F(SettingsTest, MethodNamesFollowTheIntegratorsChoice)
{
  struct Case {
    int cvode, iter;
    const char *method, *iterName;
  };
  // The names treat 0 as the first choice and the other values tried here as the second. The last
  // row shows that an unusual value such as 7 is kept in the field as given and not turned into 1.
  const Case cases[] = {{0, 0, "BDF", "NEWTON"},
                        {1, 1, "ADAMS-MOULTON", "FUNCTIONAL"},
                        {7, 3, "ADAMS-MOULTON", "FUNCTIONAL"}};
  SettingsPtr set(CvodeSettings_create());
  for (const Case &c : cases) {
    CvodeSettings_setMethod(set, c.cvode, 3);
    CvodeSettings_setIterMethod(set, c.iter);
    EXPECT_EQ(set->CvodeMethod, c.cvode);
    EXPECT_EQ(set->MaxOrder, 3);
    EXPECT_STREQ(CvodeSettings_getMethod(set), c.method);
    EXPECT_STREQ(CvodeSettings_getIterMethod(set), c.iterName);
  }
  // The sensitivity method has three names, for 0, 1 and 2. Unlike the two methods above, a number
  // beyond them is not folded into a known choice but reported as unknown.
  CvodeSettings_setSensMethod(set, 9);
  EXPECT_STREQ(CvodeSettings_getSensMethod(set), "unknown");
}

TEST_F(SettingsTest, CloneIsEqualAndIndependent)
{
  // Nearly all values here and in the two setters below differ from the defaults, so a field that
  // the clone forgets would show its default and fail. StoreResults is the exception: 1 is also
  // its default.
  SettingsPtr set(CvodeSettings_createWith(6.0, 3, 1e-7, 1e-5, 77, 0, 0, 1, 1, 1, 1, 2));
  CvodeSettings_setMethod(set, 1, 2);
  CvodeSettings_setIterMethod(set, 1);
  SettingsPtr clone(CvodeSettings_clone(set));
  ASSERT_NE(clone.p, nullptr);
  EXPECT_STREQ(CvodeSettings_getIterMethod(clone), "FUNCTIONAL");
  EXPECT_EQ(clone->Time, 6.0);
  EXPECT_EQ(clone->PrintStep, 3);
  EXPECT_EQ(clone->Error, 1e-7);
  EXPECT_EQ(clone->RError, 1e-5);
  EXPECT_EQ(clone->Mxstep, 77);
  EXPECT_EQ(clone->CvodeMethod, 1);
  EXPECT_EQ(clone->MaxOrder, 2);
  EXPECT_EQ(clone->UseJacobian, 0);
  EXPECT_EQ(clone->HaltOnEvent, 1);
  EXPECT_EQ(clone->SteadyState, 1);
  EXPECT_EQ(clone->StoreResults, 1);
  EXPECT_EQ(clone->Sensitivity, 1);
  EXPECT_EQ(clone->SensMethod, 2);
  ASSERT_NE(clone->TimePoints, set->TimePoints);
  expectTimePoints(clone, {0, 2, 4, 6});
  // Writing 1.5 into the clone must leave the 2.0 of the source alone, which holds only if the
  // clone has its own array of output times.
  ASSERT_EQ(CvodeSettings_setTimeStep(clone, 1, 1.5), 1);
  EXPECT_EQ(set->TimePoints[1], 2.0);

  // a record without end keeps its start time in the clone
  CvodeSettings_setIndefinitely(set, 1);
  SettingsPtr endless(CvodeSettings_clone(set));
  ASSERT_NE(endless.p, nullptr);
  EXPECT_EQ(endless->Indefinitely, 1);
  ASSERT_NE(endless->TimePoints, nullptr);
  EXPECT_EQ(endless->TimePoints[0], 0.0);
  // The source was made with end time 6 and 3 steps. Once it runs without end, 6 is its interval,
  // and the clone must answer 6 rather than the finite step of 2.
  EXPECT_EQ(CvodeSettings_getTimeStep(endless), 6.0);
}

TEST_F(SettingsTest, FromTimeSettingsIgnoresStart)
{
  timeSettings_t *time = TimeSettings_create(5, 20, 3);
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->t0, 5.0);
  EXPECT_EQ(time->tend, 20.0);
  EXPECT_EQ(time->nout, 3);
  // The interval counts from the start time: (20 - 5) / 3 = 5.
  EXPECT_DOUBLE_EQ(time->tmult, 5.0); // the output interval
  SettingsPtr set(CvodeSettings_createFromTimeSettings(time));
  // Released before the settings are looked at, so the settings may keep no pointer into the time
  // record.
  TimeSettings_free(time);
  ASSERT_NE(set.p, nullptr);
  // The outputs run from 0 to tend in 3 steps of 20 / 3, about 6.67. Neither t0 = 5 nor the
  // interval of 5 in tmult has an effect.
  expectTimePoints(set, {0, 20.0 / 3, 40.0 / 3, 20});
  EXPECT_EQ(set->Time, 20.0);
  EXPECT_EQ(set->Error, 1e-18);

  // With no outputs an interval would mean a division by zero, so the record is still created and
  // its interval is 0.
  timeSettings_t *empty = TimeSettings_create(0, 1, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->tmult, 0.0);
  TimeSettings_free(empty);
}

// Without an output time there is no time course; creators say so and
// setTime leaves the record as it was.
TEST_F(SettingsTest, NoOutputTimeIsRefused)
{
  for (int n : {0, -3}) {
    // Cleared in each round because the check below expects exactly one error for each refused
    // count.
    SolverError_clear();
    EXPECT_EQ(CvodeSettings_createWithTime(1.0, n), nullptr);
    ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
    EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE), SOLVER_ERROR_INTEGRATOR_SETTINGS);
  }
  SolverError_clear();
  SettingsPtr set(CvodeSettings_create());
  EXPECT_EQ(CvodeSettings_setTime(set, 5.0, 0), 0);
  expectTimePoints(set, {0, .1, .2, .3, .4, .5, .6, .7, .8, .9, 1});
  EXPECT_EQ(set->Time, 1.0);
}

// The dump is compared as a whole, so padding, line order and the number format are all part of
// the expectation. A change to the printed summary has to be repeated here and in the text of the
// endless record.
const char kDefaultDump[] = "\n"
                            "Vorstel INTEGRATION SETTINGS\n"
                            "1) CVODE SPECIFIC SETTINGS:\n"
                            "absolute error tolerance for each output time:   1e-18\n"
                            "relative error tolerance for each output time:   1e-10\n"
                            "max. nr. of steps to reach next output time:     10000\n"
                            "Nonlinear solver method:                         0: BDF\n"
                            "          Maximum Order:                         5\n"
                            "Iteration method:                                0: NEWTON\n"
                            "Sensitivity:                                     0: no\n"
                            "     method:                                     0: simultaneous\n"
                            "2) Vorstel SPECIFIC SETTINGS:\n"
                            "Jacobian matrix: 1: generate Jacobian\n"
                            "Indefinitely:    0: finite integration\n"
                            "Event Handling:  0: keep integrating\n"
                            "Steady States:   0: keep integrating\n"
                            "Store Results:   1: store results (only for finite integration)\n"
                            "3) TIME SETTINGS:\n"
                            "endtime: 1\n"
                            "steps:   10\n"
                            "\n";

TEST_F(SettingsTest, DumpOfDefaultRecord)
{
  SettingsPtr set(CvodeSettings_create());
  EXPECT_EQ(dumpOf(set), kDefaultDump);
}

TEST_F(SettingsTest, DumpOfRecordWithoutEnd)
{
  SettingsPtr set(CvodeSettings_createWithTime(2.5, 4));
  CvodeSettings_setSwitches(set, 0, 1, 1, 1, 0, 1, 0);
  // Has to follow setSwitches, whose last argument has just set the method to 0. The other way
  // round the dump would name the simultaneous method.
  CvodeSettings_setSensMethod(set, 1);
  CvodeSettings_setMethod(set, 1, 12);
  CvodeSettings_setIterMethod(set, 1);
  CvodeSettings_setErrors(set, 1e-9, 0.0001, 250);
  // The time section has a single line here: the 2.5 given as end time is printed as the time
  // step, and the 4 steps do not appear. The blank after "yes" belongs to the expected text.
  const char expected[] = "\n"
                          "Vorstel INTEGRATION SETTINGS\n"
                          "1) CVODE SPECIFIC SETTINGS:\n"
                          "absolute error tolerance for each output time:   1e-09\n"
                          "relative error tolerance for each output time:   0.0001\n"
                          "max. nr. of steps to reach next output time:     250\n"
                          "Nonlinear solver method:                         1: ADAMS-MOULTON\n"
                          "          Maximum Order:                         12\n"
                          "Iteration method:                                1: FUNCTIONAL\n"
                          "Sensitivity:                                     1: yes \n"
                          "     method:                                     1: staggered\n"
                          "2) Vorstel SPECIFIC SETTINGS:\n"
                          "Jacobian matrix: 0: CVODE's internal approximation\n"
                          "Indefinitely:    1: infinite integration\n"
                          "Event Handling:  1: stop integration\n"
                          "Steady States:   1: stop integration\n"
                          "Store Results:   0: don't store results\n"
                          "3) TIME SETTINGS:\n"
                          "Infinite integration with time step 2.5\n"
                          "\n";
  EXPECT_EQ(dumpOf(set), expected);
}

// The summary names the last output time, which may differ from Time
// after setTimeStep.
TEST_F(SettingsTest, DumpNamesLastOutputTime)
{
  // Two steps give the outputs 0, 2 and 4. Moving output 2, the last one, to 7.5 leaves Time at 4,
  // so the dump shows which of the two it reads.
  SettingsPtr set(CvodeSettings_createWithTime(4.0, 2));
  CvodeSettings_setTimeStep(set, 2, 7.5);
  std::string text = dumpOf(set);
  EXPECT_NE(text.find("3) TIME SETTINGS:\nendtime: 7.5\nsteps:   2\n\n"), std::string::npos)
      << text;
}

// Every allocation may fail: the operation then says so through the log,
// returns null or 0 and leaks nothing (checked by the leak sanitizer).
TEST_F(SettingsTest, ExhaustedMemory)
{
  // The counter says how many calloc calls succeed before one fails, so the rounds 0, 1 and 2 hit
  // the first, second and third allocation of a creation in turn. If creation gains another
  // allocation, this limit has to grow with it.
  for (int passes = 0; passes < 3; passes++) {
    // A fatal entry left in the log makes later allocations fail by itself. Without clearing it, a
    // round could fail because of the round before and never reach the calloc it is meant to test.
    SolverError_clear();
    callocPasses = passes;
    EXPECT_EQ(CvodeSettings_create(), nullptr) << passes;
    // The counter returns to -1 when the failure has been delivered. This proves that the null
    // came from the intended calloc and that no failure is pending for the next call.
    EXPECT_EQ(callocPasses, -1);
    EXPECT_GT(SolverError_getNum(FATAL_ERROR_TYPE), 0);
  }

  SolverError_clear();
  // This creation must succeed: the counter is at -1 after the loop and the log has just been
  // cleared.
  SettingsPtr set(CvodeSettings_create());
  for (int passes = 0; passes < 2; passes++) {
    SolverError_clear();
    callocPasses = passes;
    EXPECT_EQ(CvodeSettings_setTime(set, 50, 5), 0) << passes;
    EXPECT_EQ(callocPasses, -1);
    // the old output times survive
    EXPECT_EQ(set->PrintStep, 10);
    // The old array may be released only once all new allocations have succeeded. Otherwise a
    // failure in either round would leave the record without its output times.
    EXPECT_EQ(set->TimePoints[10], 1.0);
  }
  for (int passes = 0; passes < 2; passes++) {
    SolverError_clear();
    callocPasses = passes;
    EXPECT_EQ(CvodeSettings_clone(set), nullptr) << passes;
    EXPECT_GT(SolverError_getNum(FATAL_ERROR_TYPE), 0);
  }
  callocPasses = 0;
  EXPECT_EQ(TimeSettings_create(0, 1, 1), nullptr);
}

} // namespace
