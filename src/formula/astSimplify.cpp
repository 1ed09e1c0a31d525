/*
 * astSimplify.cpp - algebraic simplification of formula trees
 * (simplifyAST) and the symbolic determinant of a matrix of formulas
 * (determinantNAST), which simplifies its cofactor expansion.
 *
 * Only single number nodes are tested for 0 and 1; subtrees are never
 * evaluated, so a simplified tree computes what its input computes.  May
 * use libsbml's formula trees, the shared node builders of
 * formula/astCopy.h and the error log's allocation; nothing of a model or
 * an integration.
 */
#include "vorstel/processAST.h"

#include <stdlib.h>

#include "vorstel/solverError.h"

#include "formula/astCopy.h"

/* Value test on a single node: only numbers qualify, never subtrees. */
static int simp_isValue(const ASTNode_t *f, double v)
{
  if (f == nullptr)
    return 0;
  if (ASTNode_isInteger(f))
    return ASTNode_getInteger(f) == (long)v;
  if (ASTNode_isReal(f))
    return ASTNode_getReal(f) == v;
  return 0;
}

static int simp_isZero(const ASTNode_t *f) { return simp_isValue(f, 0.0); }

static int simp_isOne(const ASTNode_t *f) { return simp_isValue(f, 1.0); }

/* The first operand of old (a copy), old released; null for none. */
static ASTNode_t *simp_cutRoot(ASTNode_t *old)
{
  ASTNode_t *c = nullptr;
  if (old != nullptr && ASTNode_getNumChildren(old) > 0)
    c = copyAST(ASTNode_getChild(old, 0));
  ASTNode_free(old);
  return c;
}

static ASTNode_t *simp_int(long v)
{
  ASTNode_t *n = ASTNode_create();
  if (n != nullptr)
    ASTNode_setInteger(n, v);
  return n;
}

static ASTNode_t *simp_real(double v)
{
  ASTNode_t *n = ASTNode_create();
  if (n != nullptr)
    ASTNode_setReal(n, v);
  return n;
}

/* A new node of type t owning the given operands (b may be null).  A
 * missing first operand means an earlier allocation failed. */
static ASTNode_t *simp_op(ASTNodeType_t t, ASTNode_t *a, ASTNode_t *b)
{
  ASTNode_t *n = a != nullptr ? ASTNode_create() : nullptr;
  if (n == nullptr) {
    ASTNode_free(a);
    ASTNode_free(b);
    return nullptr;
  }
  ASTNode_setType(n, t);
  if (a != nullptr)
    ASTNode_addChild(n, a);
  if (b != nullptr)
    ASTNode_addChild(n, b);
  return n;
}

static ASTNode_t *simp_neg(ASTNode_t *a) { return simp_op(AST_MINUS, a, nullptr); }

/* Unary minus of exactly one operand (a childless minus is not one). */
static int simp_isNeg(const ASTNode_t *f) { return f != nullptr && ASTNode_isUMinus(f); }

static ASTNode_t *simp_plus(ASTNode_t *l, ASTNode_t *r)
{
  if (simp_isZero(r)) {
    ASTNode_free(r);
    return l;
  }
  if (simp_isZero(l)) {
    ASTNode_free(l);
    return r;
  }
  if (simp_isNeg(l) && simp_isNeg(r))
    return simp_neg(simp_op(AST_PLUS, simp_cutRoot(l), simp_cutRoot(r)));
  if (simp_isNeg(l))
    return simp_op(AST_MINUS, r, simp_cutRoot(l));
  if (simp_isNeg(r))
    return simp_op(AST_MINUS, l, simp_cutRoot(r));
  return simp_op(AST_PLUS, l, r);
}

static ASTNode_t *simp_minus(ASTNode_t *l, ASTNode_t *r)
{
  if (simp_isZero(r)) {
    ASTNode_free(r);
    return l;
  }
  if (simp_isZero(l)) {
    ASTNode_free(l);
    return simp_neg(r);
  }
  if (simp_isNeg(l) && simp_isNeg(r)) {
    ASTNode_t *L = simp_cutRoot(l);
    return simp_op(AST_MINUS, simp_cutRoot(r), L);
  }
  if (simp_isNeg(l))
    return simp_neg(simp_op(AST_PLUS, simp_cutRoot(l), r));
  if (simp_isNeg(r))
    return simp_op(AST_PLUS, l, simp_cutRoot(r));
  return simp_op(AST_MINUS, l, r);
}

static ASTNode_t *simp_times(ASTNode_t *l, ASTNode_t *r)
{
  /* The absorbing zero is returned as it is, integer or real. */
  if (simp_isZero(r)) {
    ASTNode_free(l);
    return r;
  }
  if (simp_isZero(l) || simp_isOne(r)) {
    ASTNode_free(r);
    return l;
  }
  if (simp_isOne(l)) {
    ASTNode_free(l);
    return r;
  }
  if (simp_isNeg(l) && simp_isNeg(r))
    return simp_op(AST_TIMES, simp_cutRoot(l), simp_cutRoot(r));
  if (simp_isNeg(l))
    return simp_neg(simp_op(AST_TIMES, simp_cutRoot(l), r));
  if (simp_isNeg(r))
    return simp_neg(simp_op(AST_TIMES, l, simp_cutRoot(r)));
  return simp_op(AST_TIMES, l, r);
}

static ASTNode_t *simp_divide(ASTNode_t *l, ASTNode_t *r)
{
  /* 0 / r is taken as 0 whatever r is, 0 / 0 included. */
  if (simp_isZero(l) || simp_isOne(r)) {
    ASTNode_free(r);
    return l;
  }
  if (simp_isNeg(l) && simp_isNeg(r))
    return simp_op(AST_DIVIDE, simp_cutRoot(l), simp_cutRoot(r));
  if (simp_isNeg(l))
    return simp_neg(simp_op(AST_DIVIDE, simp_cutRoot(l), r));
  if (simp_isNeg(r))
    return simp_neg(simp_op(AST_DIVIDE, l, simp_cutRoot(r)));
  return simp_op(AST_DIVIDE, l, r);
}

/* Both AST_POWER and AST_FUNCTION_POWER; t keeps the input's form. */
static ASTNode_t *simp_power(ASTNodeType_t t, ASTNode_t *l, ASTNode_t *r)
{
  if (simp_isOne(r)) {
    ASTNode_free(r);
    return l;
  }
  double v;
  if (simp_isZero(r))
    v = 1.0;
  else if (simp_isZero(l))
    v = 0.0;
  else if (simp_isOne(l))
    v = 1.0;
  else
    return simp_op(t, l, r);
  ASTNode_free(l);
  ASTNode_free(r);
  return simp_real(v);
}

/* Any node without a rule of its own: same type, simplified children. */
static ASTNode_t *simp_generic(ASTNode_t *f)
{
  ASTNode_t *n = AstCopy_newLike(f);
  if (n == nullptr)
    return nullptr;
  for (unsigned int i = 0; i < ASTNode_getNumChildren(f); i++) {
    ASTNode_t *c = simplifyAST(ASTNode_getChild(f, i));
    if (c != nullptr)
      ASTNode_addChild(n, c);
  }
  return n;
}

/* A sum or product of three or more operands nests to the right:
 * c0 op (c1 op (... op cn-1)); only the innermost pair meets the rules. */
static ASTNode_t *simp_nest(ASTNode_t *f)
{
  ASTNodeType_t t = ASTNode_getType(f);
  ASTNode_t *rest = ASTNode_create();
  if (rest == nullptr)
    return nullptr;
  ASTNode_setType(rest, t);
  for (unsigned int i = 1; i < ASTNode_getNumChildren(f); i++) {
    ASTNode_t *c = simplifyAST(ASTNode_getChild(f, i));
    if (c != nullptr)
      ASTNode_addChild(rest, c);
  }
  ASTNode_t *r = simplifyAST(rest);
  ASTNode_free(rest);
  return simp_op(t, simplifyAST(ASTNode_getChild(f, 0)), r);
}

/* Operator nodes; a count of operands the operator does not take keeps
 * the node as it is (with simplified operands) rather than guess. */
static ASTNode_t *simp_operator(ASTNode_t *f)
{
  ASTNodeType_t t = ASTNode_getType(f);
  unsigned int n = ASTNode_getNumChildren(f);
  int assoc = t == AST_PLUS || t == AST_TIMES;

  if (assoc && n == 0)
    return simp_int(t == AST_PLUS ? 0 : 1);
  if (assoc && n == 1)
    return simplifyAST(ASTNode_getChild(f, 0));
  if (assoc && n >= 3)
    return simp_nest(f);
  if (n != 2)
    return simp_generic(f);

  ASTNode_t *l = simplifyAST(ASTNode_getChild(f, 0));
  ASTNode_t *r = simplifyAST(ASTNode_getChild(f, 1));
  if (l == nullptr || r == nullptr) {
    ASTNode_free(l);
    ASTNode_free(r);
    return nullptr;
  }
  switch (t) {
  case AST_PLUS: return simp_plus(l, r);
  case AST_MINUS: return simp_minus(l, r);
  case AST_TIMES: return simp_times(l, r);
  case AST_DIVIDE: return simp_divide(l, r);
  default: return simp_power(t, l, r);
  }
}

static ASTNode_t *simp_uminus(ASTNode_t *f)
{
  ASTNode_t *s = simplifyAST(ASTNode_getChild(f, 0));
  if (s == nullptr || simp_isZero(s))
    return s;
  if (simp_isNeg(s))
    return simp_cutRoot(s);
  return simp_neg(s);
}

/* ---- Determinant ---------------------------------------------------- */

/* Rows other than k and columns 1..N-1 of A, as copies. */
static ASTNode_t ***simp_minor(ASTNode_t ***A, int N, int k)
{
  ASTNode_t ***M = (ASTNode_t ***)SolverError_calloc((size_t)(N - 1), sizeof *M);
  if (M == nullptr)
    return nullptr;
  for (int i = 0, row = 0; i < N; i++) {
    if (i == k)
      continue;
    M[row] = (ASTNode_t **)SolverError_calloc((size_t)(N - 1), sizeof **M);
    if (M[row] != nullptr)
      for (int j = 1; j < N; j++)
        M[row][j - 1] = copyAST(A[i][j]);
    row++;
  }
  return M;
}

static void simp_freeMatrix(ASTNode_t ***M, int N)
{
  if (M == nullptr)
    return;
  for (int i = 0; i < N; i++) {
    if (M[i] != nullptr)
      for (int j = 0; j < N; j++)
        ASTNode_free(M[i][j]);
    free(M[i]);
  }
  free(M);
}

static int simp_matrixComplete(ASTNode_t ***M, int N)
{
  for (int i = 0; i < N; i++) {
    if (M[i] == nullptr)
      return 0;
    for (int j = 0; j < N; j++)
      if (M[i][j] == nullptr)
        return 0;
  }
  return 1;
}

extern "C" {

ASTNode_t *simplifyAST(ASTNode_t *f)
{
  if (f == nullptr)
    return nullptr;
  if (ASTNode_isInteger(f) || ASTNode_isReal(f) || AstCopy_isVariableName(f))
    return copyAST(f);
  if (ASTNode_isUMinus(f))
    return simp_uminus(f);
  switch (ASTNode_getType(f)) {
  case AST_PLUS:
  case AST_MINUS:
  case AST_TIMES:
  case AST_DIVIDE:
  case AST_POWER:
  case AST_FUNCTION_POWER: return simp_operator(f);
  default: return simp_generic(f);
  }
}

/* Cofactor expansion along column 0; rows with a zero entry there add
 * nothing.  A column of zeros gives the integer 0; a matrix with a missing
 * entry gives null. */
ASTNode_t *determinantNAST(ASTNode_t ***A, int N)
{
  if (A == nullptr || N < 1 || !simp_matrixComplete(A, N))
    return nullptr;
  if (N == 1)
    return copyAST(A[0][0]);

  ASTNode_t *sum = nullptr;
  for (int k = 0; k < N; k++) {
    if (simp_isZero(A[k][0]))
      continue;
    ASTNode_t ***M = simp_minor(A, N, k);
    ASTNode_t *D = nullptr;
    if (M != nullptr)
      D = determinantNAST(M, N - 1);
    simp_freeMatrix(M, N - 1);
    if (D == nullptr) {
      ASTNode_free(sum);
      return nullptr;
    }
    ASTNode_t *s = copyAST(A[k][0]);
    if (k % 2 == 1)
      s = simp_neg(s);
    ASTNode_t *term = simp_op(AST_TIMES, s, D);
    sum = sum == nullptr ? term : simp_op(AST_PLUS, sum, term);
    if (sum == nullptr)
      return nullptr;
  }
  if (sum == nullptr)
    return simp_int(0);
  ASTNode_t *d = simplifyAST(sum);
  ASTNode_free(sum);
  return d;
}

} /* extern "C" */
