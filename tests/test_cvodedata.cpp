// Integration data and results: layout of the records, the initial state
// from the SBML model, re-initialization before a run, sensitivities, and
// allocation failures (calloc is wrapped at link time, see
// test_cvodedata.cmake; the leak sanitizer checks that nothing is lost).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <type_traits>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"
#include "callocFailure.h"

namespace {

// The Java bridge and the integrator read these fields directly.
static_assert(std::is_same<decltype(cvodeData_t::currenttime), float>::value,
              "the current time is held in single precision");
static_assert(offsetof(cvodeData_t, model) < offsetof(cvodeData_t, neq) &&
                  offsetof(cvodeData_t, neq) < offsetof(cvodeData_t, ode) &&
                  offsetof(cvodeData_t, ode) < offsetof(cvodeData_t, nvalues) &&
                  offsetof(cvodeData_t, nvalues) < offsetof(cvodeData_t, value) &&
                  offsetof(cvodeData_t, value) < offsetof(cvodeData_t, currenttime) &&
                  offsetof(cvodeData_t, currenttime) < offsetof(cvodeData_t, nsens) &&
                  offsetof(cvodeData_t, nsens) < offsetof(cvodeData_t, sensitivity) &&
                  offsetof(cvodeData_t, sensitivity) < offsetof(cvodeData_t, p) &&
                  offsetof(cvodeData_t, p) < offsetof(cvodeData_t, opt) &&
                  offsetof(cvodeData_t, opt) < offsetof(cvodeData_t, trigger) &&
                  offsetof(cvodeData_t, trigger) < offsetof(cvodeData_t, steadystate) &&
                  offsetof(cvodeData_t, steadystate) < offsetof(cvodeData_t, results) &&
                  offsetof(cvodeData_t, results) < offsetof(cvodeData_t, run),
              "data fields in declaration order");
static_assert(offsetof(cvodeResults_t, nout) < offsetof(cvodeResults_t, time) &&
                  offsetof(cvodeResults_t, time) < offsetof(cvodeResults_t, nvalues) &&
                  offsetof(cvodeResults_t, nvalues) < offsetof(cvodeResults_t, value) &&
                  offsetof(cvodeResults_t, value) < offsetof(cvodeResults_t, neq) &&
                  offsetof(cvodeResults_t, neq) < offsetof(cvodeResults_t, nsens) &&
                  offsetof(cvodeResults_t, nsens) < offsetof(cvodeResults_t, sensitivity),
              "results fields in declaration order");

template <typename T, void (*Free)(T *)>
struct Owned {
  T *p;
  explicit Owned(T *x = nullptr) : p(x) {}
  ~Owned() { Free(p); }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  T *operator->() const { return p; }
  operator T *() const { return p; }
};
typedef Owned<odeModel_t, ODEModel_free> Model;
typedef Owned<cvodeData_t, CvodeData_free> Data;
typedef Owned<cvodeSettings_t, CvodeSettings_free> Settings;

std::string fixture(const char *name) { return std::string(VORSTEL_TEST_DATA) + "/" + name; }

// Slot of a variable of the model; fails the test for an unknown name.
int slot(odeModel_t *om, const char *name)
{
  variableIndex_t *vi = ODEModel_getVariableIndex(om, name);
  EXPECT_NE(vi, nullptr) << name;
  int index = vi ? vi->index : -1;
  VariableIndex_free(vi);
  return index;
}

class CvodeDataTest : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override
  {
    callocPasses = -1;
    SolverError_clear();
  }

  // The model of a fixture, with the log cleared of its warnings.
  static odeModel_t *load(const char *name)
  {
    odeModel_t *om = ODEModel_createFromFile(fixture(name).c_str());
    EXPECT_NE(om, nullptr) << name;
    EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
    EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
    SolverError_clear();
    return om;
  }

  double valueOf(cvodeData_t *data, const char *name)
  {
    return data->value[slot(data->model, name)];
  }
};

TEST_F(CvodeDataTest, CreateLaysOutSlotsAndInitialValues)
{
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  ASSERT_EQ(om->neq, 2);
  ASSERT_EQ(om->nass, 2);
  ASSERT_EQ(om->nconst, 3);
  Data data(CvodeData_create(om));
  ASSERT_NE(data.p, nullptr);
  EXPECT_EQ(data->model, om.p);
  EXPECT_EQ(data->nvalues, 7);
  EXPECT_EQ(data->neq, 2);
  EXPECT_EQ(valueOf(data, "A"), 3.0);
  EXPECT_EQ(valueOf(data, "B"), 1.0);
  EXPECT_EQ(valueOf(data, "c"), 2.0);
  EXPECT_EQ(valueOf(data, "k"), 0.5);
  EXPECT_EQ(valueOf(data, "q"), 7.0);
  // y = A * c from the initial values; x = y + 1 sees the rule before it
  // rather than y's declared value 10, and replaces its own value 100
  EXPECT_EQ(valueOf(data, "y"), 6.0);
  EXPECT_EQ(valueOf(data, "x"), 7.0);
  EXPECT_EQ(data->currenttime, 0.0f);
  EXPECT_EQ(data->run, 0);
  EXPECT_EQ(data->steadystate, 0);
  ASSERT_NE(data->trigger, nullptr);
  EXPECT_EQ(data->trigger[0], 0);
  ASSERT_NE(data->ode, nullptr);
  EXPECT_EQ(data->ode[0], nullptr);
  EXPECT_EQ(data->ode[1], nullptr);
  EXPECT_EQ(data->sensitivity, nullptr);
  EXPECT_EQ(data->p, nullptr);
  EXPECT_EQ(data->results, nullptr);
  EXPECT_EQ(data->opt, nullptr);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
}

// A slot whose name the reduced model no longer knows keeps 0.
TEST_F(CvodeDataTest, SlotWithoutSbmlValueKeepsZero)
{
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  Parameter_t *q = Model_removeParameterById(om->simple, "q");
  ASSERT_NE(q, nullptr);
  Parameter_free(q);
  Data data(CvodeData_create(om));
  ASSERT_NE(data.p, nullptr);
  EXPECT_EQ(valueOf(data, "q"), 0.0);
  EXPECT_EQ(valueOf(data, "k"), 0.5);
}

TEST_F(CvodeDataTest, InitializeStoresResultsWithCapacity)
{
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  Data data(CvodeData_create(om));
  Settings opt(CvodeSettings_createWithTime(5.0, 10));
  ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
  EXPECT_EQ(data->opt, opt.p);
  EXPECT_EQ(opt->StoreResults, 1);
  cvodeResults_t *r = data->results;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nvalues, data->nvalues);
  EXPECT_EQ(r->nout, 0);
  EXPECT_EQ(r->sensitivity, nullptr);
  EXPECT_EQ(r->neq, 0);
  EXPECT_EQ(r->nsens, 0);
  EXPECT_EQ(CvodeResults_getNout(r), 1);

  // every series has capacity + 1 entries, all zero
  variableIndex_t *x = ODEModel_getVariableIndex(om, "x");
  ASSERT_NE(x, nullptr);
  for (int k = 0; k <= 10; k++) {
    EXPECT_EQ(CvodeResults_getTime(r, k), 0.0);
    for (int s = 0; s < r->nvalues; s++)
      EXPECT_EQ(r->value[s][k], 0.0);
  }
  r->nout = 10;
  r->time[10] = 5.0;
  r->value[x->index][10] = 42.0;
  EXPECT_EQ(CvodeResults_getNout(r), 11);
  EXPECT_EQ(CvodeResults_getTime(r, 10), 5.0);
  EXPECT_EQ(CvodeResults_getValue(r, x, 10), 42.0);
  VariableIndex_free(x);
}

// Each run starts from the model: values changed by events or callers are
// discarded and the previous results are replaced.
TEST_F(CvodeDataTest, ReinitializeRestoresModelValues)
{
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  Data data(CvodeData_create(om));
  Settings opt(CvodeSettings_create());
  ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
  data->value[slot(om, "A")] = 99.0;
  data->value[slot(om, "k")] = -4.0;
  data->value[slot(om, "x")] = -1.0;
  data->currenttime = 3.0f;
  data->results->nout = 7;
  data->trigger[0] = 1;

  ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
  EXPECT_EQ(valueOf(data, "A"), 3.0);
  EXPECT_EQ(valueOf(data, "k"), 0.5);
  EXPECT_EQ(valueOf(data, "x"), 7.0);
  EXPECT_EQ(data->currenttime, 0.0f);
  ASSERT_NE(data->results, nullptr);
  EXPECT_EQ(data->results->nout, 0);
  EXPECT_EQ(data->trigger[0], 1); // event flags outlive re-initialization

  // switching storage off releases the old results (once: the sanitizer
  // would catch a second release) and leaves none
  CvodeSettings_setStoreResults(opt, 0);
  ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
  EXPECT_EQ(data->results, nullptr);
}

TEST_F(CvodeDataTest, ResultsStoredOnlyForFiniteRuns)
{
  struct Case {
    int indefinitely, store, storedAfter;
  };
  const Case cases[] = {{0, 1, 1}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 5, 1}};
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  Data data(CvodeData_create(om));
  for (const Case &c : cases) {
    Settings opt(CvodeSettings_create());
    CvodeSettings_setIndefinitely(opt, c.indefinitely);
    CvodeSettings_setStoreResults(opt, c.store);
    ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
    EXPECT_EQ(opt->StoreResults, c.storedAfter) << c.indefinitely << " " << c.store;
    EXPECT_EQ(data->results != nullptr, c.storedAfter == 1);
  }
}

// Formulas see the time rounded to single precision.
TEST_F(CvodeDataTest, CurrentTimeIsSinglePrecision)
{
  Model om(load("data_time.xml"));
  ASSERT_NE(om.p, nullptr);
  ASSERT_EQ(om->neq, 0);
  Data data(CvodeData_create(om));
  ASSERT_NE(data.p, nullptr);
  EXPECT_EQ(valueOf(data, "z"), 1.0); // time 0 at creation
  Settings opt(CvodeSettings_create());
  opt->TimePoints[0] = 0.1;
  ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
  EXPECT_EQ((double)data->currenttime, 0.10000000149011612);
  EXPECT_EQ(valueOf(data, "z"), 0.10000000149011612 + 1.0);
}

// Without ODE variables nothing has rows; empty arrays are no failures.
TEST_F(CvodeDataTest, ModelWithoutOdesOrEvents)
{
  Model om(load("data_time.xml"));
  ASSERT_NE(om.p, nullptr);
  Data data(CvodeData_create(om));
  ASSERT_NE(data.p, nullptr);
  EXPECT_EQ(data->neq, 0);
  EXPECT_EQ(data->nvalues, 2);
  Settings opt(CvodeSettings_create());
  CvodeSettings_setSensitivity(opt, 1);
  ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
  EXPECT_EQ(data->neq, 0);
  EXPECT_EQ(data->nsens, om->nconst);
  ASSERT_NE(data->results, nullptr);
  EXPECT_EQ(data->results->neq, 0);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
}

TEST_F(CvodeDataTest, SensitivitiesResetAndStored)
{
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  Data data(CvodeData_create(om));
  Settings opt(CvodeSettings_createWithTime(2.0, 4));
  CvodeSettings_setSensitivity(opt, 1);
  ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
  ASSERT_NE(data->sensitivity, nullptr);
  EXPECT_EQ(data->neq, 2);
  EXPECT_EQ(data->nsens, 3); // every constant is a parameter
  cvodeResults_t *r = data->results;
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->sensitivity, nullptr);
  EXPECT_EQ(r->neq, 2);
  EXPECT_EQ(r->nsens, 3);

  // the third constant is column 2 whatever its slot
  variableIndex_t *y = ODEModel_getOdeVariableIndex(om, 1);
  variableIndex_t *p = ODEModel_getConstantIndex(om, 2);
  ASSERT_NE(y, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->index, 2);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k <= 4; k++)
        r->sensitivity[i][j][k] = 100 * i + 10 * j + k;
  EXPECT_EQ(CvodeResults_getSensitivity(r, y, p, 4), 124.0);
  EXPECT_EQ(CvodeResults_getSensitivityByNum(r, 1, 2, 4), 124.0);
  EXPECT_EQ(CvodeResults_getSensitivityByNum(r, 0, 1, 3), 13.0);
  VariableIndex_free(y);
  VariableIndex_free(p);

  // a new run starts from zero sensitivities in the same array
  double **kept = data->sensitivity;
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++)
      data->sensitivity[i][j] = 1.5;
  ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
  EXPECT_EQ(data->sensitivity, kept);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++) {
      EXPECT_EQ(data->sensitivity[i][j], 0.0);
      EXPECT_EQ(data->results->sensitivity[i][j][0], 0.0);
    }

  // without sensitivities a later run keeps the array but stores none
  CvodeSettings_setSensitivity(opt, 0);
  ASSERT_EQ(CvodeData_initialize(data, opt, om), 1);
  EXPECT_EQ(data->sensitivity, kept);
  EXPECT_EQ(data->results->sensitivity, nullptr);
}

TEST_F(CvodeDataTest, ResultsRecordsOnTheirOwn)
{
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  Data data(CvodeData_create(om));
  cvodeResults_t *r = CvodeResults_create(data, 3);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nvalues, 7);
  ASSERT_EQ(CvodeResults_allocateSens(r, 2, 3, 3), 1);
  r->sensitivity[1][2][3] = 8.0;
  // a second allocation replaces the first without losing memory
  ASSERT_EQ(CvodeResults_allocateSens(r, 1, 1, 3), 1);
  EXPECT_EQ(r->neq, 1);
  EXPECT_EQ(r->sensitivity[0][0][3], 0.0);
  CvodeResults_free(r);
  CvodeResults_free(nullptr);
  CvodeData_free(nullptr);
}

// Evaluation failures at the start state surface before integration.
TEST_F(CvodeDataTest, FailingRightHandSideFailsInitialize)
{
  Model om(load("data_undefined.xml"));
  ASSERT_NE(om.p, nullptr);
  Data data(CvodeData_create(om));
  ASSERT_NE(data.p, nullptr);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
  Settings opt(CvodeSettings_create());
  EXPECT_EQ(CvodeData_initialize(data, opt, om), 0);
  EXPECT_EQ(SolverError_getLastCode(FATAL_ERROR_TYPE), SOLVER_ERROR_AST_EVALUATION_FAILED_FUNCTION);
}

// The test looks at the whole log: a fatal entry left over fails it too.
TEST_F(CvodeDataTest, LeftoverFatalEntryFailsInitialize)
{
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  Data data(CvodeData_create(om));
  Settings opt(CvodeSettings_create());
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_UNKNOWN_FAILURE, "x");
  EXPECT_EQ(CvodeData_initialize(data, opt, om), 0);
  CvodeSettings_setStoreResults(opt, 0);
  EXPECT_EQ(CvodeData_initialize(data, opt, om), 0);
}

// A re-initialization that fails before it gets to the results must not
// leave the old run's: they are sized for other settings, and whoever steps
// on would store beyond them.
TEST_F(CvodeDataTest, FailedReinitializeKeepsNoOldResults)
{
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  Data data(CvodeData_create(om));
  Settings few(CvodeSettings_createWithTime(1, 2));
  ASSERT_EQ(CvodeData_initialize(data, few, om), 1);
  ASSERT_NE(data->results, nullptr);
  Settings many(CvodeSettings_createWithTime(1, 50));
  CvodeSettings_setSensitivity(many, 1); /* the data has no sensitivities yet */
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_UNKNOWN_FAILURE, "x");
  EXPECT_EQ(CvodeData_initialize(data, many, om), 0);
  EXPECT_EQ(data->results, nullptr);
  EXPECT_EQ(data->opt, many.p);
  SolverError_clear();
  ASSERT_EQ(CvodeData_initialize(data, many, om), 1);
  ASSERT_NE(data->results, nullptr);
  EXPECT_NE(data->results->sensitivity, nullptr);
}

// Every allocation may fail: creation gives null, initialization 0, the
// reason is a fatal entry, and nothing leaks.  Failures are injected at
// each allocation in turn until the operation gets through.
TEST_F(CvodeDataTest, ExhaustedMemory)
{
  Model om(load("data_basic.xml"));
  ASSERT_NE(om.p, nullptr);
  Settings opt(CvodeSettings_create());
  CvodeSettings_setSensitivity(opt, 1);

  int failures = 0;
  for (int passes = 0;; passes++) {
    SolverError_clear();
    callocPasses = passes;
    cvodeData_t *data = CvodeData_create(om);
    int ok = data && CvodeData_initialize(data, opt, om);
    bool failed = callocPasses == -1;
    callocPasses = -1;
    CvodeData_free(data);
    if (!failed) {
      EXPECT_EQ(ok, 1);
      break;
    }
    failures++;
    EXPECT_EQ(ok, 0) << passes;
    EXPECT_GT(SolverError_getNum(FATAL_ERROR_TYPE), 0) << passes;
  }
  EXPECT_GT(failures, 10); // record, arrays, rows, results, their series

  SolverError_clear();
  Data data(CvodeData_create(om));
  ASSERT_NE(data.p, nullptr);
  for (int passes = 0; passes < 4; passes++) {
    SolverError_clear();
    callocPasses = passes;
    cvodeResults_t *r = CvodeResults_create(data, 2);
    int ok = r && CvodeResults_allocateSens(r, 2, 2, 2);
    EXPECT_EQ(callocPasses, -1);
    EXPECT_EQ(ok, 0);
    CvodeResults_free(r);
  }
}

} // namespace
