/* Symbolic Jacobian and parametric matrices of ODE models. */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "odeModelTestSupport.h"
#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"

namespace {

// Owns a built model and frees it when the test ends, also when a failed ASSERT returns early.
// Copying is deleted because two owners would free the same model twice.
struct OdeModelPtr {
  odeModel_t *om;
  explicit OdeModelPtr(odeModel_t *p) : om(p) {}
  ~OdeModelPtr() { ODEModel_free(om); }
  OdeModelPtr(const OdeModelPtr &) = delete;
  OdeModelPtr &operator=(const OdeModelPtr &) = delete;
};

// The tests count warnings and read the last one, so each starts and ends with an empty error
// store.
class Jacobian : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }
};

/* Slot of the first name node called name, -1 if plain, -2 if absent. */
int slotOf(const ASTNode_t *f, const char *name)
{
  // The node is tested before its children, so the first match from the top and from the left
  // decides.
  if (ASTNode_isName(f) && std::string(ASTNode_getName(f)) == name)
    return ASTNode_isSetIndex(f) ? (int)ASTNode_getIndex(f) : -1;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++) {
    int s = slotOf(ASTNode_getChild(f, i), name);
    // Only -2 lets the search go on; -1 is a find as well, of a name without a slot.
    if (s != -2)
      return s;
  }
  return -2;
}

// Counts the marker names that a failed derivative leaves in a tree. The sum over the whole tree
// is what the warning text is expected to report.
int countFailedNodes(const ASTNode_t *f)
{
  int n = ASTNode_isName(f) && std::string(ASTNode_getName(f)) == "differentiation_failed";
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    n += countFailedNodes(ASTNode_getChild(f, i));
  return n;
}

/* x' = rate with constant k (= 2) and the given assignment rules; the
 * source model lives as long as the record built on it. */
struct Decay {
  // The destructor body frees om before this member is destroyed, so the source is still there at
  // that moment.
  TestModel t;
  odeModel_t *om;
  Decay(const char *rate, std::vector<std::pair<const char *, const char *>> rules = {})
  {
    t.compartment("cell", 1).parameter("x", 1, false).parameter("k", 2);
    // Every rule variable is declared before the first rule is added, so a rule may name one whose
    // own rule comes later. They are not constant, since the rules set them.
    for (auto &r : rules)
      t.parameter(r.first, 0, false);
    // The rules keep the caller's order, which the out-of-order case below depends on.
    for (auto &r : rules)
      t.assignmentRule(r.first, r.second);
    t.rateRule("x", rate);
    om = ODEModel_create(t.m);
  }
  ~Decay() { ODEModel_free(om); }
};

TEST_F(Jacobian, LinearDecay)
{
  Decay p("-k*x");
  odeModel_t *om = p.om;
  ASSERT_NE(om, nullptr);
  EXPECT_EQ(ODEModel_getJacobianIJEntry(om, 0, 0), nullptr); // not built yet
  EXPECT_EQ(ODEModel_constructJacobian(om), 1);
  EXPECT_EQ(om->jacobian, 1);
  ASTNode_t *j = ODEModel_getJacobianIJEntry(om, 0, 0);
  ASSERT_NE(j, nullptr);
  // d(-k x)/dx = -k, so the entry is -2 and x = 5 plays no part in it.
  EXPECT_DOUBLE_EQ(evalWith(j, {{"k", 2}, {"x", 5}}), -2);
  // Names in the entry are bound to slots of the value vector: x 0, cell 1, k 2.
  EXPECT_EQ(slotOf(j, "k"), 2);
  EXPECT_EQ(slotOf(j, "x"), -2);

  EXPECT_EQ(ODEModel_constructSensitivity(om), 1);
  EXPECT_EQ(om->sensitivity, 1);
  EXPECT_EQ(ODEModel_getNsens(om), ODEModel_getNumConstants(om));
  /* Slots: x, cell, k; both constants are parameters. */
  ASSERT_EQ(om->nsens, 2);
  // index_sens maps a column of the parametric matrix to a slot: column 0 is cell in slot 1,
  // column 1 is k in slot 2.
  EXPECT_EQ(om->index_sens[0], 1);
  EXPECT_EQ(om->index_sens[1], 2);
  // Row 0, column 1 is d(-k x)/dk = -x, which is -5 at x = 5.
  ASTNode_t *s = ODEModel_getSensIJEntry(om, 0, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_DOUBLE_EQ(evalWith(s, {{"k", 2}, {"x", 5}}), -5);
  EXPECT_EQ(slotOf(s, "x"), 0);
  // The rate does not mention cell, yet its column holds a tree that evaluates to 0, not a null
  // entry.
  EXPECT_DOUBLE_EQ(evalWith(ODEModel_getSensIJEntry(om, 0, 0), {{"k", 2}, {"x", 5}}), 0);
  EXPECT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 0);
}

TEST_F(Jacobian, AssignedVariablesAreReplacedBeforeDifferentiation)
{
  // dfdx and dfdk are the expected derivatives at x = 3, k = 2. In the last case the rate becomes
  // -k x^2, so dfdx = -2 * 2 * 3 = -12 and dfdk = -3^2 = -9.
  struct Case {
    const char *what, *rate;
    std::vector<std::pair<const char *, const char *>> rules;
    double dfdx, dfdk;
  } cases[] = {
      {"one rule", "-y", {{"y", "2*x"}}, -2, 0},
      {"chain in order", "-z", {{"y", "2*x"}, {"z", "3*y"}}, -6, 0},
      /* Rules listed against their dependence still give the true
       * derivative: z = 3 y = 6 x whatever the list order. */
      {"chain out of order", "-z", {{"z", "3*y"}, {"y", "2*x"}}, -6, 0},
      {"rule with a constant", "-y", {{"y", "k*x*x"}}, -2 * 2 * 3, -9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Decay p(c.rate, c.rules);
    ASSERT_NE(p.om, nullptr);
    ASSERT_EQ(ODEModel_constructJacobian(p.om), 1);
    ASSERT_EQ(ODEModel_constructSensitivity(p.om), 1);
    std::map<std::string, double> at{{"x", 3}, {"k", 2}};
    ASTNode_t *j = ODEModel_getJacobianIJEntry(p.om, 0, 0);
    // Neither y nor z may remain: a derivative taken with them in place would treat them as
    // independent of x.
    EXPECT_EQ(slotOf(j, "y"), -2);
    EXPECT_EQ(slotOf(j, "z"), -2);
    EXPECT_DOUBLE_EQ(evalWith(j, at), c.dfdx);
    variableIndex_t *x = ODEModel_getVariableIndex(p.om, "x");
    variableIndex_t *k = ODEModel_getVariableIndex(p.om, "k");
    // Looked up by variable, so the test need not know which column k has.
    EXPECT_DOUBLE_EQ(evalWith(ODEModel_getSensEntry(p.om, x, k), at), c.dfdk);
    VariableIndex_free(x);
    VariableIndex_free(k);
  }
}

TEST_F(Jacobian, TwoSpeciesMatrixAndDeterminant)
{
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1).species("B", "cell", 1);
  t.parameter("k1", 2).parameter("k2", 3);
  // R1 turns A into B and R2 removes B, so B gets a term from both reactions.
  t.reaction("R1", {{"A", 1}}, {{"B", 1}}, "k1*A*B");
  t.reaction("R2", {{"B", 1}}, {}, "k2*B");
  OdeModelPtr p(ODEModel_create(t.m));
  odeModel_t *om = p.om;
  ASSERT_NE(om, nullptr);
  ASSERT_EQ(ODEModel_constructJacobian(om), 1);
  /* A' = -k1 A B, B' = k1 A B - k2 B; at A = 5, B = 7 over cell = 1. */
  std::map<std::string, double> at{{"A", 5}, {"B", 7}, {"k1", 2}, {"k2", 3}, {"cell", 1}};
  // Rows are the equations, columns the variables: -k1 B = -14 and -k1 A = -10 for A', k1 B = 14
  // and k1 A - k2 = 7 for B'.
  double expected[2][2] = {{-2 * 7, -2 * 5}, {2 * 7, 2 * 5 - 3}};
  for (int i = 0; i < 2; i++)
    for (int k = 0; k < 2; k++)
      EXPECT_DOUBLE_EQ(evalWith(ODEModel_getJacobianIJEntry(om, i, k), at), expected[i][k])
          << i << "," << k;
  variableIndex_t *a = ODEModel_getVariableIndex(om, "A");
  variableIndex_t *b = ODEModel_getVariableIndex(om, "B");
  // Both lookups return the same stored tree, with the equation first and the variable second.
  EXPECT_EQ(ODEModel_getJacobianEntry(om, a, b), ODEModel_getJacobianIJEntry(om, 0, 1));

  ASTNode_t *det = ODEModel_constructDeterminant(om);
  ASSERT_NE(det, nullptr);
  // (-14) * 7 - (-10) * 14 = 42.
  EXPECT_DOUBLE_EQ(evalWith(det, at),
                   expected[0][0] * expected[1][1] - expected[0][1] * expected[1][0]);
  // The determinant is a new tree owned by the caller, unlike the matrix entries, which stay with
  // the model.
  ASTNode_free(det);

  /* Outside the matrix. */
  for (auto ij : {std::pair<int, int>{2, 0}, {0, 2}, {-1, 0}, {0, -1}})
    EXPECT_EQ(ODEModel_getJacobianIJEntry(om, ij.first, ij.second), nullptr);

  ASSERT_EQ(ODEModel_constructSensitivity(om), 1);
  variableIndex_t *k2 = ODEModel_getVariableIndex(om, "k2");
  // type_index counts within a variable's own kind, so it serves as a column number only for a
  // constant.
  ASSERT_EQ(k2->type, CONSTANT);
  ASTNode_t *s = ODEModel_getSensEntry(om, b, k2);
  EXPECT_EQ(s, ODEModel_getSensIJEntry(om, 1, k2->type_index));
  // k2 enters B' only through -k2 B, so the derivative is -B = -7.
  EXPECT_DOUBLE_EQ(evalWith(s, at), -7);
  /* A variable that is no parameter has no column. */
  EXPECT_EQ(ODEModel_getSensEntry(om, b, a), nullptr);
  // The way back from a column to its variable. The result is an object of its own that the caller
  // frees, so the slots are compared, not the pointers.
  variableIndex_t *param = ODEModel_getSensParamIndexByNum(om, k2->type_index);
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->index, k2->index);
  // One past the last column and -1 are both out of range.
  EXPECT_EQ(ODEModel_getSensParamIndexByNum(om, om->nsens), nullptr);
  EXPECT_EQ(ODEModel_getSensParamIndexByNum(om, -1), nullptr);
  EXPECT_EQ(ODEModel_getSensIJEntry(om, 2, 0), nullptr);
  EXPECT_EQ(ODEModel_getSensIJEntry(om, 0, om->nsens), nullptr);
  VariableIndex_free(param);
  VariableIndex_free(k2);
  VariableIndex_free(a);
  VariableIndex_free(b);
}

TEST_F(Jacobian, FailedDifferentiationIsCountedAndFlagged)
{
  // x occurs inside the piecewise, in its branches and its condition, which is what makes the
  // differentiation fail.
  Decay p("piecewise(-x, x > k, -k*x)");
  odeModel_t *om = p.om;
  ASSERT_NE(om, nullptr);
  EXPECT_EQ(ODEModel_constructJacobian(om), 0);
  EXPECT_EQ(om->jacobian, 0);
  // The matrix is kept although the call and the flag say 0, so the failed nodes can still be
  // counted in it.
  ASSERT_NE(om->jacob, nullptr);
  // There is one ODE, so this single entry holds every failed node of the matrix.
  int failed = countFailedNodes(ODEModel_getJacobianIJEntry(om, 0, 0));
  ASSERT_GT(failed, 0);
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE),
            SOLVER_ERROR_ENTRIES_OF_THE_JACOBIAN_MATRIX_COULD_NOT_BE_CONSTRUCTED);
  EXPECT_EQ(std::string(SolverError_getMessage(WARNING_ERROR_TYPE,
                                               SolverError_getNum(WARNING_ERROR_TYPE) - 1)),
            std::to_string(failed) +
                " entries of the Jacobian matrix could not be constructed, due to failure of "
                "differentiation. Cvode will use internal approximation of the Jacobian "
                "instead.");
  // No determinant is made from a Jacobian whose flag is 0.
  EXPECT_EQ(ODEModel_constructDeterminant(om), nullptr);

  SolverError_clear();
  EXPECT_EQ(ODEModel_constructSensitivity(om), 0);
  EXPECT_EQ(om->sensitivity, 0);
  int sensFailed = 0;
  // One row, so summing over its columns covers the whole parametric matrix.
  for (int j = 0; j < om->nsens; j++)
    sensFailed += countFailedNodes(ODEModel_getSensIJEntry(om, 0, j));
  ASSERT_GT(sensFailed, 0);
  EXPECT_EQ(std::string(SolverError_getMessage(WARNING_ERROR_TYPE,
                                               SolverError_getNum(WARNING_ERROR_TYPE) - 1)),
            std::to_string(sensFailed) +
                " entries of the parametric `Jacobian' matrix could not be constructed, due "
                "to failure of differentiation. Cvode will use internal approximation "
                "instead.");
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE),
            SOLVER_ERROR_ENTRIES_OF_THE_PARAMETRIC_MATRIX_COULD_NOT_BE_CONSTRUCTED);
}

TEST_F(Jacobian, PiecewiseWithoutTheVariableDoesNotFail)
{
  // The piecewise reads only time, so its derivative by x is 0 and the entry reduces to -k = -2.
  Decay p("-k*x + piecewise(1, time > 2, 0)");
  ASSERT_NE(p.om, nullptr);
  EXPECT_EQ(ODEModel_constructJacobian(p.om), 1);
  EXPECT_DOUBLE_EQ(evalWith(ODEModel_getJacobianIJEntry(p.om, 0, 0), {{"k", 2}}), -2);
}

TEST_F(Jacobian, ModelWithoutOdes)
{
  TestModel t;
  t.compartment("cell", 1).parameter("k", 1);
  OdeModelPtr p(ODEModel_create(t.m));
  ASSERT_NE(p.om, nullptr);
  // With no rate rule and no reaction there are no equations. An empty matrix counts as built,
  // without a warning, though it has no entry to return.
  EXPECT_EQ(ODEModel_constructJacobian(p.om), 1);
  EXPECT_EQ(ODEModel_constructSensitivity(p.om), 1);
  EXPECT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 0);
  EXPECT_EQ(ODEModel_getJacobianIJEntry(p.om, 0, 0), nullptr);
  EXPECT_EQ(ODEModel_constructJacobian(nullptr), 0);
}

TEST_F(Jacobian, RebuildingAndFreeingReleaseEverythingOnce)
{
  Decay p("-k*x*x");
  odeModel_t *om = p.om;
  ASSERT_NE(om, nullptr);
  ODEModel_freeSensitivity(om); // before any construction
  EXPECT_EQ(ODEModel_constructJacobian(om), 1);
  // A second build has to release the first matrix before replacing it.
  EXPECT_EQ(ODEModel_constructJacobian(om), 1);
  EXPECT_EQ(ODEModel_constructSensitivity(om), 1);
  EXPECT_EQ(ODEModel_constructSensitivity(om), 1);
  ODEModel_freeSensitivity(om);
  // Both pointers are reset, so the getters below return null and the second free finds nothing
  // left to release.
  EXPECT_EQ(om->index_sens, nullptr);
  EXPECT_EQ(om->jacob_sens, nullptr);
  EXPECT_EQ(ODEModel_getSensIJEntry(om, 0, 0), nullptr);
  EXPECT_EQ(ODEModel_getSensParamIndexByNum(om, 0), nullptr);
  ODEModel_freeSensitivity(om);
  EXPECT_EQ(ODEModel_constructSensitivity(om), 1); // left for ODEModel_free
}

/* What a small program does with a file: build, name the slots, build
 * both matrices. */
TEST_F(Jacobian, FromFileToMatrices)
{
  OdeModelPtr p(ODEModel_createFromFile(VORSTEL_TEST_DATA "/model_edge.xml"));
  odeModel_t *om = p.om;
  ASSERT_NE(om, nullptr);
  // ODEModel_dumpNames prints to standard output, so the text is captured to compare it. The names
  // come in slot order, which puts the constants cell, E and k in slots 3, 4 and 5 and in columns
  // 0, 1 and 2.
  testing::internal::CaptureStdout();
  ODEModel_dumpNames(om);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "A B y cell E k \n");
  ASSERT_EQ(ODEModel_constructJacobian(om), 1);
  ASSERT_EQ(ODEModel_constructSensitivity(om), 1);
  std::map<std::string, double> at{{"A", 1}, {"B", 0}, {"cell", 2}, {"E", 3}, {"k", 0.5}};
  /* A' = -k A E / cell */
  EXPECT_DOUBLE_EQ(evalWith(ODEModel_getJacobianIJEntry(om, 0, 0), at), -0.5 * 3 / 2);
  // B does not occur in A', so its entry is 0.
  EXPECT_DOUBLE_EQ(evalWith(ODEModel_getJacobianIJEntry(om, 0, 1), at), 0);
  // By cell: k A E / cell^2 = 0.5 * 1 * 3 / 4 = 0.375. The next line, by E, gives -k A / cell =
  // -0.25.
  EXPECT_DOUBLE_EQ(evalWith(ODEModel_getSensIJEntry(om, 0, 0), at), 0.5 * 1 * 3 / 4);
  EXPECT_DOUBLE_EQ(evalWith(ODEModel_getSensIJEntry(om, 0, 1), at), -0.5 * 1 / 2);
  // Row 1 is B', which gains what A loses, so by k it is A E / cell = 1.5.
  EXPECT_DOUBLE_EQ(evalWith(ODEModel_getSensIJEntry(om, 1, 2), at), 1 * 3 / 2.0);
  // cell is column 0 of this matrix, but inside an entry it keeps its slot 3 of the full value
  // vector.
  EXPECT_EQ(slotOf(ODEModel_getSensIJEntry(om, 0, 2), "cell"), 3);
}

} // namespace
