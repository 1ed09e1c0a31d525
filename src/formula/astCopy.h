/*
 * astCopy.h - the node builders that every fresh-tree walk of the formula
 * layer shares: copying, binding names to slots (by name list or by slot
 * table) and simplification all make their nodes through these, so that a
 * number, a name or an operator node comes out alike whichever walk made it.
 *
 * Internal to the library (C++); defined in formula/astCopy.cpp.  Each
 * returns a fresh node owned by the caller, or null when memory runs out.
 */
#ifndef VORSTEL_AST_COPY_H
#define VORSTEL_AST_COPY_H

#include <sbml/math/ASTNode.h>

#include "base/internal.h"

/* 1 for the names of Level 1 and 2 formulas: variables and the time
 * symbol.  The Level 3 avogadro symbol is not a variable and is copied by
 * type. */
VORSTEL_INTERNAL int AstCopy_isVariableName(const ASTNode_t *f);

/* A fresh name node named like f: an index node bound to slot when bound
 * is not 0, a plain name otherwise. */
VORSTEL_INTERNAL ASTNode_t *AstCopy_newName(const ASTNode_t *f, int bound, unsigned int slot);

/* A fresh node for the number f (reals of every notation become
 * AST_REAL); null also when f is not a number. */
VORSTEL_INTERNAL ASTNode_t *AstCopy_newNumber(const ASTNode_t *f);

/* A childless node of f's type; a user function call keeps its name. */
VORSTEL_INTERNAL ASTNode_t *AstCopy_newLike(const ASTNode_t *f);

#endif
