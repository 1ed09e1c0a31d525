/* The sparse Jacobian: only the entries whose right-hand side mentions the
 * variable are built, every other one answers as a shared zero; the
 * sparse linear solver (KLU) on that pattern gives the dense solver's
 * results, also with sensitivities and located events; and the automatic
 * choice between the two. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <sundials/sundials_linearsolver.h>

#include "odeModelTestSupport.h"
#include "simTestSupport.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

namespace {

/* A1 -> A2 -> ... -> An at k * Ai, k = 1, A1 = 1 at the start. */
struct Chain {
  TestModel t;
  std::vector<std::string> ids;
  explicit Chain(int n)
  {
    t.compartment("cell", 1).parameter("k", 1);
    for (int i = 1; i <= n; i++)
      ids.push_back("A" + std::to_string(i));
    for (int i = 0; i < n; i++)
      t.species(ids[i].c_str(), "cell", i == 0 ? 1 : 0);
    for (int i = 0; i + 1 < n; i++) {
      std::string rate = "k * " + ids[i], id = "R" + std::to_string(i + 1);
      t.reaction(id.c_str(), {{ids[i].c_str(), 1}}, {{ids[i + 1].c_str(), 1}}, rate.c_str());
    }
  }
};

/* A_m(t) = t^(m-1) e^(-t) / (m-1)! for every species but the last. */
double chainValue(int m, double t) { return std::pow(t, m - 1) * std::exp(-t) / std::tgamma(m); }

/* Evaluates a Jacobian entry over the model's slots. */
double evaluate(odeModel_t *om, ASTNode_t *f, std::vector<double> values)
{
  cvodeData_t *data = CvodeData_create(om);
  for (size_t i = 0; i < values.size(); i++)
    data->value[i] = values[i];
  double v = evaluateAST(f, data);
  CvodeData_free(data);
  return v;
}

bool usesKlu(integratorInstance_t *engine)
{
  return SUNLinSolGetID(engine->solver->LS) == SUNLINEARSOLVER_KLU;
}

TEST(SparseJacobian, ChainHasOnlyTheMentionedEntries)
{
  const int n = 6;
  Chain c(n);
  OdeFile m(c.t.m);
  ASSERT_NE(m.om, nullptr);
  ASSERT_EQ(m.om->neq, n);
  EXPECT_EQ(ODEModel_getJacobianNonzeros(m.om), 0); /* not built yet */
  ASSERT_EQ(ODEModel_constructJacobian(m.om), 1);
  /* A1 .. A5 on the diagonal, and each Ai+1 by Ai below it */
  EXPECT_EQ(ODEModel_getJacobianNonzeros(m.om), 2 * (n - 1));
  ASTNode_t *zero = ODEModel_getJacobianIJEntry(m.om, 0, n - 1);
  ASSERT_NE(zero, nullptr);
  std::vector<double> values(ODEModel_getNumValues(m.om), 0.0);
  values[m.slot("k")] = 3;
  values[m.slot("cell")] = 1;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      SCOPED_TRACE("entry " + std::to_string(i) + ", " + std::to_string(j));
      int slotI = m.slot(c.ids[i].c_str()), slotJ = m.slot(c.ids[j].c_str());
      ASTNode_t *e = ODEModel_getJacobianIJEntry(m.om, slotI, slotJ);
      ASSERT_NE(e, nullptr);
      double expected = slotI == slotJ && i < n - 1 ? -3 : i == j + 1 ? 3 : 0;
      EXPECT_EQ(evaluate(m.om, e, values), expected);
      /* every structural zero is the one shared node, also in the view */
      if (expected == 0)
        EXPECT_EQ(e, zero);
      ASSERT_NE(m.om->jacob, nullptr);
      EXPECT_EQ(m.om->jacob[slotI][slotJ], e);
    }
  EXPECT_EQ(ODEModel_getJacobianIJEntry(m.om, n, 0), nullptr);
  EXPECT_EQ(ODEModel_getJacobianIJEntry(m.om, 0, -1), nullptr);
}

/* An assigned variable inserted into a right-hand side brings in the
 * variables it is computed from, also through a rule listed before the
 * one it reads. */
TEST(SparseJacobian, AssignmentRulesBringInTheirVariables)
{
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> rules;
    double dxdx, dxdz;
  } cases[] = {
      {"y = 2 z, x' = -y - x", {{"y", "2*z"}}, -1, -2},
      {"w = 3 y after y = 2 z", {{"y", "2*z"}, {"w", "3*y"}}, -1, -6},
      {"w = 3 y before y = 2 z", {{"w", "3*y"}, {"y", "2*z"}}, -1, -6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestModel t;
    t.compartment("cell", 1).parameter("x", 1, false).parameter("z", 1, false);
    for (auto &r : c.rules)
      t.parameter(r.first, 0, false);
    for (auto &r : c.rules)
      t.assignmentRule(r.first, r.second);
    t.rateRule("x", c.rules.size() == 1 ? "-y - x" : "-w - x").rateRule("z", "-z");
    OdeFile m(t.m);
    ASSERT_NE(m.om, nullptr);
    ASSERT_EQ(ODEModel_constructJacobian(m.om), 1);
    int x = m.slot("x"), z = m.slot("z");
    std::vector<double> values(ODEModel_getNumValues(m.om), 1.0);
    EXPECT_EQ(evaluate(m.om, ODEModel_getJacobianIJEntry(m.om, x, x), values), c.dxdx);
    EXPECT_EQ(evaluate(m.om, ODEModel_getJacobianIJEntry(m.om, x, z), values), c.dxdz);
    EXPECT_EQ(evaluate(m.om, ODEModel_getJacobianIJEntry(m.om, z, x), values), 0);
    EXPECT_EQ(ODEModel_getJacobianNonzeros(m.om), 2 + (c.dxdz != 0));
  }
}

/* The parametric matrix of the chain: dAi'/dk = k-free differences of the
 * neighbours, and every other position of the matrix answers too. */
TEST(SparseJacobian, ParametricMatrixAnswersEveryPosition)
{
  Chain c(4);
  OdeFile m(c.t.m);
  ASSERT_NE(m.om, nullptr);
  ASSERT_EQ(ODEModel_constructJacobian(m.om), 1);
  ASSERT_EQ(ODEModel_constructSensitivity(m.om), 1);
  variableIndex_t *k = m.index("k");
  std::vector<double> values(ODEModel_getNumValues(m.om), 0.0);
  values[m.slot("A1")] = 2;
  values[m.slot("A2")] = 5;
  values[m.slot("cell")] = 1;
  for (int i = 0; i < 4; i++) {
    variableIndex_t *a = m.index(c.ids[i].c_str());
    double expected = i == 0 ? -2 : i == 1 ? 2 - 5 : i == 2 ? 5 : 0;
    EXPECT_DOUBLE_EQ(evaluate(m.om, ODEModel_getSensEntry(m.om, a, k), values), expected) << i;
    VariableIndex_free(a);
  }
  for (int j = 0; j < m.om->nsens; j++)
    for (int i = 0; i < m.om->neq; i++) {
      ASSERT_NE(ODEModel_getSensIJEntry(m.om, i, j), nullptr);
      EXPECT_EQ(ODEModel_getSensIJEntry(m.om, i, j), m.om->jacob_sens[i][j]);
    }
  EXPECT_EQ(ODEModel_getSensIJEntry(m.om, 0, m.om->nsens), nullptr);
  VariableIndex_free(k);
}

/* Runs the chain of n with the given linear solver; the stored values of
 * every species at every output time and, with sensitivities, dAi/dk. */
struct ChainRun {
  std::vector<double> values, sens;
  bool klu = false;
  ChainRun(odeModel_t *om, int solver, bool sensitivity, bool locate = false)
  {
    Sim run(10, 5);
    CvodeSettings_setErrors(run.opt, 1e-12, 1e-9, 100000);
    CvodeSettings_setLinearSolver(run.opt, solver);
    CvodeSettings_setLocateEvents(run.opt, locate);
    if (sensitivity)
      CvodeSettings_setSensitivity(run.opt, 1);
    if (!run.start(om)) {
      ADD_FAILURE() << "no instance";
      return;
    }
    klu = usesKlu(run.engine);
    if (IntegratorInstance_integrate(run.engine) != 0) {
      ADD_FAILURE() << "integration failed";
      return;
    }
    variableIndex_t *k = ODEModel_getVariableIndex(om, "k");
    for (int i = 0; i < om->neq; i++)
      for (int s = 0; s <= 5; s++)
        values.push_back(run.stored(i, s));
    if (sensitivity)
      for (int i = 0; i < om->neq; i++) {
        variableIndex_t *y = ODEModel_getOdeVariableIndex(om, i);
        sens.push_back(IntegratorInstance_getSensitivity(run.engine, y, k));
        VariableIndex_free(y);
      }
    VariableIndex_free(k);
  }
};

void expectClose(const std::vector<double> &a, const std::vector<double> &b, double tol)
{
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++)
    ASSERT_NEAR(a[i], b[i], tol) << "at " << i;
}

TEST(SparseSolver, ChainAgreesWithDenseAndTheClosedForm)
{
  const int n = 250;
  Chain c(n);
  OdeFile m(c.t.m);
  ASSERT_NE(m.om, nullptr);
  for (bool sensitivity : {false, true}) {
    SCOPED_TRACE(sensitivity ? "with sensitivities" : "without sensitivities");
    ChainRun dense(m.om, 1, sensitivity), sparse(m.om, 2, sensitivity);
    EXPECT_FALSE(dense.klu);
    EXPECT_TRUE(sparse.klu);
    expectClose(sparse.values, dense.values, 1e-8);
    expectClose(sparse.sens, dense.sens, 1e-6);
    for (int mm = 1; mm <= 8; mm++) {
      int slot = m.slot(c.ids[mm - 1].c_str());
      for (int s = 1; s <= 5; s++)
        EXPECT_NEAR(sparse.values[slot * 6 + s], chainValue(mm, 2.0 * s), 1e-7) << mm << " " << s;
    }
    if (sensitivity) {
      /* dA1/dk = -t e^(-kt), dA2/dk = t e^(-kt) (1 - kt) at k = 1, t = 10 */
      EXPECT_NEAR(sparse.sens[m.slot("A1")], -10 * std::exp(-10.0), 1e-6);
      EXPECT_NEAR(sparse.sens[m.slot("A2")], 10 * std::exp(-10.0) * (1 - 10), 1e-6);
    }
  }
}

/* At t = 5 an event puts A1 back to 1: located exactly, the run restarts
 * there with either solver, and A1 at 10 is e^-5. */
TEST(SparseSolver, LocatedEventsRestartTheSparseSolver)
{
  Chain c(220);
  c.t.event("refill", "time >= 5", {{"A1", "1"}});
  OdeFile m(c.t.m);
  ASSERT_NE(m.om, nullptr);
  ChainRun dense(m.om, 1, false, true), sparse(m.om, 2, false, true);
  EXPECT_TRUE(sparse.klu);
  expectClose(sparse.values, dense.values, 1e-8);
  int a1 = m.slot("A1");
  EXPECT_NEAR(sparse.values[a1 * 6 + 5], std::exp(-5.0), 1e-7);
  EXPECT_NEAR(sparse.values[a1 * 6 + 2], std::exp(-4.0), 1e-7);
}

TEST(SparseSolver, AutomaticChoiceBySizeAndJacobian)
{
  struct Case {
    int n, solver, useJacobian;
    bool klu;
    int warnings; /* of code 10100 */
  } cases[] = {
      {10, 0, 1, false, 0},  {99, 0, 1, false, 0}, {100, 0, 1, true, 0},  {300, 0, 0, false, 0},
      {300, 1, 1, false, 0}, {10, 2, 1, true, 0},  {300, 2, 0, false, 1}, {300, 7, 1, true, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE("n " + std::to_string(k.n) + ", solver " + std::to_string(k.solver) +
                 ", Jacobian " + std::to_string(k.useJacobian));
    Chain c(k.n);
    OdeFile m(c.t.m);
    ASSERT_NE(m.om, nullptr);
    Sim run(1, 2);
    CvodeSettings_setJacobian(run.opt, k.useJacobian);
    CvodeSettings_setLinearSolver(run.opt, k.solver);
    ASSERT_NE(run.start(m.om), nullptr);
    EXPECT_EQ(usesKlu(run.engine), k.klu);
    EXPECT_EQ(countCode(WARNING_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS), k.warnings);
    ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
    EXPECT_NEAR(run.value(m.slot("A1")), std::exp(-1.0), 1e-6);
    /* the choice is made again for every build */
    ASSERT_EQ(IntegratorInstance_reset(run.engine), 1);
    EXPECT_EQ(usesKlu(run.engine), k.klu);
  }
}

/* A Jacobian more than a twentieth full is not worth a sparse factorisation,
 * however large: x_i' = -k (x_i + ... + x_{i+w-1}), indexes modulo n. */
TEST(SparseSolver, AutomaticChoiceKeepsDenseForAFullerJacobian)
{
  const int n = 200;
  struct Case {
    int width;
    bool klu;
  } cases[] = {{10, true}, {11, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    TestModel t;
    t.compartment("cell", 1).parameter("k", 1e-3);
    for (int i = 0; i < n; i++)
      t.parameter(("x" + std::to_string(i)).c_str(), 1, false);
    for (int i = 0; i < n; i++) {
      std::string rate = "-k * (0";
      for (int w = 0; w < c.width; w++)
        rate += " + x" + std::to_string((i + w) % n);
      rate += ")";
      t.rateRule(("x" + std::to_string(i)).c_str(), rate.c_str());
    }
    OdeFile m(t.m);
    ASSERT_NE(m.om, nullptr);
    Sim run(1, 1);
    ASSERT_NE(run.start(m.om), nullptr);
    EXPECT_EQ(ODEModel_getJacobianNonzeros(m.om), n * c.width);
    EXPECT_EQ(usesKlu(run.engine), c.klu);
    ASSERT_EQ(IntegratorInstance_integrate(run.engine), 0);
    /* every x_i stays equal to the others: x' = -k w x */
    EXPECT_NEAR(run.value(m.slot("x0")), std::exp(-1e-3 * c.width), 1e-8);
  }
}

/* Instances build on the model's matrices and leave them as they are. */
TEST(SparseSolver, InstancesShareTheModelsMatrices)
{
  Chain c(30);
  OdeFile m(c.t.m);
  ASSERT_NE(m.om, nullptr);
  Sim first(1, 2);
  CvodeSettings_setSensitivity(first.opt, 1);
  ASSERT_NE(first.start(m.om), nullptr);
  struct odeSparseMatrix *jacobian = m.om->jacobSparse, *parametric = m.om->sensSparse;
  ASSERT_NE(jacobian, nullptr);
  ASSERT_NE(parametric, nullptr);
  Sim second(1, 2);
  CvodeSettings_setSensitivity(second.opt, 1);
  CvodeSettings_setLinearSolver(second.opt, 2);
  ASSERT_NE(second.start(m.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(second.engine), 0);
  ASSERT_EQ(IntegratorInstance_reset(first.engine), 1);
  ASSERT_EQ(IntegratorInstance_integrate(first.engine), 0);
  EXPECT_EQ(m.om->jacobSparse, jacobian);
  EXPECT_EQ(m.om->sensSparse, parametric);
  EXPECT_NEAR(first.value(m.slot("A1")), second.value(m.slot("A1")), 1e-9);
}

TEST(SparseSolver, SettingIsZeroClonedAndDumpedWhenSet)
{
  cvodeSettings_t *set = CvodeSettings_create();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(CvodeSettings_getLinearSolver(set), 0);
  testing::internal::CaptureStdout();
  CvodeSettings_dump(set);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("Linear Solver"), std::string::npos);
  const char *lines[] = {nullptr, "Linear Solver:   1: dense\n",
                         "Linear Solver:   2: sparse (KLU)\n", "Linear Solver:   3: automatic\n"};
  for (int solver = 1; solver <= 3; solver++) {
    CvodeSettings_setLinearSolver(set, solver);
    EXPECT_EQ(CvodeSettings_getLinearSolver(set), solver);
    cvodeSettings_t *clone = CvodeSettings_clone(set);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->LinearSolver, solver);
    testing::internal::CaptureStdout();
    CvodeSettings_dump(clone);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(lines[solver]), std::string::npos);
    CvodeSettings_free(clone);
  }
  CvodeSettings_free(set);
  cvodeSettings_t *with = CvodeSettings_createWith(1, 1, 1e-9, 1e-6, 500, 1, 0, 0, 0, 1, 0, 0);
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(with->LinearSolver, 0);
  CvodeSettings_free(with);
}

} // namespace
