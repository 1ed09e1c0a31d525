/*
 * astQuery.cpp - questions asked of a formula tree as a whole
 * (astQuery.h).
 */
#include "formula/astQuery.h"

int AstQuery_contains(const ASTNode_t *f, ASTNodeType_t type)
{
  if (!f)
    return 0;
  if (ASTNode_getType(f) == type)
    return 1;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (AstQuery_contains(ASTNode_getChild(f, i), type))
      return 1;
  return 0;
}
