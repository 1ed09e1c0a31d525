/*
 * processAST.h - operations on libsbml formula trees: copying, binding
 * names to value-vector slots, evaluation, symbolic differentiation,
 * simplification and the symbolic determinant.
 *
 * Every operation that returns a tree returns a new tree owned by the
 * caller (release it with ASTNode_free) that shares no node with its input.
 */
#ifndef VORSTEL_PROCESSAST_H
#define VORSTEL_PROCESSAST_H

#include <sbml/math/ASTNode.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined in cvodedata.h; declared under that header's guard so that
 * the typedef is not repeated (C99 allows it once). */
#ifndef VORSTEL_TYPEDEF_CVODEDATA_T
#define VORSTEL_TYPEDEF_CVODEDATA_T
typedef struct cvodeData cvodeData_t;
#endif

/* The externally supplied function that answers calls of functions the
 * model names but does not define: the function's name, the number of
 * arguments and their values (name and values belong to the library and are
 * valid for the call only).  Differentiation calls such a function f's
 * partial derivative by its argument i (from 0) "d<i>_f", and f's
 * derivative by f itself "d_f", so the function may answer those too. */
typedef double (*UsrDefFunc_t)(char *name, int nargs, double *args);

/* A deep copy of f, owned by the caller; an index node is copied with its
 * slot, numbers of every notation (e-notation, rationals) become plain
 * reals, and the time symbol becomes a name node with its text.  Null for
 * a null f. */
ASTNode_t *copyAST(const ASTNode_t *f);

/* A deep copy of f, as copyAST, in which every name equal to names[i] (one
 * of nvalues names; the last equal one wins) is bound to slot i, and every
 * other name is a plain name (slots present in f are ignored).  Owned by
 * the caller; null for a null f. */
ASTNode_t *indexAST(const ASTNode_t *f, int nvalues, char **names);

/* The value of the formula n for the current state of data: a name bound
 * to a slot reads that slot, another name the last slot of that name, and
 * "time", "Time" or "TIME" (when not a slot) the data's current time;
 * calls of undefined functions go to the external function; delay(x, tau)
 * is x at the time tau ago, from the history of the data's run (with no
 * history: x with the time set back, the rest of the state as it is).
 * Never fails hard: whatever cannot be evaluated yields 0 (NaN and
 * infinities pass as they come) and leaves a message: fatal 20100 for a
 * null n or an unknown node type, 20102 for a name without a value, 20104 for
 * lambda, 20105 for a call of an undefined function with no external
 * function registered (or with a fatal entry already in the log), error
 * 20106 for the factorial of a non-integer (its floor is used).  data may
 * be null for formulas without names. */
double evaluateAST(ASTNode_t *n, cvodeData_t *data);

/* Registers udf as the process-wide external function (null removes it);
 * it stays registered until replaced. */
void setUserDefinedFunction(UsrDefFunc_t udf);

/* The derivative of f by the variable named x, simplified, as a new tree
 * owned by the caller; 0.0 when f does not mention x.  A part that cannot
 * be differentiated (piecewise, logical and relational operators, lambda,
 * delay, factorial of x, an operator with a wrong number of operands)
 * becomes the name "differentiation_failed" with a warning 20100 or 20111
 * to 20118 in the log; the rest is differentiated normally.  Null for a
 * null f or x, and when a fatal entry is in the log (memory exhausted)
 * while the name of a derived function is made. */
ASTNode_t *differentiateAST(ASTNode_t *f, char *x);

/* An algebraically simplified copy of f, owned by the caller: numbers are
 * folded, operands 0 and 1 of sums, differences, products, quotients and
 * powers removed, products of three or more factors nested in pairs.  f is
 * only read; null for a null f. */
ASTNode_t *simplifyAST(ASTNode_t *f);

/* The symbolic determinant of the N x N matrix of formulas A (A[row][col]),
 * by cofactor expansion along the first column and simplified, as a new
 * tree owned by the caller; a copy of the entry for N = 1, the integer 0
 * when that column is all zeros.  Null for a null A, N below 1 or a
 * missing entry. */
ASTNode_t *determinantNAST(ASTNode_t ***A, int N);

#ifdef __cplusplus
}
#endif

#endif
