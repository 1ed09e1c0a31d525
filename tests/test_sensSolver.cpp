/* Tests of forward sensitivities: symbolic and difference-quotient
 * sensitivities against analytic ones for every sensitivity method,
 * stored against live values, restarts inside a run, and the failures. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "odeModelTestSupport.h"
#include "simTestSupport.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"

namespace {

/* Analytic sensitivity of ODE variable `y` to constant `p` at time t. */
using Exact = std::function<double(const std::string &y, const std::string &p, double t)>;

/* dA/dt = -k A with A(0) = 1 and k = 0.5; the rate is k*A*cell, so the
 * compartment cancels. */
double decay(const std::string &y, const std::string &p, double t)
{
  (void)y;
  const double k = 0.5;
  return p == "k" ? -t * std::exp(-k * t) : 0.0;
}

/* A -> B at r = k*A in a compartment c: A = A0 exp(-k t / c), B = A0 - A. */
double assigned(const std::string &y, const std::string &p, double t)
{
  const double A0 = 3, k = 0.4, c = 2;
  double A = A0 * std::exp(-k * t / c);
  double dA = p == "k" ? -t / c * A : k * t / (c * c) * A;
  return y == "A" ? dA : -dA;
}

/* Names of the ODE variables and the constants, in slot order. */
std::vector<std::string> names(odeModel_t *om, int from, int n)
{
  std::vector<std::string> v;
  for (int i = from; i < from + n; i++)
    v.push_back(om->names[i]);
  return v;
}

struct Config {
  int jacobian, method, functional;
};

std::string describe(const Config &c)
{
  static const char *methods[] = {"simultaneous", "staggered", "staggered1"};
  return std::string(c.jacobian ? "symbolic " : "difference quotients ") + methods[c.method] +
         (c.functional ? " Adams/functional" : " BDF/Newton");
}

cvodeSettings_t *settingsFor(const Config &c)
{
  cvodeSettings_t *opt = CvodeSettings_createWithTime(10, 10);
  CvodeSettings_setErrors(opt, 1e-12, 1e-10, 100000);
  CvodeSettings_setJacobian(opt, c.jacobian);
  CvodeSettings_setSensitivity(opt, 1);
  CvodeSettings_setSensMethod(opt, c.method);
  CvodeSettings_setStoreResults(opt, 1);
  if (c.functional) {
    CvodeSettings_setMethod(opt, 1, 12);
    CvodeSettings_setIterMethod(opt, 1);
  }
  return opt;
}

/* Runs the model under c, checking the live sensitivities after each step
 * and the stored ones afterwards against exact, and that each stored
 * point is what the step collected. */
void checkModel(odeModel_t *om, const std::string &label, const Exact &exact, const Config &c)
{
  SCOPED_TRACE(label + ": " + describe(c));
  ASSERT_NE(om, nullptr);
  cvodeSettings_t *opt = settingsFor(c);
  integratorInstance_t *engine = IntegratorInstance_create(om, opt);
  ASSERT_NE(engine, nullptr);
  cvodeData_t *data = engine->data;
  auto ys = names(om, 0, om->neq);
  auto ps = names(om, om->neq + om->nass, om->nconst);
  ASSERT_EQ(data->nsens, om->nconst);
  std::vector<double> constants(data->value + om->neq + om->nass,
                                data->value + om->neq + om->nass + om->nconst);

  if (c.jacobian) {
    EXPECT_EQ(om->sensitivity, 1);
    EXPECT_EQ(data->p, nullptr);
  } else {
    EXPECT_EQ(om->jacob_sens, nullptr);
    ASSERT_NE(data->p, nullptr);
  }

  std::vector<std::vector<double>> live(1, std::vector<double>(om->neq * ps.size(), 0.0));
  while (!IntegratorInstance_timeCourseCompleted(engine)) {
    ASSERT_EQ(IntegratorInstance_integrateOneStep(engine), 1);
    double t = IntegratorInstance_getTime(engine);
    std::vector<double> step;
    for (size_t i = 0; i < ys.size(); i++)
      for (size_t j = 0; j < ps.size(); j++) {
        variableIndex_t *y = ODEModel_getVariableIndex(om, ys[i].c_str());
        variableIndex_t *p = ODEModel_getVariableIndex(om, ps[j].c_str());
        double s = IntegratorInstance_getSensitivity(engine, y, p);
        VariableIndex_free(y);
        VariableIndex_free(p);
        /* sensitivities take no part in the error test: they are held
         * to the library's nominal sensitivity tolerance, 1e-4 */
        EXPECT_NEAR(s, exact(ys[i], ps[j], t), 1e-6 + 1e-4 * std::fabs(exact(ys[i], ps[j], t)))
            << "d" << ys[i] << "/d" << ps[j] << " at " << t;
        step.push_back(s);
      }
    live.push_back(step);
  }

  cvodeResults_t *results = engine->results;
  ASSERT_NE(results, nullptr);
  ASSERT_EQ(CvodeResults_getNout(results), 11); /* points 0 .. 10 */
  for (int k = 0; k <= 10; k++)
    for (size_t i = 0; i < ys.size(); i++)
      for (size_t j = 0; j < ps.size(); j++)
        EXPECT_EQ(CvodeResults_getSensitivityByNum(results, (int)i, (int)j, k),
                  live[k][i * ps.size() + j])
            << "stored d" << ys[i] << "/d" << ps[j] << " at point " << k;
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);

  /* the constants are left as they were, whatever CVODES perturbed */
  for (size_t j = 0; j < ps.size(); j++)
    EXPECT_EQ(data->value[om->neq + om->nass + j], constants[j]) << ps[j];
  IntegratorInstance_free(engine);
  CvodeSettings_free(opt);
}

void checkRun(const char *file, const Exact &exact, const Config &c)
{
  OdeFile m(file);
  checkModel(m.om, file, exact, c);
}

/* A -> B -> C at k1*A*cell and k2*B*cell, A(0) = 1: most entries of the
 * Jacobian and the parametric matrix are zero, and the compartment
 * cancels. */
TestModel &chain3(TestModel &t)
{
  t.compartment("cell", 1).species("A", "cell", 1).species("B", "cell", 0).species("C", "cell", 0);
  t.parameter("k1", 0.3).parameter("k2", 0.7);
  t.reaction("R1", {{"A", 1}}, {{"B", 1}}, "k1*A*cell");
  t.reaction("R2", {{"B", 1}}, {{"C", 1}}, "k2*B*cell");
  return t;
}

double chain3Exact(const std::string &y, const std::string &p, double t)
{
  const double a = 0.3, b = 0.7;
  double ea = std::exp(-a * t), eb = std::exp(-b * t), D = ea - eb;
  /* A = e^-at, B = a D / (b - a), C = 1 - A - B */
  double dA = p == "k1" ? -t * ea : 0.0;
  double dB = p == "k1"   ? D / (b - a) + a * D / ((b - a) * (b - a)) - a * t * ea / (b - a)
              : p == "k2" ? -a * D / ((b - a) * (b - a)) + a * t * eb / (b - a)
                          : 0.0;
  return y == "A" ? dA : y == "B" ? dB : -dA - dB;
}

std::vector<Config> allConfigs()
{
  std::vector<Config> v;
  for (int jacobian = 0; jacobian <= 1; jacobian++)
    for (int method = 0; method <= 2; method++)
      for (int functional = 0; functional <= 1; functional++)
        v.push_back({jacobian, method, functional});
  return v;
}

TEST(Sensitivity, FirstOrderDecayMatchesTheAnalyticSensitivities)
{
  for (const Config &c : allConfigs())
    checkRun("sim_decay.xml", decay, c);
}

TEST(Sensitivity, CompartmentAndAssignmentRuleMatchTheAnalyticSensitivities)
{
  for (const Config &c : allConfigs())
    checkRun("sens_assigned.xml", assigned, c);
}

TEST(Sensitivity, ChainWithMostlyZeroMatricesMatchesTheAnalyticSensitivities)
{
  TestModel t;
  OdeFile m(chain3(t).m);
  /* the formulas' products over the nonzero entries, for every method;
   * difference quotients, without error control, stray further here */
  for (const Config &c : allConfigs())
    if (c.jacobian)
      checkModel(m.om, "chain A -> B -> C", chain3Exact, c);
}

/* The model builds its parametric matrix for the first instance that
 * needs it and keeps it for every later run and instance; a caller who
 * rebuilds the model's matrices while an instance runs changes nothing
 * for it. */
TEST(Sensitivity, ParametricMatrixIsBuiltOnceAndOutlivesRebuilds)
{
  TestModel t;
  OdeFile m(chain3(t).m);
  ASSERT_NE(m.om, nullptr);
  cvodeSettings_t *opt = settingsFor({1, 0, 0});
  integratorInstance_t *a = IntegratorInstance_create(m.om, opt);
  ASSERT_NE(a, nullptr);
  ASTNode_t ***jacobian = m.om->jacob, ***parametric = m.om->jacob_sens;
  ASSERT_NE(parametric, nullptr);
  ASSERT_EQ(IntegratorInstance_reset(a), 1);
  integratorInstance_t *b = IntegratorInstance_create(m.om, opt);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(m.om->jacob, jacobian);
  EXPECT_EQ(m.om->jacob_sens, parametric);
  IntegratorInstance_free(b);
  EXPECT_EQ(m.om->jacob_sens, parametric);

  variableIndex_t *B = ODEModel_getVariableIndex(m.om, "B");
  variableIndex_t *k1 = ODEModel_getVariableIndex(m.om, "k1");
  ASSERT_EQ(IntegratorInstance_integrateOneStep(a), 1);
  ASSERT_EQ(ODEModel_constructJacobian(m.om), 1);
  ASSERT_EQ(ODEModel_constructSensitivity(m.om), 1);
  while (!IntegratorInstance_timeCourseCompleted(a)) {
    ASSERT_EQ(IntegratorInstance_integrateOneStep(a), 1);
    double time = IntegratorInstance_getTime(a), exact = chain3Exact("B", "k1", time);
    EXPECT_NEAR(IntegratorInstance_getSensitivity(a, B, k1), exact, 1e-6 + 1e-4 * std::fabs(exact))
        << "at " << time;
  }
  VariableIndex_free(B);
  VariableIndex_free(k1);
  IntegratorInstance_free(a);
  CvodeSettings_free(opt);
}

/* The second ODE variable's sensitivity to the third constant is column 2
 * of the data's matrix, in the constants' slot order. */
TEST(Sensitivity, ParametersFollowTheConstantsSlotOrder)
{
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1).species("B", "cell", 0);
  t.parameter("k1", 0.3).parameter("k2", 0.7);
  t.reaction("R1", {{"A", 1}}, {{"B", 1}}, "k1*A");
  t.reaction("R2", {{"B", 1}}, {}, "k2*B");
  OdeFile m(t.m);
  ASSERT_NE(m.om, nullptr);
  ASSERT_EQ(m.om->nconst, 3);
  cvodeSettings_t *opt = CvodeSettings_createWithTime(2, 2);
  CvodeSettings_setSensitivity(opt, 1);
  integratorInstance_t *engine = IntegratorInstance_create(m.om, opt);
  ASSERT_NE(engine, nullptr);
  for (int j = 0; j < m.om->nsens; j++)
    EXPECT_EQ(m.om->index_sens[j], m.om->neq + m.om->nass + j);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(engine), 1);
  variableIndex_t *B = ODEModel_getVariableIndex(m.om, "B");
  variableIndex_t *k2 = ODEModel_getVariableIndex(m.om, "k2");
  ASSERT_EQ(k2->type_index, 2);
  double t1 = 1, a = 0.3, b = 0.7;
  /* B = a/(b-a) (e^-at - e^-bt); dB/db by hand */
  double dBdb = -a / ((b - a) * (b - a)) * (std::exp(-a * t1) - std::exp(-b * t1)) +
                a / (b - a) * t1 * std::exp(-b * t1);
  EXPECT_EQ(IntegratorInstance_getSensitivity(engine, B, k2), engine->data->sensitivity[1][2]);
  EXPECT_NEAR(engine->data->sensitivity[1][2], dBdb, 1e-4);
  VariableIndex_free(B);
  VariableIndex_free(k2);
  IntegratorInstance_free(engine);
  CvodeSettings_free(opt);
}

/* An event that changes a constant restarts CVODES; the sensitivities
 * must go on from the values reached, not from the previous step's. */
TEST(Sensitivity, RestartByAnEventContinuesTheSensitivities)
{
  for (int jacobian = 0; jacobian <= 1; jacobian++) {
    SCOPED_TRACE(jacobian ? "symbolic" : "difference quotients");
    TestModel t;
    t.compartment("cell", 1).species("A", "cell", 1).parameter("k", 0.5).parameter("q", 0);
    t.reaction("decay", {{"A", 1}}, {}, "k*A*cell");
    t.event("switch", "time > 4.5", {{"q", "1"}});
    OdeFile m(t.m);
    ASSERT_NE(m.om, nullptr);
    cvodeSettings_t *opt = settingsFor({jacobian, 0, 0});
    integratorInstance_t *engine = IntegratorInstance_create(m.om, opt);
    ASSERT_NE(engine, nullptr);
    variableIndex_t *A = ODEModel_getVariableIndex(m.om, "A");
    variableIndex_t *k = ODEModel_getVariableIndex(m.om, "k");
    variableIndex_t *q = ODEModel_getVariableIndex(m.om, "q");
    while (!IntegratorInstance_timeCourseCompleted(engine)) {
      ASSERT_EQ(IntegratorInstance_integrateOneStep(engine), 1);
      double time = IntegratorInstance_getTime(engine);
      EXPECT_NEAR(IntegratorInstance_getSensitivity(engine, A, k), decay("A", "k", time),
                  1e-6 + 1e-4 * std::fabs(decay("A", "k", time)))
          << "at " << time;
    }
    EXPECT_EQ(IntegratorInstance_getVariableValue(engine, q), 1.0);

    /* a new run starts from zero sensitivities again */
    ASSERT_EQ(IntegratorInstance_reset(engine), 1);
    EXPECT_EQ(IntegratorInstance_getSensitivity(engine, A, k), 0.0);
    ASSERT_EQ(IntegratorInstance_integrateOneStep(engine), 1);
    EXPECT_NEAR(IntegratorInstance_getSensitivity(engine, A, k), decay("A", "k", 1), 1e-5);
    VariableIndex_free(A);
    VariableIndex_free(k);
    VariableIndex_free(q);
    IntegratorInstance_free(engine);
    CvodeSettings_free(opt);
  }
}

/* A constant changed between steps takes effect in both ways: with
 * difference quotients the parameter array CVODES perturbs is built
 * again from it rather than carrying the old value back. */
TEST(Sensitivity, ChangedConstantIsKeptWithBothWays)
{
  for (int jacobian = 0; jacobian <= 1; jacobian++) {
    SCOPED_TRACE(jacobian ? "symbolic" : "difference quotients");
    OdeFile m("sim_decay.xml");
    ASSERT_NE(m.om, nullptr);
    cvodeSettings_t *opt = settingsFor({jacobian, 0, 0});
    integratorInstance_t *engine = IntegratorInstance_create(m.om, opt);
    ASSERT_NE(engine, nullptr);
    variableIndex_t *A = ODEModel_getVariableIndex(m.om, "A");
    variableIndex_t *k = ODEModel_getVariableIndex(m.om, "k");
    for (int i = 0; i < 4; i++)
      ASSERT_EQ(IntegratorInstance_integrateOneStep(engine), 1);
    IntegratorInstance_setVariableValue(engine, k, 1.0);
    while (!IntegratorInstance_timeCourseCompleted(engine)) {
      ASSERT_EQ(IntegratorInstance_integrateOneStep(engine), 1);
      double t = IntegratorInstance_getTime(engine);
      EXPECT_EQ(IntegratorInstance_getVariableValue(engine, k), 1.0) << "at " << t;
      EXPECT_NEAR(IntegratorInstance_getVariableValue(engine, A),
                  std::exp(-0.5 * 4) * std::exp(-(t - 4)), 1e-8)
          << "at " << t;
    }
    VariableIndex_free(A);
    VariableIndex_free(k);
    IntegratorInstance_free(engine);
    CvodeSettings_free(opt);
  }
}

/* A caller's copy of the results and the dumps show the sensitivities
 * that the instance collected. */
TEST(Sensitivity, ResultsCopyAndDumpsCarryTheSensitivities)
{
  OdeFile m("sens_assigned.xml");
  ASSERT_NE(m.om, nullptr);
  cvodeSettings_t *opt = settingsFor({1, 0, 0});
  integratorInstance_t *engine = IntegratorInstance_create(m.om, opt);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(engine), 0);
  cvodeResults_t *copy = IntegratorInstance_createResults(engine);
  ASSERT_NE(copy, nullptr);
  variableIndex_t *B = ODEModel_getVariableIndex(m.om, "B");
  variableIndex_t *k = ODEModel_getVariableIndex(m.om, "k");
  for (int t = 0; t <= 10; t++)
    EXPECT_EQ(CvodeResults_getSensitivity(copy, B, k, t),
              CvodeResults_getSensitivity(engine->results, B, k, t));
  EXPECT_NEAR(CvodeResults_getSensitivity(copy, B, k, 10), assigned("B", "k", 10), 1e-4);

  char expected[256];
  testing::internal::CaptureStdout();
  IntegratorInstance_dumpPSensitivities(engine, k);
  std::string dumped = testing::internal::GetCapturedStdout();
  snprintf(expected, sizeof expected, "%g  %g %g \n", 10.0, engine->data->sensitivity[0][1],
           engine->data->sensitivity[1][1]);
  EXPECT_EQ(dumped, expected);
  testing::internal::CaptureStdout();
  IntegratorInstance_dumpYSensitivities(engine, B);
  dumped = testing::internal::GetCapturedStdout();
  snprintf(expected, sizeof expected, "%g  %g  %g %g \n", 10.0, engine->data->value[1],
           engine->data->sensitivity[1][0], engine->data->sensitivity[1][1]);
  EXPECT_EQ(dumped, expected);

  VariableIndex_free(B);
  VariableIndex_free(k);
  CvodeResults_free(copy);
  IntegratorInstance_free(engine);
  CvodeSettings_free(opt);
}

/* dA/dt = k x with x = time: dA/dk = t^2 / 2, from a rule that reads
 * the time inside the sensitivity right-hand side. */
TEST(Sensitivity, AssignmentRuleOfTimeInTheSensitivityEquations)
{
  for (const Config &c : allConfigs())
    checkRun(
        "sim_time_rule.xml",
        [](const std::string &, const std::string &p, double t) {
          return p == "k" ? t * t / 2 : 0.0;
        },
        c);
}

/* Instances of one model with symbolic sensitivities and with difference
 * quotients without the Jacobian, stepped in turns: the model keeps the
 * matrices the first one uses, and the second one keeps its constants as
 * names for CVODES to perturb although the model has them. */
TEST(Sensitivity, InstancesOfOneModelWithBothWays)
{
  OdeFile m("sim_decay.xml");
  ASSERT_NE(m.om, nullptr);
  cvodeSettings_t *symbolic = settingsFor({1, 0, 0}), *quotients = settingsFor({0, 1, 0});
  integratorInstance_t *a = IntegratorInstance_create(m.om, symbolic);
  integratorInstance_t *b = IntegratorInstance_create(m.om, quotients);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  variableIndex_t *A = ODEModel_getVariableIndex(m.om, "A");
  variableIndex_t *k = ODEModel_getVariableIndex(m.om, "k");
  while (!IntegratorInstance_timeCourseCompleted(a)) {
    ASSERT_EQ(IntegratorInstance_integrateOneStep(a), 1);
    ASSERT_EQ(IntegratorInstance_integrateOneStep(b), 1);
    for (integratorInstance_t *e : {a, b}) {
      double exact = decay("A", "k", IntegratorInstance_getTime(e));
      EXPECT_NEAR(IntegratorInstance_getSensitivity(e, A, k), exact, 1e-6 + 1e-4 * fabs(exact))
          << (e == a ? "symbolic" : "difference quotients") << " at "
          << IntegratorInstance_getTime(e);
    }
    /* the second starts again in the middle of the first one's run */
    if (IntegratorInstance_getTime(a) == 5) {
      ASSERT_EQ(IntegratorInstance_reset(b), 1);
    }
  }
  VariableIndex_free(A);
  VariableIndex_free(k);
  IntegratorInstance_free(b);
  IntegratorInstance_free(a);
  CvodeSettings_free(quotients);
  CvodeSettings_free(symbolic);
}

TEST(Sensitivity, IncompleteParametricMatrixFallsBackToDifferenceQuotients)
{
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1).parameter("k", 0.5);
  /* the piecewise factor mentions k only: the Jacobian is complete, its
   * derivative with respect to k cannot be formed */
  t.reaction("decay", {{"A", 1}}, {}, "piecewise(k, k > 0, 0) * A * cell");
  OdeFile m(t.m);
  ASSERT_NE(m.om, nullptr);
  cvodeSettings_t *opt = settingsFor({1, 0, 0});
  integratorInstance_t *engine = IntegratorInstance_create(m.om, opt);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(m.om->jacobian, 1);
  EXPECT_EQ(m.om->sensitivity, 0);
  EXPECT_EQ(countCode(WARNING_ERROR_TYPE,
                      SOLVER_ERROR_ENTRIES_OF_THE_PARAMETRIC_MATRIX_COULD_NOT_BE_CONSTRUCTED),
            1);
  ASSERT_NE(engine->data->p, nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(engine), 0); /* 0: no failure flag */
  variableIndex_t *A = ODEModel_getVariableIndex(m.om, "A");
  variableIndex_t *k = ODEModel_getVariableIndex(m.om, "k");
  EXPECT_NEAR(IntegratorInstance_getSensitivity(engine, A, k), decay("A", "k", 10), 1e-5);
  VariableIndex_free(A);
  VariableIndex_free(k);
  IntegratorInstance_free(engine);
  CvodeSettings_free(opt);
}

TEST(Sensitivity, ModelWithoutConstantsCannotBeCreated)
{
  TestModel t;
  t.parameter("x", 1, false).rateRule("x", "-0.5 * x");
  OdeFile m(t.m);
  ASSERT_NE(m.om, nullptr);
  ASSERT_EQ(m.om->nconst, 0);
  cvodeSettings_t *opt = CvodeSettings_createWithTime(1, 1);
  CvodeSettings_setSensitivity(opt, 1);
  testing::internal::CaptureStderr();
  integratorInstance_t *engine = IntegratorInstance_create(m.om, opt);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(engine, nullptr);
  EXPECT_NE(err.find("\n## SUNDIALS_ERROR: N_VNewVectorArray_Serial() failed - returned NULL "
                     "pointer\n"),
            std::string::npos)
      << err;
  IntegratorInstance_free(engine);
  CvodeSettings_free(opt);
}

TEST(Sensitivity, UndeliveredSensitivitiesStopTheRunWithAReason)
{
  OdeFile m("sim_decay.xml");
  Sim sim(10, 5);
  ASSERT_NE(sim.start(m.om), nullptr);
  /* asked for after the CVODES problem was built without them: CVODES has
   * no sensitivities to give */
  sim.opt->Sensitivity = 1;
  EXPECT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 0);
  ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_LT(SolverError_getCode(ERROR_ERROR_TYPE, 0), 0);
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE), 20000);
  EXPECT_EQ(sim.engine->results->nout, 0); /* nothing stored for the step */
  /* the integrate loop must not take the stop for a completed course */
  SolverError_clear();
  EXPECT_LT(IntegratorInstance_integrate(sim.engine), 0);
  EXPECT_EQ(IntegratorInstance_timeCourseCompleted(sim.engine), 0);
  sim.opt->Sensitivity = 0;
}

/* Difference quotients perturb the constants while CVODES steps, and a
 * step that fails may leave a perturbed one in the value vector.  The
 * constants are the caller's: a restart after the failure must go on with
 * k = 0.5, not with the perturbed value, for the rest of the course. */
TEST(Sensitivity, FailedStepLeavesTheConstantsUnperturbed)
{
  OdeFile m("sim_decay.xml");
  ASSERT_NE(m.om, nullptr);
  cvodeSettings_t *opt = CvodeSettings_createWithTime(10, 2);
  CvodeSettings_setErrors(opt, 1e-12, 1e-3, 3); /* far too few steps */
  CvodeSettings_setJacobian(opt, 0);
  CvodeSettings_setSensitivity(opt, 1);
  integratorInstance_t *engine = IntegratorInstance_create(m.om, opt);
  ASSERT_NE(engine, nullptr);
  variableIndex_t *A = ODEModel_getVariableIndex(m.om, "A");
  variableIndex_t *k = ODEModel_getVariableIndex(m.om, "k");
  ASSERT_EQ(IntegratorInstance_integrateOneStep(engine), 0);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE), -4);
  EXPECT_EQ(IntegratorInstance_getVariableValue(engine, k), 0.5);
  /* the caller asks for more steps and precision, and starts again at the
   * reached time */
  double t0 = IntegratorInstance_getTime(engine);
  ASSERT_GT(t0, 0);
  CvodeSettings_setErrors(opt, 1e-12, 1e-10, 100000);
  IntegratorInstance_setVariableValue(engine, A, 1.0);
  while (!IntegratorInstance_timeCourseCompleted(engine))
    ASSERT_EQ(IntegratorInstance_integrateOneStep(engine), 1);
  EXPECT_EQ(IntegratorInstance_getVariableValue(engine, k), 0.5);
  EXPECT_NEAR(IntegratorInstance_getVariableValue(engine, A), std::exp(-0.5 * (10 - t0)), 1e-8);
  VariableIndex_free(A);
  VariableIndex_free(k);
  IntegratorInstance_free(engine);
  CvodeSettings_free(opt);
}

/* Instances of one model share its sensitivity parameters, which the
 * model keeps: a rebuild of one instance that fails (a fatal entry in the
 * log) leaves them to the other.  Only the caller can release them; an
 * instance with difference quotients then cannot tell which slots CVODES
 * perturbs: its step fails and says so, and once the log is clear a
 * restart builds them again and goes on. */
TEST(Sensitivity, ParametersReleasedByTheCallerFailTheStep)
{
  OdeFile m("sim_decay.xml");
  ASSERT_NE(m.om, nullptr);
  cvodeSettings_t *opt = settingsFor({0, 0, 0});
  integratorInstance_t *a = IntegratorInstance_create(m.om, opt);
  integratorInstance_t *b = IntegratorInstance_create(m.om, opt);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(a), 1);
  variableIndex_t *A = ODEModel_getVariableIndex(m.om, "A");
  int *parameters = m.om->index_sens;
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_CVODE_MALLOC_FAILED, "left over");
  IntegratorInstance_setVariableValue(b, A, 2.0); /* its rebuild fails */
  EXPECT_EQ(m.om->index_sens, parameters);
  SolverError_clear();
  ASSERT_EQ(IntegratorInstance_integrateOneStep(a), 1);
  EXPECT_EQ(a->solver->iout, 3);

  ODEModel_freeSensitivity(m.om);
  EXPECT_EQ(IntegratorInstance_integrateOneStep(a), 0);
  EXPECT_GT(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  EXPECT_EQ(a->solver->iout, 3);
  SolverError_clear();
  double t = IntegratorInstance_getTime(a);
  IntegratorInstance_setVariableValue(a, A, std::exp(-0.5 * t)); /* back on course */
  while (!IntegratorInstance_timeCourseCompleted(a))
    ASSERT_EQ(IntegratorInstance_integrateOneStep(a), 1);
  EXPECT_NEAR(IntegratorInstance_getVariableValue(a, A), std::exp(-5.0), 1e-8);
  VariableIndex_free(A);
  IntegratorInstance_free(a);
  IntegratorInstance_free(b);
  CvodeSettings_free(opt);
}

/* A sensitivity method CVODES cannot be given makes the build of the
 * sensitivity problem fail: on a reset, and on a restart inside the run,
 * which reports nothing.  Neither may leave a problem behind that runs on
 * without sensitivities. */
TEST(Sensitivity, FailedBuildLeavesNoProblemToRunOn)
{
  for (int restart = 0; restart <= 1; restart++) {
    SCOPED_TRACE(restart ? "restart" : "reset");
    OdeFile m("sim_decay.xml");
    Sim sim(10, 5);
    CvodeSettings_setSensitivity(sim.opt, 1);
    ASSERT_NE(sim.start(m.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
    sim.opt->SensMethod = 7;
    if (restart) {
      variableIndex_t *a = m.index("A");
      IntegratorInstance_setVariableValue(sim.engine, a, 2);
      VariableIndex_free(a);
    } else {
      EXPECT_EQ(IntegratorInstance_reset(sim.engine), 0);
    }
    EXPECT_EQ(sim.engine->solver->cvode_mem, nullptr);
    EXPECT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 0);
    EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
    EXPECT_LT(IntegratorInstance_integrate(sim.engine), 0);
    EXPECT_EQ(IntegratorInstance_timeCourseCompleted(sim.engine), 0);
    sim.opt->SensMethod = 0;
  }
}

TEST(Sensitivity, StatisticsEndWithTheSensitivityCounters)
{
  for (int jacobian = 0; jacobian <= 1; jacobian++) {
    OdeFile m("sim_decay.xml");
    cvodeSettings_t *opt = settingsFor({jacobian, 1, 0});
    integratorInstance_t *engine = IntegratorInstance_create(m.om, opt);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(engine), 0); /* 0: no failure flag */
    std::string text = captured([&](FILE *f) { IntegratorInstance_printStatistics(engine, f); });
    size_t at = text.rfind("## CVode Statistics:\n## nfSe    = ");
    ASSERT_NE(at, std::string::npos) << text;
    long nfSe, nfeS, netfS, nsetupsS, nniS, ncfnS;
    ASSERT_EQ(sscanf(text.c_str() + at,
                     "## CVode Statistics:\n## nfSe    = %5ld    nfeS     = %5ld\n"
                     "## netfs   = %5ld    nsetupsS = %5ld\n## nniS    = %5ld    ncfnS    = %5ld\n",
                     &nfSe, &nfeS, &netfS, &nsetupsS, &nniS, &ncfnS),
              6)
        << text;
    /* symbolic sensitivities call fS; difference quotients call f */
    EXPECT_GT(nfSe, 0);
    if (jacobian)
      EXPECT_EQ(nfeS, 0);
    else
      EXPECT_GT(nfeS, 0);
    EXPECT_EQ(text.find("SUNDIALS_ERROR"), std::string::npos) << text;
    IntegratorInstance_free(engine);
    CvodeSettings_free(opt);
  }
}

} // namespace
