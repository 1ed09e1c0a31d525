/*
 * processASTEval.h - the parts of formula evaluation that other evaluators
 * of the same formulas share with evaluateAST, so that they answer and log
 * exactly as it does: the factorial, the external function and the
 * reading of a formula at a past time (delay).
 */
#ifndef VORSTEL_PROCESSASTEVAL_H
#define VORSTEL_PROCESSASTEVAL_H

#include "vorstel/cvodedata.h"

/* The factorial of floor(a); a non-integer a is logged as an error. */
double ProcessAST_factorial(double a);

/* 1 when a call of the external function may be made now; 0 when the call
 * must yield 0 instead (no function registered, which is logged, or a
 * fatal entry already in the log).  Asked before the arguments are
 * evaluated. */
int ProcessAST_externalReady(const char *name);

/* The external function's value for the arguments (0 when none is set). */
double ProcessAST_callExternal(const char *name, int nargs, double *args);

/* x at the data's time: first the assignment rules x reads (directly or
 * through other rules) are recomputed, in rule order, from the values the
 * data holds, which may be a past state; those slots keep what they got,
 * so the caller saves and restores the value vector.  The evaluation of
 * delay(x, tau) at t - tau. */
double ProcessAST_evaluateWithRules(ASTNode_t *x, cvodeData_t *data);

#endif
