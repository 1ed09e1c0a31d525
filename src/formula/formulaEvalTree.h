/*
 * formulaEvalTree.h - the tree walk of formula evaluation, written once for
 * any reader of the values it needs.  Internal to the library (C++).
 *
 * A reader R, passed by value, answers: bound() (there are values at all;
 * without, names, the time and calls are missing), time(), nvalues(),
 * value(i), names() (slot names, or null), call(n) for a call of an
 * undefined function and delay(n) for a delay node.  formulaEval.cpp
 * instantiates the walk over a formula context; the integration's
 * evaluateAST (run/cvodedataContext.cpp) over its data record directly,
 * so that the innermost loop reads the record as it did before any
 * context existed and fills a context only for calls and delays.  Both
 * give the same value and the same log for the same tree and state.
 *
 * This is the innermost loop of every simulation when formulas are not
 * compiled: leaves (slot-bound names and numbers) are answered in line and
 * every other node by one switch on its type, the tree is read without
 * libsbml's accessors, variables bound to a slot are read by position, and
 * nothing is allocated.
 */
#ifndef VORSTEL_FORMULAEVALTREE_H
#define VORSTEL_FORMULAEVALTREE_H

#include <math.h>

#include <typeinfo>

#include <sbml/math/ASTNode.h>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/solverError.h"

#include "formula/formulaEval.h"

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

namespace formulaEvalTree {

template <class R>
static inline double eval_node(const ASTNode *n, R r);

/* libsbml keeps a node's children in a singly linked list, and getChild(i)
 * walks it from the head; every accessor is moreover a call into the shared
 * library.  Evaluation visits every node of the right-hand sides at every
 * step, so it reads the type, the numbers and the child list itself.  These
 * fields are protected: member pointers named through a derived class reach
 * them, with no assumption about the layout. */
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

/* The first child's list entry, or null. */
static const ListNode *eval_first(const ASTNode *n)
{
  return EvalList::first(EvalNode::children(n));
}

static unsigned int eval_count(const ASTNode *n) { return EvalList::count(EvalNode::children(n)); }

template <class R>
static double eval_item(const ListNode *p, R r)
{
  return eval_node(static_cast<const ASTNode *>(p->item), r);
}

static const char *eval_nameOf(const ASTNode *n)
{
  const char *name = n->getName();
  return name ? name : "";
}

/* Child i, null past the last child as ASTNode::getChild answers. */
template <class R>
static double eval_child(const ASTNode *n, unsigned int i, R r)
{
  const ListNode *p = eval_first(n);
  while (p && i--)
    p = p->next;
  return eval_node(p ? static_cast<const ASTNode *>(p->item) : nullptr, r);
}

/* The time formulas see. */
template <class R>
static double eval_time(R r)
{
  return r.time();
}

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
template <class R>
EVAL_NOINLINE static double eval_nameBySearch(const ASTNode *n, R r)
{
  const char *name = eval_nameOf(n);
  if (r.bound() && eval_isTimeName(name))
    return eval_time(r);
  char **names = r.bound() ? r.names() : nullptr;
  if (names) {
    /* Searching downwards, the first match is the last slot of the name. */
    for (int i = r.nvalues() - 1; i >= 0; i--)
      if (names[i] && eval_sameName(names[i], name))
        return r.value(i);
  }
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_EVALUATION_FAILED_MISSING_VALUE,
                    "No value found for AST_NAME %s . Defaults to Zero to avoid program crash",
                    name);
  return 0.0;
}

template <class R>
EVAL_INLINE static double eval_name(const ASTNode *n, R r)
{
  /* The run-time class marks an index node; a typeid test is far cheaper
   * than a dynamic_cast.  A slot outside the vector (a tree indexed for
   * another model) falls back to the name rather than reading stray memory. */
  if (typeid(*n) == typeid(ASTIndexNameNode)) {
    const ASTIndexNameNode *in = static_cast<const ASTIndexNameNode *>(n);
    if (in->isSetIndex() && r.bound() && in->getIndex() < (unsigned int)r.nvalues())
      return r.value(in->getIndex());
  }
  return eval_nameBySearch(n, r);
}

template <class R>
EVAL_COLD static double eval_factorial(const ASTNode *n, R r)
{
  return FormulaEval_factorial(eval_child(n, 0, r));
}

/* The value child of the first piece whose condition holds (NaN holds),
 * else the otherwise child; 0 when there is neither. */
template <class R>
static double eval_piecewise(const ASTNode *n, R r)
{
  const ListNode *p = eval_first(n);
  for (; p && p->next; p = p->next->next)
    if (eval_item(p->next, r) != 0.0)
      return eval_item(p, r);
  return p ? eval_item(p, r) : 0.0;
}

/* The running sum of the logical operators, truncated at every step; kept
 * in a double so that NaN or huge operands cannot overflow an integer. */
template <class R>
static double eval_logicalSum(const ASTNode *n, R r)
{
  double s = 0.0;
  for (const ListNode *p = eval_first(n); p; p = p->next)
    s = trunc(s + eval_item(p, r));
  return s;
}

template <class R>
static double eval_equal(const ASTNode *n, R r)
{
  const ListNode *p = eval_first(n);
  if (!p || !p->next)
    return 1.0;
  double a0 = eval_item(p, r);
  double result = 1.0;
  for (p = p->next; p; p = p->next)
    if (!(eval_item(p, r) == a0))
      result = 0.0;
  return result;
}

/* Chains a < b < c and the like: every adjacent pair is tested; a pair
 * with a NaN does not falsify the chain. */
template <class R>
static double eval_order(const ASTNode *n, R r, ASTNodeType_t type)
{
  const ListNode *p = eval_first(n);
  if (!p || !p->next)
    return 1.0;
  double result = 1.0;
  double left = eval_item(p, r);
  for (p = p->next; p; p = p->next) {
    double right = eval_item(p, r);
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

template <class R>
static double eval_sum(const ASTNode *n, R r)
{
  double s = 0.0;
  for (const ListNode *p = eval_first(n); p; p = p->next)
    s += eval_item(p, r);
  return s;
}

template <class R>
static double eval_product(const ASTNode *n, R r)
{
  double product = 1.0;
  for (const ListNode *p = eval_first(n); p; p = p->next)
    product *= eval_item(p, r);
  return product;
}

EVAL_COLD static inline double eval_unknown(void)
{
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_UNKNOWN_NODE_TYPE,
                    "evaluateAST: unknown ASTNode type");
  return 0.0;
}

/* Every node type; eval_node answers the leaves before it comes here. */
template <class R>
EVAL_NOINLINE static double eval_operator(const ASTNode *n, R r)
{
  if (!n) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_UNKNOWN_NODE_TYPE,
                      "evaluateAST: empty Abstract Syntax Tree (AST).");
    return 0.0;
  }
/* Value of child i, for the one-line cases below. */
#define EVAL_ARG(i) eval_child(n, (i), r)
  switch (EvalNode::type(n)) {
  case AST_PLUS: return eval_sum(n, r);
  case AST_TIMES: return eval_product(n, r);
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
  case AST_NAME: return eval_name(n, r);
  case AST_NAME_TIME:
    if (r.bound())
      return eval_time(r);
    return eval_nameBySearch(n, r);
  case AST_CONSTANT_E: return 2.718281828459045;
  case AST_CONSTANT_PI: return 3.141592653589793;
  case AST_CONSTANT_TRUE: return 1.0;
  case AST_CONSTANT_FALSE: return 0.0;
  case AST_LAMBDA:
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_AST_EVALUATION_FAILED_LAMBDA,
                      "Lambda can only be used in SBML function definitions. Defaults to 0 "
                      "to avoid program crash");
    return 0.0;
  case AST_FUNCTION: return r.call(n);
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
  case AST_FUNCTION_DELAY: return r.delay(n);
  case AST_FUNCTION_EXP: return exp(EVAL_ARG(0));
  case AST_FUNCTION_FACTORIAL: return eval_factorial(n, r);
  case AST_FUNCTION_LN: return log(EVAL_ARG(0));
  case AST_FUNCTION_LOG: { /* child 0 is the base */
    double base = EVAL_ARG(0);
    return log10(EVAL_ARG(1)) / log10(base);
  }
  case AST_FUNCTION_PIECEWISE: return eval_piecewise(n, r);
  case AST_FUNCTION_ROOT: { /* child 0 is the degree */
    double degree = EVAL_ARG(0);
    return pow(EVAL_ARG(1), 1.0 / degree);
  }
  case AST_LOGICAL_AND: return eval_logicalSum(n, r) == (double)eval_count(n) ? 1.0 : 0.0;
  case AST_LOGICAL_OR: return eval_logicalSum(n, r) >= 1.0 ? 1.0 : 0.0;
  case AST_LOGICAL_XOR: return fabs(fmod(eval_logicalSum(n, r), 2.0)) == 1.0 ? 1.0 : 0.0;
  case AST_LOGICAL_NOT: return EVAL_ARG(0) == 0.0 ? 1.0 : 0.0;
  case AST_RELATIONAL_EQ: return eval_equal(n, r);
  case AST_RELATIONAL_NEQ: {
    double a0 = EVAL_ARG(0);
    return a0 == EVAL_ARG(1) ? 0.0 : 1.0;
  }
  case AST_RELATIONAL_GEQ:
  case AST_RELATIONAL_GT:
  case AST_RELATIONAL_LEQ:
  case AST_RELATIONAL_LT: return eval_order(n, r, EvalNode::type(n));
  default: /* AST_UNKNOWN and every type this engine does not know */ return eval_unknown();
  }
#undef EVAL_ARG
}

/* Most nodes are slot-bound names and numbers.  They are answered here, in
 * a function small enough to be inlined into the operators' loops, so that
 * a leaf costs no call and no frame of the big switch. */
template <class R>
static inline double eval_node(const ASTNode *n, R r)
{
  if (n) {
    switch (EvalNode::type(n)) {
    case AST_NAME: return eval_name(n, r);
    case AST_REAL: return EvalNode::real(n);
    case AST_INTEGER: return (double)EvalNode::integer(n);
    default: break;
    }
  }
  return eval_operator(n, r);
}

} // namespace formulaEvalTree

#endif
