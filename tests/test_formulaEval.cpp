/*
 * Evaluation against a formula context alone, as the reduction evaluates
 * initial values: no model record, no integration data.  What the context
 * holds is all that is read: its time in double precision, its slot names
 * for unbound names, its assignment rules for a value in the past, and its
 * own delay hook when it has one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <sbml/math/ASTNode.h>
#include <sbml/math/L3Parser.h>

#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "formula/formulaEval.h"

namespace {

using Tree = std::unique_ptr<ASTNode_t, decltype(&ASTNode_free)>;

Tree parse(const char *text)
{
  ASTNode_t *f = SBML_parseL3Formula(text);
  EXPECT_NE(f, nullptr) << text;
  return Tree(f, ASTNode_free);
}

/* A context over slots named names with the given values. */
struct Slots {
  std::vector<std::string> text;
  std::vector<char *> names;
  std::vector<double> values;
  formulaContext_t cx = {};

  Slots(std::vector<std::string> ids, std::vector<double> v) : text(std::move(ids)), values(v)
  {
    for (std::string &s : text)
      names.push_back(&s[0]);
    cx.value = values.data();
    cx.nvalues = (int)values.size();
    cx.names = names.data();
  }
};

class FormulaEvalTest : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }
};

TEST_F(FormulaEvalTest, NamesAndTimeAreReadFromTheContext)
{
  Slots s({"k", "S", "k"}, {1.0, 3.0, 2.0});
  s.cx.time = 0.1; /* not a float: single precision would give 0.10000000149 */
  struct Case {
    const char *formula;
    double want;
  } cases[] = {
      {"k * S", 6.0},    /* the last slot of a name wins */
      {"time", 0.1},     /* the context's time, exactly */
      {"S + time", 3.1}, /* in double arithmetic */
      {"TIME * 10", 1.0},
  };
  for (const Case &c : cases) {
    Tree f = parse(c.formula);
    EXPECT_EQ(FormulaEval_evaluate(f.get(), &s.cx), c.want) << c.formula;
  }
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
}

TEST_F(FormulaEvalTest, WithoutAContextOnlyNumbersHaveValues)
{
  Tree numbers = parse("2 * (3 + 4)");
  EXPECT_EQ(FormulaEval_evaluate(numbers.get(), nullptr), 14.0);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
  Tree name = parse("2 * S");
  EXPECT_EQ(FormulaEval_evaluate(name.get(), nullptr), 0.0);
  EXPECT_EQ(SolverError_getLastCode(FATAL_ERROR_TYPE),
            SOLVER_ERROR_AST_EVALUATION_FAILED_MISSING_VALUE);
}

/* delay(x, tau) without a hook: x at time - tau, the assignment rules it
 * reads recomputed for that time, and the value vector left as it was. */
TEST_F(FormulaEvalTest, ADelayWithoutHookRecomputesTheRulesInThePastAndRestores)
{
  /* slot 0 an ODE variable, slot 1 assigned: a = 10 * time + x */
  Slots s({"x", "a"}, {5.0, 105.0});
  Tree rule = parse("10 * time + x");
  ASTNode_t *bound = indexAST(rule.get(), s.cx.nvalues, s.names.data());
  ASTNode_t *assignment[] = {bound};
  s.cx.assignment = assignment;
  s.cx.firstAssigned = 1;
  s.cx.nassigned = 1;
  s.cx.time = 10.0;
  Tree f = parse("delay(a, 2.5)");
  Tree g = Tree(indexAST(f.get(), s.cx.nvalues, s.names.data()), ASTNode_free);
  EXPECT_EQ(FormulaEval_evaluate(g.get(), &s.cx), 80.0); /* 10 * 7.5 + 5 */
  EXPECT_EQ(s.values[1], 105.0);
  EXPECT_EQ(s.cx.time, 10.0);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
  ASTNode_free(bound);
}

/* With a hook, the past is the hook's, and the owner travels with it. */
TEST_F(FormulaEvalTest, ADelayHookAnswersWithTheOwnersPast)
{
  Slots s({"x"}, {5.0});
  s.cx.time = 4.0;
  double past = 42.0;
  s.cx.owner = &past;
  s.cx.delayValue = [](const formulaContext_t *cx, ASTNode_t *, double tau) {
    return *static_cast<double *>(cx->owner) + tau;
  };
  Tree f = parse("delay(x, 0.5) + x");
  EXPECT_EQ(FormulaEval_evaluate(f.get(), &s.cx), 42.5 + 5.0);
}

/* An undefined function is answered by the context's external function,
 * not by whatever is registered for the process. */
TEST_F(FormulaEvalTest, CallsGoToTheContextsExternalFunction)
{
  Slots s({"x"}, {3.0});
  Tree f = parse("g(x, 2)");
  s.cx.external = [](char *, int nargs, double *args) { return nargs * 100.0 + args[0] * args[1]; };
  EXPECT_EQ(FormulaEval_evaluate(f.get(), &s.cx), 206.0);
  s.cx.external = nullptr;
  EXPECT_EQ(FormulaEval_evaluate(f.get(), &s.cx), 0.0);
  EXPECT_EQ(SolverError_getLastCode(FATAL_ERROR_TYPE), SOLVER_ERROR_AST_EVALUATION_FAILED_FUNCTION);
}

} // namespace
