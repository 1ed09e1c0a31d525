/*
 * odeConstruct.h - reduction of an SBML Level 2 or 3 model to a free-standing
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

/* A new reduced model of m, of m's level and version, owned by the caller
 * (release with Model_free): the compartments, species (with initial
 * concentrations, or amounts where a compartment has no size to divide
 * by), parameters and function definitions of m, a parameter
 * for each species reference with an id and each reaction whose id a
 * formula reads as a value, m's rate rules, one rate rule per species that
 * is neither constant, nor a boundary species, nor governed by a rule
 * (Species_odeFromReactions, with the dilution term of a compartment whose
 * size changes) or determined by an algebraic rule, its events and
 * assignment rules, the algebraic rules solved for the quantities they
 * determine among them (in an order in which each comes after those it
 * reads; rules not all linear in their variables become rate rules for
 * them instead, their start solved by Newton's method), with every call of a
 * function definition expanded, rateOf replaced by the rate it names, and
 * the initial values computed from the initial assignments and rules.  A
 * fast reaction is at rapid equilibrium: its flux is a parameter
 * "fast_<id>_flux" of the reduced model with the assignment rule that
 * keeps its rate law at 0, and the start is moved onto that equilibrium.  m
 * is only read.  The model is returned even when the reduction failed:
 * judge success by the log, which may hold errors 10000 (a species' ODE
 * could not be built), 10002 (an algebraic rule that cannot be solved,
 * named; such rules are carried over as they are), 10003 (also for fast
 * reactions whose equilibrium cannot be solved for, Level 3
 * packages that change the mathematics, and definitions through
 * themselves), 10004 (a reaction without kinetic law), and warning 10001
 * (events).  Null for a null m, with error 10003 for a level and version
 * libsbml cannot make a model of, and with error 10009 (naming the
 * function) when expanding the function definitions would make a formula
 * too large. */
Model_t *Model_reduceToOdes(Model_t *m);

/* A new formula for the rate of change of s from the reactions of m,
 * owned by the caller (ASTNode_free): the sum over the reactions of
 * stoichiometry (its formula, or the name of a Level 3 reference with an
 * id) times kinetic law (for a fast reaction: its flux, the name
 * "fast_<id>_flux"), added for products and subtracted for reactants,
 * with the law's local parameters inserted as numbers, times the
 * species' conversion factor (Level 3), divided by the compartment of s
 * unless s stands for an amount (only substance units, or a compartment
 * without size), and simplified; 0 when s takes part in no reaction.  A
 * Level 3 kinetic law without formula is left out.  Null, with error
 * 10004 "The model has no kinetic law for reaction <id>" for each, when a
 * reaction involving s has no kinetic law (or, before Level 3, one
 * without formula). */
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
