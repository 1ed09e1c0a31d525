/*
 * Tests of differentiateAST: the exact shape of each derivative (compared
 * node by node: type, name, value, children), the failure markers with
 * their warnings, abandonment on a fatal log entry, and that the input is
 * neither changed nor shared.
 *
 * Trees are written as prefix expressions, e.g. (* 3 (^ x (- 3 1.0))), so
 * that a test states node types and nesting exactly; libsbml's own infix
 * parser flattens a*b*c into one three-operand product and cannot.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sbml/math/ASTNode.h>

#include "ast_compare.h"
#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

namespace {

using asttest::sharesNode;
using asttest::Tree;

// One table serves both directions: expr() looks up the text to get the type, and show() looks up
// the type to get the text back. A text listed twice would take the later type, since neither
// search stops at its first match.
struct Head {
  const char *text;
  ASTNodeType_t type;
};

/* Heads of prefix expressions; any other head is a call of a user-named
 * function (AST_FUNCTION) of that name. */
const Head kHeads[] = {
    {"+", AST_PLUS},
    {"-", AST_MINUS},
    {"*", AST_TIMES},
    {"/", AST_DIVIDE},
    {"^", AST_POWER},
    {"pow", AST_FUNCTION_POWER},
    {"abs", AST_FUNCTION_ABS},
    {"arccos", AST_FUNCTION_ARCCOS},
    {"arccosh", AST_FUNCTION_ARCCOSH},
    {"arccot", AST_FUNCTION_ARCCOT},
    {"arccoth", AST_FUNCTION_ARCCOTH},
    {"arccsc", AST_FUNCTION_ARCCSC},
    {"arccsch", AST_FUNCTION_ARCCSCH},
    {"arcsec", AST_FUNCTION_ARCSEC},
    {"arcsech", AST_FUNCTION_ARCSECH},
    {"arcsin", AST_FUNCTION_ARCSIN},
    {"arcsinh", AST_FUNCTION_ARCSINH},
    {"arctan", AST_FUNCTION_ARCTAN},
    {"arctanh", AST_FUNCTION_ARCTANH},
    {"ceiling", AST_FUNCTION_CEILING},
    {"cos", AST_FUNCTION_COS},
    {"cosh", AST_FUNCTION_COSH},
    {"cot", AST_FUNCTION_COT},
    {"coth", AST_FUNCTION_COTH},
    {"csc", AST_FUNCTION_CSC},
    {"csch", AST_FUNCTION_CSCH},
    {"delay", AST_FUNCTION_DELAY},
    {"exp", AST_FUNCTION_EXP},
    {"factorial", AST_FUNCTION_FACTORIAL},
    {"floor", AST_FUNCTION_FLOOR},
    {"ln", AST_FUNCTION_LN},
    {"log", AST_FUNCTION_LOG},
    {"piecewise", AST_FUNCTION_PIECEWISE},
    {"root", AST_FUNCTION_ROOT},
    {"sec", AST_FUNCTION_SEC},
    {"sech", AST_FUNCTION_SECH},
    {"sin", AST_FUNCTION_SIN},
    {"sinh", AST_FUNCTION_SINH},
    {"tan", AST_FUNCTION_TAN},
    {"tanh", AST_FUNCTION_TANH},
    {"lambda", AST_LAMBDA},
    {"and", AST_LOGICAL_AND},
    {"not", AST_LOGICAL_NOT},
    {"or", AST_LOGICAL_OR},
    {"xor", AST_LOGICAL_XOR},
    {"eq", AST_RELATIONAL_EQ},
    {"neq", AST_RELATIONAL_NEQ},
    {"geq", AST_RELATIONAL_GEQ},
    {"gt", AST_RELATIONAL_GT},
    {"leq", AST_RELATIONAL_LEQ},
    {"lt", AST_RELATIONAL_LT},
    /* node types beyond SBML Level 2 */
    {"unknown", AST_UNKNOWN},
    {"max", AST_FUNCTION_MAX},
    {"min", AST_FUNCTION_MIN},
    {"quotient", AST_FUNCTION_QUOTIENT},
    {"rem", AST_FUNCTION_REM},
    {"rateOf", AST_FUNCTION_RATE_OF},
    {"implies", AST_LOGICAL_IMPLIES},
    {"csymbol", AST_CSYMBOL_FUNCTION},
};

// The types whose label is the node's own name rather than a word from kHeads. show() depends on
// this both to pick the head and to decide whether a node without children may be printed bare.
bool hasName(ASTNodeType_t t)
{
  return t == AST_NAME || t == AST_NAME_TIME || t == AST_NAME_AVOGADRO || t == AST_FUNCTION;
}

/* ---- prefix expressions -> trees ---- */

struct Reader {
  // Cursor into the caller's text, which is not copied and must outlive the reader. It only moves
  // forward, and the recursive calls of expr() share it, so each one continues where the last one
  // stopped.
  const char *p;

  // Stops at the end of the text as well, because isspace() is false for the terminating zero. The
  // cast keeps the argument in the range isspace() accepts where plain char is signed.
  void skip()
  {
    while (isspace((unsigned char)*p))
      p++;
  }

  // Reads up to a blank, a parenthesis or the end, and leaves that delimiter unread for expr() to
  // examine. With nothing before the delimiter the result is an empty string.
  std::string atom()
  {
    skip();
    const char *start = p;
    while (*p && !isspace((unsigned char)*p) && *p != '(' && *p != ')')
      p++;
    return std::string(start, p);
  }

  // Chooses the node type from the spelling, which matters because the comparison includes types:
  // "3" becomes an integer and "3.0" a real. A minus sign is not part of a number here, so minus
  // one has to be written (- 1).
  ASTNode_t *leaf(const std::string &a)
  {
    ASTNode_t *n = ASTNode_create();
    char *end;
    // Only the first character decides. A name such as x0 therefore stays a name, although it
    // contains a digit.
    if (isdigit((unsigned char)a[0])) {
      if (a.find('.') == std::string::npos)
        ASTNode_setInteger(n, strtol(a.c_str(), &end, 10));
      else
        ASTNode_setReal(n, strtod(a.c_str(), &end));
    } else if (a == "pi") {
      ASTNode_setType(n, AST_CONSTANT_PI);
    } else if (a == "avogadro") {
      // The type goes in before the name, because libsbml's setName turns a node of unknown type
      // into a plain AST_NAME but leaves a type that already carries a name alone.
      ASTNode_setType(n, AST_NAME_AVOGADRO);
      ASTNode_setName(n, "avogadro");
    } else {
      // A fresh node has no known type yet, so setting the name also makes it an AST_NAME.
      ASTNode_setName(n, a.c_str());
    }
    return n;
  }

  // Recursive descent with one call per node. For "(* 3 x)" it reads the head *, creates the
  // AST_TIMES node, adds the results for 3 and x as children and steps over the closing
  // parenthesis. Parentheses alone make a call: "x" is a name, while "(x)" is a call of a function
  // x with no arguments.
  ASTNode_t *expr()
  {
    skip();
    if (*p != '(')
      return leaf(atom());
    p++;
    std::string head = atom();
    ASTNode_t *n = ASTNode_create();
    ASTNodeType_t type = AST_FUNCTION;
    for (const Head &h : kHeads)
      if (head == h.text)
        type = h.type;
    // The type has to be set before the name, for otherwise setName would turn the still untyped
    // node into an AST_NAME instead of leaving it a function call.
    ASTNode_setType(n, type);
    if (type == AST_FUNCTION)
      ASTNode_setName(n, head.c_str());
    // Blanks are skipped before each test of the condition, so a blank in front of the closing
    // parenthesis does not start another operand. addChild hands the child over to n, which frees
    // it later.
    for (skip(); *p && *p != ')'; skip())
      ASTNode_addChild(n, expr());
    if (*p == ')')
      p++;
    return n;
  }
};

// The reader lives only for this call. The nodes hold their own data, and the returned Tree owns
// the root and with it the whole tree.
Tree tree(const char *text)
{
  Reader r{text};
  return Tree(r.expr());
}

/* ---- trees -> prefix expressions, for failure messages ---- */

std::string show(const ASTNode_t *n)
{
  // Output of this function goes into messages only and is never compared, so changing its format
  // cannot change the outcome of a test.
  if (n == NULL)
    return "<null>";
  ASTNodeType_t t = ASTNode_getType(n);
  char buf[64];
  if (t == AST_INTEGER) {
    snprintf(buf, sizeof buf, "%ld", ASTNode_getInteger(n));
    return buf;
  }
  if (t == AST_REAL) {
    snprintf(buf, sizeof buf, "%.17g", ASTNode_getReal(n));
    // "%.17g" prints the real 1.0 as "1", just like the integer 1. Adding ".0" keeps the two apart
    // in a message, where the difference in type may be the very reason for the failure. Text with
    // a point or an exponent already reads as a real.
    return strchr(buf, '.') || strchr(buf, 'e') ? buf : std::string(buf) + ".0";
  }
  std::string head;
  if (hasName(t)) {
    head = ASTNode_getName(n) ? ASTNode_getName(n) : "<unnamed>";
    // Time and Avogadro nodes get their type number as a suffix, so that a time node named "time"
    // does not look the same as an ordinary name "time".
    if (t != AST_NAME && t != AST_FUNCTION)
      head += "#" + std::to_string((int)t);
  } else {
    // Fallback for types without an entry in kHeads, for example the constant pi, which leaf()
    // creates directly.
    head = "type" + std::to_string((int)t);
    for (const Head &h : kHeads)
      if (h.type == t)
        head = h.text;
  }
  // A bound slot shows up as a suffix: k in slot 3 prints as k@3. Without it, two names that
  // differ only in their binding would look equal in a message.
  if (ASTNode_isIndexName(n))
    head += "@" + std::to_string(ASTNode_getIndex(n));
  unsigned int count = ASTNode_getNumChildren(n);
  // A childless name prints bare, but a childless function call keeps its parentheses, which
  // preserves the distinction between x and (x) that the reader makes.
  if (count == 0 && t != AST_FUNCTION && hasName(t))
    return head;
  std::string s = "(" + head;
  for (unsigned int i = 0; i < count; i++)
    s += " " + show(ASTNode_getChild(n, i));
  return s + ")";
}

/* Structural equality (type, name, value, index binding, children); a
 * failure names the first difference and shows both trees. */
::testing::AssertionResult same(const ASTNode_t *actual, const ASTNode_t *expected)
{
  std::string why;
  // The argument order is reversed here: same() takes the actual tree first, sameTree() the
  // expected one. Swapping them would make the reason in why describe the wrong side.
  if (asttest::sameTree(expected, actual, "root", why))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  got      " << show(actual) << "\n  expected "
                                       << show(expected) << "\n  (" << why << ")";
}

// The casts only satisfy the parameter types of differentiateAST. That the formula really stays
// unmodified is tested in checkedDerive(). The Tree may hold null, which is how an abandoned
// derivation arrives at the caller.
Tree derive(const ASTNode_t *f, const char *x)
{
  return Tree(differentiateAST(const_cast<ASTNode_t *>(f), const_cast<char *>(x)));
}

/* Differentiates the formula, checks that the input is left as it was and
 * shares nothing with the result, and returns the result. */
Tree checkedDerive(const char *formula, const char *x)
{
  // The formula is parsed twice to get two independent trees. Comparing f with a copy made from
  // its own nodes after the call could not reveal a change.
  Tree f = tree(formula), pristine = tree(formula);
  Tree d = derive(f.get(), x);
  EXPECT_TRUE(same(f.get(), pristine.get())) << "input changed";
  // A null result has no nodes to compare, so for an abandoned derivation only the input check
  // above applies. The sharing check matters for ownership: f and d are freed separately, and a
  // node reachable from both would be freed twice.
  if (d) {
    EXPECT_FALSE(sharesNode(f.get(), d.get())) << "derivative shares nodes with its input";
  }
  return d;
}

// The error log outlives a single test. Clearing it beforehand lets the tests expect exact counts,
// and clearing it afterwards keeps deliberate warnings and fatal entries from reaching later
// tests.
class Differentiate : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }
};

/* ---- derivatives without failure ---- */

struct ShapeCase {
  // Formula and expected tree are both in the prefix notation of Reader; x is the bare name of the
  // variable.
  const char *formula;
  const char *x;
  const char *expected;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ShapeCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const ShapeCase &c, std::ostream *os) { *os << "d/d" << c.x << " " << c.formula; }

// Differentiate contributes the clean log and the Test base class, and WithParamInterface
// contributes GetParam(). The interface is used alone because ::testing::TestWithParam would bring
// in a second Test base.
class DerivativeShape : public Differentiate, public ::testing::WithParamInterface<ShapeCase> {};

// Equality is structural, not algebraic: a result that is mathematically right but nested or typed
// differently fails. The three counts also reject a derivation that produces the right tree but
// logs something on the way.
TEST_P(DerivativeShape, IsExactlyTheExpectedTree)
{
  const ShapeCase &c = GetParam();
  Tree d = checkedDerive(c.formula, c.x);
  Tree expected = tree(c.expected);
  EXPECT_TRUE(same(d.get(), expected.get())) << "d/d" << c.x << " " << c.formula;
  EXPECT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 0);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
}

/* Anything free of x, numbers and constants included, has the real 0.0 as
 * derivative, even constructs that could not be differentiated. */
INSTANTIATE_TEST_SUITE_P(FreeOfVariable, DerivativeShape,
                         ::testing::Values(ShapeCase{"5", "x", "0.0"}, ShapeCase{"2.5", "x", "0.0"},
                                           ShapeCase{"pi", "x", "0.0"}, ShapeCase{"y", "x", "0.0"},
                                           ShapeCase{"X", "x", "0.0"},
                                           ShapeCase{"avogadro", "avogadro", "0.0"},
                                           ShapeCase{"(sin (* y 2))", "x", "0.0"},
                                           ShapeCase{"(piecewise y (lt y 0) 1)", "x", "0.0"},
                                           ShapeCase{"(max y 2)", "x", "0.0"},
                                           ShapeCase{"(* x0 y)", "x", "0.0"}));

// The rows fix how far results are simplified. Zero terms and factors of one disappear: (+ x y x)
// gives 1.0 + 0.0 + 1.0 and keeps (+ 1.0 1.0). Numbers are not folded, so x^3 keeps the exponent
// (- 3 1.0), and equal terms are not merged, so x*x*y gives x*y twice. Factors taken from the
// formula keep their type, as with the integer 2 from (* 2 x), whereas a generated one is the real
// 1.0.
INSTANTIATE_TEST_SUITE_P(
    Operators, DerivativeShape,
    ::testing::Values(ShapeCase{"x", "x", "1.0"}, ShapeCase{"(* x y)", "x", "y"},
                      ShapeCase{"(* 2 x)", "x", "2"}, ShapeCase{"(* x)", "x", "1.0"},
                      ShapeCase{"(* x x y)", "x", "(+ (* x y) (* x y))"},
                      ShapeCase{"(* x (* x y))", "x", "(+ (* x y) (* x y))"},
                      ShapeCase{"(+ x y x)", "x", "(+ 1.0 1.0)"}, ShapeCase{"(+ x y)", "x", "1.0"},
                      ShapeCase{"(- x y)", "x", "1.0"}, ShapeCase{"(- y x)", "x", "(- 1.0)"},
                      ShapeCase{"(- x)", "x", "(- 1.0)"}, ShapeCase{"(- (* x y))", "x", "(- y)"},
                      ShapeCase{"(/ x y)", "x", "(/ 1.0 y)"},
                      ShapeCase{"(/ y x)", "x", "(- (/ y (^ x 2)))"},
                      ShapeCase{"(^ x 3)", "x", "(* 3 (^ x (- 3 1.0)))"},
                      ShapeCase{"(pow x 3)", "x", "(* 3 (^ x (- 3 1.0)))"},
                      ShapeCase{"(^ a x)", "x", "(* (^ a x) (ln a))"},
                      ShapeCase{"(pow a x)", "x", "(* (pow a x) (ln a))"},
                      ShapeCase{"(^ x x)", "x", "(* (^ x x) (+ (/ x x) (ln x)))"}));

/* Elementary functions, mostly of u = 2x (u' = 2) so that the place of u'
 * in each rule stays visible after simplification. */
INSTANTIATE_TEST_SUITE_P(
    Functions, DerivativeShape,
    ::testing::Values(
        ShapeCase{"(sin x)", "x", "(cos x)"}, ShapeCase{"(cosh x)", "x", "(sinh x)"},
        ShapeCase{"(cos x)", "x", "(- (sin x))"}, ShapeCase{"(ln x)", "x", "(/ 1.0 x)"},
        ShapeCase{"(log 2 x)", "x", "(* (/ 1.0 (ln 2)) (/ 1.0 x))"},
        ShapeCase{"(log x)", "x", "(* (/ 1.0 (ln 10)) (/ 1.0 x))"},
        ShapeCase{"(root 2 x)", "x", "(* (/ 1.0 2) (^ x (- (/ 1.0 2) 1.0)))"},
        ShapeCase{"(root x)", "x", "(* (/ 1.0 2) (^ x (- (/ 1.0 2) 1.0)))"},
        ShapeCase{"(abs x)", "x", "(piecewise (- 1.0) (lt x 0) 1.0)"},
        ShapeCase{"(abs (* 2 x))", "x", "(piecewise (- 2) (lt (* 2 x) 0) 2)"},
        ShapeCase{"(ceiling (* 2 x))", "x", "0.0"}, ShapeCase{"(floor (* 2 x))", "x", "0.0"},
        ShapeCase{"(arccos (* 2 x))", "x", "(- (/ 2 (root 2 (- 1 (^ (* 2 x) 2)))))"},
        ShapeCase{"(arccosh (* 2 x))", "x", "(/ 2 (root 2 (- (^ (* 2 x) 2) 1)))"},
        ShapeCase{"(arccot (* 2 x))", "x", "(- (/ 2 (+ 1 (^ (* 2 x) 2))))"},
        ShapeCase{"(arccoth (* 2 x))", "x", "(- (/ 2 (- (^ (* 2 x) 2) 1)))"},
        ShapeCase{"(arccsc (* 2 x))", "x", "(- (/ 2 (* (* 2 x) (root 2 (- (^ (* 2 x) 2) 1)))))"},
        ShapeCase{"(arccsch (* 2 x))", "x", "(- (/ 2 (* (* 2 x) (root 2 (+ (^ (* 2 x) 2) 1)))))"},
        ShapeCase{"(arcsec (* 2 x))", "x", "(/ 2 (* (* 2 x) (root 2 (- (^ (* 2 x) 2) 1))))"},
        ShapeCase{"(arcsech (* 2 x))", "x", "(- (/ 2 (* (* 2 x) (root 2 (- 1 (^ (* 2 x) 2))))))"},
        ShapeCase{"(arcsin (* 2 x))", "x", "(/ 2 (root 2 (- 1 (^ (* 2 x) 2))))"},
        ShapeCase{"(arcsinh (* 2 x))", "x", "(/ 2 (root 2 (+ 1 (^ (* 2 x) 2))))"},
        ShapeCase{"(arctan (* 2 x))", "x", "(/ 2 (+ 1 (^ (* 2 x) 2)))"},
        ShapeCase{"(arctanh (* 2 x))", "x", "(/ 2 (- 1 (^ (* 2 x) 2)))"},
        ShapeCase{"(cos (* 2 x))", "x", "(- (* (sin (* 2 x)) 2))"},
        ShapeCase{"(cosh (* 2 x))", "x", "(* (sinh (* 2 x)) 2)"},
        ShapeCase{"(cot (* 2 x))", "x", "(- (/ 2 (^ (sin (* 2 x)) 2)))"},
        ShapeCase{"(coth (* 2 x))", "x", "(- (/ 2 (^ (sinh (* 2 x)) 2)))"},
        ShapeCase{"(csc (* 2 x))", "x", "(- (* 2 (* (csc (* 2 x)) (cot (* 2 x)))))"},
        ShapeCase{"(csch (* 2 x))", "x", "(- (* 2 (* (csch (* 2 x)) (coth (* 2 x)))))"},
        ShapeCase{"(exp (* 2 x))", "x", "(* (exp (* 2 x)) 2)"},
        ShapeCase{"(ln (* 2 x))", "x", "(* (/ 1.0 (* 2 x)) 2)"},
        ShapeCase{"(sec (* 2 x))", "x", "(* 2 (* (sec (* 2 x)) (tan (* 2 x))))"},
        ShapeCase{"(sech (* 2 x))", "x", "(- (* 2 (* (sech (* 2 x)) (tanh (* 2 x)))))"},
        ShapeCase{"(sin (* 2 x))", "x", "(* (cos (* 2 x)) 2)"},
        ShapeCase{"(sinh (* 2 x))", "x", "(* (cosh (* 2 x)) 2)"},
        ShapeCase{"(tan (* 2 x))", "x", "(/ 2 (^ (cos (* 2 x)) 2))"},
        ShapeCase{"(tanh (* 2 x))", "x", "(/ 2 (^ (cosh (* 2 x)) 2))"}));

/* Calls of functions the model does not define become calls of derived
 * functions d<i>_<name> (partial derivatives) or d_<name>. */
INSTANTIATE_TEST_SUITE_P(
    UndefinedFunctions, DerivativeShape,
    ::testing::Values(ShapeCase{"(g x y)", "x", "(d0_g x y)"},
                      ShapeCase{"(g y x)", "x", "(d1_g y x)"},
                      ShapeCase{"(g x x)", "x", "(+ (d0_g x x) (d1_g x x))"},
                      ShapeCase{"(g y (* 2 x) x)", "x",
                                "(+ (* (d1_g y (* 2 x) x) 2) (d2_g y (* 2 x) x))"},
                      ShapeCase{"(kf (sin x))", "x", "(* (d0_kf (sin x)) (cos x))"},
                      ShapeCase{"(* (g y) x)", "x", "(g y)"},
                      ShapeCase{"(x y x)", "x", "(d_x y x)"}, ShapeCase{"(x)", "x", "(d_x)"}));

/* ---- constructs that cannot be differentiated ---- */

struct FailureCase {
  // Each formula has to contain x, because anything free of x yields 0.0 without a warning and
  // would never reach the failing case.
  const char *formula;
  int code;
  const char *message;
};

// The variable is left out since this suite differentiates with respect to x throughout.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.formula; }

class FailureMarker : public Differentiate, public ::testing::WithParamInterface<FailureCase> {};

// The marker is an ordinary name node called differentiation_failed, so it can be written as an
// atom and compared like any other tree.
TEST_P(FailureMarker, IsTheMarkerWithOneWarning)
{
  const FailureCase &c = GetParam();
  Tree d = checkedDerive(c.formula, "x");
  Tree marker = tree("differentiation_failed");
  EXPECT_TRUE(same(d.get(), marker.get())) << c.formula;
  // ASSERT rather than EXPECT, because the next two lines read entry 0 and make sense only if it
  // exists.
  ASSERT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getCode(WARNING_ERROR_TYPE, 0), c.code);
  EXPECT_STREQ(SolverError_getMessage(WARNING_ERROR_TYPE, 0), c.message);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
}

// Texts shared by several rows. They are compared character by character with the logged message,
// so a change of wording in differentiateAST has to be repeated here.
const char *const kLogical = "differentiateAST: logical and relational not possible";
const char *const kUnknown = "differentiateAST: unknown ASTNode type";
const char *const kArity = "differentiateAST: wrong number of arguments";

// All ten logical and relational types share one code and one message, so the log does not tell
// which of them was met.
INSTANTIATE_TEST_SUITE_P(LogicalAndRelational, FailureMarker,
                         ::testing::Values(FailureCase{"(and x y)", 20118, kLogical},
                                           FailureCase{"(or y x)", 20118, kLogical},
                                           FailureCase{"(xor x y)", 20118, kLogical},
                                           FailureCase{"(not x)", 20118, kLogical},
                                           FailureCase{"(eq x 1)", 20118, kLogical},
                                           FailureCase{"(neq x 1)", 20118, kLogical},
                                           FailureCase{"(geq x 1)", 20118, kLogical},
                                           FailureCase{"(gt x 1)", 20118, kLogical},
                                           FailureCase{"(leq x 1)", 20118, kLogical},
                                           FailureCase{"(lt x 3)", 20118, kLogical}));

// Unlike the groups around it, each construct here has its own code and text. The piecewise row
// fails because x occurs in it; a piecewise free of x is among the rows that give 0.0.
INSTANTIATE_TEST_SUITE_P(
    NotImplemented, FailureMarker,
    ::testing::Values(
        FailureCase{"(lambda x (* x 2))", 20112, "differentiateAST: lambda: not implemented"},
        FailureCase{"(delay x 1)", 20114, "differentiateAST: delay: not implemented"},
        FailureCase{"(factorial x)", 20115, "differentiateAST: factorial: impossible case"},
        FailureCase{"(piecewise x (lt x 0) 1)", 20117,
                    "differentiateAST: piecewise: not implemented"}));

/* Node types that SBML Level 1 and 2 do not know count as unknown. */
INSTANTIATE_TEST_SUITE_P(UnknownTypes, FailureMarker,
                         ::testing::Values(FailureCase{"(unknown x)", 20100, kUnknown},
                                           FailureCase{"(max x 1)", 20100, kUnknown},
                                           FailureCase{"(min 1 x)", 20100, kUnknown},
                                           FailureCase{"(quotient x 2)", 20100, kUnknown},
                                           FailureCase{"(rem x 2)", 20100, kUnknown},
                                           FailureCase{"(rateOf x)", 20100, kUnknown},
                                           FailureCase{"(implies x y)", 20100, kUnknown},
                                           FailureCase{"(csymbol x)", 20100, kUnknown}));

/* Operators and functions with an operand count they do not take. */
INSTANTIATE_TEST_SUITE_P(WrongArity, FailureMarker,
                         ::testing::Values(FailureCase{"(/ x)", 20111, kArity},
                                           FailureCase{"(^ x)", 20111, kArity},
                                           FailureCase{"(pow x 2 3)", 20111, kArity},
                                           FailureCase{"(sin x y)", 20111, kArity},
                                           FailureCase{"(log 2 x 3)", 20111, kArity}));

// By the product rule x * (x < 3) gives 1.0 * (x < 3) + x * failed. The factor 1.0 is dropped, and
// the marker stays where the derivative of the comparison belongs. A failure in one operand thus
// neither discards the rest nor returns null.
TEST_F(Differentiate, MarkerStaysInsideTheRestOfTheDerivative)
{
  Tree d = checkedDerive("(* x (lt x 3))", "x");
  Tree expected = tree("(+ (lt x 3) (* x differentiation_failed))");
  EXPECT_TRUE(same(d.get(), expected.get()));
  ASSERT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getCode(WARNING_ERROR_TYPE, 0), 20118);
}

// The product rule gives failed * 0 plus (x < 3) * 0.0, and both terms vanish. What remains is the
// integer 0 of the formula, not a generated 0.0. The warning was logged when the operand was
// differentiated, so simplifying the tree afterwards does not remove it.
TEST_F(Differentiate, MarkerTimesZeroIsDroppedButStillReported)
{
  Tree d = checkedDerive("(* (lt x 3) 0)", "x");
  Tree expected = tree("0");
  EXPECT_TRUE(same(d.get(), expected.get()));
  EXPECT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 1);
}

// The entries follow the order of the operands: the delay is entry 0 with 20114 and the factorial
// entry 1 with 20115. Two failures also leave two separate markers, which are not merged.
TEST_F(Differentiate, EachFailureIsReported)
{
  Tree d = checkedDerive("(+ (delay x 1) (factorial x))", "x");
  Tree expected = tree("(+ differentiation_failed differentiation_failed)");
  EXPECT_TRUE(same(d.get(), expected.get()));
  ASSERT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 2);
  EXPECT_EQ(SolverError_getCode(WARNING_ERROR_TYPE, 0), 20114);
  EXPECT_EQ(SolverError_getCode(WARNING_ERROR_TYPE, 1), 20115);
}

/* ---- abandonment ---- */

TEST_F(Differentiate, FatalEntryAbandonsDerivedFunctionCalls)
{
  // The entry is planted before any derivation, so the null results below are caused by the state
  // of the log and not by the formulas, which are differentiable with an empty log.
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE, "left over");
  EXPECT_EQ(checkedDerive("(g x)", "x"), nullptr);
  EXPECT_EQ(checkedDerive("(x y)", "x"), nullptr);
  // The call of g sits inside exp, a product and a sum. The abandonment has to travel through all
  // of them, so that no partial tree is returned.
  EXPECT_EQ(checkedDerive("(+ y (* (sin x) (exp (g y x))))", "x"), nullptr);

  /* without a derived name there is nothing to allocate */
  Tree d = checkedDerive("(sin x)", "x");
  Tree expected = tree("(cos x)");
  EXPECT_TRUE(same(d.get(), expected.get()));
  // g does not depend on x here, so the call is carried over as a factor and no name such as d0_g
  // has to be built.
  d = checkedDerive("(* (g y) x)", "x");
  expected = tree("(g y)");
  EXPECT_TRUE(same(d.get(), expected.get()));
  // Only the planted entry is counted, which means that the abandoned derivations added no fatal
  // entry of their own.
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 1);
}

// Each argument is tested as null on its own, with the other one valid.
TEST_F(Differentiate, NullArgumentsGiveNull)
{
  Tree f = tree("x");
  EXPECT_EQ(derive(nullptr, "x"), nullptr);
  EXPECT_EQ(derive(f.get(), nullptr), nullptr);
}

/* ---- names of every kind ---- */

TEST_F(Differentiate, TimeSymbolAndIndexNodesAreNames)
{
  // Reader has no spelling for a time node, so it is made by hand. It keeps its type when it is
  // given a name, and it is matched with the variable through that name.
  Tree t(ASTNode_createWithType(AST_NAME_TIME));
  ASTNode_setName(t.get(), "time");
  Tree one = tree("1.0");
  EXPECT_TRUE(same(derive(t.get(), "time").get(), one.get()));

  /* k * S1 with both bound to slots: the factor left over keeps its slot */
  Tree f = tree("(*)");
  // Index nodes cannot be written as prefix text either, so the product starts empty and receives
  // its operands by hand.
  ASTNode_t *k = ASTNode_createIndexName(), *s = ASTNode_createIndexName();
  ASTNode_setName(k, "k");
  ASTNode_setIndex(k, 3);
  ASTNode_setName(s, "S1");
  ASTNode_setIndex(s, 0);
  // From here on f owns k and s. The pointers may still be used further down, but only while f is
  // alive.
  ASTNode_addChild(f.get(), k);
  ASTNode_addChild(f.get(), s);
  Tree d = derive(f.get(), "S1");
  ASSERT_NE(d, nullptr);
  // d(k * S1)/dS1 leaves k. Type and name alone would not show a lost binding, so the slot number
  // 3 is checked separately, and the sharing check shows that k was copied rather than reused.
  EXPECT_TRUE(ASTNode_isSetIndex(d.get())) << show(d.get());
  EXPECT_EQ(ASTNode_getIndex(d.get()), 3u);
  EXPECT_STREQ(ASTNode_getName(d.get()), "k");
  EXPECT_FALSE(sharesNode(f.get(), d.get()));
  // The other direction leaves S1, compared with the original operand including its slot 0. That
  // slot is a useful case, since an index of 0 must still count as set.
  EXPECT_TRUE(same(derive(f.get(), "k").get(), s));
  EXPECT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 0);
}

} // namespace
