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

#include <vector>

#include "formula/formulaProgram.h"
#include "model/modelPrograms.h"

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
  /* the right-hand sides' constants: folded (1) or read from their slots
   * (0), with the values folded in; -1 when the trees hold anything else
   * (relations held by events) */
  int folding;
  double *folded;
  int nfolded;
};

/* Compiles the instance's right-hand sides (unless rightHandSides is 0:
 * then the caller compiles them into ode itself) and makes the model
 * build the programs it lacks: the Jacobian's when jacobian is 1 (the
 * symbolic Jacobian is in use), the parametric matrix's when sensitivity
 * is 1 (formula sensitivities).  Null only when memory runs out. */
struct compiledFormulas *CompiledFormulas_build(cvodeData_t *data, int rightHandSides, int jacobian,
                                                int sensitivity);

void CompiledFormulas_free(struct compiledFormulas *c);

/* Records that the data's right-hand sides were built with the nconst
 * constants in constant, folded in as numbers when fold is 1.  Nothing
 * is recorded when memory runs out: then they are never reused. */
void CompiledFormulas_folded(struct compiledFormulas *c, int fold, const double *constant,
                             int nconst);

/* With c's right-hand sides folded with the constants recorded, the
 * constants whose values differ now in changed[0..nconst-1] (1 changed,
 * 0 the same); 0 when nothing was recorded or c is null. */
int CompiledFormulas_changedConstants(const struct compiledFormulas *c, const double *constant,
                                      int nconst, std::vector<char> &changed);

/* 1 when c's right-hand sides were built as fold and the constants ask
 * (the same values, bit for bit, where they are folded), after making the
 * model build the programs jacobian and sensitivity ask for and sizing
 * the arrays of their values; then the data's trees and c stay in use.
 * 0 when they must be built again (c is left as it is). */
int CompiledFormulas_reuse(struct compiledFormulas *c, cvodeData_t *data, int fold,
                           const double *constant, int nconst, int jacobian, int sensitivity);

/* 1 when CompiledFormulas_assign computes the rules (a model without
 * rules included), 0 when the caller evaluates the trees. */
int CompiledFormulas_assigns(const struct compiledFormulas *c, const odeModel_t *om);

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
