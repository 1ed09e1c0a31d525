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

#include <string>
#include <vector>

#include <sbml/math/ASTNode.h>

#define VORSTEL_HIDDEN __attribute__((visibility("hidden")))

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
VORSTEL_HIDDEN bool Algebraic_solve(const std::vector<const ASTNode_t *> &rules,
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
VORSTEL_HIDDEN bool Algebraic_fastFluxes(const std::vector<const ASTNode_t *> &rates,
                                         const std::vector<std::string> &fluxes,
                                         const std::vector<std::string> &species,
                                         const std::vector<const ASTNode_t *> &odes,
                                         const std::vector<std::string> &constant,
                                         std::vector<SolvedVariable> *solved, std::string *why);

#endif
