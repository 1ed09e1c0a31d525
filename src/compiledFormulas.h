/*
 * compiledFormulas.h - the formulas an integration evaluates at every step,
 * compiled: the instance's right-hand sides, into which it folds its
 * constants (compiled at every build of its CVODES problem), and the
 * model's programs for the assignment rules and the Jacobian's and the
 * parametric matrix's entries (modelPrograms.h, compiled once per model),
 * with the instance's arrays of those entries' values at the latest
 * state, which the Jacobian and the sensitivity right-hand side (called
 * once per parameter at the same state) share.
 *
 * Every piece is optional: a formula set that does not compile leaves its
 * piece null, and its callers evaluate the trees as before.
 */
#ifndef VORSTEL_COMPILEDFORMULAS_H
#define VORSTEL_COMPILEDFORMULAS_H

#include "vorstel/cvodedata.h"
#include "vorstel/odeModel.h"

#include "formulaProgram.h"
#include "modelPrograms.h"

struct compiledFormulas {
  formulaProgram_t *ode; /* data->ode[0..neq-1] into dydt */
  /* the values of jacobSparse's and sensSparse's entries, in their
   * compressed-column order, at the state of key (time, then the value
   * vector); sized when the model's programs of them exist */
  double *jac;
  int njac;
  double *param;
  int nparam;
  double *key;
  int cachedJac;
  int cachedParam;
};

/* Compiles the instance's right-hand sides and makes the model build the
 * programs it lacks: the Jacobian's when jacobian is 1 (the symbolic
 * Jacobian is in use), the parametric matrix's when sensitivity is 1
 * (formula sensitivities).  Null only when memory runs out. */
struct compiledFormulas *CompiledFormulas_build(cvodeData_t *data, int jacobian, int sensitivity);

void CompiledFormulas_free(struct compiledFormulas *c);

/* The assignment rules into value + neq at time t (CVODES' own, in double
 * precision), in rule order; 0 when they are not compiled (then the caller
 * evaluates the trees). */
int CompiledFormulas_assign(const struct compiledFormulas *c, cvodeData_t *data, double t);

/* The values of the Jacobian's entries, in jacobSparse's compressed-column
 * order, for the data's current value vector at time t (computed unless
 * they hold that state already); null when they are not compiled. */
const double *CompiledFormulas_jacobian(struct compiledFormulas *c, cvodeData_t *data, double t);

/* Fills the Jacobian's values and those of the parametric matrix's
 * entries, in sensSparse's compressed-column order, for the data's current
 * value vector at time t, unless they hold that state already; 0 when the
 * sensitivity pieces are not compiled. */
int CompiledFormulas_sensitivityMatrices(struct compiledFormulas *c, cvodeData_t *data, double t);

#endif
