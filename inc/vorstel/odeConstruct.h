/*
 * odeConstruct.h - reduction of an SBML Level 2 model to a free-standing
 * model in which everything that changes continuously is governed by a
 * rule: one rate rule per reacting species, the model's own rules and
 * events, function definitions expanded.  Also reading and setting the
 * numeric value behind an id.
 */
#ifndef VORSTEL_ODECONSTRUCT_H
#define VORSTEL_ODECONSTRUCT_H

#include <sbml/SBMLTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new reduced model of m, owned by the caller (release with Model_free):
 * the compartments, species (with initial concentrations), parameters and
 * function definitions of m, its rate rules, one rate rule per species
 * that is neither constant, nor a boundary species, nor governed by a rule
 * (Species_odeFromReactions), its events, algebraic and assignment rules,
 * with every call of a function definition expanded.  m is only read.
 * The model is returned even when the reduction failed: judge success by
 * the log, which may hold errors 10000 and 10003 (a species' ODE could not
 * be built), 10004 (a reaction without kinetic law), 10002 (algebraic
 * rules) and warning 10001 (events).  Null for a null m, and with error
 * 10003 for a level and version libsbml cannot make a model of. */
Model_t *Model_reduceToOdes(Model_t *m);

/* A new formula for d[s]/dt from the reactions of m, owned by the caller
 * (ASTNode_free): the sum over the reactions of stoichiometry (or its
 * stoichiometry formula) times kinetic law, added for products and
 * subtracted for reactants, with the law's local parameters inserted as
 * numbers, divided by the compartment of s, and simplified; 0 when s takes
 * part in no reaction.  Null, with error 10004 "The model has no kinetic
 * law for reaction <id>" for each, when a reaction involving s has no
 * kinetic law (or one without formula). */
ASTNode_t *Species_odeFromReactions(Species_t *s, Model_t *m);

/* The value behind id: a parameter's value, else a compartment's size,
 * else a species' initial concentration (or its initial amount divided by
 * its compartment's size).  0, with a note on the standard error stream,
 * when none of them is set.  Nothing is logged. */
double Model_getValueById(Model_t *m, const char *id);

/* Sets the value behind id in m: a local parameter of the reaction rid
 * (when rid is not null) first, else a compartment's size, a species'
 * initial amount (when set) or initial concentration, or a parameter's
 * value.  Returns 1 when something was set, 0 when id names none of
 * them.  Nothing is logged. */
int Model_setValue(Model_t *m, const char *id, const char *rid, double value);

#ifdef __cplusplus
}
#endif

#endif
