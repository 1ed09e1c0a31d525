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

/* New reduced model owned by the caller (Model_free); returned even when
 * errors were logged: judge success by the error log. m is only read.
 * Null for a null m, and (with an entry in the log) for a level libsbml
 * cannot make a model of. */
Model_t *Model_reduceToOdes(Model_t *m);
/* New simplified formula for d[s]/dt from the reactions of m, or null when
 * a reaction involving s has no kinetic law. */
ASTNode_t *Species_odeFromReactions(Species_t *s, Model_t *m);
/* Value behind id (parameter, compartment size, species concentration);
 * 0 and a note on standard error when there is none. */
double Model_getValueById(Model_t *m, const char *id);
/* Sets the value behind id; a local parameter of reaction rid first.
 * 1 when something was set, else 0. */
int Model_setValue(Model_t *m, const char *id, const char *rid, double value);

#ifdef __cplusplus
}
#endif

#endif
