/*
 * test_algebraic.cpp - algebraic rules solved for the variables they
 * determine: the solver on its own (answers by hand), and models whose
 * time course is known in closed form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/algebraic.h"
#include "odeModelTestSupport.h"
#include "simTestSupport.h"
#include "vorstel/odeConstruct.h"
#include "vorstel/solverError.h"

namespace {

struct Solution {
  bool ok;
  std::map<std::string, ASTNode_t *> math;
  size_t failed = 0;
  std::string why;
  ~Solution()
  {
    for (auto &m : math)
      ASTNode_free(m.second);
  }
};

void solve(std::vector<const char *> formulas, std::vector<std::string> free, Solution *s)
{
  std::vector<ASTNode_t *> owned;
  for (const char *f : formulas)
    owned.push_back(SBML_parseL3Formula(f));
  std::vector<const ASTNode_t *> rules(owned.begin(), owned.end());
  std::vector<SolvedVariable> out;
  s->ok = Algebraic_solve(rules, free, &out, &s->failed, &s->why);
  for (SolvedVariable &v : out)
    s->math[v.variable] = v.math;
  for (ASTNode_t *f : owned)
    ASTNode_free(f);
}

/* The value of a solved variable, its solution evaluated with the values
 * given and the other solved variables (the solutions read each other, in
 * no cycle). */
double valueOf(const Solution &s, const std::string &x, std::map<std::string, double> values,
               int depth = 0)
{
  std::set<std::string> names;
  const ASTNode_t *f = s.math.at(x);
  std::vector<const ASTNode_t *> todo{f};
  while (!todo.empty()) {
    const ASTNode_t *n = todo.back();
    todo.pop_back();
    if (ASTNode_getType(n) == AST_NAME)
      names.insert(ASTNode_getName(n));
    for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
      todo.push_back(ASTNode_getChild(n, i));
  }
  EXPECT_EQ(names.count(x), 0u) << x << " reads itself";
  EXPECT_LT(depth, 8) << "solutions read each other in a cycle";
  for (const std::string &n : names)
    if (s.math.count(n) && depth < 8)
      values[n] = valueOf(s, n, values, depth + 1);
  return evalWith(f, values);
}

TEST(Algebraic, LinearRulesAreSolvedForTheirVariables)
{
  struct Case {
    const char *what;
    std::vector<const char *> rules;
    std::vector<std::string> free;
    std::map<std::string, double> given, expected;
  } cases[] = {
      {"conservation", {"x + y - T"}, {"y"}, {{"x", 1}, {"T", 3}}, {{"y", 2}}},
      {"scaled", {"2*y - k"}, {"y"}, {{"k", 5}}, {{"y", 2.5}}},
      {"variable coefficient", {"k*y*x - 1"}, {"y"}, {{"k", 2}, {"x", 4}}, {{"y", 0.125}}},
      {"two rules feeding each other",
       {"x + y - 2", "x - y"},
       {"x", "y"},
       {},
       {{"x", 1}, {"y", 1}}},
      {"a 2x2 system with symbols",
       {"a*y + b*z - c", "z - 2*y"},
       {"y", "z"},
       {{"a", 1}, {"b", 2}, {"c", 10}},
       {{"y", 2}, {"z", 4}}},
      {"a chain: the second reads the first's variable nonlinearly",
       {"z - y*y", "y - x - 1"},
       {"y", "z"},
       {{"x", 2}},
       {{"y", 3}, {"z", 9}}},
      {"the matching moves a rule to its other variable",
       {"x + y - 4", "x - 3"},
       {"x", "y"},
       {},
       {{"x", 3}, {"y", 1}}},
      {"a three-rule cycle",
       {"x + y + z - 6", "x - y", "y - z + 1"},
       {"x", "y", "z"},
       {},
       {{"x", 5.0 / 3}, {"y", 5.0 / 3}, {"z", 8.0 / 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Solution s;
    solve(c.rules, c.free, &s);
    ASSERT_TRUE(s.ok) << s.why;
    ASSERT_EQ(s.math.size(), c.rules.size());
    for (auto &e : c.expected)
      EXPECT_NEAR(valueOf(s, e.first, c.given), e.second, 1e-12) << e.first;
  }
}

TEST(Algebraic, UnsolvableRulesAreNamedWithTheReason)
{
  struct Case {
    std::vector<const char *> rules;
    std::vector<std::string> free;
    size_t failed;
    const char *reason;
  } cases[] = {
      {{"x*x - 2"}, {"x"}, 0, "is not linear in x"},
      {{"piecewise(1, x > 0, 2) - y"}, {"x"}, 0, "is not linear in x"},
      {{"A - 1"}, {}, 0, "determines no variable"},
      {{"x - 1", "x - 2"}, {"x"}, 1, "determines no variable"},
      {{"x + y - 1", "x + y - 2"}, {"x", "y"}, 1, "structurally singular"},
      {{"x + y - 1", "x*y - 2"}, {"x", "y"}, 1, "once the algebraic rules it shares"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rules[c.failed]);
    Solution s;
    solve(c.rules, c.free, &s);
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.math.empty());
    EXPECT_EQ(s.failed, c.failed);
    EXPECT_NE(s.why.find(c.reason), std::string::npos) << s.why;
  }
}

/* x' = -k x with x + y = T: y = T - x0 exp(-k t), for a parameter and for
 * a species that no reaction changes, one written the other way round. */
TEST(Algebraic, ConservedSumFollowsTheDecay)
{
  for (bool species : {false, true}) {
    SCOPED_TRACE(species ? "species" : "parameter");
    TestModel t(2, 4);
    t.compartment("c", 1).parameter("k", 0.5).parameter("T", 3);
    if (species) {
      t.species("x", "c", 2).species("y", "c", 0);
      t.reaction("decay", {{"x", 1}}, {}, "k*x*c");
      t.algebraicRule("T - x - y");
    } else {
      t.parameter("x", 2, false).parameter("y", 0, false);
      t.rateRule("x", "-k*x");
      t.algebraicRule("x + y - T");
    }
    OdeFile f(t.m);
    ASSERT_NE(f.om, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    EXPECT_EQ(f.om->nalg, 0);
    Sim sim(4, 8);
    ASSERT_NE(sim.start(f.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    int y = f.slot("y"), x = f.slot("x");
    for (int k = 0; k <= 8; k++) {
      double tk = sim.engine->results->time[k];
      EXPECT_NEAR(sim.stored(x, k), 2 * exp(-0.5 * tk), 1e-5) << tk;
      EXPECT_NEAR(sim.stored(y, k), 3 - 2 * exp(-0.5 * tk), 1e-5) << tk;
    }
  }
}

/* Stepping through the instance API with a value set on the way: x jumps
 * to 4 at t = 1 and decays from there, y = T - x follows; a fast
 * equilibrium in the same model stays where it is. */
TEST(Algebraic, StepsAndASetValueKeepTheConstraints)
{
  TestModel t(2, 4);
  t.compartment("c", 1).parameter("k", 0.5).parameter("T", 3);
  t.parameter("x", 2, false).parameter("y", 0, false).rateRule("x", "-k*x");
  t.algebraicRule("x + y - T");
  t.species("A", "c", 1).species("B", "c", 0);
  Reaction_setFast(t.reaction("ab", {{"A", 1}}, {{"B", 1}}, "(2*A - B)*c"), 1);
  OdeFile f(t.m);
  ASSERT_NE(f.om, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
  Sim sim(3, 3);
  CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 10000);
  ASSERT_NE(sim.start(f.om), nullptr);
  ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  int x = f.slot("x"), y = f.slot("y"), a = f.slot("A"), b = f.slot("B");
  EXPECT_NEAR(sim.value(y), 3 - 2 * exp(-0.5), 1e-7);
  variableIndex_t *vi = f.index("x");
  IntegratorInstance_setVariableValue(sim.engine, vi, 4);
  VariableIndex_free(vi);
  while (!IntegratorInstance_timeCourseCompleted(sim.engine))
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
  for (int k = 2; k <= 3; k++) {
    double tk = sim.engine->results->time[k];
    EXPECT_NEAR(sim.stored(x, k), 4 * exp(-0.5 * (tk - 1)), 1e-6) << tk;
    EXPECT_NEAR(sim.stored(y, k), 3 - 4 * exp(-0.5 * (tk - 1)), 1e-6) << tk;
    EXPECT_NEAR(sim.stored(a, k), 1.0 / 3, 1e-7) << tk;
    EXPECT_NEAR(sim.stored(b, k), 2.0 / 3, 1e-7) << tk;
  }
}

/* x' = -k x with x^2 + y^2 = 1: y = sqrt(1 - x^2), the root on the side
 * of y's start value (given as 0.5 or -0.5, off the rule: the start is
 * solved first), for a parameter and for a species no reaction changes,
 * also with the rule reading y through an assignment rule. */
TEST(Algebraic, NonlinearRuleFollowsTheRootNextToTheStart)
{
  struct Case {
    bool species;
    double guess, sign;
    bool throughRule; /* the rule reads y through w = y*y */
  } cases[] = {{false, 0.5, 1, false},
               {false, -0.5, -1, false},
               {true, 0.5, 1, false},
               {false, -0.5, -1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.species ? "species" : "parameter") + " from " +
                 std::to_string(c.guess) + (c.throughRule ? " through a rule" : ""));
    TestModel t(2, 4);
    t.compartment("c", 1).parameter("k", 0.5);
    if (c.species) {
      t.species("x", "c", 0.8).species("y", "c", c.guess);
      t.reaction("decay", {{"x", 1}}, {}, "k*x*c");
    } else {
      t.parameter("x", 0.8, false).parameter("y", c.guess, false).rateRule("x", "-k*x");
    }
    if (c.throughRule)
      t.parameter("w", 0, false).assignmentRule("w", "y*y").algebraicRule("x^2 + w - 1");
    else
      t.algebraicRule("x^2 + y*y - 1");
    OdeFile f(t.m);
    ASSERT_NE(f.om, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    Sim sim(4, 8);
    CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 10000);
    ASSERT_NE(sim.start(f.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    int x = f.slot("x"), y = f.slot("y");
    for (int k = 0; k <= 8; k++) {
      double tk = sim.engine->results->time[k], xk = 0.8 * exp(-0.5 * tk);
      EXPECT_NEAR(sim.stored(x, k), xk, 1e-8) << tk;
      EXPECT_NEAR(sim.stored(y, k), c.sign * sqrt(1 - xk * xk), 1e-8) << tk;
    }
  }
}

/* Rules the engine cannot solve refuse the model, naming the rule and the
 * reason: two rules for one variable (structurally singular), a group whose
 * rates of change cannot be solved for, a rule with no real root. */
TEST(Algebraic, UnsolvableNonlinearRulesRefuseTheModel)
{
  struct Case {
    std::vector<const char *> rules;
    const char *reason;
  } cases[] = {
      {{"y*y - x", "y*y*y - 2*x"},
       "algebraic rule 3 of the model cannot be solved: 0 = y * y * y - 2 * x determines no "
       "variable"},
      {{"y*y + z*z - 1", "y*y + z*z - 4"}, "structurally singular"},
      {{"y*y + 1"},
       "algebraic rule 2 of the model has no solution next to the start values: Newton's method "
       "for 0 = y * y + 1 does not converge"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    TestModel t(2, 4);
    t.parameter("x", 0.5, false).parameter("y", 1, false).rateRule("x", "-x");
    t.parameter("z", 2, false);
    for (const char *r : c.rules)
      t.algebraicRule(r);
    OdeFile f(t.m);
    EXPECT_EQ(f.om, nullptr);
    ASSERT_EQ(countCode(ERROR_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES), 1);
    std::string m = SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    EXPECT_NE(m.find(c.reason), std::string::npos) << m;
    SolverError_clear();
  }
}

/* A <=> B fast (rate law (kf A - kr B) V) with a slow outflow B -> (k B V):
 * at equilibrium B = kf/(kf + kr) T and A = kr/(kf + kr) T of the total
 * T = A + B, which decays at rate k kf/(kf + kr).  The start (A = 1,
 * B = 0) is moved onto the equilibrium first. */
TEST(FastReaction, RapidEquilibriumWithSlowOutflow)
{
  for (double V : {1.0, 2.0}) {
    SCOPED_TRACE(V);
    TestModel t(2, 4);
    t.compartment("c", V).parameter("kf", 2).parameter("kr", 1).parameter("k", 0.3);
    t.species("A", "c", 1).species("B", "c", 0);
    Reaction_t *r = t.reaction("fast", {{"A", 1}}, {{"B", 1}}, "(kf*A - kr*B)*c");
    Reaction_setFast(r, 1);
    t.reaction("out", {{"B", 1}}, {}, "k*B*c");
    OdeFile f(t.m);
    ASSERT_NE(f.om, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    Sim sim(5, 10);
    CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 10000);
    ASSERT_NE(sim.start(f.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    int a = f.slot("A"), b = f.slot("B");
    for (int k = 0; k <= 10; k++) {
      double tk = sim.engine->results->time[k], T = exp(-0.3 * 2.0 / 3.0 * tk);
      EXPECT_NEAR(sim.stored(a, k), T / 3, 1e-7) << tk;
      EXPECT_NEAR(sim.stored(b, k), 2 * T / 3, 1e-7) << tk;
    }
  }
}

/* A fast binding A + B <=> C (kf A B - kr C, no slow reaction) ends where
 * kf A B = kr C with A + C and B + C kept: from A = 2, B = 1, C = 0 with
 * kf = kr = 1, C = 2 - sqrt(2), the smaller root of C^2 - 4 C + 2.
 * A one-way fast reaction S -> P (rate law k S) runs until S is gone. */
TEST(FastReaction, NonlinearAndOneWayEquilibria)
{
  {
    TestModel t(2, 4);
    t.compartment("c", 1).species("A", "c", 2).species("B", "c", 1).species("C", "c", 0);
    Reaction_setFast(t.reaction("bind", {{"A", 1}, {"B", 1}}, {{"C", 1}}, "A*B - C"), 1);
    OdeFile f(t.m);
    ASSERT_NE(f.om, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    Sim sim(1, 2);
    ASSERT_NE(sim.start(f.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    /* (2 - C)(1 - C) = C: C^2 - 4 C + 2 = 0 */
    double C = 2 - sqrt(2.0);
    for (int k = 0; k <= 2; k++) {
      EXPECT_NEAR(sim.stored(f.slot("C"), k), C, 1e-6);
      EXPECT_NEAR(sim.stored(f.slot("A"), k), 2 - C, 1e-6);
      EXPECT_NEAR(sim.stored(f.slot("B"), k), 1 - C, 1e-6);
    }
  }
  {
    TestModel t(2, 4);
    t.compartment("c", 1).species("S", "c", 3).species("P", "c", 1).parameter("k", 0.5);
    Reaction_setFast(t.reaction("go", {{"S", 1}}, {{"P", 1}}, "k*S"), 1);
    OdeFile f(t.m);
    ASSERT_NE(f.om, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    Sim sim(1, 2);
    ASSERT_NE(sim.start(f.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    for (int k = 0; k <= 2; k++) {
      EXPECT_NEAR(sim.stored(f.slot("S"), k), 0, 1e-9);
      EXPECT_NEAR(sim.stored(f.slot("P"), k), 4, 1e-9);
    }
  }
}

/* A fast A <=> B (rate law (kf A - kr B) c, kf = 2, kr = 1) from A = 1,
 * B = 0 sits at A = 1/3, B = 2/3; at t = 1 A gets 3 more, by an event
 * (located exactly or checked at the outputs) or by a value set between
 * steps, and the reaction moves the new total 4 back onto its equilibrium:
 * A = 4/3, B = 8/3.  A change of kf by a set value moves it too. */
TEST(FastReaction, AJumpIsMovedBackOntoTheEquilibrium)
{
  enum How { LOCATED, AT_OUTPUTS, SET_A, SET_KF };
  struct Case {
    const char *what;
    How how;
    double A, B;
  } cases[] = {
      {"located event", LOCATED, 4.0 / 3, 8.0 / 3},
      {"event at the outputs", AT_OUTPUTS, 4.0 / 3, 8.0 / 3},
      {"value set", SET_A, 4.0 / 3, 8.0 / 3},
      /* kf = 1: A = B = 1/2 of the total 1 */
      {"constant set", SET_KF, 0.5, 0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestModel t(2, 4);
    t.compartment("c", 1).parameter("kf", 2).parameter("kr", 1);
    t.species("A", "c", 1).species("B", "c", 0);
    Reaction_setFast(t.reaction("ab", {{"A", 1}}, {{"B", 1}}, "(kf*A - kr*B)*c"), 1);
    if (c.how == LOCATED || c.how == AT_OUTPUTS)
      t.event("add", "time >= 0.999", {{"A", "A + 3"}});
    OdeFile f(t.m);
    ASSERT_NE(f.om, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    Sim sim(2, 2);
    CvodeSettings_setErrors(sim.opt, 1e-12, 1e-10, 10000);
    CvodeSettings_setLocateEvents(sim.opt, c.how == LOCATED);
    ASSERT_NE(sim.start(f.om), nullptr);
    int a = f.slot("A"), b = f.slot("B");
    ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
    if (c.how == SET_A || c.how == SET_KF) {
      variableIndex_t *vi = f.index(c.how == SET_A ? "A" : "kf");
      IntegratorInstance_setVariableValue(sim.engine, vi, c.how == SET_A ? sim.value(a) + 3 : 1);
      VariableIndex_free(vi);
    }
    while (!IntegratorInstance_timeCourseCompleted(sim.engine))
      ASSERT_EQ(IntegratorInstance_integrateOneStep(sim.engine), 1);
    EXPECT_NEAR(sim.stored(a, 1), c.how == LOCATED || c.how == AT_OUTPUTS ? c.A : 1.0 / 3, 1e-7);
    EXPECT_NEAR(sim.stored(a, 2), c.A, 1e-7);
    EXPECT_NEAR(sim.stored(b, 2), c.B, 1e-7);
  }
}

/* An event that moves x in x^2 + y^2 = 1 moves y with it: x = 0.8 until
 * t = 1 (no rate), then 0.6, so y = 0.6, then 0.8. */
TEST(Algebraic, AnEventMovesANonlinearRulesVariable)
{
  for (int locate : {1, 0}) {
    SCOPED_TRACE(locate);
    TestModel t(2, 4);
    t.parameter("x", 0.8, false).parameter("y", 0.5, false).rateRule("x", "0");
    t.algebraicRule("x*x + y*y - 1");
    t.event("move", "time >= 0.999", {{"x", "0.6"}});
    OdeFile f(t.m);
    ASSERT_NE(f.om, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    Sim sim(2, 2);
    CvodeSettings_setLocateEvents(sim.opt, locate);
    ASSERT_NE(sim.start(f.om), nullptr);
    ASSERT_EQ(IntegratorInstance_integrate(sim.engine), 0);
    int y = f.slot("y");
    EXPECT_NEAR(sim.stored(y, 0), 0.6, 1e-9);
    EXPECT_NEAR(sim.stored(y, 1), 0.8, 1e-9);
    EXPECT_NEAR(sim.stored(y, 2), 0.8, 1e-9);
  }
}

/* An event that leaves the rule no root (x = 2 in x^2 + y^2 = 1) fails the
 * run, naming the rule. */
TEST(Algebraic, AJumpOffEveryRootFailsTheRun)
{
  TestModel t(2, 4);
  t.parameter("x", 0.8, false).parameter("y", 0.5, false).rateRule("x", "0");
  t.algebraicRule("x*x + y*y - 1");
  t.event("move", "time >= 0.999", {{"x", "2"}});
  OdeFile f(t.m);
  ASSERT_NE(f.om, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
  Sim sim(2, 2);
  CvodeSettings_setLocateEvents(sim.opt, 1);
  ASSERT_NE(sim.start(f.om), nullptr);
  EXPECT_NE(IntegratorInstance_integrate(sim.engine), 0);
  ASSERT_EQ(countCode(ERROR_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES), 1);
  std::string m = lastMessage(ERROR_ERROR_TYPE);
  EXPECT_NE(m.find("algebraic rule 2 of the model has no solution at time 0.999"),
            std::string::npos)
      << m;
  SolverError_clear();
}

/* A rate law that cannot be differentiated by what the reaction changes
 * refuses the model, naming the law; also when it can be by another name
 * first (P, before S). */
TEST(FastReaction, SwitchInTheRateLawRefusesTheModel)
{
  for (const char *law : {"piecewise(S, S > 1, 0)", "P - piecewise(S, S > 1, 0)"}) {
    SCOPED_TRACE(law);
    TestModel t(2, 4);
    t.compartment("c", 1).species("S", "c", 3).species("P", "c", 0);
    Reaction_setFast(t.reaction("sw", {{"S", 1}}, {{"P", 1}}, law), 1);
    OdeFile f(t.m);
    EXPECT_EQ(f.om, nullptr);
    std::string m = lastMessage(ERROR_ERROR_TYPE);
    EXPECT_NE(m.find("cannot be differentiated by S"), std::string::npos) << m;
    SolverError_clear();
  }
}

} // namespace
