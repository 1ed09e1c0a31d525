/*
 * formulaEval.cpp - the numeric value of a formula tree against a formula
 * context (formulaEval.h).
 *
 * The formula layer: it reads libsbml's trees, the context and the error
 * log, nothing of a model or an integration.  The past that delay() reads
 * comes through the context's hook.
 */
#include "formula/formulaEval.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <typeinfo>
#include <vector>

#include <sbml/math/ASTNode.h>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

/* This is the innermost loop of every simulation: the right-hand sides, the
 * assignment rules and the Jacobian are evaluated here at every internal
 * step, the event triggers at every output step.
 * So leaves (slot-bound names and numbers) are answered in line and every
 * other node by one switch on its type, the tree is read without libsbml's
 * accessors, variables bound to a slot are read by position, and nothing
 * is allocated except, for calls with many arguments, the argument array
 * of the external function.
 *
 * Evaluation never fails hard: whatever cannot be evaluated yields 0 and
 * leaves a message in the error log, where the caller looks for it.
 */

/* The function that answers calls of functions the model does not define. */
static UsrDefFunc_t UsrDefFunc = nullptr;

/* Argument arrays up to this size live on the stack. */
#define EVAL_STACK_ARGS 8

/* Rare paths stay out of line, away from the evaluation loop; the leaf
 * test goes into every loop; the big switch keeps its frame to itself. */
#if defined(__GNUC__)
#define EVAL_COLD __attribute__((noinline, cold))
#define EVAL_INLINE inline __attribute__((always_inline))
#define EVAL_NOINLINE __attribute__((noinline))
#else
#define EVAL_COLD
#define EVAL_INLINE inline
#define EVAL_NOINLINE
#endif

static double eval_node(const ASTNode *n, const formulaContext_t *cx);

/* libsbml keeps a node's children in a singly linked list, and getChild(i)
 * walks it from the head; every accessor is moreover a call into the shared
 * library.  Evaluation visits every node of the right-hand sides at every
 * step, so it reads the type, the numbers and the child list itself.  These
 * fields are protected: member pointers named through a derived class reach
 * them, with no assumption about the layout. */
namespace {
struct EvalNode : ASTNode {
  static ASTNodeType_t type(const ASTNode *n) { return n->*&EvalNode::mType; }
  static long integer(const ASTNode *n) { return n->*&EvalNode::mInteger; }
  static double real(const ASTNode *n) { return n->*&EvalNode::mReal; }
  static const List *children(const ASTNode *n) { return n->*&EvalNode::mChildren; }
};
struct EvalList : List {
  static const ListNode *first(const List *l) { return l->*&EvalList::head; }
  static unsigned int count(const List *l) { return l->*&EvalList::size; }
};
} // namespace

/* The first child's list entry, or null. */
static const ListNode *eval_first(const ASTNode *n)
{
  return EvalList::first(EvalNode::children(n));
}

static unsigned int eval_count(const ASTNode *n) { return EvalList::count(EvalNode::children(n)); }

static double eval_item(const ListNode *p, const formulaContext_t *cx)
{
  return eval_node(static_cast<const ASTNode *>(p->item), cx);
}

static const char *eval_nameOf(const ASTNode *n)
{
  const char *name = n->getName();
  return name ? name : "";
}

/* Child i, null past the last child as ASTNode::getChild answers. */
static double eval_child(const ASTNode *n, unsigned int i, const formulaContext_t *cx)
{
  const ListNode *p = eval_first(n);
  while (p && i--)
    p = p->next;
  return eval_node(p ? static_cast<const ASTNode *>(p->item) : nullptr, cx);
}

/* The time formulas see. */
static double eval_time(const formulaContext_t *cx) { return cx->time; }

/* Exact byte comparison.  Model ids are short, and a loop in line is
 * cheaper than a call of strcmp for every slot searched. */
static int eval_sameName(const char *a, const char *b)
{
  while (*a && *a == *b)
    a++, b++;
  return *a == *b;
}

static int eval_isTimeName(const char *s)
{
  return eval_sameName(s, "time") || eval_sameName(s, "Time") || eval_sameName(s, "TIME");
}

/* A name without a usable slot: the time names, else the last slot of
 * that name. */
EVAL_NOINLINE static double eval_nameBySearch(const ASTNode *n, const formulaContext_t *cx)
{
  const char *name = eval_nameOf(n);
  if (cx && eval_isTimeName(name))
    return eval_time(cx);
  char **names = cx ? cx->names : nullptr;
  if (names) {
    /* Searching downwards, the first match is the last slot of the name. */
    for (int i = cx->nvalues - 1; i >= 0; i--)
      if (names[i] && eval_sameName(names[i], name))
        return cx->value[i];
  }
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_EVALUATION_FAILED_MISSING_VALUE,
                    "No value found for AST_NAME %s . Defaults to Zero to avoid program crash",
                    name);
  return 0.0;
}

EVAL_INLINE static double eval_name(const ASTNode *n, const formulaContext_t *cx)
{
  /* The run-time class marks an index node; a typeid test is far cheaper
   * than a dynamic_cast.  A slot outside the vector (a tree indexed for
   * another model) falls back to the name rather than reading stray memory. */
  if (typeid(*n) == typeid(ASTIndexNameNode)) {
    const ASTIndexNameNode *in = static_cast<const ASTIndexNameNode *>(n);
    if (in->isSetIndex() && cx && in->getIndex() < (unsigned int)cx->nvalues)
      return cx->value[in->getIndex()];
  }
  return eval_nameBySearch(n, cx);
}

/* 1 when the external function may be called now; otherwise the call's
 * value is 0, and a missing function is logged.  Any fatal entry, also one
 * left from earlier, means the state is not trustworthy: the external
 * function is not consulted. */
int FormulaEval_externalReady(UsrDefFunc_t fn, const char *name)
{
  if (!fn) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_EVALUATION_FAILED_FUNCTION,
                      "The function %s() has not been defined in the SBML input model or as an "
                      "externally supplied function. Defaults to 0 to avoid program crash",
                      name);
    return 0;
  }
  return SolverError_getNum(FATAL_ERROR_TYPE) == 0;
}

double FormulaEval_callExternal(UsrDefFunc_t fn, const char *name, int nargs, double *args)
{
  return fn ? fn(const_cast<char *>(name), nargs, args) : 0.0;
}

UsrDefFunc_t FormulaEval_registered(void) { return UsrDefFunc; }

/* Calls the external function with the values of all children.  Out of
 * line: its argument array would otherwise widen every operator's frame. */
EVAL_NOINLINE static double eval_userFunction(const ASTNode *n, const formulaContext_t *cx)
{
  const char *name = eval_nameOf(n);
  UsrDefFunc_t fn = cx ? cx->external : UsrDefFunc;
  if (!FormulaEval_externalReady(fn, name))
    return 0.0;
  unsigned int nargs = eval_count(n);
  double onStack[EVAL_STACK_ARGS] = {0};
  double *args = onStack;
  if (nargs + 1 > EVAL_STACK_ARGS)
    args = (double *)SolverError_calloc(nargs + 1, sizeof(double));
  /* a failed allocation is a fatal entry */
  if (SolverError_getNum(FATAL_ERROR_TYPE)) {
    if (args != onStack)
      free(args);
    return 0.0;
  }
  double *arg = args;
  for (const ListNode *p = eval_first(n); p; p = p->next)
    *arg++ = eval_item(p, cx);
  double result = FormulaEval_callExternal(fn, name, (int)nargs, args);
  if (args != onStack)
    free(args);
  return result;
}

double FormulaEval_factorial(double a)
{
  double f = floor(a);
  if (!(a == f))
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_AST_EVALUATION_FAILED_FLOAT_FACTORIAL,
                      "The factorial is only implemented.for integer values. The floor value "
                      "of the passed float is used for calculation!");
  if (isnan(f))
    return f;
  /* Beyond 170! the product is infinite; stopping there also keeps a huge
   * argument from looping for seconds. */
  double result = 1.0;
  for (double k = f; k >= 2.0 && !isinf(result); k -= 1.0)
    result *= k;
  return result;
}

namespace {

/* The slots a formula reads: bound ones, and plain names found among the
 * slot names. */
void collectSlots(const ASTNode_t *f, const formulaContext_t *cx, std::set<int> *slots)
{
  if (!f)
    return;
  if (ASTNode_getType(f) == AST_NAME) {
    if (ASTNode_isSetIndex(f)) {
      slots->insert((int)ASTNode_getIndex(f));
    } else if (ASTNode_getName(f) && cx->names) {
      for (int i = cx->nvalues - 1; i >= 0; i--)
        if (cx->names[i] && strcmp(cx->names[i], ASTNode_getName(f)) == 0) {
          slots->insert(i);
          break;
        }
    }
  }
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    collectSlots(ASTNode_getChild(f, i), cx, slots);
}

/* The assignment rules x needs at a past time, in rule order. */
std::vector<int> assignmentsRead(const ASTNode_t *x, const formulaContext_t *cx)
{
  std::vector<int> out;
  if (cx->nassigned == 0 || !cx->assignment)
    return out;
  std::set<int> slots, rules;
  collectSlots(x, cx, &slots);
  std::vector<int> todo(slots.begin(), slots.end());
  while (!todo.empty()) {
    int s = todo.back();
    todo.pop_back();
    int k = s - cx->firstAssigned;
    if (k < 0 || k >= cx->nassigned || !rules.insert(k).second)
      continue;
    std::set<int> more;
    collectSlots(cx->assignment[k], cx, &more);
    todo.insert(todo.end(), more.begin(), more.end());
  }
  return std::vector<int>(rules.begin(), rules.end());
}

} // namespace

double FormulaEval_withRules(ASTNode_t *x, const formulaContext_t *cx)
{
  /* (found afresh each time: the right-hand sides are rebuilt within a
   * run, so their nodes are no lasting key) */
  for (int k : assignmentsRead(x, cx))
    cx->value[cx->firstAssigned + k] = FormulaEval_evaluate(cx->assignment[k], cx);
  return FormulaEval_evaluate(x, cx);
}

/* delay(x, tau): the past comes through the context's hook; without one,
 * x is read at t - tau with the state as it is, which is the state at the
 * start. */
EVAL_COLD static double eval_delay(const ASTNode *n, const formulaContext_t *cx)
{
  ASTNode_t *x = ASTNode_getChild(n, 0), *tauNode = ASTNode_getChild(n, 1);
  if (!x)
    return 0;
  if (!cx || !tauNode)
    return FormulaEval_evaluate(x, cx);
  double tau = FormulaEval_evaluate(tauNode, cx);
  if (!(tau > 0))
    return FormulaEval_evaluate(x, cx);
  if (cx->delayValue != nullptr)
    return cx->delayValue(cx, x, tau);
  std::vector<double> saved(cx->value, cx->value + cx->nvalues);
  formulaContext_t past = *cx;
  past.time = cx->time - tau;
  double v = FormulaEval_withRules(x, &past);
  std::copy(saved.begin(), saved.end(), cx->value);
  return v;
}

EVAL_COLD static double eval_factorial(const ASTNode *n, const formulaContext_t *cx)
{
  return FormulaEval_factorial(eval_child(n, 0, cx));
}

/* The value child of the first piece whose condition holds (NaN holds),
 * else the otherwise child; 0 when there is neither. */
static double eval_piecewise(const ASTNode *n, const formulaContext_t *cx)
{
  const ListNode *p = eval_first(n);
  for (; p && p->next; p = p->next->next)
    if (eval_item(p->next, cx) != 0.0)
      return eval_item(p, cx);
  return p ? eval_item(p, cx) : 0.0;
}

/* The running sum of the logical operators, truncated at every step; kept
 * in a double so that NaN or huge operands cannot overflow an integer. */
static double eval_logicalSum(const ASTNode *n, const formulaContext_t *cx)
{
  double s = 0.0;
  for (const ListNode *p = eval_first(n); p; p = p->next)
    s = trunc(s + eval_item(p, cx));
  return s;
}

static double eval_equal(const ASTNode *n, const formulaContext_t *cx)
{
  const ListNode *p = eval_first(n);
  if (!p || !p->next)
    return 1.0;
  double a0 = eval_item(p, cx);
  double result = 1.0;
  for (p = p->next; p; p = p->next)
    if (!(eval_item(p, cx) == a0))
      result = 0.0;
  return result;
}

/* Chains a < b < c and the like: every adjacent pair is tested; a pair
 * with a NaN does not falsify the chain. */
static double eval_order(const ASTNode *n, const formulaContext_t *cx, ASTNodeType_t type)
{
  const ListNode *p = eval_first(n);
  if (!p || !p->next)
    return 1.0;
  double result = 1.0;
  double left = eval_item(p, cx);
  for (p = p->next; p; p = p->next) {
    double right = eval_item(p, cx);
    int fails;
    switch (type) {
    case AST_RELATIONAL_GEQ: fails = left < right; break;
    case AST_RELATIONAL_GT: fails = left <= right; break;
    case AST_RELATIONAL_LEQ: fails = left > right; break;
    default: fails = left >= right; break; /* AST_RELATIONAL_LT */
    }
    if (fails)
      result = 0.0;
    left = right;
  }
  return result;
}

static double eval_sum(const ASTNode *n, const formulaContext_t *cx)
{
  double s = 0.0;
  for (const ListNode *p = eval_first(n); p; p = p->next)
    s += eval_item(p, cx);
  return s;
}

static double eval_product(const ASTNode *n, const formulaContext_t *cx)
{
  double product = 1.0;
  for (const ListNode *p = eval_first(n); p; p = p->next)
    product *= eval_item(p, cx);
  return product;
}

EVAL_COLD static double eval_unknown(void)
{
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_UNKNOWN_NODE_TYPE,
                    "evaluateAST: unknown ASTNode type");
  return 0.0;
}

/* Every node type; eval_node answers the leaves before it comes here. */
EVAL_NOINLINE static double eval_operator(const ASTNode *n, const formulaContext_t *cx)
{
  if (!n) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_UNKNOWN_NODE_TYPE,
                      "evaluateAST: empty Abstract Syntax Tree (AST).");
    return 0.0;
  }
/* Value of child i, for the one-line cases below. */
#define EVAL_ARG(i) eval_child(n, (i), cx)
  switch (EvalNode::type(n)) {
  case AST_PLUS: return eval_sum(n, cx);
  case AST_TIMES: return eval_product(n, cx);
  case AST_MINUS:
    if (eval_count(n) >= 2) {
      double a0 = EVAL_ARG(0);
      return a0 - EVAL_ARG(1);
    }
    return -EVAL_ARG(0);
  case AST_DIVIDE: {
    double a0 = EVAL_ARG(0);
    return a0 / EVAL_ARG(1);
  }
  case AST_POWER:
  case AST_FUNCTION_POWER: {
    double a0 = EVAL_ARG(0);
    return pow(a0, EVAL_ARG(1));
  }
  case AST_INTEGER: return (double)EvalNode::integer(n);
  case AST_REAL: return EvalNode::real(n);
  case AST_REAL_E:
  case AST_RATIONAL: return n->getReal();
  case AST_NAME: return eval_name(n, cx);
  case AST_NAME_TIME:
    if (cx)
      return eval_time(cx);
    return eval_nameBySearch(n, cx);
  case AST_CONSTANT_E: return 2.718281828459045;
  case AST_CONSTANT_PI: return 3.141592653589793;
  case AST_CONSTANT_TRUE: return 1.0;
  case AST_CONSTANT_FALSE: return 0.0;
  case AST_LAMBDA:
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_EVALUATION_FAILED_LAMBDA,
                      "Lambda can only be used in SBML function definitions. Defaults to 0 "
                      "to avoid program crash");
    return 0.0;
  case AST_FUNCTION: return eval_userFunction(n, cx);
  case AST_FUNCTION_ABS: return fabs(EVAL_ARG(0));
  case AST_FUNCTION_ARCCOS: return acos(EVAL_ARG(0));
  case AST_FUNCTION_ARCCOSH: return acosh(EVAL_ARG(0));
  case AST_FUNCTION_ARCCOT: return atan(1.0 / EVAL_ARG(0));
  case AST_FUNCTION_ARCCOTH: {
    double a0 = EVAL_ARG(0);
    return 0.5 * log((a0 + 1.0) / (a0 - 1.0));
  }
  /* Through the inverse of the reciprocal, so that negative arguments land
   * on the right branch. */
  case AST_FUNCTION_ARCCSC: return asin(1.0 / EVAL_ARG(0));
  case AST_FUNCTION_ARCCSCH: return asinh(1.0 / EVAL_ARG(0));
  case AST_FUNCTION_ARCSEC: return acos(1.0 / EVAL_ARG(0));
  case AST_FUNCTION_ARCSECH: {
    double a0 = EVAL_ARG(0);
    return log((pow(1.0 - a0 * a0, 0.5) + 1.0) / a0);
  }
  case AST_FUNCTION_ARCSIN: return asin(EVAL_ARG(0));
  case AST_FUNCTION_ARCSINH: return asinh(EVAL_ARG(0));
  case AST_FUNCTION_ARCTAN: return atan(EVAL_ARG(0));
  case AST_FUNCTION_ARCTANH: return atanh(EVAL_ARG(0));
  case AST_FUNCTION_CEILING: return ceil(EVAL_ARG(0));
  case AST_FUNCTION_FLOOR: return floor(EVAL_ARG(0));
  case AST_FUNCTION_COS: return cos(EVAL_ARG(0));
  case AST_FUNCTION_COSH: return cosh(EVAL_ARG(0));
  case AST_FUNCTION_SIN: return sin(EVAL_ARG(0));
  case AST_FUNCTION_SINH: return sinh(EVAL_ARG(0));
  case AST_FUNCTION_TAN: return tan(EVAL_ARG(0));
  case AST_FUNCTION_TANH: return tanh(EVAL_ARG(0));
  case AST_FUNCTION_COT: return 1.0 / tan(EVAL_ARG(0));
  case AST_FUNCTION_CSC: return 1.0 / sin(EVAL_ARG(0));
  case AST_FUNCTION_SEC: return 1.0 / cos(EVAL_ARG(0));
  case AST_FUNCTION_COTH: {
    double a0 = EVAL_ARG(0);
    return cosh(a0) / sinh(a0);
  }
  case AST_FUNCTION_CSCH: return 1.0 / sinh(EVAL_ARG(0));
  case AST_FUNCTION_SECH: return 1.0 / cosh(EVAL_ARG(0));
  case AST_FUNCTION_DELAY: return eval_delay(n, cx);
  case AST_FUNCTION_EXP: return exp(EVAL_ARG(0));
  case AST_FUNCTION_FACTORIAL: return eval_factorial(n, cx);
  case AST_FUNCTION_LN: return log(EVAL_ARG(0));
  case AST_FUNCTION_LOG: { /* child 0 is the base */
    double base = EVAL_ARG(0);
    return log10(EVAL_ARG(1)) / log10(base);
  }
  case AST_FUNCTION_PIECEWISE: return eval_piecewise(n, cx);
  case AST_FUNCTION_ROOT: { /* child 0 is the degree */
    double degree = EVAL_ARG(0);
    return pow(EVAL_ARG(1), 1.0 / degree);
  }
  case AST_LOGICAL_AND: return eval_logicalSum(n, cx) == (double)eval_count(n) ? 1.0 : 0.0;
  case AST_LOGICAL_OR: return eval_logicalSum(n, cx) >= 1.0 ? 1.0 : 0.0;
  case AST_LOGICAL_XOR: return fabs(fmod(eval_logicalSum(n, cx), 2.0)) == 1.0 ? 1.0 : 0.0;
  case AST_LOGICAL_NOT: return EVAL_ARG(0) == 0.0 ? 1.0 : 0.0;
  case AST_RELATIONAL_EQ: return eval_equal(n, cx);
  case AST_RELATIONAL_NEQ: {
    double a0 = EVAL_ARG(0);
    return a0 == EVAL_ARG(1) ? 0.0 : 1.0;
  }
  case AST_RELATIONAL_GEQ:
  case AST_RELATIONAL_GT:
  case AST_RELATIONAL_LEQ:
  case AST_RELATIONAL_LT: return eval_order(n, cx, EvalNode::type(n));
  default: /* AST_UNKNOWN and every type this engine does not know */ return eval_unknown();
  }
#undef EVAL_ARG
}

/* Most nodes are slot-bound names and numbers.  They are answered here, in
 * a function small enough to be inlined into the operators' loops, so that
 * a leaf costs no call and no frame of the big switch. */
static inline double eval_node(const ASTNode *n, const formulaContext_t *cx)
{
  if (n) {
    switch (EvalNode::type(n)) {
    case AST_NAME: return eval_name(n, cx);
    case AST_REAL: return EvalNode::real(n);
    case AST_INTEGER: return (double)EvalNode::integer(n);
    default: break;
    }
  }
  return eval_operator(n, cx);
}

double FormulaEval_evaluate(const ASTNode_t *n, const formulaContext_t *cx)
{
  return eval_node(n, cx);
}

extern "C" void setUserDefinedFunction(UsrDefFunc_t udf) { UsrDefFunc = udf; }
