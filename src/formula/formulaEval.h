/*
 * formulaEval.h - the numeric value of a formula tree, and the context it
 * is read against: a value vector, the time, the slots' names, the
 * function that answers calls of undefined functions and the hook through
 * which delay(x, tau) reads the past.
 *
 * The context is all that evaluation reads; whoever evaluates (the
 * reduction computing initial values, an integration at every step) fills
 * one from its own records.  Other evaluators of the same formulas (the
 * formula programs) share the pieces below so that they answer and log
 * exactly as the tree walk does.  Internal to the library.
 */
#ifndef VORSTEL_FORMULAEVAL_H
#define VORSTEL_FORMULAEVAL_H

#include <sbml/math/ASTNode.h>

#include "base/internal.h"
#include "vorstel/processAST.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct formulaContext formulaContext_t;

/* What one evaluation reads.  Every pointer is the filler's; evaluation
 * writes only the value vector, and only where a delay is read without a
 * hook (the assigned slots a past value needs, restored afterwards). */
struct formulaContext {
  double *value; /* nvalues slots */
  int nvalues;
  double time;  /* what time, "time", "Time" and "TIME" read */
  char **names; /* names[i] is slot i's id, or null: names bound to no
                    * slot are searched here (the last slot of a name wins) */
  /* The assignment rules, value[firstAssigned + k] = assignment[k], which
   * a value at a past time recomputes; null when there are none. */
  ASTNode_t **assignment;
  int firstAssigned;
  int nassigned;
  /* Answers calls of functions no definition gives; null: none, a call
   * is then logged and yields 0. */
  UsrDefFunc_t external;
  /* delay(x, tau) for tau > 0: x at tau before the context's time.  Null:
   * x at that time with the values as they are (the state at the start,
   * the assignment rules x reads recomputed). */
  double (*delayValue)(const formulaContext_t *cx, ASTNode_t *x, double tau);
  /* The filler's own record, for delayValue. */
  void *owner;
};

/* The value of n against cx.  A null cx knows numbers and operators only:
 * names, the time and calls are logged as missing and yield 0.  Never
 * fails hard: what cannot be evaluated yields 0 and leaves a message in
 * the error log (fatal 20102 for a name without value, 20105 for an
 * undefined function, 20104 for a lambda, 20100 for an unknown node type
 * or a missing operand, error 20106 for a factorial of a non-integer). */
VORSTEL_INTERNAL double FormulaEval_evaluate(const ASTNode_t *n, const formulaContext_t *cx);

/* The value of the call node n (AST_FUNCTION, a function no definition
 * gives) against cx: its arguments evaluated, then cx's external function
 * (the registered one for a null cx) called, as FormulaEval_evaluate does
 * for such a node. */
VORSTEL_INTERNAL double FormulaEval_callNode(const ASTNode_t *n, const formulaContext_t *cx);

/* The value of the delay node n against cx, as FormulaEval_evaluate
 * gives it. */
VORSTEL_INTERNAL double FormulaEval_delayNode(const ASTNode_t *n, const formulaContext_t *cx);

/* x at cx's time after the assignment rules x reads (directly or through
 * other rules) were recomputed, in rule order, from the values cx holds,
 * which may be a past state; those slots keep what they got, so a caller
 * evaluating the past saves and restores the value vector. */
VORSTEL_INTERNAL double FormulaEval_withRules(ASTNode_t *x, const formulaContext_t *cx);

/* The function setUserDefinedFunction registered, or null.  A variable,
 * so that a context filled before every evaluation reads it without a
 * call. */
VORSTEL_INTERNAL extern UsrDefFunc_t FormulaEval_registeredFunction;

/* FormulaEval_registeredFunction. */
static inline UsrDefFunc_t FormulaEval_registered(void) { return FormulaEval_registeredFunction; }

/* The factorial of floor(a); a non-integer a is logged as an error. */
VORSTEL_INTERNAL double FormulaEval_factorial(double a);

/* 1 when a call of the external function fn may be made now; 0 when the
 * call must yield 0 instead (fn null, which is logged, or a fatal entry
 * already in the log).  Asked before the arguments are evaluated. */
VORSTEL_INTERNAL int FormulaEval_externalReady(UsrDefFunc_t fn, const char *name);

/* fn's value for the arguments (0 when fn is null). */
VORSTEL_INTERNAL double FormulaEval_callExternal(UsrDefFunc_t fn, const char *name, int nargs,
                                                 double *args);

#ifdef __cplusplus
}
#endif

#endif
