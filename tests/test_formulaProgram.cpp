/*
 * Compiled formula programs against the tree evaluator: every node type,
 * piecewise, relations and logic, external calls, random trees over
 * special values, and every formula of the test models, all required to
 * give evaluateAST's value bit for bit (NaN for NaN) and the same entries
 * in the error log, alone and in programs that share repeated
 * subformulas; what evaluateAST can only log is refused at compile time.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sbml/math/ASTNode.h>
#include <sbml/math/FormulaFormatter.h>
#include <sbml/math/L3Parser.h>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/cvodedata.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "formula/formulaProgram.h"

namespace {

using Tree = std::unique_ptr<ASTNode_t, decltype(&ASTNode_free)>;
Tree own(ASTNode_t *n) { return Tree(n, ASTNode_free); }

struct ProgramFree {
  void operator()(formulaProgram_t *p) const { FormulaProgram_free(p); }
};
using Program = std::unique_ptr<formulaProgram_t, ProgramFree>;

bool same(double a, double b)
{
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b);
  return memcmp(&a, &b, sizeof a) == 0;
}

std::string show(const ASTNode_t *f)
{
  char *s = SBML_formulaToString(f);
  std::string r = s ? s : "(unprintable)";
  free(s);
  return r;
}

int logged()
{
  return SolverError_getNum(FATAL_ERROR_TYPE) + SolverError_getNum(ERROR_ERROR_TYPE) +
         SolverError_getNum(WARNING_ERROR_TYPE);
}

/* A value vector with named slots, as an integration holds it. */
struct State {
  std::vector<std::string> text{"S0", "S1", "S2", "k1", "k2", "x", "y", "z"};
  std::vector<char *> names;
  std::vector<double> value;
  odeModel_t model{};
  cvodeData_t data{};

  State()
  {
    for (std::string &s : text)
      names.push_back(&s[0]);
    value = {1.5, 0.25, 3.0, 0.7, 2.0, -1.25, 4.0, 0.5};
    model.names = names.data();
    data.model = &model;
    data.nvalues = (int)value.size();
    data.value = value.data();
    data.currenttime = 0.75f;
  }
  double time() const { return (double)data.currenttime; }
};

/* Parses an infix formula and binds its names to the state's slots. */
Tree bound(const char *text, State &s)
{
  Tree parsed = own(SBML_parseL3Formula(text));
  if (!parsed)
    return parsed;
  return own(indexAST(parsed.get(), s.data.nvalues, s.names.data()));
}

/* Both evaluators on one formula: same value, same log entries. */
void expectSame(ASTNode_t *f, State &s, const std::string &what)
{
  const char *why = nullptr;
  Program p(FormulaProgram_compile(&f, 1, s.data.nvalues, s.names.data(), &why));
  ASSERT_NE(p, nullptr) << what << ": " << (why ? why : "");
  SolverError_clear();
  double tree = evaluateAST(f, &s.data);
  int treeLog = logged();
  SolverError_clear();
  double out = -12345.0;
  FormulaProgram_run(p.get(), s.value.data(), s.time(), &out);
  int progLog = logged();
  SolverError_clear();
  EXPECT_TRUE(same(tree, out)) << what << ": tree " << tree << " program " << out;
  EXPECT_EQ(treeLog, progLog) << what;
}

void expectSame(const char *text, State &s)
{
  Tree f = bound(text, s);
  ASSERT_NE(f, nullptr) << text;
  expectSame(f.get(), s, text);
}

/* The value vectors every table is run over: ordinary values, then zeros
 * of both signs, NaN, infinities, integers and huge numbers. */
std::vector<std::vector<double>> vectors()
{
  const double inf = INFINITY, nan = std::nan("");
  return {{1.5, 0.25, 3.0, 0.7, 2.0, -1.25, 4.0, 0.5},
          {0.0, -0.0, -0.0, 1.0, -1.0, 0.0, -0.0, 2.0},
          {nan, inf, -inf, 0.5, 3.0, nan, 1e308, -1e-310},
          {5.0, 3.0, -2.0, 1.0, 0.0, 4.5, 170.0, 171.0}};
}

TEST(FormulaProgram, EveryNodeTypeEqualsTheTreeEvaluator)
{
  const char *formulas[] = {
      /* arithmetic, every operand kind and the sign of zero sums */
      "S0 + S1", "S0 + 2", "2 + S0", "S0 + S1 + S2 + x", "1 + 2 + S0 + 3", "S1 * x",
      "2 * 3 * S0 * 4", "S0 - S1", "S0 - 2", "-S1", "-(S0 * S1)", "S0 / S1", "1 / S1", "S0 / 2",
      "(S0 + S1) * (S2 - x) / (y + z)", "k1 * S0 - k2 * S1", "S1 + S2", "S2 + S1", "x + S1 + S2",
      "S0 * S0 * S0", "-x + -y",
      /* powers and functions */
      "S0 ^ 2", "pow(S1, x)", "2 ^ 10", "sqrt(S2)", "root(3, S2)", "root(x, 27)", "exp(x)",
      "ln(S2)", "log(S2)", "log(2, S2)", "log10(z)", "abs(x)", "ceil(x)", "floor(x)",
      "factorial(S2)", "factorial(y)", "factorial(x)", "factorial(3.5)", "cos(x)", "sin(x)",
      "tan(x)", "cosh(x)", "sinh(x)", "tanh(x)", "sec(x)", "csc(x)", "cot(x)", "sech(x)", "csch(x)",
      "coth(x)", "arccos(z)", "arcsin(z)", "arctan(x)", "arccosh(S2)", "arcsinh(x)", "arctanh(z)",
      "arcsec(S2)", "arccsc(S2)", "arccot(x)", "arcsech(z)", "arccsch(x)", "arccoth(S2)",
      "exp(ln(S0) * 2) + sin(cos(x))",
      /* constants, time and folding */
      "pi", "exponentiale", "true", "false", "time", "time * S0", "2 * pi * time",
      "sin(pi / 4) * S0", "exp(1) - exponentiale + x", "-(2 + 3)", "-2 - 3", "6 / 4",
      /* relations, chains and logic */
      "S0 == S1", "x == x", "S0 != S1", "S0 < S1", "S0 > S1", "S0 <= S2", "S0 >= S2",
      "lt(S1, S0, S2)", "lt(S1, S2, S0)", "gt(S2, S0, S1)", "leq(S1, S1, S0)",
      "geq(S2, S2, S0, S1)", "eq(S0, S0, S0)", "eq(S0, S0, S1)", "1 < 2", "lt(1, 2, 3)",
      "S0 > 1 && S1 < 1", "S0 > 1 || S1 > 1", "xor(S0 > 1, S1 > 1)", "xor(S0, S1, S2)",
      "and(S0, S1, x)", "or(x, y)", "!(S0 > 1)", "not(x)", "and(true, false)", "xor(1, 2, 3)",
      /* piecewise, lazy in its pieces */
      "piecewise(S0, S0 > S1, S1)", "piecewise(S0, S0 < S1, S1)", "piecewise(S0, x > 0)",
      "piecewise(1, x > 0, 2, y > 0, 3)", "piecewise(1, x > 0, 2, y < 0)",
      "piecewise(S0, true, S1)", "piecewise(S0, false, S1)", "piecewise(S0, false, S1, x < 0)",
      "piecewise(S0, 1 > 2, S1, S2 > 0, x)", "piecewise(factorial(3.5), x > 0, 1)",
      "piecewise(1, x > 0, factorial(3.5))", "2 * piecewise(x, x > y, y) + 1",
      "piecewise(S0 + piecewise(1, S1 > 0, 2), S2 > 0, 0)"};
  State s;
  for (const std::vector<double> &v : vectors()) {
    s.value = v;
    s.data.value = s.value.data();
    for (const char *text : formulas)
      expectSame(text, s);
  }
}

TEST(FormulaProgram, NamesWithoutSlotsAreSearchedAsTheTreeEvaluatorDoes)
{
  State s;
  /* unbound trees: every name found by its last slot, time names by name */
  s.text[6] = "x"; /* x now names slots 5 and 6: the last one wins */
  s.names[6] = &s.text[6][0];
  const char *formulas[] = {"x * S0", "time + Time + TIME", "S2 - x"};
  for (const char *text : formulas) {
    Tree f = own(SBML_parseL3Formula(text));
    expectSame(f.get(), s, text);
  }
  /* an index outside the vector falls back to the name */
  Tree f = bound("S1 * 2", s);
  ASTNode_setIndex(ASTNode_getChild(f.get(), 0), 100);
  expectSame(f.get(), s, "S1 bound to slot 100");
}

TEST(FormulaProgram, WhatTheTreeEvaluatorOnlyLogsIsRefusedAtCompileTime)
{
  State s;
  Tree delay = bound("delay(S0, 1) + 1", s);
  Tree unknownName = bound("nosuch * S0", s);
  Tree lambda = own(SBML_parseFormula("lambda(x, x + 1)"));
  Tree divideOne = own(ASTNode_createWithType(AST_DIVIDE));
  ASTNode_addChild(divideOne.get(), SBML_parseL3Formula("2"));
  Tree emptyMinus = own(ASTNode_createWithType(AST_MINUS));
  Tree avogadro = own(ASTNode_createWithType(AST_NAME_AVOGADRO));
  Tree unknown = own(ASTNode_createWithType(AST_UNKNOWN));
  ASTNode_t *cases[] = {delay.get(),      unknownName.get(), lambda.get(), divideOne.get(),
                        emptyMinus.get(), avogadro.get(),    unknown.get()};
  for (ASTNode_t *f : cases) {
    const char *why = nullptr;
    SolverError_clear();
    formulaProgram_t *p = FormulaProgram_compile(&f, 1, s.data.nvalues, s.names.data(), &why);
    EXPECT_EQ(p, nullptr) << show(f);
    EXPECT_NE(why, nullptr) << show(f);
    EXPECT_EQ(logged(), 0) << show(f);
    FormulaProgram_free(p);
    /* the tree evaluator logs each of these at every evaluation, except
     * a delay, which it reads from the run's history */
    evaluateAST(f, &s.data);
    if (f != delay.get())
      EXPECT_GT(logged(), 0) << show(f);
  }
  /* without slot names a plain name is unknown, time is not */
  Tree plain = own(SBML_parseL3Formula("S0 + time"));
  ASTNode_t *pf = plain.get();
  EXPECT_EQ(FormulaProgram_compile(&pf, 1, 8, nullptr, nullptr), nullptr);
  Tree timeOnly = own(SBML_parseL3Formula("2 * time"));
  ASTNode_t *tf = timeOnly.get();
  Program p(FormulaProgram_compile(&tf, 1, 0, nullptr, nullptr));
  ASSERT_NE(p, nullptr);
  double out = 0;
  FormulaProgram_run(p.get(), nullptr, 1.25, &out);
  EXPECT_EQ(out, 2.5);
  SolverError_clear();
}

/* The external function: sum of i * args[i], counting its calls. */
int calls = 0;
double weighted(char *name, int nargs, double *args)
{
  calls++;
  double s = strcmp(name, "g") == 0 ? 100.0 : 0.0;
  for (int i = 0; i < nargs; i++)
    s += (i + 1) * args[i];
  return s;
}

TEST(FormulaProgram, ExternalCallsAreMadeAsTheTreeEvaluatorMakesThem)
{
  State s;
  const char *formulas[] = {"f(S0, S1) + 1", "g(x) * f()", "f(g(S0), 2, time)",
                            "piecewise(f(S0), S0 > 10, g(S1))",
                            "f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)"};
  setUserDefinedFunction(weighted);
  for (const char *text : formulas) {
    Tree f = bound(text, s);
    calls = 0;
    evaluateAST(f.get(), &s.data);
    int treeCalls = calls;
    calls = 0;
    expectSame(f.get(), s, text); /* evaluates with both once more */
    EXPECT_EQ(calls, 2 * treeCalls) << text;
  }
  /* no function set: 0 and a logged entry per call, as from the tree */
  setUserDefinedFunction(nullptr);
  for (const char *text : formulas)
    expectSame(text, s);
  /* a fatal entry already in the log: the function is not consulted */
  setUserDefinedFunction(weighted);
  Tree f = bound("f(S0) + 1", s);
  ASTNode_t *pf = f.get();
  Program p(FormulaProgram_compile(&pf, 1, s.data.nvalues, s.names.data(), nullptr));
  ASSERT_NE(p, nullptr);
  SolverError_error(FATAL_ERROR_TYPE, 1, "earlier failure");
  calls = 0;
  double out = 0;
  FormulaProgram_run(p.get(), s.value.data(), s.time(), &out);
  EXPECT_EQ(out, evaluateAST(f.get(), &s.data));
  EXPECT_EQ(out, 1.0);
  EXPECT_EQ(calls, 0);
  SolverError_clear();
  setUserDefinedFunction(nullptr);
}

TEST(FormulaProgram, ManyFormulasInOneProgramMayFeedEachOther)
{
  /* assignment rules: each output is a slot read by the rules after it */
  State s;
  const char *rules[] = {"S0 * 2", "S1 + S0", "S1 * S1", "x", "3", "piecewise(S2, S1 > 2, 0)"};
  std::vector<Tree> trees;
  std::vector<ASTNode_t *> f;
  for (const char *text : rules) {
    trees.push_back(bound(text, s));
    f.push_back(trees.back().get());
  }
  Program p(
      FormulaProgram_compile(f.data(), (int)f.size(), s.data.nvalues, s.names.data(), nullptr));
  ASSERT_NE(p, nullptr);
  /* S1 = 2 * 1.5 = 3, S2 = 3 + 1.5 = 4.5, k1 = 9, k2 = -1.25, x = 3, y = 4.5 */
  std::vector<double> v = s.value;
  FormulaProgram_run(p.get(), v.data(), s.time(), v.data() + 1);
  std::vector<double> expected = {1.5, 3.0, 4.5, 9.0, -1.25, 3.0, 4.5, 0.5};
  EXPECT_EQ(v, expected);
  /* the same order through the tree evaluator */
  for (size_t k = 0; k < f.size(); k++)
    s.value[1 + k] = evaluateAST(f[k], &s.data);
  EXPECT_EQ(s.value, expected);
}

TEST(FormulaProgram, ScatteredOutputsLandInTheirPlacesOnly)
{
  /* a column-major 3 x 3 matrix with three nonzeros: (0,0), (2,1), (1,2) */
  State s;
  Tree a = bound("S0 * k1", s), b = bound("x", s), c = bound("2 * 3", s);
  ASTNode_t *f[] = {a.get(), b.get(), c.get()};
  const int place[] = {0, 5, 7};
  Program p(FormulaProgram_compileScattered(f, place, 3, s.data.nvalues, s.names.data(), nullptr));
  ASSERT_NE(p, nullptr);
  std::vector<double> m(9, 42.0);
  FormulaProgram_run(p.get(), s.value.data(), s.time(), m.data());
  std::vector<double> expected = {1.5 * 0.7, 42, 42, 42, 42, -1.25, 42, 6.0, 42};
  EXPECT_EQ(m, expected);
}

TEST(FormulaProgram, WideCallsUseMoreRegistersThanTheStackHolds)
{
  std::string text = "f(";
  for (int i = 0; i < 300; i++)
    text += (i ? ", S" : "S") + std::to_string(i % 3);
  text += ") + f(x, f(y, z))";
  State s;
  setUserDefinedFunction(weighted);
  expectSame(text.c_str(), s);
  setUserDefinedFunction(nullptr);
}

/* Random trees over every operator: the generator picks a node type, then
 * operands; names, numbers (special ones too) and time are the leaves. */
class RandomTree {
public:
  explicit RandomTree(unsigned seed) : rng(seed) {}

  ASTNode_t *make(int depth)
  {
    if (depth <= 0 || pick(4) == 0)
      return leaf();
    static const ASTNodeType_t ops[] = {AST_PLUS,
                                        AST_PLUS,
                                        AST_TIMES,
                                        AST_TIMES,
                                        AST_MINUS,
                                        AST_DIVIDE,
                                        AST_POWER,
                                        AST_FUNCTION_EXP,
                                        AST_FUNCTION_LN,
                                        AST_FUNCTION_SIN,
                                        AST_FUNCTION_ABS,
                                        AST_FUNCTION_FLOOR,
                                        AST_FUNCTION_ARCTAN,
                                        AST_FUNCTION_ROOT,
                                        AST_FUNCTION_LOG,
                                        AST_FUNCTION_PIECEWISE,
                                        AST_RELATIONAL_LT,
                                        AST_RELATIONAL_GEQ,
                                        AST_RELATIONAL_EQ,
                                        AST_RELATIONAL_NEQ,
                                        AST_LOGICAL_AND,
                                        AST_LOGICAL_OR,
                                        AST_LOGICAL_XOR,
                                        AST_LOGICAL_NOT,
                                        AST_FUNCTION_FACTORIAL};
    ASTNodeType_t t = ops[pick(sizeof ops / sizeof ops[0])];
    unsigned n;
    switch (t) {
    case AST_PLUS:
    case AST_TIMES:
    case AST_LOGICAL_AND:
    case AST_LOGICAL_OR:
    case AST_LOGICAL_XOR:
    case AST_RELATIONAL_LT:
    case AST_RELATIONAL_GEQ:
    case AST_RELATIONAL_EQ: n = pick(5); break;
    case AST_MINUS: n = 1 + pick(2); break;
    case AST_FUNCTION_PIECEWISE: n = 1 + pick(5); break;
    case AST_DIVIDE:
    case AST_POWER:
    case AST_FUNCTION_ROOT:
    case AST_FUNCTION_LOG:
    case AST_RELATIONAL_NEQ: n = 2; break;
    default: n = 1; break;
    }
    ASTNode_t *node = ASTNode_createWithType(t);
    for (unsigned i = 0; i < n; i++)
      ASTNode_addChild(node, make(depth - 1));
    return node;
  }

  /* subtrees that leaves are drawn from as copies, so that formulas repeat
   * them (not owned) */
  std::vector<const ASTNode_t *> pool;

private:
  std::mt19937 rng;
  unsigned pick(unsigned n) { return (unsigned)(rng() % n); }

  ASTNode_t *leaf()
  {
    if (!pool.empty() && pick(3) == 0)
      return copyAST(pool[pick((unsigned)pool.size())]);
    static const double numbers[] = {0.0, -0.0, 1.0, 2.0, 0.5, -3.0, 1e-300, 1e300, 170.5};
    ASTNode_t *n;
    switch (pick(4)) {
    case 0:
      n = ASTNode_create();
      ASTNode_setReal(n, numbers[pick(sizeof numbers / sizeof numbers[0])]);
      return n;
    case 1:
      n = ASTNode_create();
      ASTNode_setInteger(n, (long)pick(7) - 3);
      return n;
    case 2:
      if (pick(3) == 0) {
        /* named, so that a copy (a name node then) still reads the time */
        n = ASTNode_createWithType(AST_NAME_TIME);
        ASTNode_setName(n, "time");
        return n;
      }
      /* fall through */
    default:
      n = ASTNode_createIndexName();
      ASTNode_setType(n, AST_NAME);
      ASTNode_setName(n, "v");
      ASTNode_setIndex(n, pick(8));
      return n;
    }
  }
};

TEST(FormulaProgram, RandomTreesEqualTheTreeEvaluator)
{
  State s;
  RandomTree gen(20261231u);
  int compared = 0;
  for (int round = 0; round < 3000; round++) {
    Tree f = own(gen.make(1 + round % 6));
    for (const std::vector<double> &v : vectors()) {
      s.value = v;
      s.data.value = s.value.data();
      expectSame(f.get(), s, show(f.get()));
      compared++;
    }
    if (::testing::Test::HasFailure())
      break;
  }
  EXPECT_EQ(compared, 3000 * 4);
}

/* A set of formulas in one program, sharing its subformulas or each
 * formula alone: every output is evaluateAST's value of its formula, and
 * one run logs what evaluating the trees in order logs. */
void expectSameSet(const std::vector<ASTNode_t *> &f, State &s, bool shared,
                   const std::string &what, int *size = nullptr)
{
  const char *why = nullptr;
  Program p(shared ? FormulaProgram_compileShared(f.data(), nullptr, (int)f.size(), s.data.nvalues,
                                                  s.names.data(), &why)
                   : FormulaProgram_compile(f.data(), (int)f.size(), s.data.nvalues, s.names.data(),
                                            &why));
  ASSERT_NE(p, nullptr) << what << ": " << (why ? why : "");
  if (size)
    *size += FormulaProgram_size(p.get());
  SolverError_clear();
  std::vector<double> tree;
  for (ASTNode_t *g : f)
    tree.push_back(evaluateAST(g, &s.data));
  int treeLog = logged();
  SolverError_clear();
  std::vector<double> out(f.size(), -12345.0);
  FormulaProgram_run(p.get(), s.value.data(), s.time(), out.data());
  int progLog = logged();
  SolverError_clear();
  for (size_t k = 0; k < f.size(); k++)
    EXPECT_TRUE(same(tree[k], out[k]))
        << what << ", formula " << k << " " << show(f[k]) << ": tree " << tree[k] << " program "
        << out[k] << (shared ? " (shared)" : "");
  EXPECT_EQ(treeLog, progLog) << what;
}

void expectSameSet(const std::vector<const char *> &texts, State &s, const std::string &what)
{
  std::vector<Tree> trees;
  std::vector<ASTNode_t *> f;
  for (const char *text : texts) {
    trees.push_back(bound(text, s));
    ASSERT_NE(trees.back(), nullptr) << text;
    f.push_back(trees.back().get());
  }
  for (bool shared : {false, true})
    expectSameSet(f, s, shared, what);
}

TEST(FormulaProgram, SharedSubformulasKeepTheTreeEvaluatorsValues)
{
  const std::vector<std::vector<const char *>> sets = {
      /* a rate in several right-hand sides, whole and inside larger terms */
      {"k1 * S0 / (1 + S1) - k2 * S1", "-(k1 * S0 / (1 + S1) - k2 * S1)",
       "2 * (k1 * S0 / (1 + S1) - k2 * S1) + k1 * S0", "k1 * S0 / (1 + S1) - k2 * S1"},
      /* both operands of one operation */
      {"(S0 + S1) * (S0 + S1)", "(S0 + S1) * (S0 + S1) * (S0 + S1)", "ln(x) - ln(x)"},
      /* computed in a piece that did not run: computed again outside */
      {"piecewise(ln(x) * S0, x > 0, 0) + ln(x) * S0", "ln(x) * S0"},
      /* a later condition that did not run, then its operand outside */
      {"piecewise(1, x < 0, 2, S0 * k1 > 1) + S0 * k1", "S0 * k1 > 1"},
      {"piecewise(1, x > 0, 2, S0 * k1 > 1, S0 * k1) + S0 * k1", "S0 * k1"},
      /* computed before a piecewise, reused in its pieces and conditions */
      {"S0 * k1 + piecewise(S0 * k1, x < 0, 0)", "piecewise(S0 * k1, x < 0, 0)",
       "piecewise(1, S0 * k1 > 1, S0 * k1 - 1)"},
      /* the same value in several pieces, nested piecewise */
      {"piecewise(S0 * k1, x > 0, S0 * k1 + 1, y > 0, S0 * k1 * 2)",
       "piecewise(S0 * k1 * 2, y > 0, S0 * k1)",
       "piecewise(piecewise(S2 / y, S2 / y > 1, -(S2 / y)), S2 / y > 0, S2 / y)"},
      /* relations and logic */
      {"and(S0 > S1, S0 > S1)", "xor(S0 > S1, x < 0) + (S0 > S1)", "lt(S1, S0 * 2, S0 * 2)"},
      /* time */
      {"time * k1 + sin(time * k1)", "sin(time * k1)", "time * k1"},
      /* a factorial logs for each occurrence */
      {"factorial(x) + factorial(x)", "factorial(3.5) * factorial(3.5)", "factorial(x) + 1"},
      {"factorial(S2 + 1) + (S2 + 1)", "S2 + 1"}};
  State s;
  for (const std::vector<double> &v : vectors()) {
    s.value = v;
    s.data.value = s.value.data();
    for (const std::vector<const char *> &set : sets)
      expectSameSet(set, s, set[0]);
  }
}

TEST(FormulaProgram, SharedCallArgumentsAreComputedAsTheCallsNeedThem)
{
  State s;
  const std::vector<const char *> set = {"f(S0 * k1) + S0 * k1", "f(S0 * k1) * g(S0 * k1)",
                                         "S0 * k1 + f(S0 * k1, S0 * k1)"};
  for (bool withFunction : {true, false}) {
    setUserDefinedFunction(withFunction ? weighted : nullptr);
    calls = 0;
    expectSameSet(set, s, withFunction ? "calls" : "calls without a function");
    /* four calls in the set, made by the trees and by the program, unshared
     * and shared */
    EXPECT_EQ(calls, withFunction ? 4 * 2 * 2 : 0);
  }
  setUserDefinedFunction(nullptr);
}

TEST(FormulaProgram, ARepeatedSubformulaIsComputedOnce)
{
  State s;
  /* k1 * S0, 1 + S1, the quotient, k2 * S1 and the difference into out[0] */
  Tree rate = bound("k1 * S0 / (1 + S1) - k2 * S1", s);
  std::vector<ASTNode_t *> ten(10, rate.get());
  Program one(FormulaProgram_compile(ten.data(), 1, s.data.nvalues, s.names.data(), nullptr));
  Program apart(FormulaProgram_compile(ten.data(), 10, s.data.nvalues, s.names.data(), nullptr));
  Program shared(FormulaProgram_compileShared(ten.data(), nullptr, 10, s.data.nvalues,
                                              s.names.data(), nullptr));
  ASSERT_TRUE(one && apart && shared);
  EXPECT_EQ(FormulaProgram_size(one.get()), 5);
  EXPECT_EQ(FormulaProgram_size(apart.get()), 50);
  /* the difference stays in its register: five operations and ten moves */
  EXPECT_EQ(FormulaProgram_size(shared.get()), 15);
  std::vector<double> out(10);
  FormulaProgram_run(shared.get(), s.value.data(), s.time(), out.data());
  double expected = 0.7 * 1.5 / (1 + 0.25) - 2.0 * 0.25;
  for (double v : out)
    EXPECT_EQ(v, expected);
  /* within one formula: the sum once, then the product into out */
  Tree square = bound("(S0 + S1) * (S0 + S1)", s);
  ASTNode_t *sq = square.get();
  Program p(FormulaProgram_compile(&sq, 1, s.data.nvalues, s.names.data(), nullptr));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(FormulaProgram_size(p.get()), 2);
}

/* The nodes of f, in prefix order, that are the number v. */
void numbersOf(ASTNode_t *f, double v, std::vector<ASTNode_t *> &found)
{
  if (ASTNode_getType(f) == AST_REAL && ASTNode_getReal(f) == v)
    found.push_back(f);
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    numbersOf(ASTNode_getChild(f, i), v, found);
}

/* Cells are read at every run: the numbers they hold now, not the ones
 * their nodes hold, not folded with constant neighbours, and two cells of
 * the same shape (k1 * cell) never share a register. */
TEST(FormulaProgram, CellsAreReadAtEveryRunAndNeverMerged)
{
  State s;
  Tree sum = bound("k1 * 0.5 + k1 * 0.5 + 2 * 0.5", s);
  Tree folded = bound("(1 + 0.5) * 4", s);
  Tree chosen = bound("piecewise(S1, x < 0, S2)", s);
  Tree again = bound("k1 * 0.5", s);
  std::vector<ASTNode_t *> halves;
  numbersOf(sum.get(), 0.5, halves);
  numbersOf(folded.get(), 0.5, halves);
  numbersOf(again.get(), 0.5, halves);
  ASSERT_EQ(halves.size(), 5u);
  /* the relation x < 0 itself is a cell: its children are not read */
  ASTNode_t *relation = ASTNode_getChild(chosen.get(), 1);
  ASSERT_EQ(ASTNode_getType(relation), AST_RELATIONAL_LT);
  double cell[4] = {1, 3, 1, 0};
  /* the third 0.5 of the sum stays a number; the one of again reads the
   * first cell too */
  const ASTNode_t *node[] = {halves[0], halves[1], halves[3], relation, halves[4]};
  const double *address[] = {&cell[0], &cell[1], &cell[2], &cell[3], &cell[0]};
  ASTNode_t *f[] = {sum.get(), folded.get(), chosen.get(), again.get()};
  const char *why = nullptr;
  Program p(FormulaProgram_compileSharedWithCells(f, nullptr, 4, s.data.nvalues, s.names.data(),
                                                  node, address, 5, &why));
  ASSERT_NE(p, nullptr) << (why ? why : "");
  struct {
    double c0, c1, c2, rel;
    double sum, folded, chosen, again;
  } cases[] = {
      /* k1 = 0.7, S1 = 0.25, S2 = 3, x = -1.25 (x < 0 would choose S1) */
      {1, 3, 1, 0, 0.7 * 1 + 0.7 * 3 + 1, 8, 3.0, 0.7},
      {-2, 10, 0, 1, 0.7 * -2 + 0.7 * 10 + 1, 4, 0.25, 0.7 * -2},
      {0.5, 0.5, 0.5, 0, 0.7 * 0.5 + 0.7 * 0.5 + 1, 6, 3.0, 0.35},
  };
  for (const auto &c : cases) {
    cell[0] = c.c0;
    cell[1] = c.c1;
    cell[2] = c.c2;
    cell[3] = c.rel;
    double out[4] = {-1, -1, -1, -1};
    FormulaProgram_run(p.get(), s.value.data(), s.time(), out);
    EXPECT_DOUBLE_EQ(out[0], c.sum) << c.c0 << " " << c.c1;
    EXPECT_EQ(out[1], c.folded) << c.c2;
    EXPECT_EQ(out[2], c.chosen) << c.rel;
    EXPECT_DOUBLE_EQ(out[3], c.again) << c.c0;
  }
  /* without cells the same trees fold and share as before: the two equal
   * products are computed once */
  Program plain(FormulaProgram_compileSharedWithCells(f, nullptr, 4, s.data.nvalues, s.names.data(),
                                                      nullptr, nullptr, 0, nullptr));
  ASSERT_NE(plain, nullptr);
  double out[4];
  FormulaProgram_run(plain.get(), s.value.data(), s.time(), out);
  EXPECT_DOUBLE_EQ(out[0], 0.7 * 0.5 * 2 + 1);
  EXPECT_EQ(out[1], 6);
  EXPECT_EQ(out[2], 0.25);
  EXPECT_LT(FormulaProgram_size(plain.get()), FormulaProgram_size(p.get()));
}

TEST(FormulaProgram, RulesRepeatingAFormulaReadWhatEarlierRulesWrote)
{
  /* out is the value vector from slot 1: the second S1 * 2 reads the S1
   * the first rule wrote, 0.5, not the 0.25 the first one read; the third
   * reads that S1 and the S2 the second wrote */
  State s;
  Tree a = bound("S1 * 2", s), b = bound("S1 * 2", s), c = bound("S1 * 2 + S2", s);
  std::vector<ASTNode_t *> f = {a.get(), b.get(), c.get()};
  Program p(FormulaProgram_compile(f.data(), 3, s.data.nvalues, s.names.data(), nullptr));
  ASSERT_NE(p, nullptr);
  std::vector<double> v = s.value;
  FormulaProgram_run(p.get(), v.data(), s.time(), v.data() + 1);
  EXPECT_EQ(v[1], 0.5);
  EXPECT_EQ(v[2], 1.0);
  EXPECT_EQ(v[3], 0.5 * 2 + 1.0);
}

TEST(FormulaProgram, ManySharedValuesAliveAtOnceKeepTheirRegisters)
{
  /* 300 products kept for the second half, more than the stack holds */
  State s;
  std::vector<Tree> trees;
  std::vector<ASTNode_t *> f;
  std::vector<std::string> first;
  for (int k = 0; k < 300; k++) {
    first.push_back("(x + " + std::to_string(k) + ") * (y - " + std::to_string(k % 7) + ")");
    trees.push_back(bound(first.back().c_str(), s));
  }
  for (int k = 0; k < 300; k++) {
    std::string text = first[(size_t)k] + " - " + first[(size_t)(299 - k)];
    trees.push_back(bound(text.c_str(), s));
  }
  for (Tree &t : trees)
    f.push_back(t.get());
  for (const std::vector<double> &v : vectors()) {
    s.value = v;
    s.data.value = s.value.data();
    expectSameSet(f, s, true, "300 kept products");
    if (::testing::Test::HasFailure())
      break;
  }
}

TEST(FormulaProgram, RandomSetsWithRepeatedSubtreesEqualTheTreeEvaluator)
{
  State s;
  RandomTree gen(7122026u);
  int compared = 0, sizes[2] = {0, 0};
  for (int round = 0; round < 150; round++) {
    std::vector<Tree> pool;
    gen.pool.clear();
    for (int k = 0; k < 6; k++) {
      pool.push_back(own(gen.make(1 + (round + k) % 3)));
      gen.pool.push_back(pool.back().get());
    }
    std::vector<Tree> trees;
    std::vector<ASTNode_t *> f;
    for (int k = 0; k < 12; k++) {
      trees.push_back(own(gen.make(1 + (round + k) % 4)));
      f.push_back(trees.back().get());
    }
    for (const std::vector<double> &v : vectors()) {
      s.value = v;
      s.data.value = s.value.data();
      for (bool shared : {false, true})
        expectSameSet(f, s, shared, "round " + std::to_string(round), &sizes[shared]);
      compared++;
    }
    if (::testing::Test::HasFailure())
      break;
  }
  gen.pool.clear();
  EXPECT_EQ(compared, 150 * 4);
  /* the sets do repeat subtrees */
  EXPECT_LT(sizes[1], sizes[0] * 9 / 10) << sizes[1] << " against " << sizes[0];
}

/* Every right-hand side, rule and Jacobian entry of the test models and of
 * some SBML test cases, in one program per kind. */
void compareModel(const std::string &file, int &models)
{
  SolverError_clear();
  odeModel_t *om = ODEModel_createFromFile(file.c_str());
  SolverError_clear();
  if (!om)
    return;
  ODEModel_constructJacobian(om);
  SolverError_clear();
  int nvalues = ODEModel_getNumValues(om);
  std::vector<double> value(nvalues);
  for (int i = 0; i < nvalues; i++)
    value[i] = 0.3 + 0.7 * i;
  odeModel_t *mp = om;
  cvodeData_t data{};
  data.model = mp;
  data.nvalues = nvalues;
  data.value = value.data();
  data.currenttime = 1.5f;
  std::vector<std::vector<ASTNode_t *>> sets(3);
  for (int i = 0; i < om->neq; i++)
    sets[0].push_back(om->ode[i]);
  for (int i = 0; i < om->nass; i++)
    sets[1].push_back(om->assignment[i]);
  if (om->jacob && om->jacobian)
    for (int i = 0; i < om->neq; i++)
      for (int j = 0; j < om->neq; j++)
        sets[2].push_back(om->jacob[i][j]);
  for (std::vector<ASTNode_t *> &set : sets)
    for (bool shared : {false, true}) {
      if (set.empty())
        continue;
      const char *why = nullptr;
      Program p(
          shared ? FormulaProgram_compileShared(set.data(), nullptr, (int)set.size(), nvalues,
                                                om->names, &why)
                 : FormulaProgram_compile(set.data(), (int)set.size(), nvalues, om->names, &why));
      if (!p) /* delay and the like: refused, not wrong */
        continue;
      std::vector<double> out(set.size(), -1.0);
      SolverError_clear();
      FormulaProgram_run(p.get(), value.data(), (double)data.currenttime, out.data());
      for (size_t k = 0; k < set.size(); k++) {
        double tree = evaluateAST(set[k], &data);
        EXPECT_TRUE(same(tree, out[k]))
            << file << ": " << show(set[k]) << (shared ? " (shared)" : "");
      }
      SolverError_clear();
    }
  models++;
  ODEModel_free(om);
}

TEST(FormulaProgram, ModelFormulasEqualTheTreeEvaluator)
{
  int models = 0;
  std::vector<std::string> files;
  if (DIR *d = opendir(VORSTEL_TEST_DATA)) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0)
        files.push_back(std::string(VORSTEL_TEST_DATA) + "/" + n);
    }
    closedir(d);
  }
  /* a spread of the SBML test cases, in their Level 2 form or else Level 3 */
  for (int c = 1; c <= 1800; c += 36) {
    char dir[32];
    snprintf(dir, sizeof dir, "%05d/%05d", c, c);
    std::string base = std::string(VORSTEL_SHARED_DIR) + "/sbml-test-cases/" + dir;
    std::string l2 = base + "-sbml-l2v4.xml";
    FILE *fp = fopen(l2.c_str(), "r");
    if (fp)
      fclose(fp);
    files.push_back(fp ? l2 : base + "-sbml-l3v2.xml");
  }
  for (const std::string &f : files)
    if (FILE *fp = fopen(f.c_str(), "r")) {
      fclose(fp);
      compareModel(f, models);
    }
  EXPECT_GT(models, 10);
}

} // namespace
