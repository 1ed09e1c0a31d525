/*
 * processAST.cpp - operations on libsbml formula trees: copying and binding
 * names to value-vector slots, simplification and the symbolic determinant,
 * symbolic differentiation, and numeric evaluation.
 *
 * Every walk that returns a tree builds a fresh one; none shares a node with
 * its input.  File-local helpers carry a prefix per job: copyast_ (copying),
 * simp_ (simplification), diff_ (differentiation), eval_ (evaluation).
 *
 * The formula layer: it may call libsbml, the model's names and the error
 * log, never the integration.  The past that delay() reads comes through
 * the data's delayValue hook, which the integrator instance installs.
 */
#include "vorstel/processAST.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <typeinfo>
#include <vector>

#include <sbml/math/ASTNode.h>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/solverError.h"

#include "formula/slotTable.h"

/* Names of Level 1 and 2 formulas: variables and the time symbol.  The
 * Level 3 avogadro symbol is not a variable and is copied by type. */
static int copyast_isVariableName(const ASTNode_t *f)
{
  ASTNodeType_t t = ASTNode_getType(f);
  return t == AST_NAME || t == AST_NAME_TIME;
}

/* A fresh name node (an index node bound to slot when bound) named like
 * f.  The type is set first: libsbml ignores setName of a null name on a
 * fresh node, which would leave it AST_UNKNOWN. */
static ASTNode_t *copyast_newName(const ASTNode_t *f, int bound, unsigned int slot)
{
  ASTNode_t *n = bound ? ASTNode_createIndexName() : ASTNode_create();
  if (n == nullptr)
    return nullptr;
  if (bound)
    ASTNode_setIndex(n, slot);
  ASTNode_setType(n, AST_NAME);
  ASTNode_setName(n, ASTNode_getName(f));
  return n;
}

/* A fresh node for a number, or null when f is not a number.  Reals of
 * every notation are flattened to AST_REAL. */
static ASTNode_t *copyast_newNumber(const ASTNode_t *f)
{
  ASTNode_t *n;
  if (ASTNode_isInteger(f)) {
    if ((n = ASTNode_create()) != nullptr)
      ASTNode_setInteger(n, ASTNode_getInteger(f));
    return n;
  }
  if (ASTNode_isReal(f)) {
    if ((n = ASTNode_create()) != nullptr)
      ASTNode_setReal(n, ASTNode_getReal(f));
    return n;
  }
  return nullptr;
}

/* A childless node of f's type; user function calls keep their name. */
static ASTNode_t *copyast_newLike(const ASTNode_t *f)
{
  ASTNode_t *n = ASTNode_create();
  if (n == nullptr)
    return nullptr;
  ASTNode_setType(n, ASTNode_getType(f));
  if (ASTNode_getType(f) == AST_FUNCTION)
    ASTNode_setName(n, ASTNode_getName(f));
  return n;
}

/* The common walk of copyAST and indexAST.  With names null, an index node
 * keeps its slot; otherwise every name is re-bound by the slot names. */
static ASTNode_t *copyast_copyWalk(const ASTNode_t *f, int nvalues, char **names)
{
  if (f == nullptr)
    return nullptr;
  if (ASTNode_isInteger(f) || ASTNode_isReal(f))
    return copyast_newNumber(f);

  if (copyast_isVariableName(f)) {
    int bound = 0;
    unsigned int slot = 0;
    const char *name = ASTNode_getName(f);
    if (names == nullptr) {
      bound = ASTNode_isSetIndex(f) != 0;
      slot = ASTNode_getIndex(f);
    } else if (name != nullptr) {
      /* The last matching slot wins when a name occurs twice. */
      for (int i = 0; i < nvalues; i++)
        if (names[i] != nullptr && strcmp(names[i], name) == 0) {
          bound = 1;
          slot = (unsigned int)i;
        }
    }
    return copyast_newName(f, bound, slot);
  }

  ASTNode_t *n = copyast_newLike(f);
  if (n == nullptr)
    return nullptr;
  for (unsigned int i = 0; i < ASTNode_getNumChildren(f); i++) {
    ASTNode_t *c = copyast_copyWalk(ASTNode_getChild(f, i), nvalues, names);
    if (c != nullptr)
      ASTNode_addChild(n, c);
  }
  return n;
}

extern "C" {

ASTNode_t *copyAST(const ASTNode_t *f) { return copyast_copyWalk(f, 0, nullptr); }

ASTNode_t *indexAST(const ASTNode_t *f, int nvalues, char **names)
{
  static char *noNames[1] = {nullptr};
  return copyast_copyWalk(f, names ? nvalues : 0, names ? names : noNames);
}

} /* extern "C" */

SlotTable SlotTable_make(int nvalues, char **names)
{
  SlotTable table;
  table.reserve(nvalues > 0 ? (size_t)nvalues : 0);
  for (int i = 0; i < nvalues; i++)
    if (names[i] != nullptr)
      table[names[i]] = (unsigned int)i;
  return table;
}

/* The walk of copyast_copyWalk with the slots from the table. */
ASTNode_t *SlotTable_indexAST(const ASTNode_t *f, const SlotTable &table)
{
  if (f == nullptr)
    return nullptr;
  if (ASTNode_isInteger(f) || ASTNode_isReal(f))
    return copyast_newNumber(f);
  if (copyast_isVariableName(f)) {
    const char *name = ASTNode_getName(f);
    SlotTable::const_iterator it = name != nullptr ? table.find(name) : table.end();
    return copyast_newName(f, it != table.end(), it != table.end() ? it->second : 0);
  }
  ASTNode_t *n = copyast_newLike(f);
  if (n == nullptr)
    return nullptr;
  for (unsigned int i = 0; i < ASTNode_getNumChildren(f); i++) {
    ASTNode_t *c = SlotTable_indexAST(ASTNode_getChild(f, i), table);
    if (c != nullptr)
      ASTNode_addChild(n, c);
  }
  return n;
}

/* ---- Simplification ------------------------------------------------- */

/* Helpers of simplification, private to this file. */
static int zero(ASTNode_t *f);
static int one(ASTNode_t *f);
static ASTNode_t *ASTNode_cutRoot(ASTNode_t *old);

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
  if (zero(r)) {
    ASTNode_free(r);
    return l;
  }
  if (zero(l)) {
    ASTNode_free(l);
    return r;
  }
  if (simp_isNeg(l) && simp_isNeg(r))
    return simp_neg(simp_op(AST_PLUS, ASTNode_cutRoot(l), ASTNode_cutRoot(r)));
  if (simp_isNeg(l))
    return simp_op(AST_MINUS, r, ASTNode_cutRoot(l));
  if (simp_isNeg(r))
    return simp_op(AST_MINUS, l, ASTNode_cutRoot(r));
  return simp_op(AST_PLUS, l, r);
}

static ASTNode_t *simp_minus(ASTNode_t *l, ASTNode_t *r)
{
  if (zero(r)) {
    ASTNode_free(r);
    return l;
  }
  if (zero(l)) {
    ASTNode_free(l);
    return simp_neg(r);
  }
  if (simp_isNeg(l) && simp_isNeg(r)) {
    ASTNode_t *L = ASTNode_cutRoot(l);
    return simp_op(AST_MINUS, ASTNode_cutRoot(r), L);
  }
  if (simp_isNeg(l))
    return simp_neg(simp_op(AST_PLUS, ASTNode_cutRoot(l), r));
  if (simp_isNeg(r))
    return simp_op(AST_PLUS, l, ASTNode_cutRoot(r));
  return simp_op(AST_MINUS, l, r);
}

static ASTNode_t *simp_times(ASTNode_t *l, ASTNode_t *r)
{
  /* The absorbing zero is returned as it is, integer or real. */
  if (zero(r)) {
    ASTNode_free(l);
    return r;
  }
  if (zero(l) || one(r)) {
    ASTNode_free(r);
    return l;
  }
  if (one(l)) {
    ASTNode_free(l);
    return r;
  }
  if (simp_isNeg(l) && simp_isNeg(r))
    return simp_op(AST_TIMES, ASTNode_cutRoot(l), ASTNode_cutRoot(r));
  if (simp_isNeg(l))
    return simp_neg(simp_op(AST_TIMES, ASTNode_cutRoot(l), r));
  if (simp_isNeg(r))
    return simp_neg(simp_op(AST_TIMES, l, ASTNode_cutRoot(r)));
  return simp_op(AST_TIMES, l, r);
}

static ASTNode_t *simp_divide(ASTNode_t *l, ASTNode_t *r)
{
  /* 0 / r is taken as 0 whatever r is, 0 / 0 included. */
  if (zero(l) || one(r)) {
    ASTNode_free(r);
    return l;
  }
  if (simp_isNeg(l) && simp_isNeg(r))
    return simp_op(AST_DIVIDE, ASTNode_cutRoot(l), ASTNode_cutRoot(r));
  if (simp_isNeg(l))
    return simp_neg(simp_op(AST_DIVIDE, ASTNode_cutRoot(l), r));
  if (simp_isNeg(r))
    return simp_neg(simp_op(AST_DIVIDE, l, ASTNode_cutRoot(r)));
  return simp_op(AST_DIVIDE, l, r);
}

/* Both AST_POWER and AST_FUNCTION_POWER; t keeps the input's form. */
static ASTNode_t *simp_power(ASTNodeType_t t, ASTNode_t *l, ASTNode_t *r)
{
  if (one(r)) {
    ASTNode_free(r);
    return l;
  }
  double v;
  if (zero(r))
    v = 1.0;
  else if (zero(l))
    v = 0.0;
  else if (one(l))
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
  ASTNode_t *n = copyast_newLike(f);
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
  if (s == nullptr || zero(s))
    return s;
  if (simp_isNeg(s))
    return ASTNode_cutRoot(s);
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

static int zero(ASTNode_t *f) { return simp_isValue(f, 0.0); }

static int one(ASTNode_t *f) { return simp_isValue(f, 1.0); }

static ASTNode_t *ASTNode_cutRoot(ASTNode_t *old)
{
  ASTNode_t *c = nullptr;
  if (old != nullptr && ASTNode_getNumChildren(old) > 0)
    c = copyAST(ASTNode_getChild(old, 0));
  ASTNode_free(old);
  return c;
}

extern "C" {

ASTNode_t *simplifyAST(ASTNode_t *f)
{
  if (f == nullptr)
    return nullptr;
  if (ASTNode_isInteger(f) || ASTNode_isReal(f) || copyast_isVariableName(f))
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
    if (zero(A[k][0]))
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

/* ==== Differentiation =============================================
 * differentiateAST builds the partial derivative of a formula with respect
 * to one named variable.  Each derivative is assembled from copies of the
 * operands and the derivatives of the operands (each simplified on its own)
 * and is simplified once more before it is returned.  Nothing is folded
 * beyond what simplifyAST does, because the matrices built from these
 * derivatives count their failure markers and must be reproducible.
 *
 * A construct that cannot be differentiated becomes a name node
 * "differentiation_failed" plus a warning in the error log; the rest of the
 * formula is differentiated normally.  Only a fatal entry in the log (seen
 * when the name of a derived function has just been allocated) abandons
 * the whole derivative: every partial tree is released and null returned.
 *
 * The builders below take ownership of the trees they are given.  A null
 * operand stands for an abandoned derivative: the builder releases its other
 * operands and passes null on, so abandonment needs no bookkeeping in the
 * rules themselves.
 
 */

static ASTNode_t *diff_derive(const ASTNode_t *f, const char *x);

/* ---- builders ---------------------------------------------------------- */

static ASTNode_t *diff_real(double value)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setReal(n, value);
  return n;
}

static ASTNode_t *diff_int(long value)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setInteger(n, value);
  return n;
}

static ASTNode_t *diff_name(const char *name)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setName(n, name);
  return n;
}

/* A node of the given type with the given children, in order; null (and
 * the other children released) when any child is null. */
static ASTNode_t *diff_node(ASTNodeType_t type, std::initializer_list<ASTNode_t *> children)
{
  bool abandoned = false;
  for (ASTNode_t *c : children)
    if (c == nullptr)
      abandoned = true;
  if (abandoned) {
    for (ASTNode_t *c : children)
      if (c != nullptr)
        ASTNode_free(c);
    return nullptr;
  }
  ASTNode_t *n = ASTNode_createWithType(type);
  for (ASTNode_t *c : children)
    ASTNode_addChild(n, c);
  return n;
}

static ASTNode_t *diff_op(ASTNodeType_t type, ASTNode_t *l, ASTNode_t *r)
{
  return diff_node(type, {l, r});
}

static ASTNode_t *diff_fn(ASTNodeType_t type, ASTNode_t *arg) { return diff_node(type, {arg}); }

static ASTNode_t *diff_uminus(ASTNode_t *e) { return diff_node(AST_MINUS, {e}); }

/* u ^ 2, the square that many of the inverse function rules use. */
static ASTNode_t *diff_square(ASTNode_t *u) { return diff_op(AST_POWER, u, diff_int(2)); }

/* root(2, e): the square root, degree first. */
static ASTNode_t *diff_sqrt(ASTNode_t *e) { return diff_op(AST_FUNCTION_ROOT, diff_int(2), e); }

/* ---- failures ---------------------------------------------------------- */

/* The marker that stands for a derivative that cannot be formed. */
static ASTNode_t *diff_failed(int code, const char *message)
{
  SolverError_error(WARNING_ERROR_TYPE, code, "%s", message);
  return diff_name("differentiation_failed");
}

static ASTNode_t *diff_failed_unknown(void)
{
  return diff_failed(SOLVER_ERROR_AST_UNKNOWN_NODE_TYPE, "differentiateAST: unknown ASTNode type");
}

/* A built-in operator or function with an operand count it does not take:
 * not produced by libsbml's readers, but must not be read past its end. */
static ASTNode_t *diff_failed_arity(void)
{
  return diff_failed(SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_OPERATOR,
                     "differentiateAST: wrong number of arguments");
}

/* ---- queries ----------------------------------------------------------- */

/* 1 when e, or any node below it, is a name or a call of a user-named
 * function whose name is exactly x. */
static int diff_mentions(const ASTNode_t *e, const char *x)
{
  ASTNodeType_t type = ASTNode_getType(e);
  if (type == AST_NAME || type == AST_NAME_TIME || type == AST_FUNCTION) {
    const char *name = ASTNode_getName(e);
    if (name != nullptr && strcmp(name, x) == 0)
      return 1;
  }
  unsigned int n = ASTNode_getNumChildren(e);
  for (unsigned int i = 0; i < n; i++)
    if (diff_mentions(ASTNode_getChild(e, i), x))
      return 1;
  return 0;
}

/* ---- rules ------------------------------------------------------------- */

/* A node of the same type whose children are the derivatives of f's
 * children (sums, differences and the unary minus). */
static ASTNode_t *diff_termwise(const ASTNode_t *f, const char *x)
{
  ASTNode_t *n = ASTNode_createWithType(ASTNode_getType(f));
  unsigned int count = ASTNode_getNumChildren(f);
  for (unsigned int i = 0; i < count; i++) {
    ASTNode_t *d = diff_derive(ASTNode_getChild(f, i), x);
    if (d == nullptr) {
      ASTNode_free(n);
      return nullptr;
    }
    ASTNode_addChild(n, d);
  }
  return n;
}

/* Products other than of two factors are nested into two-factor products
 * first; the product rule then applies level by level. */
static ASTNode_t *diff_times(const ASTNode_t *f, const char *x)
{
  if (ASTNode_getNumChildren(f) == 2) {
    const ASTNode_t *u = ASTNode_getChild(f, 0), *v = ASTNode_getChild(f, 1);
    ASTNode_t *du = diff_derive(u, x);
    ASTNode_t *dv = diff_derive(v, x);
    return diff_op(AST_PLUS, diff_op(AST_TIMES, du, copyAST(v)),
                   diff_op(AST_TIMES, copyAST(u), dv));
  }

  ASTNode_t *nested = simplifyAST(const_cast<ASTNode_t *>(f));
  ASTNode_t *d;
  if (ASTNode_getType(nested) == AST_TIMES && ASTNode_getNumChildren(nested) != 2)
    d = diff_failed_arity(); /* would recurse without end */
  else
    d = diff_derive(nested, x);
  ASTNode_free(nested);
  return d;
}

static ASTNode_t *diff_divide(const ASTNode_t *f, const char *x)
{
  const ASTNode_t *u = ASTNode_getChild(f, 0), *v = ASTNode_getChild(f, 1);
  ASTNode_t *du = diff_derive(u, x);
  ASTNode_t *dv = diff_derive(v, x);
  return diff_op(AST_MINUS, diff_op(AST_DIVIDE, du, copyAST(v)),
                 diff_op(AST_TIMES, diff_op(AST_DIVIDE, copyAST(u), diff_square(copyAST(v))), dv));
}

/* u ^ v, for AST_POWER and AST_FUNCTION_POWER alike. */
static ASTNode_t *diff_power(const ASTNode_t *f, const char *x)
{
  const ASTNode_t *u = ASTNode_getChild(f, 0), *v = ASTNode_getChild(f, 1);
  int base = diff_mentions(u, x), exponent = diff_mentions(v, x);
  if (exponent && base) {
    ASTNode_t *du = diff_derive(u, x);
    ASTNode_t *dv = diff_derive(v, x);
    return diff_op(AST_TIMES, copyAST(f),
                   diff_op(AST_PLUS,
                           diff_op(AST_TIMES, diff_op(AST_DIVIDE, copyAST(v), copyAST(u)), du),
                           diff_op(AST_TIMES, diff_fn(AST_FUNCTION_LN, copyAST(u)), dv)));
  }
  if (exponent)
    return diff_op(AST_TIMES, copyAST(f),
                   diff_op(AST_TIMES, diff_fn(AST_FUNCTION_LN, copyAST(u)), diff_derive(v, x)));
  return diff_op(
      AST_TIMES, copyAST(v),
      diff_op(AST_TIMES,
              diff_op(AST_POWER, copyAST(u), diff_op(AST_MINUS, copyAST(v), diff_real(1.0))),
              diff_derive(u, x)));
}

/* log(b, a): the base is a constant, so the derivative is that of ln(a)
 * divided by ln(b).  libsbml's readers always supply the base; a bare
 * log(a) built by hand means base 10, as in libsbml. */
static ASTNode_t *diff_log(const ASTNode_t *f, const char *x)
{
  unsigned int n = ASTNode_getNumChildren(f);
  if (n != 1 && n != 2)
    return diff_failed_arity();
  ASTNode_t *base = n == 2 ? copyAST(ASTNode_getChild(f, 0)) : diff_int(10);
  ASTNode_t *ln = diff_fn(AST_FUNCTION_LN, copyAST(ASTNode_getChild(f, n - 1)));
  ASTNode_t *d = diff_derive(ln, x);
  ASTNode_free(ln);
  return diff_op(AST_TIMES, diff_op(AST_DIVIDE, diff_real(1.0), diff_fn(AST_FUNCTION_LN, base)), d);
}

/* root(k, a) is differentiated as the power a ^ (1.0 / k); a bare root(a)
 * built by hand is the square root, as in libsbml. */
static ASTNode_t *diff_root(const ASTNode_t *f, const char *x)
{
  unsigned int n = ASTNode_getNumChildren(f);
  if (n != 1 && n != 2)
    return diff_failed_arity();
  ASTNode_t *degree = n == 2 ? copyAST(ASTNode_getChild(f, 0)) : diff_int(2);
  ASTNode_t *power = diff_op(AST_FUNCTION_POWER, copyAST(ASTNode_getChild(f, n - 1)),
                             diff_op(AST_DIVIDE, diff_real(1.0), degree));
  ASTNode_t *d = diff_derive(power, x);
  ASTNode_free(power);
  return d;
}

/* A derived function call: name formatted from fmt, copies of all of f's
 * arguments.  Null when the log holds a fatal entry after the name's
 * allocation (memory exhausted now or earlier). */
static ASTNode_t *diff_derived_call(const ASTNode_t *f, const char *fmt, int i, bool indexed)
{
  const char *g = ASTNode_getName(f);
  int len = indexed ? snprintf(nullptr, 0, fmt, i, g) : snprintf(nullptr, 0, fmt, g);
  char *name = (char *)SolverError_calloc((size_t)len + 1, sizeof(char));
  if (SolverError_getNum(FATAL_ERROR_TYPE)) {
    free(name);
    return nullptr;
  }
  if (indexed)
    snprintf(name, (size_t)len + 1, fmt, i, g);
  else
    snprintf(name, (size_t)len + 1, fmt, g);

  ASTNode_t *call = ASTNode_createWithType(AST_FUNCTION);
  ASTNode_setName(call, name);
  free(name);
  unsigned int n = ASTNode_getNumChildren(f);
  for (unsigned int k = 0; k < n; k++)
    ASTNode_addChild(call, copyAST(ASTNode_getChild(f, k)));
  return call;
}

/* Calls of functions the model names but does not define: the chain rule
 * over the arguments, or the derivative of the function named x itself. */
static ASTNode_t *diff_call(const ASTNode_t *f, const char *x)
{
  if (ASTNode_getName(f) == nullptr)
    return diff_failed_unknown(); /* a call without a function name */
  if (strcmp(ASTNode_getName(f), x) == 0)
    return diff_derived_call(f, "d_%s", 0, false);

  ASTNode_t *sum = nullptr;
  unsigned int n = ASTNode_getNumChildren(f);
  for (unsigned int i = 0; i < n; i++) {
    const ASTNode_t *c = ASTNode_getChild(f, i);
    ASTNode_t *term;
    if (diff_mentions(c, x)) {
      ASTNode_t *partial = diff_derived_call(f, "d%i_%s", (int)i, true);
      term = partial == nullptr ? nullptr : diff_op(AST_TIMES, partial, diff_derive(c, x));
    } else {
      term = diff_real(0.0);
    }
    if (term == nullptr) {
      if (sum != nullptr)
        ASTNode_free(sum);
      return nullptr;
    }
    sum = sum == nullptr ? term : diff_op(AST_PLUS, sum, term);
  }
  return sum;
}

/* abs(u) has the derivative -(u') where u < 0 and u' elsewhere. */
static ASTNode_t *diff_abs(const ASTNode_t *u, const char *x)
{
  ASTNode_t *du = diff_derive(u, x);
  if (du == nullptr)
    return nullptr;
  return diff_node(
      AST_FUNCTION_PIECEWISE,
      {diff_uminus(copyAST(du)), diff_op(AST_RELATIONAL_LT, copyAST(u), diff_int(0)), du});
}

/* Functions of one argument u.  Each rule is written with the operand
 * copies it needs: U() makes a fresh copy of u, D() the derivative (used
 * once per rule, so the order of evaluation of arguments does not matter). */
static ASTNode_t *diff_elementary(const ASTNode_t *f, const char *x)
{
  const ASTNode_t *u = ASTNode_getChild(f, 0);
  auto U = [u]() { return copyAST(u); };
  auto D = [u, x]() { return diff_derive(u, x); };
  auto I = [](long v) { return diff_int(v); };

  switch (ASTNode_getType(f)) {
  case AST_FUNCTION_ABS: return diff_abs(u, x);
  case AST_FUNCTION_CEILING:
  case AST_FUNCTION_FLOOR: return diff_real(0.0); /* piecewise constant */
  case AST_FUNCTION_ARCCOS:
    return diff_op(AST_DIVIDE, diff_uminus(D()),
                   diff_sqrt(diff_op(AST_MINUS, I(1), diff_square(U()))));
  case AST_FUNCTION_ARCCOSH:
    return diff_op(AST_DIVIDE, D(), diff_sqrt(diff_op(AST_MINUS, diff_square(U()), I(1))));
  case AST_FUNCTION_ARCCOT:
    return diff_op(AST_DIVIDE, diff_uminus(D()), diff_op(AST_PLUS, I(1), diff_square(U())));
  case AST_FUNCTION_ARCCOTH:
    return diff_op(AST_DIVIDE, diff_uminus(D()),
                   diff_op(AST_PLUS, diff_uminus(I(1)), diff_square(U())));
  case AST_FUNCTION_ARCCSC:
    return diff_op(AST_DIVIDE, diff_uminus(D()),
                   diff_op(AST_TIMES, U(), diff_sqrt(diff_op(AST_MINUS, diff_square(U()), I(1)))));
  case AST_FUNCTION_ARCCSCH:
    return diff_op(AST_DIVIDE, diff_uminus(D()),
                   diff_op(AST_TIMES, U(), diff_sqrt(diff_op(AST_PLUS, diff_square(U()), I(1)))));
  case AST_FUNCTION_ARCSEC:
    return diff_op(AST_DIVIDE, D(),
                   diff_op(AST_TIMES, U(), diff_sqrt(diff_op(AST_MINUS, diff_square(U()), I(1)))));
  case AST_FUNCTION_ARCSECH:
    return diff_op(AST_DIVIDE, diff_uminus(D()),
                   diff_op(AST_TIMES, U(), diff_sqrt(diff_op(AST_MINUS, I(1), diff_square(U())))));
  case AST_FUNCTION_ARCSIN:
    return diff_op(AST_DIVIDE, D(), diff_sqrt(diff_op(AST_MINUS, I(1), diff_square(U()))));
  case AST_FUNCTION_ARCSINH:
    return diff_op(AST_DIVIDE, D(), diff_sqrt(diff_op(AST_PLUS, I(1), diff_square(U()))));
  case AST_FUNCTION_ARCTAN:
    return diff_op(AST_DIVIDE, D(), diff_op(AST_PLUS, I(1), diff_square(U())));
  case AST_FUNCTION_ARCTANH:
    return diff_op(AST_DIVIDE, D(), diff_op(AST_MINUS, I(1), diff_square(U())));
  case AST_FUNCTION_COS:
    return diff_op(AST_TIMES, diff_uminus(diff_fn(AST_FUNCTION_SIN, U())), D());
  case AST_FUNCTION_COSH: return diff_op(AST_TIMES, diff_fn(AST_FUNCTION_SINH, U()), D());
  case AST_FUNCTION_COT:
    return diff_op(AST_DIVIDE, diff_uminus(D()), diff_square(diff_fn(AST_FUNCTION_SIN, U())));
  case AST_FUNCTION_COTH:
    return diff_op(AST_DIVIDE, diff_uminus(D()), diff_square(diff_fn(AST_FUNCTION_SINH, U())));
  case AST_FUNCTION_CSC:
    return diff_op(
        AST_TIMES, diff_uminus(D()),
        diff_op(AST_TIMES, diff_fn(AST_FUNCTION_CSC, U()), diff_fn(AST_FUNCTION_COT, U())));
  case AST_FUNCTION_CSCH:
    return diff_op(
        AST_TIMES, diff_uminus(D()),
        diff_op(AST_TIMES, diff_fn(AST_FUNCTION_CSCH, U()), diff_fn(AST_FUNCTION_COTH, U())));
  case AST_FUNCTION_EXP: return diff_op(AST_TIMES, copyAST(f), D());
  case AST_FUNCTION_LN: return diff_op(AST_TIMES, diff_op(AST_DIVIDE, diff_real(1.0), U()), D());
  case AST_FUNCTION_SEC:
    return diff_op(
        AST_TIMES, D(),
        diff_op(AST_TIMES, diff_fn(AST_FUNCTION_SEC, U()), diff_fn(AST_FUNCTION_TAN, U())));
  case AST_FUNCTION_SECH:
    return diff_op(
        AST_TIMES, diff_uminus(D()),
        diff_op(AST_TIMES, diff_fn(AST_FUNCTION_SECH, U()), diff_fn(AST_FUNCTION_TANH, U())));
  case AST_FUNCTION_SIN: return diff_op(AST_TIMES, diff_fn(AST_FUNCTION_COS, U()), D());
  case AST_FUNCTION_SINH: return diff_op(AST_TIMES, diff_fn(AST_FUNCTION_COSH, U()), D());
  case AST_FUNCTION_TAN:
    return diff_op(AST_DIVIDE, D(), diff_square(diff_fn(AST_FUNCTION_COS, U())));
  case AST_FUNCTION_TANH:
    return diff_op(AST_DIVIDE, D(), diff_square(diff_fn(AST_FUNCTION_COSH, U())));
  default: return diff_failed_unknown();
  }
}

static int diff_is_elementary(ASTNodeType_t type)
{
  switch (type) {
  case AST_FUNCTION_ABS:
  case AST_FUNCTION_CEILING:
  case AST_FUNCTION_FLOOR:
  case AST_FUNCTION_ARCCOS:
  case AST_FUNCTION_ARCCOSH:
  case AST_FUNCTION_ARCCOT:
  case AST_FUNCTION_ARCCOTH:
  case AST_FUNCTION_ARCCSC:
  case AST_FUNCTION_ARCCSCH:
  case AST_FUNCTION_ARCSEC:
  case AST_FUNCTION_ARCSECH:
  case AST_FUNCTION_ARCSIN:
  case AST_FUNCTION_ARCSINH:
  case AST_FUNCTION_ARCTAN:
  case AST_FUNCTION_ARCTANH:
  case AST_FUNCTION_COS:
  case AST_FUNCTION_COSH:
  case AST_FUNCTION_COT:
  case AST_FUNCTION_COTH:
  case AST_FUNCTION_CSC:
  case AST_FUNCTION_CSCH:
  case AST_FUNCTION_EXP:
  case AST_FUNCTION_LN:
  case AST_FUNCTION_SEC:
  case AST_FUNCTION_SECH:
  case AST_FUNCTION_SIN:
  case AST_FUNCTION_SINH:
  case AST_FUNCTION_TAN:
  case AST_FUNCTION_TANH: return 1;
  default: return 0;
  }
}

/* The unsimplified derivative of f, which mentions x. */
static ASTNode_t *diff_build(const ASTNode_t *f, const char *x)
{
  ASTNodeType_t type = ASTNode_getType(f);
  unsigned int n = ASTNode_getNumChildren(f);

  if (diff_is_elementary(type))
    return n == 1 ? diff_elementary(f, x) : diff_failed_arity();

  switch (type) {
  case AST_NAME:
  case AST_NAME_TIME: return diff_real(1.0);
  case AST_PLUS:
  case AST_MINUS: return diff_termwise(f, x);
  case AST_TIMES: return diff_times(f, x);
  case AST_DIVIDE: return n == 2 ? diff_divide(f, x) : diff_failed_arity();
  case AST_POWER:
  case AST_FUNCTION_POWER: return n == 2 ? diff_power(f, x) : diff_failed_arity();
  case AST_FUNCTION_LOG: return diff_log(f, x);
  case AST_FUNCTION_ROOT: return diff_root(f, x);
  case AST_FUNCTION: return diff_call(f, x);
  case AST_LOGICAL_AND:
  case AST_LOGICAL_NOT:
  case AST_LOGICAL_OR:
  case AST_LOGICAL_XOR:
  case AST_RELATIONAL_EQ:
  case AST_RELATIONAL_NEQ:
  case AST_RELATIONAL_GEQ:
  case AST_RELATIONAL_GT:
  case AST_RELATIONAL_LEQ:
  case AST_RELATIONAL_LT:
    return diff_failed(SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_LOGICAL_OR_RELATIONAL,
                       "differentiateAST: logical and relational not possible");
  case AST_LAMBDA:
    return diff_failed(SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_LAMBDA,
                       "differentiateAST: lambda: not implemented");
  case AST_FUNCTION_DELAY:
    return diff_failed(SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_DELAY,
                       "differentiateAST: delay: not implemented");
  case AST_FUNCTION_FACTORIAL:
    return diff_failed(SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_FACTORIAL,
                       "differentiateAST: factorial: impossible case");
  case AST_FUNCTION_PIECEWISE:
    return diff_failed(SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_PIECEWISE,
                       "differentiateAST: piecewise: not implemented");
  default:
    /* AST_UNKNOWN and the node types of later SBML levels and packages */
    return diff_failed_unknown();
  }
}

/* The simplified derivative of f, 0.0 when f does not mention x. */
static ASTNode_t *diff_derive(const ASTNode_t *f, const char *x)
{
  if (!diff_mentions(f, x))
    return diff_real(0.0);
  ASTNode_t *built = diff_build(f, x);
  if (built == nullptr)
    return nullptr;
  ASTNode_t *simple = simplifyAST(built);
  ASTNode_free(built);
  return simple;
}

ASTNode_t *differentiateAST(ASTNode_t *f, char *x)
{
  if (f == nullptr || x == nullptr)
    return nullptr;
  return diff_derive(f, x);
}
