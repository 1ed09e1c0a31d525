/*
 * compiledFormulas.h - the formulas an integration evaluates at every step,
 * compiled once per build of its CVODES problem: the right-hand sides (with
 * the constants folded in), the assignment rules, the Jacobian's and the
 * parametric matrix's nonzero entries, and a cache of both matrices for the
 * sensitivity right-hand side, which CVODES calls once per parameter at the
 * same state.
 *
 * Every piece is optional: a formula set that does not compile leaves its
 * piece null, and its callers evaluate the trees as before.
 */
#ifndef VORSTEL_COMPILEDFORMULAS_H
#define VORSTEL_COMPILEDFORMULAS_H

#include "vorstel/cvodedata.h"
#include "vorstel/odeModel.h"

#include "formulaProgram.h"

struct compiledFormulas {
  formulaProgram_t *ode;        /* data->ode[0..neq-1] into dydt */
  formulaProgram_t *assignment; /* om->assignment into value + neq */
  formulaProgram_t *jacobian;   /* nonzeros into a column-major neq x neq */
  /* the nonzeros of the Jacobian by row, columns ascending (CSR) */
  int *rowStart; /* neq + 1 */
  int *column;
  formulaProgram_t *parametric; /* nonzeros into a column-major neq x nsens */
  int nsens;
  /* the matrices at the state of key (time, then the value vector) */
  double *jac;
  double *param;
  double *key;
  int cached;
};

/* Compiles what the instance's data needs; jacobian 1 when the symbolic
 * Jacobian is in use, sensitivity 1 for formula sensitivities.  Null only
 * when memory runs out. */
struct compiledFormulas *CompiledFormulas_build(cvodeData_t *data, int jacobian, int sensitivity);

void CompiledFormulas_free(struct compiledFormulas *c);

/* The assignment rules into value + neq at time t (CVODES' own, in double
 * precision), in rule order; 0 when they are not compiled (then the caller
 * evaluates the trees). */
int CompiledFormulas_assign(const struct compiledFormulas *c, cvodeData_t *data, double t);

/* Fills the cached Jacobian and parametric matrix for the data's current
 * value vector at time t, unless they hold that state already; 0 when the
 * sensitivity pieces are not compiled. */
int CompiledFormulas_sensitivityMatrices(struct compiledFormulas *c, cvodeData_t *data, double t);

#endif
