/*
 * astQuery.h - questions asked of a formula tree as a whole.  Internal to
 * the library.
 */
#ifndef VORSTEL_ASTQUERY_H
#define VORSTEL_ASTQUERY_H

#include <sbml/math/ASTNode.h>

#include "base/internal.h"

/* 1 when f or a node below it has the node type type (AST_FUNCTION_DELAY:
 * the formula calls delay), else 0; 0 for a null f. */
VORSTEL_INTERNAL int AstQuery_contains(const ASTNode_t *f, ASTNodeType_t type);

#endif
