/*
 * astDifferentiate.cpp - symbolic differentiation of formula trees
 * (differentiateAST): the partial derivative of a formula with respect to
 * one named variable.
 *
 * Each derivative is assembled from copies of the operands and the
 * derivatives of the operands (each simplified on its own) and is
 * simplified once more before it is returned.  Nothing is folded beyond
 * what simplifyAST does, because the matrices built from these derivatives
 * count their failure markers and must be reproducible.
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
 *
 * May use libsbml's formula trees, copyAST and simplifyAST, and the error
 * log; nothing of a model or an integration.
 */
#include "vorstel/processAST.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "vorstel/solverError.h"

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
