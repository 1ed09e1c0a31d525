/*
 * modelSimplify.h - in-place substitution in formula trees: names by other
 * names, by numbers or by formulas, and calls of SBML function definitions
 * by their bodies with the call's arguments inserted.
 *
 * The tree passed as math is changed in place; its root stays the same
 * object.  Sources of a replacement (formulas, lambdas, parameter lists and
 * models) are only read: what is inserted is a copy.  A replacement is
 * never applied to what it inserted itself, so a formula that mentions the
 * name it replaces does not recurse.
 */
#ifndef VORSTEL_MODELSIMPLIFY_H
#define VORSTEL_MODELSIMPLIFY_H

#include <sbml/math/ASTNode.h>
#include <sbml/ListOf.h>
#include <sbml/Model.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every name node named name is renamed newname (an index node keeps its
 * slot); a null newname changes nothing. */
void AST_replaceNameByName(ASTNode_t *math, const char *name, const char *newname);
/* Every name node named name becomes the real number x. */
void AST_replaceNameByValue(ASTNode_t *math, const char *name, double x);
/* Every name of a constant parameter of lp (a list of Parameter_t, e.g. a
 * kinetic law's local parameters) becomes the parameter's value. */
void AST_replaceNameByParameters(ASTNode_t *math, ListOf_t *lp);
/* Every name node named name becomes a copy of formula (inserted whole,
 * in place of the node); a null formula changes nothing. */
void AST_replaceNameByFormula(ASTNode_t *math, const char *name, const ASTNode_t *formula);
/* Every call of the function name is replaced by the body of function (its
 * lambda tree) with copies of the call's arguments inserted for the
 * parameters; surplus arguments are ignored, and a call with too few
 * arguments stays as it is.  Nothing changes for a null math, name or
 * function or a lambda without children. */
void AST_replaceFunctionDefinition(ASTNode_t *math, const char *name, const ASTNode_t *function);
/* Inlines the model's assignment rules (the last rule first) and function
 * definitions, then inserts the values of its constant parameters and
 * compartments and of the species that are constant, or boundary species
 * governed by no rule (their initial concentration, or initial amount over
 * the compartment's size).  Nothing changes for a null m or math. */
void AST_replaceConstants(Model_t *m, ASTNode_t *math);

#ifdef __cplusplus
}
#endif

#endif
