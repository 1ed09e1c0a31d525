/*
 * Formula evaluation against a hand-made integration state: numbers,
 * names and slots, every operator family, the external function, and the
 * messages left in the error log by what cannot be evaluated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <sbml/math/ASTNode.h>
#include <sbml/math/FormulaFormatter.h>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/cvodedata.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

/* Allocation failure on demand (calloc is wrapped at link time). */
static bool callocFails = false;
// With the linker option --wrap=calloc, references to calloc go to __wrap_calloc, and
// __real_calloc names the allocator itself. Both need C linkage, because the linker matches the
// exact, unmangled symbol names.
extern "C" void *__real_calloc(size_t num, size_t size);
extern "C" void *__wrap_calloc(size_t num, size_t size)
{
  // While the flag is set, wrapped calls report exhausted memory by returning null. Whoever sets
  // it has to reset it, or the failures spill over into unrelated code.
  return callocFails ? nullptr : __real_calloc(num, size);
}

namespace {

// NaN compares unequal even to itself, so a table row expecting it is recognised with isnan() and
// not with ==.
const double kNaN = std::nan("");
// These digits round to the same double as M_PI. The check asec <= kPi further down relies on
// that, since the arcsecant of -1 is pi itself and leaves no room for a smaller constant.
const double kPi = 3.141592653589793;

/* Owns a tree for the length of a test. */
using Tree = std::unique_ptr<ASTNode_t, decltype(&ASTNode_free)>;
// The deleter is a plain function pointer, which has no usable default, so it has to be passed
// along with each tree. This helper does that in one place.
Tree own(ASTNode_t *n) { return Tree(n, ASTNode_free); }

// Creates a real even for whole values such as 2; integer, rational and exponent nodes are covered
// separately in NumbersOfEveryKind.
ASTNode_t *num(double v)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setReal(n, v);
  return n;
}

// The new node takes over the children, so they must not be freed or put into a second tree. The
// empty default serves constants and other nodes without operands.
ASTNode_t *op(ASTNodeType_t type, std::initializer_list<ASTNode_t *> kids = {})
{
  ASTNode_t *n = ASTNode_createWithType(type);
  for (ASTNode_t *k : kids)
    ASTNode_addChild(n, k);
  return n;
}

// Shorthand for operands that are all numbers. Many callers spell out std::vector<double>{...} to
// select this overload rather than the one taking nodes.
ASTNode_t *op(ASTNodeType_t type, const std::vector<double> &values)
{
  ASTNode_t *n = ASTNode_createWithType(type);
  for (double v : values)
    ASTNode_addChild(n, num(v));
  return n;
}

// Naming a fresh node also gives it the type AST_NAME in libsbml, so no type has to be set.
ASTNode_t *name(const char *s)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setName(n, s);
  return n;
}

// Name and index are independent here, which lets tests pair a name with a slot that belongs to
// another name and see which one wins.
ASTNode_t *slot(const char *s, unsigned int index)
{
  ASTNode_t *n = ASTNode_createIndexName();
  ASTNode_setName(n, s);
  ASTNode_setIndex(n, index);
  return n;
}

// The node is already an AST_FUNCTION when it is named, and setting a name leaves that type in
// place.
ASTNode_t *call(const char *fname, const std::vector<double> &values)
{
  ASTNode_t *n = op(AST_FUNCTION, values);
  ASTNode_setName(n, fname);
  return n;
}

/* What the external function saw at its last call. */
struct Seen {
  // Counts the calls since SetUp(), so a test can also show that no call took place.
  int calls = 0;
  std::string name;
  std::vector<double> args;
} seen;

// The arguments are copied because the array belongs to the evaluator and need not exist after the
// return. The fixed result 42 is unrelated to the arguments, so finding it in a test shows that
// the call's return value was passed through.
double recordingFunction(char *fname, int nargs, double *args)
{
  seen.calls++;
  seen.name = fname;
  seen.args.assign(args, args + nargs);
  return 42.0;
}

// Each test gets a fresh object, so changes to values, nvalues or the model do not carry over. The
// error log and the external function live outside the fixture and have to be reset by hand.
class Evaluate : public ::testing::Test {
protected:
  /* Slots: 0 S1, 1 k1, 2 A, 3 time, 4 x, 5 A. */
  char *names[6] = {(char *)"S1",   (char *)"k1", (char *)"A",
                    (char *)"time", (char *)"x",  (char *)"A"};
  // values[i] belongs to names[i]. All six numbers differ, so a result reveals which slot was
  // read: 20 and 50 separate the two slots named A, and 30 in the slot named time cannot be
  // confused with the current time of 0.1.
  double values[6] = {2.0, 3.0, 20.0, 30.0, 40.0, 50.0};
  odeModel_t model{};
  // The braces zero all members, so data has no delay hook until a test installs one.
  cvodeData_t data{};

  void SetUp() override
  {
    SolverError_clear();
    setUserDefinedFunction(nullptr);
    seen = Seen();
    model.names = names;
    data.model = &model;
    // Matches the length of both arrays. A test may lower it to hide slots at the end, but a
    // larger number would allow reads beyond them.
    data.nvalues = 6;
    data.value = values;
    data.currenttime = 0.1f;
  }
  // Removes the external function as well as the log entries, so that nothing recorded here can
  // influence a test that runs later.
  void TearDown() override
  {
    SolverError_clear();
    setUserDefinedFunction(nullptr);
  }

  // Takes ownership: the tree is freed as soon as the value is known, so n must not be used again.
  // Tests that need the tree afterwards, or evaluate it twice, call evaluateAST directly.
  double eval(ASTNode_t *n) { return evaluateAST(own(n).get(), &data); }

  // Counts entries since the last clearing, not since the last eval(). The expected numbers
  // therefore grow over the course of a test.
  int fatals() { return SolverError_getNum(FATAL_ERROR_TYPE); }
  int errors() { return SolverError_getNum(ERROR_ERROR_TYPE); }
  int lastFatal() { return SolverError_getLastCode(FATAL_ERROR_TYPE); }
  // Entries are numbered from 0 in the order they were logged.
  std::string fatalMessage(int i) { return SolverError_getMessage(FATAL_ERROR_TYPE, i); }
};

const char *kEmpty = "evaluateAST: empty Abstract Syntax Tree (AST).";
const char *kUnknown = "evaluateAST: unknown ASTNode type";

/* ---- empty trees and missing operands ---- */

TEST_F(Evaluate, NullTreeYieldsZeroAndOneFatal)
{
  EXPECT_EQ(evaluateAST(nullptr, &data), 0.0);
  ASSERT_EQ(fatals(), 1);
  EXPECT_EQ(lastFatal(), SOLVER_ERROR_AST_UNKNOWN_NODE_TYPE);
  EXPECT_EQ(fatalMessage(0), kEmpty);
}

TEST_F(Evaluate, MissingOperandCountsAsZeroAndEvaluationContinues)
{
  /* 6 / <nothing> and 1 + q: the failing part is 0, the rest still counts. */
  EXPECT_EQ(eval(op(AST_DIVIDE, std::vector<double>{6})), INFINITY);
  // The missing divisor is evaluated as a null tree, which is why the message is the one for an
  // empty tree. It counts as 0, and 6 / 0 gives infinity.
  EXPECT_EQ(fatalMessage(0), kEmpty);
  // The unknown q contributes 0 and the sum goes on to its third operand: 1 + 0 + 2 = 3.
  EXPECT_EQ(eval(op(AST_PLUS, {num(1), name("q"), num(2)})), 3.0);
  EXPECT_EQ(fatals(), 2);
}

// The second evaluation of the same tree has to log again; a node is not remembered as having
// already been reported.
TEST_F(Evaluate, RepeatedFailureLogsAtEveryEvaluation)
{
  Tree t = own(name("q"));
  evaluateAST(t.get(), &data);
  evaluateAST(t.get(), &data);
  EXPECT_EQ(fatals(), 2);
}

/* ---- numbers and constants ---- */

TEST_F(Evaluate, NumbersOfEveryKind)
{
  ASTNode_t *i = ASTNode_create();
  ASTNode_setInteger(i, -7);
  EXPECT_EQ(eval(i), -7.0);
  ASTNode_t *e = ASTNode_create();
  // Mantissa and exponent have to be combined: 1.5 * 10^3 = 1500.
  ASTNode_setRealWithExponent(e, 1.5, 3);
  EXPECT_EQ(eval(e), 1500.0);
  ASTNode_t *r = ASTNode_create();
  // Numerator and denominator are integers, but the quotient must not be truncated: 1 / 4 is 0.25
  // and not 0.
  ASTNode_setRational(r, 1, 4);
  EXPECT_EQ(eval(r), 0.25);
  EXPECT_EQ(eval(num(0.125)), 0.125);
  EXPECT_EQ(eval(op(AST_CONSTANT_E)), M_E);
  EXPECT_EQ(eval(op(AST_CONSTANT_PI)), M_PI);
  EXPECT_EQ(eval(op(AST_CONSTANT_TRUE)), 1.0);
  EXPECT_EQ(eval(op(AST_CONSTANT_FALSE)), 0.0);
  EXPECT_EQ(fatals(), 0);
}

/* ---- names, slots and time ---- */

TEST_F(Evaluate, TimeIsTheWidenedSinglePrecisionTime)
{
  // 0.10000000149011612 is what 0.1f becomes when widened to double; the double 0.1 would not
  // compare equal. None of the three spellings reads slot 3, which is also named time but holds
  // 30.
  for (const char *t : {"time", "Time", "TIME"})
    EXPECT_EQ(eval(name(t)), 0.10000000149011612) << t;
  // Here the type alone identifies the time, since the node has no name.
  EXPECT_EQ(eval(op(AST_NAME_TIME)), 0.10000000149011612);
  /* Other spellings are ordinary names. */
  EXPECT_EQ(eval(name("tIme")), 0.0);
  EXPECT_EQ(fatals(), 1);
}

TEST_F(Evaluate, IndexNodeReadsItsSlotEvenWhenNamedTime)
{
  // As a plain name this would give the current time of about 0.1; the index makes it read slot 3
  // instead.
  EXPECT_EQ(eval(slot("time", 3)), 30.0);
  /* The slot decides, not the name. */
  EXPECT_EQ(eval(slot("S1", 4)), 40.0);
  EXPECT_EQ(fatals(), 0);
}

// Slots 2 and 5 are both named A. The result 50 shows that the later one wins, where a search
// stopping at the first match would give 20.
TEST_F(Evaluate, PlainNameTakesTheLastSlotOfThatName)
{
  EXPECT_EQ(eval(name("A")), 50.0);
  EXPECT_EQ(eval(name("S1")), 2.0);
  EXPECT_EQ(fatals(), 0);
}

TEST_F(Evaluate, PlainNameIsSearchedOnlyInTheFirstNvaluesSlots)
{
  data.nvalues = 5; /* slot 5, the second A, is outside */
  EXPECT_EQ(eval(name("A")), 20.0);
}

TEST_F(Evaluate, UnknownNameYieldsZeroAndNamesItInTheLog)
{
  EXPECT_EQ(eval(name("q")), 0.0);
  ASSERT_EQ(fatals(), 1);
  EXPECT_EQ(lastFatal(), SOLVER_ERROR_AST_EVALUATION_FAILED_MISSING_VALUE);
  EXPECT_EQ(fatalMessage(0),
            "No value found for AST_NAME q . Defaults to Zero to avoid program crash");
}

TEST_F(Evaluate, NamesAreCaseSensitive)
{
  EXPECT_EQ(eval(name("s1")), 0.0);
  EXPECT_EQ(fatals(), 1);
}

/* Only whole names match: a slot's name with a character more or less, or
 * a time name with one more or less, is a missing value. */
TEST_F(Evaluate, NamesMatchOnlyWhole)
{
  // Near misses at both ends of the comparison: S is a prefix of S1, S10 extends it, and Timex
  // extends an accepted spelling of the time. A comparison limited to a fixed number of characters
  // would accept some of them.
  const char *near[] = {"S", "S10", "k", "k12", "A0", "", "tim", "times", "Timex", "TIM", "tIME"};
  for (const char *n : near) {
    SCOPED_TRACE(n);
    // Clearing the log in each round lets the check below demand exactly one entry, whatever
    // earlier rounds have logged.
    SolverError_clear();
    EXPECT_EQ(eval(name(n)), 0.0);
    ASSERT_EQ(fatals(), 1);
    EXPECT_EQ(lastFatal(), SOLVER_ERROR_AST_EVALUATION_FAILED_MISSING_VALUE);
  }
}

// The kind of node is not enough to read a slot; without an index it goes through the same name
// search as a plain name and finds k1 in slot 1.
TEST_F(Evaluate, IndexNodeWithoutIndexIsLookedUpByName)
{
  ASTNode_t *n = ASTNode_createIndexName();
  ASTNode_setName(n, "k1");
  EXPECT_EQ(eval(n), 3.0);
}

TEST_F(Evaluate, IndexNodeTurnedIntoNumberYieldsTheNumber)
{
  ASTNode_t *n = slot("S1", 0);
  // Turning the node into a number changes its type but not the object. Evaluation has to go by
  // the type, or it would return the 2.0 of slot 0.
  ASTNode_setReal(n, 7.5);
  EXPECT_EQ(eval(n), 7.5);
}

TEST_F(Evaluate, SlotOutsideTheValueVectorFallsBackToTheName)
{
  EXPECT_EQ(eval(slot("k1", 99)), 3.0);
  // With six values, 6 is the first index out of range, so this row tests the exact boundary.
  // Since q is no slot name either, the fallback ends in a missing value.
  EXPECT_EQ(eval(slot("q", 6)), 0.0);
  EXPECT_EQ(lastFatal(), SOLVER_ERROR_AST_EVALUATION_FAILED_MISSING_VALUE);
}

TEST_F(Evaluate, NamesWithoutDataOrModelAreMissingValues)
{
  // Four of the five operands need the data: two plain names, an index node and a time node. Each
  // counts as 0 and logs one entry, so only the number 1 is left in the sum.
  Tree t = own(op(AST_PLUS, {name("S1"), name("time"), slot("k1", 1), op(AST_NAME_TIME), num(1)}));
  EXPECT_EQ(evaluateAST(t.get(), nullptr), 1.0);
  EXPECT_EQ(fatals(), 4);
  // With data but no model there are values but no names to search, so a plain name is missing
  // although its slot is filled.
  data.model = nullptr;
  EXPECT_EQ(eval(name("S1")), 0.0);
  EXPECT_EQ(fatals(), 5);
}

// The only difference between the two formulas is how A is found. The index picks slot 2 and gives
// 3 * 2 / (20 + 2), the name picks slot 5 and gives 3 * 2 / (50 + 2).
TEST_F(Evaluate, MichaelisMentenOverSlotsAndNames)
{
  /* k1 * S1 / (A + S1) with A from slot 2 and by name (the last A, 50). */
  EXPECT_DOUBLE_EQ(eval(op(AST_DIVIDE, {op(AST_TIMES, {slot("k1", 1), slot("S1", 0)}),
                                        op(AST_PLUS, {slot("A", 2), slot("S1", 0)})})),
                   6.0 / 22.0);
  EXPECT_DOUBLE_EQ(eval(op(AST_DIVIDE, {op(AST_TIMES, {name("k1"), name("S1")}),
                                        op(AST_PLUS, {name("A"), name("S1")})})),
                   6.0 / 52.0);
  EXPECT_EQ(fatals(), 0);
}

/* ---- arithmetic ---- */

struct Case {
  ASTNodeType_t type;
  std::vector<double> args;
  // May be NaN or infinite; the test compares those two separately because a tolerance has no
  // meaning for them.
  double expected;
};

void PrintTo(const Case &c, std::ostream *os)
{
  *os << "type " << c.type << " of " << c.args.size() << " children";
}

class Operators : public Evaluate, public ::testing::WithParamInterface<Case> {};

TEST_P(Operators, Value)
{
  const Case &c = GetParam();
  // Subtracting equal infinities gives NaN, so infinite results are compared with ==, which also
  // checks the sign. The tolerance for finite values grows with the expected one: about 1e-12 near
  // 0, but about 7e294 for 170!, where an absolute bound would be out of reach.
  double v = eval(op(c.type, c.args));
  if (std::isnan(c.expected))
    EXPECT_TRUE(std::isnan(v)) << v;
  else if (std::isinf(c.expected))
    EXPECT_EQ(v, c.expected);
  else
    EXPECT_NEAR(v, c.expected, 1e-12 * (1 + std::fabs(c.expected)));
  // No row may log anything, not even those whose result is NaN or infinite, such as 1 / 0 or the
  // arcsecant of 0.5. Such results are values here, not failures.
  EXPECT_EQ(fatals(), 0);
  EXPECT_EQ(errors(), 0);
}

// An empty sum is 0 and an empty product 1. Minus uses its first two operands, so {10, 3, 2} gives
// 7, and with a single one it negates. For log and root the base or degree comes first: {2, 8} is
// the logarithm of 8 to base 2, and {3, 27} the cube root of 27.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, Operators,
    ::testing::Values(Case{AST_PLUS, {}, 0}, Case{AST_PLUS, {1, 2, 3.5}, 6.5},
                      Case{AST_TIMES, {}, 1}, Case{AST_TIMES, {2, 3, 4}, 24},
                      Case{AST_MINUS, {10, 3, 2}, 7}, Case{AST_MINUS, {4}, -4},
                      Case{AST_MINUS, {1, 5}, -4}, Case{AST_DIVIDE, {1, 4}, 0.25},
                      Case{AST_DIVIDE, {1, 0}, INFINITY}, Case{AST_POWER, {2, 10}, 1024},
                      Case{AST_FUNCTION_POWER, {9, 0.5}, 3}, Case{AST_FUNCTION_LOG, {2, 8}, 3},
                      Case{AST_FUNCTION_LOG, {10, 0.001}, -3}, Case{AST_FUNCTION_ROOT, {3, 27}, 3},
                      Case{AST_FUNCTION_ROOT, {2, 16}, 4}, Case{AST_FUNCTION_LN, {M_E}, 1},
                      Case{AST_FUNCTION_EXP, {0}, 1}, Case{AST_FUNCTION_ABS, {-2.5}, 2.5},
                      Case{AST_FUNCTION_CEILING, {-1.5}, -1},
                      Case{AST_FUNCTION_FLOOR, {-1.5}, -2}));

/* Each function at a point where its value is known exactly. */
INSTANTIATE_TEST_SUITE_P(
    Trigonometric, Operators,
    ::testing::Values(
        Case{AST_FUNCTION_SIN, {kPi / 6}, 0.5}, Case{AST_FUNCTION_COS, {kPi / 3}, 0.5},
        Case{AST_FUNCTION_TAN, {kPi / 4}, 1}, Case{AST_FUNCTION_COT, {kPi / 4}, 1},
        Case{AST_FUNCTION_CSC, {kPi / 6}, 2}, Case{AST_FUNCTION_SEC, {kPi / 3}, 2},
        Case{AST_FUNCTION_ARCSIN, {0.5}, kPi / 6}, Case{AST_FUNCTION_ARCCOS, {0.5}, kPi / 3},
        Case{AST_FUNCTION_ARCTAN, {1}, kPi / 4}, Case{AST_FUNCTION_ARCCOT, {1}, kPi / 4},
        Case{AST_FUNCTION_ARCSEC, {2}, kPi / 3}, Case{AST_FUNCTION_ARCSEC, {-2}, 2 * kPi / 3},
        Case{AST_FUNCTION_ARCSEC, {-1}, kPi}, Case{AST_FUNCTION_ARCSEC, {1}, 0},
        Case{AST_FUNCTION_ARCSEC, {0.5}, kNaN}, Case{AST_FUNCTION_ARCCSC, {2}, kPi / 6},
        Case{AST_FUNCTION_ARCCSC, {-2}, -kPi / 6}, Case{AST_FUNCTION_ARCCSC, {-1}, -kPi / 2},
        Case{AST_FUNCTION_ARCCSC, {0.5}, kNaN}));

/* ln(1 + sqrt 2) = asinh(1); ln(2 + sqrt 3) = acosh(2). */
INSTANTIATE_TEST_SUITE_P(
    Hyperbolic, Operators,
    ::testing::Values(Case{AST_FUNCTION_SINH, {std::log(2.0)}, 0.75},
                      Case{AST_FUNCTION_COSH, {std::log(2.0)}, 1.25},
                      Case{AST_FUNCTION_TANH, {std::log(2.0)}, 0.6},
                      Case{AST_FUNCTION_COTH, {std::log(2.0)}, 5.0 / 3},
                      Case{AST_FUNCTION_CSCH, {std::log(2.0)}, 4.0 / 3},
                      Case{AST_FUNCTION_SECH, {std::log(2.0)}, 0.8},
                      Case{AST_FUNCTION_ARCSINH, {0.75}, std::log(2.0)},
                      Case{AST_FUNCTION_ARCCOSH, {1.25}, std::log(2.0)},
                      Case{AST_FUNCTION_ARCTANH, {0.6}, std::log(2.0)},
                      Case{AST_FUNCTION_ARCCOTH, {5.0 / 3}, std::log(2.0)},
                      Case{AST_FUNCTION_ARCCOTH, {-5.0 / 3}, -std::log(2.0)},
                      Case{AST_FUNCTION_ARCSECH, {0.8}, std::log(2.0)},
                      Case{AST_FUNCTION_ARCCSCH, {4.0 / 3}, std::log(2.0)},
                      Case{AST_FUNCTION_ARCCSCH, {-4.0 / 3}, -std::log(2.0)},
                      Case{AST_FUNCTION_ARCCSCH, {1}, std::log(1 + std::sqrt(2.0))},
                      Case{AST_FUNCTION_ARCCSCH, {-1}, -std::log(1 + std::sqrt(2.0))}));

// The rows fit operators that work on the sum of their operands rather than on separate truth
// values. For and, 2 + 0 equals the operand count 2 and gives 1; for or, 0.4 + 0.4 stays below 1
// and gives 0, as does -1 + 1. For xor an odd sum such as 3 or -3 gives 1, an even one 0.
// Evaluating operand by operand would change several of these results.
INSTANTIATE_TEST_SUITE_P(
    Logical, Operators,
    ::testing::Values(Case{AST_LOGICAL_AND, {1, 1, 1}, 1}, Case{AST_LOGICAL_AND, {1, 0, 1}, 0},
                      Case{AST_LOGICAL_AND, {2, 0}, 1}, Case{AST_LOGICAL_AND, {kNaN, 1}, 0},
                      Case{AST_LOGICAL_OR, {0, 1}, 1}, Case{AST_LOGICAL_OR, {0.4, 0.4}, 0},
                      Case{AST_LOGICAL_OR, {-1, 1}, 0}, Case{AST_LOGICAL_OR, {kNaN}, 0},
                      Case{AST_LOGICAL_XOR, {1, 1, 1}, 1}, Case{AST_LOGICAL_XOR, {1, 1}, 0},
                      Case{AST_LOGICAL_XOR, {-3}, 1}, Case{AST_LOGICAL_XOR, {kNaN}, 0},
                      Case{AST_LOGICAL_XOR, {1e300}, 0}, Case{AST_LOGICAL_NOT, {0}, 1},
                      Case{AST_LOGICAL_NOT, {2}, 0}, Case{AST_LOGICAL_NOT, {kNaN}, 0}));

// Ordering relations are chains that hold unless a neighbouring pair contradicts them: {1, 3, 2}
// fails lt at the pair 3, 2, and a single operand holds trivially. A NaN contradicts nothing in an
// ordering, so {1, NaN} gives 1 for lt, whereas eq of two NaNs gives 0. The neq row {2, 2, 3} is
// decided by its first pair.
INSTANTIATE_TEST_SUITE_P(
    Relational, Operators,
    ::testing::Values(Case{AST_RELATIONAL_EQ, {2, 2, 2}, 1}, Case{AST_RELATIONAL_EQ, {2, 2, 3}, 0},
                      Case{AST_RELATIONAL_EQ, {3, 2, 3}, 0}, Case{AST_RELATIONAL_EQ, {5}, 1},
                      Case{AST_RELATIONAL_EQ, {kNaN, kNaN}, 0}, Case{AST_RELATIONAL_NEQ, {1, 2}, 1},
                      Case{AST_RELATIONAL_NEQ, {2, 2}, 0},
                      Case{AST_RELATIONAL_NEQ, {kNaN, kNaN}, 1},
                      Case{AST_RELATIONAL_NEQ, {2, 2, 3}, 0}, Case{AST_RELATIONAL_LT, {1, 2, 3}, 1},
                      Case{AST_RELATIONAL_LT, {1, 3, 2}, 0}, Case{AST_RELATIONAL_LT, {1, 1}, 0},
                      Case{AST_RELATIONAL_LT, {1, kNaN}, 1}, Case{AST_RELATIONAL_LT, {7}, 1},
                      Case{AST_RELATIONAL_LEQ, {1, 1, 2}, 1},
                      Case{AST_RELATIONAL_LEQ, {1, 2, 1}, 0}, Case{AST_RELATIONAL_GT, {3, 2, 1}, 1},
                      Case{AST_RELATIONAL_GT, {3, 3}, 0}, Case{AST_RELATIONAL_GEQ, {3, 3, 1}, 1},
                      Case{AST_RELATIONAL_GEQ, {1, 3}, 0},
                      Case{AST_RELATIONAL_GEQ, {kNaN, 3, 1}, 1}));

// Operands alternate between value and condition, and a last one without a partner is the
// otherwise value. {5, 0, 6, 1, 7} passes over 5 and picks 6. With no true condition and no
// otherwise, as in {5, 0, 6, 0}, the result is 0. NaN counts as true, because it is not equal to
// 0.
INSTANTIATE_TEST_SUITE_P(Piecewise, Operators,
                         ::testing::Values(Case{AST_FUNCTION_PIECEWISE, {5, 1, 7}, 5},
                                           Case{AST_FUNCTION_PIECEWISE, {5, 0, 7}, 7},
                                           Case{AST_FUNCTION_PIECEWISE, {5, 0, 6, 1, 7}, 6},
                                           Case{AST_FUNCTION_PIECEWISE, {5, kNaN, 7}, 5},
                                           Case{AST_FUNCTION_PIECEWISE, {5, 0, 6, 0}, 0},
                                           Case{AST_FUNCTION_PIECEWISE, {9}, 9}));

// 170! is the largest factorial a double can hold, so 171 is the first to give infinity. The rows
// 1e15 and infinity also guard the running time: multiplying up to the operand without stopping at
// infinity would not finish in any useful time.
INSTANTIATE_TEST_SUITE_P(
    Factorial, Operators,
    ::testing::Values(Case{AST_FUNCTION_FACTORIAL, {5}, 120}, Case{AST_FUNCTION_FACTORIAL, {0}, 1},
                      Case{AST_FUNCTION_FACTORIAL, {1}, 1}, Case{AST_FUNCTION_FACTORIAL, {-2}, 1},
                      Case{AST_FUNCTION_FACTORIAL, {170}, 7.257415615307994e306},
                      Case{AST_FUNCTION_FACTORIAL, {171}, INFINITY},
                      Case{AST_FUNCTION_FACTORIAL, {1e15}, INFINITY},
                      Case{AST_FUNCTION_FACTORIAL, {INFINITY}, INFINITY}));

/* ---- inverse functions on both sides of zero ---- */

TEST_F(Evaluate, InverseSecantFunctionsUndoTheirFunction)
{
  // Secant and cosecant take no values between -1 and 1, so the points start at magnitude 1 on
  // both sides.
  for (double x : {-5.0, -2.0, -1.25, -1.0, 1.0, 1.25, 2.0, 5.0}) {
    double sec = eval(op(AST_FUNCTION_SEC, {op(AST_FUNCTION_ARCSEC, std::vector<double>{x})}));
    double csc = eval(op(AST_FUNCTION_CSC, {op(AST_FUNCTION_ARCCSC, std::vector<double>{x})}));
    EXPECT_NEAR(sec, x, 1e-12 * std::fabs(x)) << x;
    EXPECT_NEAR(csc, x, 1e-12 * std::fabs(x)) << x;
    // The round trip alone does not settle the branch: cosine is even, so an arcsecant with the
    // wrong sign would still lead back to x. The ranges 0 to pi and -pi/2 to pi/2 settle it.
    double asec = eval(op(AST_FUNCTION_ARCSEC, std::vector<double>{x}));
    double acsc = eval(op(AST_FUNCTION_ARCCSC, std::vector<double>{x}));
    EXPECT_TRUE(asec >= 0 && asec <= kPi) << x; /* principal branches */
    EXPECT_TRUE(acsc >= -kPi / 2 && acsc <= kPi / 2) << x;
  }
  // The inverse hyperbolic cosecant is defined for any x except 0, so this list includes
  // magnitudes below 1 too.
  for (double x : {-10.0, -1.0, -0.1, 0.1, 1.0, 10.0}) {
    double csch = eval(op(AST_FUNCTION_CSCH, {op(AST_FUNCTION_ARCCSCH, std::vector<double>{x})}));
    EXPECT_NEAR(csch, x, 1e-12 * std::fabs(x)) << x;
  }
  EXPECT_EQ(fatals(), 0);
}

/* ---- factorial of a fraction ---- */

TEST_F(Evaluate, FactorialOfFractionUsesTheFloorAndLogsAnError)
{
  // 3.7 is cut to 3 and gives 3! = 6. The entry has the type error and not fatal, so the result is
  // meant to be used.
  EXPECT_EQ(eval(op(AST_FUNCTION_FACTORIAL, std::vector<double>{3.7})), 6.0);
  ASSERT_EQ(errors(), 1);
  EXPECT_EQ(fatals(), 0);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE),
            SOLVER_ERROR_AST_EVALUATION_FAILED_FLOAT_FACTORIAL);
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0),
               "The factorial is only implemented.for integer values. The floor value of the "
               "passed float is used for calculation!");
  // The floor of -2.5 is -3, and like the whole negative numbers it gives 1. NaN stays NaN, but it
  // too differs from its floor, so all three evaluations together log three errors.
  EXPECT_EQ(eval(op(AST_FUNCTION_FACTORIAL, std::vector<double>{-2.5})), 1.0);
  EXPECT_TRUE(std::isnan(eval(op(AST_FUNCTION_FACTORIAL, std::vector<double>{kNaN}))));
  EXPECT_EQ(errors(), 3);
}

/* ---- only what is needed is evaluated ---- */

TEST_F(Evaluate, PiecewiseEvaluatesOnlyTheChosenValue)
{
  /* piecewise(q, 0, 4, 1, r): q and r are never looked at. */
  EXPECT_EQ(eval(op(AST_FUNCTION_PIECEWISE, {name("q"), num(0), num(4), num(1), name("r")})), 4.0);
  // This count is the actual proof: q and r are unknown names, and evaluating either of them would
  // have logged a fatal entry, even with its value unused.
  EXPECT_EQ(fatals(), 0);
  /* A condition on a slot: x (40) > S1 (2). */
  EXPECT_EQ(eval(op(AST_FUNCTION_PIECEWISE,
                    {num(1), op(AST_RELATIONAL_GT, {slot("x", 4), slot("S1", 0)}), num(2)})),
            1.0);
}

/* ---- the external function ---- */

TEST_F(Evaluate, CallWithoutExternalFunctionYieldsZeroAndNamesTheFunction)
{
  EXPECT_EQ(eval(call("f", {1, 2})), 0.0);
  ASSERT_EQ(fatals(), 1);
  EXPECT_EQ(lastFatal(), SOLVER_ERROR_AST_EVALUATION_FAILED_FUNCTION);
  EXPECT_EQ(fatalMessage(0),
            "The function f() has not been defined in the SBML input model or as an externally "
            "supplied function. Defaults to 0 to avoid program crash");
}

TEST_F(Evaluate, ExternalFunctionReceivesNameAndArgumentValues)
{
  setUserDefinedFunction(recordingFunction);
  // The second argument is a formula, so the test shows that the function receives finished
  // values: slot 0 holds 2, and 2 + 0.5 arrives as 2.5.
  ASTNode_t *f = op(AST_FUNCTION, {num(1), op(AST_PLUS, {slot("S1", 0), num(0.5)})});
  ASTNode_setName(f, "f");
  EXPECT_EQ(eval(f), 42.0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.name, "f");
  EXPECT_EQ(seen.args, (std::vector<double>{1, 2.5}));
  EXPECT_EQ(fatals(), 0);
}

TEST_F(Evaluate, ExternalFunctionAnswersDerivedNamesAndManyArguments)
{
  setUserDefinedFunction(recordingFunction);
  // Twenty arguments make sure that a long list arrives complete and in order. The values 0, 1.5,
  // 3 and so on all differ, so a swapped or lost one would show.
  std::vector<double> many;
  for (int i = 0; i < 20; i++)
    many.push_back(i * 1.5);
  // d3_f is the form of name that differentiation gives to a partial derivative. It reaches the
  // function unchanged, which has to tell derivatives from plain calls by itself.
  EXPECT_EQ(eval(call("d3_f", many)), 42.0);
  EXPECT_EQ(seen.name, "d3_f");
  EXPECT_EQ(seen.args, many);
  // A call without arguments is still made, with an argument count of 0.
  EXPECT_EQ(eval(call("g", {})), 42.0);
  EXPECT_EQ(seen.name, "g");
  EXPECT_TRUE(seen.args.empty());
  EXPECT_EQ(seen.calls, 2);
}

TEST_F(Evaluate, ExternalFunctionIsNotCalledWhileAFatalIsLogged)
{
  setUserDefinedFunction(recordingFunction);
  // The fatal entry has nothing to do with f. Its mere presence in the log blocks the call, so an
  // evaluation that follows a failure does not run external code.
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_UNKNOWN_FAILURE, "earlier failure");
  EXPECT_EQ(eval(call("f", {1})), 0.0);
  // The longer list repeats the check with the argument count that the memory test below uses.
  EXPECT_EQ(eval(call("f", std::vector<double>(12, 1.0))), 0.0);
  EXPECT_EQ(seen.calls, 0);
  // Still only the planted entry: a call skipped for this reason adds no fatal entry of its own.
  EXPECT_EQ(fatals(), 1);
}

TEST_F(Evaluate, ExhaustedMemoryForTheArgumentsSkipsTheCall)
{
  setUserDefinedFunction(recordingFunction);
  // The tree is built before the switch is thrown, so that only the evaluation has to do without
  // memory. Twelve arguments are enough to make it request some through calloc.
  Tree t = own(call("f", std::vector<double>(12, 1.0)));
  callocFails = true;
  double v = evaluateAST(t.get(), &data);
  // Reset before the first check, because reporting a failure may itself need memory.
  callocFails = false;
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_TRUE(SolverError_isMemoryExhausted());
  EXPECT_GT(fatals(), 0);
}

// Passing null uninstalls the function, after which a call is treated as if none had ever been
// set.
TEST_F(Evaluate, RemovingTheExternalFunctionRestoresTheMessage)
{
  setUserDefinedFunction(recordingFunction);
  setUserDefinedFunction(nullptr);
  EXPECT_EQ(eval(call("f", {1})), 0.0);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(lastFatal(), SOLVER_ERROR_AST_EVALUATION_FAILED_FUNCTION);
}

/* ---- constructs that cannot be evaluated ---- */

/* Without the history of a run (the start) a delay reads the state as
 * it is; the value vector and the time stay as they were. */
TEST_F(Evaluate, DelayWithoutHistoryReadsTheStateAtTheStart)
{
  EXPECT_EQ(eval(op(AST_FUNCTION_DELAY, {slot("S1", 0), num(1)})), 2.0);
  ASTNode_t *sum = op(AST_PLUS, {});
  ASTNode_addChild(sum, slot("k1", 1));
  ASTNode_addChild(sum, name("A"));
  // The delayed expression may be a whole formula: slot k1 holds 3 and the name A finds the last A
  // with 50, which makes 53.
  EXPECT_EQ(eval(op(AST_FUNCTION_DELAY, {sum, num(0.5)})), 53.0);
  // Both are checked after the delays, since evaluating x at another time must not leave a shifted
  // state behind.
  EXPECT_EQ(values[0], 2.0);
  EXPECT_FLOAT_EQ(data.currenttime, 0.1f);
  EXPECT_EQ(fatals(), 0);
}

/* What the delay hook of the data saw at its last call. */
struct DelaySeen {
  int calls = 0;
  // Kept only to compare its identity; it must not be dereferenced once the tree of the test is
  // gone.
  const ASTNode_t *x = nullptr;
  double tau = 0;
} delaySeen;

// 7.5 is in none of the slots, so this result can only have come from the hook.
double recordingDelay(cvodeData_t *, ASTNode_t *x, double tau)
{
  delaySeen.calls++;
  delaySeen.x = x;
  delaySeen.tau = tau;
  return 7.5;
}

/* The past comes from the hook the integration installs on the data: it
 * gets x and the evaluated tau; a tau that is not positive reads the
 * present without it.  Without a hook the time x sees is t - tau. */
TEST_F(Evaluate, DelayReadsThePastThroughTheHookOfItsData)
{
  delaySeen = DelaySeen();
  data.delayValue = recordingDelay;
  // The delay is a product of slot k1 and 2, so the hook has to be given the computed 6 and not a
  // node. x, in contrast, arrives as the very node of the tree, unevaluated, because the hook
  // decides at which time to evaluate it.
  Tree d = own(op(AST_FUNCTION_DELAY, {slot("S1", 0), op(AST_TIMES, {slot("k1", 1), num(2)})}));
  EXPECT_EQ(evaluateAST(d.get(), &data), 7.5);
  EXPECT_EQ(delaySeen.calls, 1);
  EXPECT_EQ(delaySeen.x, ASTNode_getChild(d.get(), 0));
  EXPECT_EQ(delaySeen.tau, 6.0);
  EXPECT_EQ(eval(op(AST_FUNCTION_DELAY, {slot("S1", 0), num(0)})), 2.0);
  EXPECT_EQ(eval(op(AST_FUNCTION_DELAY, {slot("S1", 0), num(-1)})), 2.0);
  // Unchanged after the delays of 0 and -1, which read slot S1 directly.
  EXPECT_EQ(delaySeen.calls, 1);

  data.delayValue = nullptr;
  ASTNode_t *time = ASTNode_createWithType(AST_NAME_TIME);
  // The casts repeat the path of the time through a single-precision field: 0.1f is widened, 0.25
  // subtracted, the difference rounded to float and widened again. Without the rounding step the
  // exact comparison would fail.
  EXPECT_EQ(eval(op(AST_FUNCTION_DELAY, {time, num(0.25)})), (double)(float)((double)0.1f - 0.25));
  // An exact comparison: the shifted time is in force only while x is evaluated, and afterwards
  // the old one has to be back bit for bit.
  EXPECT_EQ(data.currenttime, 0.1f);
  EXPECT_EQ(delaySeen.calls, 1);
  EXPECT_EQ(fatals(), 0);
}

TEST_F(Evaluate, LambdaYieldsZeroWithItsCode)
{
  // The name x would resolve to slot 4 and give 40, so the 0 and the single entry come from the
  // lambda itself and not from a missing name.
  EXPECT_EQ(eval(op(AST_LAMBDA, {name("x"), name("x")})), 0.0);
  EXPECT_EQ(lastFatal(), SOLVER_ERROR_AST_EVALUATION_FAILED_LAMBDA);
  EXPECT_EQ(fatalMessage(0), "Lambda can only be used in SBML function definitions. Defaults to "
                             "0 to avoid program crash");
  EXPECT_EQ(fatals(), 1);
}

TEST_F(Evaluate, TypesBeyondTheEngineAreUnknown)
{
  const ASTNodeType_t types[] = {AST_UNKNOWN,
                                 AST_NAME_AVOGADRO,
                                 AST_FUNCTION_MAX,
                                 AST_FUNCTION_MIN,
                                 AST_FUNCTION_QUOTIENT,
                                 AST_FUNCTION_RATE_OF,
                                 AST_FUNCTION_REM,
                                 AST_LOGICAL_IMPLIES,
                                 AST_CSYMBOL_FUNCTION,
                                 AST_DISTRIB_FUNCTION_NORMAL,
                                 AST_LINEAR_ALGEBRA_VECTOR};
  int expected = 0;
  for (ASTNodeType_t type : types) {
    ASTNode_t *n = op(type, std::vector<double>{1, 2});
    // The type is set once more after the operands were added, and then verified, so that each
    // round really evaluates the listed type.
    ASTNode_setType(n, type);
    ASSERT_EQ(ASTNode_getType(n), type);
    EXPECT_EQ(eval(n), 0.0) << type;
    // The log is not cleared between rounds, so each type has to add exactly one entry. The entry
    // just added has the index expected - 1.
    ASSERT_EQ(fatals(), ++expected) << type;
    EXPECT_EQ(lastFatal(), SOLVER_ERROR_AST_UNKNOWN_NODE_TYPE);
    EXPECT_EQ(fatalMessage(expected - 1), kUnknown);
  }
}

TEST_F(Evaluate, UnknownInsideAFormulaCountsAsZero)
{
  // The unknown max contributes 0 and not one of its operands, so 2 + 0 leaves 2.
  EXPECT_EQ(eval(op(AST_PLUS, {num(2), op(AST_FUNCTION_MAX, std::vector<double>{5, 9})})), 2.0);
  EXPECT_EQ(fatals(), 1);
}

/* ---- the tree and the data are left alone ---- */

TEST_F(Evaluate, EvaluationChangesNeitherTreeNorData)
{
  // The product mixes the three ways of reading a value: by slot, by name and as time. Each of
  // them could be tempted to store what it found in the node.
  Tree t = own(op(AST_TIMES, {slot("k1", 1), name("A"), op(AST_NAME_TIME)}));
  // Comparing the printed formula before and after shows a change to the tree without needing a
  // second copy of it. The caller owns both strings and releases them with free().
  char *before = SBML_formulaToString(t.get());
  // 3 * 50 is computed in double and 0.1f is widened for the last factor, matching how the
  // evaluator sees the time.
  EXPECT_DOUBLE_EQ(evaluateAST(t.get(), &data), 3.0 * 50.0 * 0.1f);
  char *after = SBML_formulaToString(t.get());
  EXPECT_STREQ(before, after);
  free(before);
  free(after);
  EXPECT_EQ(values[1], 3.0);
  EXPECT_EQ(data.currenttime, 0.1f);
}

} // namespace
