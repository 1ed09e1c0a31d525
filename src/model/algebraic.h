/*
 * algebraic.h - algebraic constraints 0 = f(...) solved symbolically for
 * the variables they determine, so that the reduction can hand them on as
 * assignment rules.  Internal to the library.
 *
 * Works on formulas alone: which names are free (determined by nothing but
 * the constraints) is for the caller to say.
 */
#ifndef VORSTEL_ALGEBRAIC_H
#define VORSTEL_ALGEBRAIC_H

#include <functional>
#include <string>
#include <vector>

#include <sbml/math/ASTNode.h>

#include "base/internal.h"

struct SolvedVariable {
  std::string variable;
  ASTNode_t *math; /* owned by whoever receives it */
};

/* Solves the constraints 0 = rules[i] (formulas of plain names, function
 * definitions expanded) for names of free, one per constraint.  Which
 * constraint determines which name is a matching of constraints to the free
 * names they contain, chosen so that each constraint is linear in its name;
 * constraints that depend on each other's names are eliminated together.
 * On success *solved gets one formula per constraint, in constraint
 * order; a formula may read names solved by others, but never in a cycle,
 * so they can be evaluated in the order of their dependencies.  The result
 * is then true.  Otherwise *solved stays empty, *failed is the index of a
 * constraint that cannot be solved and *why says why, and the result is
 * false.  The rules are only read. */
VORSTEL_INTERNAL bool Algebraic_solve(const std::vector<const ASTNode_t *> &rules,
                                      const std::vector<std::string> &free,
                                      std::vector<SolvedVariable> *solved, size_t *failed,
                                      std::string *why);

/* The fluxes of reactions at rapid equilibrium.  Reaction j's rate law
 * rates[j] stays 0, and its flux is the name fluxes[j], through which it
 * enters the rates of change odes[k] of the species named species[k].
 * Holding the rate laws at 0 means their rates of change are 0:
 * sum over x of d(rates[j])/dx * dx/dt = 0, with dx/dt = odes[k] for
 * species[k] and rateOf(x) for any other name x of changing (for the
 * reduction to resolve; names in constant are left out).  These
 * constraints are linear in the fluxes and solved as Algebraic_solve
 * does; *solved then gets one formula per flux.  False, with *why, when a
 * rate law cannot be differentiated or the constraints not solved. */
VORSTEL_INTERNAL bool Algebraic_fastFluxes(const std::vector<const ASTNode_t *> &rates,
                                           const std::vector<std::string> &fluxes,
                                           const std::vector<std::string> &species,
                                           const std::vector<const ASTNode_t *> &odes,
                                           const std::vector<std::string> &constant,
                                           std::vector<SolvedVariable> *solved, std::string *why);

/* The constraints 0 = rules[i] of Algebraic_solve differentiated by time,
 * for constraints that are not linear in the names of free they determine
 * (one per constraint, matched as Algebraic_solve does but whatever the
 * form).  On success *rates gets, per constraint in constraint order, its
 * variable y and a formula for dy/dt: d/dt rules[i] = -rules[i], the
 * derivatives of the other names x written rateOf(x) (for the reduction
 * to resolve; names in constant are left out), so that a drift off the
 * constraint decays instead of adding up.  The result is then true.
 * Otherwise *failed and *why as for Algebraic_solve (a group whose
 * derivatives cannot be solved for is structurally singular). */
VORSTEL_INTERNAL bool Algebraic_differentiated(const std::vector<const ASTNode_t *> &rules,
                                               const std::vector<std::string> &free,
                                               const std::vector<std::string> &constant,
                                               std::vector<SolvedVariable> *rates, size_t *failed,
                                               std::string *why);

/* Newton's method for residual(x) = 0 in n unknowns, from the guess in x:
 * jacobian fills the row-major n x n matrix of d residual_i / d x_j.
 * Stops when every step is below tolerance relative to 1 + |x|; true
 * then, with the root in x.  False when a callback fails, the matrix is
 * singular, a value is not finite or 50 iterations do not converge (x
 * then holds the last iterate). */
VORSTEL_INTERNAL bool
Algebraic_newton(size_t n, const std::function<bool(const double *, double *)> &residual,
                 const std::function<bool(const double *, double *)> &jacobian, double *x,
                 double tolerance);

/* A reaction run to equilibrium along its extent xi: g(xi) is its rate law
 * with the amounts moved by xi.  From g(0), xi moves in the direction of
 * the rate in doubling steps (the first 1e-3 of max(scale, 1)) until the
 * sign of g changes, then bisects to the root.  g is called last at the
 * result (0 when none is found).  True when xi moved. */
VORSTEL_INTERNAL bool Algebraic_runToZero(const std::function<double(double)> &g, double scale);

#endif
