/*
 * formulaEval.cpp - the numeric value of a formula tree against a formula
 * context (formulaEval.h).
 *
 * The tree walk itself is formula/formulaEvalTree.h, instantiated here over
 * a context; this file adds what the walk leaves to its reader (calls of
 * the external function, delays) and the rules recomputed for a past
 * time.  The formula layer: it reads libsbml's trees, the context and the
 * error log, nothing of a model or an integration.  The past that delay()
 * reads comes through the context's hook.
 */
#include "formula/formulaEval.h"
#include "formula/formulaEvalTree.h"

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

UsrDefFunc_t FormulaEval_registeredFunction = nullptr;

/* Argument arrays up to this size live on the stack. */
#define EVAL_STACK_ARGS 8

using namespace formulaEvalTree;

namespace {

/* The tree walk's reader of a formula context (null: no values). */
struct ContextReader {
  const formulaContext_t *cx;
  bool bound() const { return cx != nullptr; }
  double time() const { return cx->time; }
  int nvalues() const { return cx->nvalues; }
  double value(unsigned i) const { return cx->value[i]; }
  char **names() const { return cx->names; }
  double call(const ASTNode *n) const { return FormulaEval_callNode(n, cx); }
  double delay(const ASTNode *n) const { return FormulaEval_delayNode(n, cx); }
};

} // namespace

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

/* Calls the external function with the values of all children.  Out of
 * line: its argument array would otherwise widen every operator's frame. */
double FormulaEval_callNode(const ASTNode_t *n, const formulaContext_t *cx)
{
  const char *name = eval_nameOf(n);
  UsrDefFunc_t fn = cx ? cx->external : FormulaEval_registeredFunction;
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
    *arg++ = eval_item(p, ContextReader{cx});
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
double FormulaEval_delayNode(const ASTNode_t *n, const formulaContext_t *cx)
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

double FormulaEval_evaluate(const ASTNode_t *n, const formulaContext_t *cx)
{
  return eval_node(n, ContextReader{cx});
}

extern "C" void setUserDefinedFunction(UsrDefFunc_t udf) { FormulaEval_registeredFunction = udf; }
