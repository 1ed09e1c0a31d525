/* Tests of the CVODES driver: accuracy against analytic solutions in every
 * configuration, the choice of the Jacobian, the folded right-hand sides,
 * the callbacks, the translation of failure flags and the reports. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <cvodes/cvodes.h>
#include <cvodes/cvodes_ls.h>
#include <nvector/nvector_serial.h>
#include <sbml/SBMLTypes.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "vorstel/cvodeSolver.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"
#include "simTestSupport.h"
#include "run/cvodeCallbacks.h"
#include "run/cvodeState.h"

namespace {

// Counts the right-hand side calls CVODES spent on difference quotients for its own Jacobian. The
// count stays 0 while the symbolic callback supplies the matrix, so the tests use it to tell which
// Jacobian really ran.
long linSolvRhsEvals(integratorInstance_t *engine)
{
  // If the query fails, -1 remains, which satisfies neither the "equal to 0" nor the "greater than
  // 0" expectations of the callers.
  long n = -1;
  CVodeGetNumLinRhsEvals(engine->solver->cvode_mem, &n);
  return n;
}

/* ---------------------------------------------------------- accuracy */

struct Exact {
  const char *file;
  // The second name is null when the model has one species to check; the loop in the test stops
  // there, so value[1] is not called.
  const char *species[2];
  // value[i] belongs to species[i]. The lambdas in the table capture nothing, which is what lets
  // them convert to plain function pointers.
  double (*value[2])(double t);
};

// The tests address these rows by index. A new row is only run once the first range in
// INSTANTIATE_TEST_SUITE_P grows with it.
const Exact EXACT[] = {
    {"sim_decay.xml", {"A", nullptr}, {[](double t) { return exp(-0.5 * t); }, nullptr}},
    {"sim_reversible.xml",
     {"A", "B"},
     {[](double t) { return 1.0 / 3 + 2.0 / 3 * exp(-3 * t); },
      [](double t) { return 2.0 / 3 - 2.0 / 3 * exp(-3 * t); }}},
    /* transfer from volume 1 to volume 2: B gains half of what A loses */
    {"sim_twocomp.xml",
     {"A", "B"},
     {[](double t) { return exp(-t); },
      [](double t) { return 0.5 / 0.7 * (exp(-0.3 * t) - exp(-t)); }}},
    /* the rate is an assigned variable, recomputed before every evaluation */
    {"sim_assigned.xml",
     {"A", "y"},
     {[](double t) { return exp(-0.5 * t); }, [](double t) { return 0.5 * exp(-0.5 * t); }}},
};

// Method 0 is BDF and 1 Adams, iteration 0 is Newton and 1 fixed point, jacobian 1 asks for the
// symbolic matrix and 0 for CVODES' approximation.
struct Config {
  int method, iteration, jacobian;
};

// The eight combinations of three two-valued switches. The length must match the second range in
// INSTANTIATE_TEST_SUITE_P.
const Config CONFIGS[] = {
    {0, 0, 1}, {0, 0, 0}, {1, 0, 1}, {1, 0, 0}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1},
};

// The parameter is a pair of indices, first into EXACT, then into CONFIGS.
class Accuracy : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Accuracy, MatchesAnalyticSolutionAtEveryOutputTime)
{
  const Exact &ex = EXACT[std::get<0>(GetParam())];
  const Config &cfg = CONFIGS[std::get<1>(GetParam())];
  OdeFile m(ex.file);
  ASSERT_NE(m.om, nullptr);
  Sim run(5, 10);
  // The error limits lie well below the 1e-7 accepted at the end, which leaves room for local
  // errors that add up over the run. The large step limit keeps the slower configurations from
  // stopping early.
  CvodeSettings_setErrors(run.opt, 1e-12, 1e-9, 100000);
  CvodeSettings_setMethod(run.opt, cfg.method, 5);
  CvodeSettings_setIterMethod(run.opt, cfg.iteration);
  CvodeSettings_setJacobian(run.opt, cfg.jacobian);
  ASSERT_NE(run.start(m.om), nullptr);

  // Mind the return values: integrate gives 0 on success, whereas integrateOneStep and reset give
  // 1.
  ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
  // Starting an instance may set this field back to 0 when the matrix cannot be used, as the
  // piecewise model shows. An unchanged value proves that the configuration asked for is the one
  // tested.
  EXPECT_EQ(run.opt->UseJacobian, cfg.jacobian);
  cvodeResults_t *r = run.engine->results;
  // nout is the index of the last stored time, not the number of records: 10 steps give the
  // indices 0 to 10, with the initial state at 0, hence the inclusive loop below.
  ASSERT_EQ(r->nout, 10);
  for (int s = 0; s < 2 && ex.species[s]; s++) {
    int slot = m.slot(ex.species[s]);
    for (int k = 0; k <= 10; k++)
      EXPECT_NEAR(r->value[slot][k], ex.value[s](r->time[k]), 1e-7)
          << ex.species[s] << " at t = " << r->time[k];
  }
}

// Both ranges exclude their upper end, so this makes 4 * 8 = 32 tests.
INSTANTIATE_TEST_SUITE_P(ModelsAndConfigurations, Accuracy,
                         testing::Combine(testing::Range(0, 4), testing::Range(0, 8)));

/* --------------------------------------------------- method selection */

TEST(Method, ZeroSelectsBdfAndNewtonOtherValuesAdamsAndFixedPoint)
{
  OdeFile m("sim_decay.xml");
  struct {
    int method, iteration;
    bool adams, fixedPoint;
  } cases[] = {{0, 0, false, false}, {1, 1, true, true}, {7, 3, true, true}};
  for (auto &c : cases) {
    Sim run(1, 2);
    // The fields are written directly so that values outside 0 and 1, such as 7 and 3, reach the
    // solver setup as they are.
    run.opt->CvodeMethod = c.method;
    run.opt->IterMethod = c.iteration;
    ASSERT_NE(run.start(m.om), nullptr);
    /* only Adams memory is allocated for orders above 5 */
    bool adams = CVodeSetMaxOrd(run.engine->solver->cvode_mem, 12) == CV_SUCCESS;
    EXPECT_EQ(adams, c.adams) << c.method;
    ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
    long setups = -1;
    CVodeGetNumLinSolvSetups(run.engine->solver->cvode_mem, &setups);
    /* the fixed-point iteration never sets up the linear solver */
    EXPECT_EQ(setups == 0, c.fixedPoint) << c.iteration;
    // A separate nonlinear solver object exists only in the fixed-point cases; with Newton the
    // pointer is null.
    EXPECT_EQ(run.engine->solver->NLS != nullptr, c.fixedPoint);
  }
}

/* ------------------------------------------------- choice of Jacobian */

TEST(Jacobian, SymbolicMatrixIsBuiltOnceInstalledAndReused)
{
  OdeFile m("sim_reversible.xml");
  Sim run(2, 4);
  ASSERT_NE(run.start(m.om), nullptr);
  ASSERT_NE(m.om->jacob, nullptr);
  EXPECT_EQ(m.om->jacobian, 1);
  // The address is kept to show later that the reset reused this very matrix. Equal contents would
  // not prove that.
  ASTNode_t ***matrix = m.om->jacob;
  ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
  /* CVODES called the Jacobian callback and formed no difference quotients */
  long nje = 0;
  CVodeGetNumJacEvals(run.engine->solver->cvode_mem, &nje);
  EXPECT_GT(nje, 0);
  EXPECT_EQ(linSolvRhsEvals(run.engine), 0);
  ASSERT_EQ(IntegratorInstance_reset(run.engine), 1);
  EXPECT_EQ(m.om->jacob, matrix);
}

/* The model keeps its matrix for the next instance that uses it. */
TEST(Jacobian, ZeroLeavesTheMatrixUnusedAndWarnsAtEveryBuild)
{
  OdeFile m("sim_decay.xml");
  {
    // The first instance makes the model build its matrix. It goes out of scope before the pointer
    // is read again, so what survives belongs to the model and not to the instance.
    Sim first(1, 2);
    ASSERT_NE(first.start(m.om), nullptr);
    ASSERT_NE(m.om->jacob, nullptr);
  }
  ASTNode_t ***matrix = m.om->jacob;
  // Drops whatever the first instance logged, so that the counts of code 10006 below start from
  // zero.
  SolverError_clear();
  Sim run(1, 2);
  CvodeSettings_setJacobian(run.opt, 0);
  ASSERT_NE(run.start(m.om), nullptr);
  EXPECT_EQ(m.om->jacob, matrix);
  // This flag describes the matrix the model holds and stays 1, although the settings of this
  // instance decline to use it.
  EXPECT_EQ(m.om->jacobian, 1);
  EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 10006), 1);
  EXPECT_STREQ(SolverError_getMessage(WARNING_ERROR_TYPE, 0),
               "Jacobian matrix construction skipped.");
  ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
  EXPECT_GT(linSolvRhsEvals(run.engine), 0);
  ASSERT_EQ(IntegratorInstance_reset(run.engine), 1);
  // The reset builds the solver structures again and so warns again. The log was not cleared in
  // between, which makes the count 2.
  EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 10006), 2);
}

TEST(Jacobian, OnlyExactlyOneInstallsTheSymbolicJacobian)
{
  OdeFile m("sim_decay.xml");
  {
    Sim first(1, 2);
    ASSERT_NE(first.start(m.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(first.engine), 0);
    // The baseline: with the default settings the matrix of this model is usable, so the
    // difference quotients counted below can only come from the setting 2.
    EXPECT_EQ(linSolvRhsEvals(first.engine), 0);
  }
  ASTNode_t ***matrix = m.om->jacob;
  ASSERT_NE(matrix, nullptr);
  Sim run(1, 2);
  CvodeSettings_setJacobian(run.opt, 2);
  ASSERT_NE(run.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
  EXPECT_GT(linSolvRhsEvals(run.engine), 0);
  // Unlike the fallback for a rate that cannot be differentiated, this case leaves the caller's
  // setting as it was.
  EXPECT_EQ(run.opt->UseJacobian, 2);
  EXPECT_EQ(m.om->jacob, matrix);
}

TEST(Jacobian, UndifferentiableRateFallsBackToCvodesApproximation)
{
  OdeFile m("sim_piecewise.xml");
  Sim run(2, 1);
  ASSERT_NE(run.start(m.om), nullptr);
  // The fallback is written into the caller's settings, so this field tells after the start
  // whether the symbolic matrix is in use.
  EXPECT_EQ(run.opt->UseJacobian, 0);
  EXPECT_EQ(m.om->jacobian, 0);
  EXPECT_EQ(countCode(WARNING_ERROR_TYPE, 10005), 1);
  ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
  /* exp(-t/2) down to 1/2 at t = 2 ln 2, then linear at rate k/4 */
  double expected = 0.5 - 0.125 * (2 - 2 * log(2.0));
  // 2 ln 2 is about 1.386, so the linear part lasts about 0.614 and the expected value is 0.5 -
  // 0.125 * 0.614, or about 0.423. With a single output step, index 1 is the end time 2.
  EXPECT_NEAR(run.engine->results->value[m.slot("A")][1], expected, 1e-6);

  /* a later run that asks for the Jacobian must not evaluate the
   * incomplete matrix the model kept */
  SolverError_clear();
  Sim again(2, 1);
  ASSERT_NE(again.start(m.om), nullptr);
  EXPECT_EQ(again.opt->UseJacobian, 0);
  ASSERT_EQ(IntegratorInstance_integrate(again.engine), 0);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
  EXPECT_NEAR(again.engine->results->value[m.slot("A")][1], expected, 1e-6);
}

/* A rule that reads the time must see the time of the callback that
 * evaluates it, not the time of the previous call. */
TEST(Callbacks, AssignmentRulesSeeTheCallsTime)
{
  for (int jacobian = 0; jacobian <= 1; jacobian++) {
    SCOPED_TRACE(jacobian ? "symbolic Jacobian" : "CVODES' Jacobian");
    OdeFile m("sim_time_rule.xml");
    ASSERT_NE(m.om, nullptr);
    Sim run(10, 5);
    CvodeSettings_setJacobian(run.opt, jacobian);
    ASSERT_NE(run.start(m.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
    for (int k = 0; k <= 5; k++) {
      double t = run.engine->results->time[k];
      // The solution is t * t. The margin grows with it, from 1e-6 at the start to about 1e-4 at t
      // = 10, where the value is 100.
      EXPECT_NEAR(run.stored(m.slot("A"), k), t * t, 1e-6 * (1 + t * t)) << "at " << t;
    }
  }
}

/* ------------------------------------------ right-hand sides, callbacks */

TEST(RightHandSide, ConstantsAreFoldedInWhenTheStructuresAreBuilt)
{
  OdeFile m("sim_decay.xml");
  Sim run(1, 1);
  ASSERT_NE(run.start(m.om), nullptr);
  char *text = SBML_formulaToString(run.engine->data->ode[0]);
  // The search is for the single letter, so the fixture's right-hand side must contain no other k,
  // for instance in a function name.
  EXPECT_EQ(std::string(text).find('k'), std::string::npos) << text;
  free(text);

  /* a constant changed behind the instance's back has no effect */
  run.engine->data->value[m.slot("k")] = 5;
  ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
  // If the changed constant were read, the result would be exp(-5), about 0.007, instead of about
  // 0.607.
  EXPECT_NEAR(run.engine->results->value[m.slot("A")][1], exp(-0.5), 1e-7);
}

TEST(Callbacks, RightHandSideAndJacobianReadTheValueVector)
{
  OdeFile m("sim_twocomp.xml");
  Sim run(1, 1);
  ASSERT_NE(run.start(m.om), nullptr);
  cvodeData_t *data = run.engine->data;
  SUNContext ctx = run.engine->solver->sunctx;
  // The vectors have two entries and are indexed by model slots below. That works because the ODE
  // variables take the first slots of the value array.
  N_Vector y = N_VNew_Serial(2, ctx), ydot = N_VNew_Serial(2, ctx);
  int a = m.slot("A"), b = m.slot("B");
  NV_Ith_S(y, a) = 2;
  NV_Ith_S(y, b) = 1;
  // The callback first copies y and the time into the data record and then evaluates the formulas
  // from there. The expectations on data below check that copy.
  EXPECT_EQ(CvodeCallbacks_rightHandSide(0.25, y, ydot, data), 0);
  EXPECT_DOUBLE_EQ(NV_Ith_S(ydot, a), -2);      /* -k1 A */
  // With A = 2, B = 1, k1 = 1, c1/c2 = 0.5 and k2 = 0.3 this is 1 * 2 * 0.5 - 0.3 * 1 = 0.7.
  EXPECT_DOUBLE_EQ(NV_Ith_S(ydot, b), 1 - 0.3); /* k1 A c1/c2 - k2 B */
  EXPECT_DOUBLE_EQ(data->value[a], 2);
  EXPECT_FLOAT_EQ(data->currenttime, 0.25f);

  SUNMatrix J = SUNDenseMatrix(2, 2, ctx);
  EXPECT_EQ(CvodeCallbacks_jacobian(0, y, ydot, J, data, nullptr, nullptr, nullptr), 0);
  EXPECT_DOUBLE_EQ(SM_ELEMENT_D(J, a, a), -1);
  // Rows are equations and columns are variables: this is the derivative of B's rate by A, k1 *
  // c1/c2 = 0.5. A transposed matrix would have it at (a, b), which must be 0.
  EXPECT_DOUBLE_EQ(SM_ELEMENT_D(J, b, a), 0.5);
  EXPECT_DOUBLE_EQ(SM_ELEMENT_D(J, a, b), 0);
  EXPECT_DOUBLE_EQ(SM_ELEMENT_D(J, b, b), -0.3);
  /* the Jacobian keeps its constants as names */
  data->value[m.slot("k2")] = 2;
  CvodeCallbacks_jacobian(0, y, ydot, J, data, nullptr, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(SM_ELEMENT_D(J, b, b), -2);
  // The matrix and the vectors were created in the solver's context, so they are destroyed while
  // run still exists.
  SUNMatDestroy(J);
  N_VDestroy(y);
  N_VDestroy(ydot);
}

/* Instances on one model may differ in their use of the Jacobian: one
 * built without it must not pull the matrix from under the other. */
TEST(Jacobian, InstancesOfOneModelWithAndWithoutTheMatrix)
{
  OdeFile m("sim_reversible.xml");
  Sim with(2, 4), without(2, 4);
  CvodeSettings_setJacobian(without.opt, 0);
  ASSERT_NE(with.start(m.om), nullptr);
  // The instance without the matrix is built second, at a moment when the first one already relies
  // on it.
  ASSERT_NE(without.start(m.om), nullptr);
  // The steps alternate so that both instances are active on the shared model at once. Equal end
  // times and step counts let one loop condition and one time serve for both.
  while (!IntegratorInstance_timeCourseCompleted(with.engine)) {
    ASSERT_EQ(IntegratorInstance_integrateOneStep(with.engine), 1);
    ASSERT_EQ(IntegratorInstance_integrateOneStep(without.engine), 1);
    double t = IntegratorInstance_getTime(with.engine);
    double a = 1.0 / 3 + 2.0 / 3 * exp(-3 * t);
    EXPECT_NEAR(with.value(m.slot("A")), a, 1e-7) << "at " << t;
    EXPECT_NEAR(without.value(m.slot("A")), a, 1e-7) << "at " << t;
  }
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
}

/* --------------------------------------------------------- failures */

TEST(Failure, TooFewStepsGiveMinusFourWithTheLimitAndTheTime)
{
  OdeFile m("sim_decay.xml");
  Sim run(5, 1);
  // One output interval spans the whole time from 0 to 5, for which five internal steps do not
  // suffice.
  CvodeSettings_setMxstep(run.opt, 5);
  ASSERT_NE(run.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrateOneStep(run.engine), 0);
  ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0), -4);
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0),
               "The solver took 5 internal steps but could not compute variable "
               "values for time 5");
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE), 20000);
  EXPECT_STREQ(
      SolverError_getMessage(WARNING_ERROR_TYPE, SolverError_getNum(WARNING_ERROR_TYPE) - 1),
      "Integration not successful. Results are not complete.");
  EXPECT_EQ(run.engine->results->nout, 0); /* nothing stored */
  // Besides the log, the instance itself reports the error number.
  EXPECT_EQ(IntegratorInstance_handleError(run.engine), -4);
}

/* The rate of B overflows and CVODES' step size shrinks to nothing: it
 * reports success at the first output time without having got there.  The
 * step must fail instead of storing the initial state as the state at 0.2. */
TEST(Failure, StepThatDoesNotReachTheOutputTimeFails)
{
  OdeFile m("sim_vanishing_step.xml");
  ASSERT_NE(m.om, nullptr);
  Sim run(1, 5);
  ASSERT_NE(run.start(m.om), nullptr);
  EXPECT_EQ(IntegratorInstance_integrateOneStep(run.engine), 0);
  // The same number that CV_BAD_T is translated to.
  EXPECT_EQ(countCode(ERROR_ERROR_TYPE, -15), 1);
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE), 20000);
  EXPECT_EQ(run.engine->results->nout, 0); /* nothing stored */
  EXPECT_EQ(IntegratorInstance_handleError(run.engine), -15);
}

TEST(Failure, InstalledFlagsAreTranslated)
{
  OdeFile m("sim_decay.xml");
  Sim run(1, 1);
  // An indefinite run can be stepped on with intervals chosen by the caller, which the negative
  // and the zero step below need.
  CvodeSettings_setIndefinitely(run.opt, 1);
  ASSERT_NE(run.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(run.engine), 1);
  /* an output time behind the last step is illegal input */
  IntegratorInstance_setNextTimeStep(run.engine, -1);
  EXPECT_EQ(IntegratorInstance_integrateOneStep(run.engine), 0);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE), -2);
  // rfind with position 0 only matches at the beginning, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(std::string(SolverError_getMessage(ERROR_ERROR_TYPE, 0))
                .rfind("One of the inputs to CVode is illegal.", 0),
            0u);

  /* an output time equal to the start is illegal input too, although the
   * installed CVODES has a flag of its own for it */
  SolverError_clear();
  // Back at the start time, a step of 0 puts the output time exactly on the start.
  ASSERT_EQ(IntegratorInstance_reset(run.engine), 1);
  IntegratorInstance_setNextTimeStep(run.engine, 0);
  EXPECT_EQ(IntegratorInstance_integrateOneStep(run.engine), 0);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE), -2);
  EXPECT_EQ(std::string(SolverError_getMessage(ERROR_ERROR_TYPE, 0))
                .rfind("One of the inputs to CVode is illegal.", 0),
            0u);
}

TEST(Failure, EveryInstalledFlagHasItsNumber)
{
  // The mapping is not one to one: CV_TOO_CLOSE shares -2 with CV_ILL_INPUT, and flags without a
  // number of their own share -17. That includes CV_TSTOP_RETURN, which CVODES does not count as a
  // failure.
  struct {
    int installed;
    int code;
  } cases[] = {
      {CV_MEM_NULL, -1},      {CV_ILL_INPUT, -2},      {CV_TOO_CLOSE, -2},
      {CV_NO_MALLOC, -3},     {CV_TOO_MUCH_WORK, -4},  {CV_TOO_MUCH_ACC, -5},
      {CV_ERR_FAILURE, -6},   {CV_CONV_FAILURE, -7},   {CV_LINIT_FAIL, -8},
      {CV_LSETUP_FAIL, -9},   {CV_LSOLVE_FAIL, -10},   {CV_MEM_FAIL, -11},
      {CV_BAD_K, -14},        {CV_BAD_T, -15},         {CV_BAD_DKY, -16},
      {CV_RHSFUNC_FAIL, -17}, {CV_SRHSFUNC_FAIL, -17}, {CV_NLS_FAIL, -17},
      {CV_VECTOROP_ERR, -17}, {CV_TSTOP_RETURN, -17},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CvodeState_translateFlag(c.installed), c.code) << c.installed;
}

TEST(Failure, UnknownFlagsNameTheInstalledFlag)
{
  SolverError_clear();
  // The limit 500 and the time 1.0 do not show up in the message for such a flag; they are used
  // for CV_TOO_MUCH_WORK below.
  CvodeState_logFailure(CV_RHSFUNC_FAIL, 500, 1.0);
  ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE), -17);
  EXPECT_EQ(std::string(SolverError_getMessage(ERROR_ERROR_TYPE, 0)),
            "??? CV_RHSFUNC_FAIL (flag " + std::to_string(CV_RHSFUNC_FAIL) + ")");
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE), SOLVER_ERROR_INTEGRATION_NOT_SUCCESSFUL);

  SolverError_clear();
  CvodeState_logFailure(CV_TOO_MUCH_WORK, 7, 2.5);
  EXPECT_STREQ(
      SolverError_getMessage(ERROR_ERROR_TYPE, 0),
      "The solver took 7 internal steps but could not compute variable values for time 2.5");
  SolverError_clear();
}

TEST(CheckFlag, InstalledFlagsArePrintedInTheLibrarysNumbering)
{
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(CvodeState_checkFlag(CV_MEM_NULL, "g", f), 1);
  EXPECT_EQ(CvodeState_checkFlag(CV_SUCCESS, "h", f), 0);
  // The stream's buffer and size are only dependable after a flush or close, so text is read after
  // this line. The buffer then belongs to the caller, who frees it.
  fclose(f);
  EXPECT_EQ(std::string(text), "\n## SUNDIALS_ERROR: g() failed with flag = -1\n");
  free(text);
}

TEST(CheckFlag, ReportsEachKindOfFailureOnce)
{
  int negative = -3, zero = 0, dummy = 0;
  // opt decides how value is read: 0 and 2 take it as a pointer that must not be null, with
  // different wording, and 1 as the address of an int flag that fails when negative. Other values,
  // such as 3, report nothing even for null.
  struct {
    void *value;
    int opt;
    int result;
    const char *line;
  } cases[] = {
      {nullptr, 0, 1, "\n## SUNDIALS_ERROR: g() failed - returned NULL pointer\n"},
      {&dummy, 0, 0, ""},
      {&negative, 1, 1, "\n## SUNDIALS_ERROR: g() failed with flag = -3\n"},
      {&zero, 1, 0, ""},
      {nullptr, 2, 1, "\n## MEMORY_ERROR: g() failed - returned NULL pointer\n"},
      {&dummy, 2, 0, ""},
      {nullptr, 3, 0, ""},
  };
  for (auto &c : cases) {
    // No case expects -1, so a call that never ran would be noticed.
    int result = -1;
    std::string text =
        captured([&](FILE *out) { result = CvodeState_checkCall(c.value, "g", c.opt, out); });
    EXPECT_EQ(result, c.result) << c.opt;
    EXPECT_EQ(text, c.line) << c.opt;
  }
}

/* -------------------------------------------------------- statistics */

TEST(Statistics, PrintsParametersAndCounters)
{
  OdeFile m("sim_decay.xml");
  Sim run(1, 2);
  ASSERT_NE(run.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
  long nst = 0;
  CVodeGetNumSteps(run.engine->solver->cvode_mem, &nst);
  std::string text =
      captured([&](FILE *out) { IntegratorInstance_printStatistics(run.engine, out); });
  char head[256];
  // The counter is padded on the right to six columns. The text ends before the value of nfe, so
  // this test depends on the step count alone.
  snprintf(head, sizeof head,
           "\n## Integration Parameters:\n## mxstep   = 10000 rel.err. = 1e-10 "
           "abs.err. = 1e-18 \n## CVode Statistics:\n## nst = %-6ld nfe  = ",
           nst);
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_NE(text.find("\n## nni = "), std::string::npos);
}

TEST(Statistics, FailedQueriesAddTheirLinesAndPrintingGoesOn)
{
  OdeFile m("sim_decay.xml");
  Sim run(1, 2);
  ASSERT_NE(run.start(m.om), nullptr);
  // Only the solver structures go; the instance remains and can still be asked to print, but its
  // queries now fail.
  IntegratorInstance_freeCVODESolverStructures(run.engine);
  std::string text =
      captured([&](FILE *out) { IntegratorInstance_printCVODEStatistics(run.engine, out); });
  for (const char *q :
       {"CVodeGetNumSteps", "CVodeGetNumRhsEvals", "CVodeGetNumLinSolvSetups",
        "CVDenseGetNumJacEvals", "CVodeGetNonlinSolvStats", "CVodeGetNumErrTestFails"})
    EXPECT_NE(text.find(std::string("## SUNDIALS_ERROR: ") + q + "() failed with flag = "),
              std::string::npos)
        << q;
  // A failed query leaves its counter at 0, and the two summary lines are still printed after the
  // error lines.
  EXPECT_NE(text.find("## nst = 0      nfe  = 0      nsetups = 0      nje = 0\n"
                      "## nni = 0      ncfn = 0      netf = 0\n"),
            std::string::npos)
      << text;
}

} // namespace
