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
 * model names but does not define: name, number of arguments, values. */
typedef double (*UsrDefFunc_t)(char *name, int nargs, double *args);

/* Deep copy that keeps indexed name nodes. */
ASTNode_t *copyAST(const ASTNode_t *f);
/* Deep copy that binds every name equal to names[i] to slot i. */
ASTNode_t *indexAST(const ASTNode_t *f, int nvalues, char **names);

/* Value of a formula for the current state of an integration; never fails
 * hard: unsupported constructs yield 0 and leave a message in the log. */
double evaluateAST(ASTNode_t *n, cvodeData_t *data);
/* Registers (or, with null, removes) the external function. */
void setUserDefinedFunction(UsrDefFunc_t udf);

/* Derivative of f with respect to the variable named x, or null. */
ASTNode_t *differentiateAST(ASTNode_t *f, char *x);

/* Algebraic simplification (removal of 0 and 1 operands and the like). */
ASTNode_t *simplifyAST(ASTNode_t *f);
/* Symbolic determinant of the N x N matrix of formulas A (A[row][col]). */
ASTNode_t *determinantNAST(ASTNode_t ***A, int N);
#ifdef __cplusplus
}
#endif

#endif
