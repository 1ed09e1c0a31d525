/*
 * slotTable.cpp - binding the names of many formulas to value-vector slots
 * through one hash table made per model (SlotTable_*), the same binding as
 * indexAST's search of the slot names without its cost per name.
 *
 * May use libsbml's formula trees and the shared node builders of
 * formula/astCopy.h; nothing of a model or an integration.
 */
#include "formula/slotTable.h"

#include "formula/astCopy.h"

SlotTable SlotTable_make(int nvalues, char **names)
{
  SlotTable table;
  table.reserve(nvalues > 0 ? (size_t)nvalues : 0);
  for (int i = 0; i < nvalues; i++)
    if (names[i] != nullptr)
      table[names[i]] = (unsigned int)i;
  return table;
}

/* The copy walk of indexAST, with the slots from the table. */
ASTNode_t *SlotTable_indexAST(const ASTNode_t *f, const SlotTable &table)
{
  if (f == nullptr)
    return nullptr;
  if (ASTNode_isInteger(f) || ASTNode_isReal(f))
    return AstCopy_newNumber(f);
  if (AstCopy_isVariableName(f)) {
    const char *name = ASTNode_getName(f);
    SlotTable::const_iterator it = name != nullptr ? table.find(name) : table.end();
    return AstCopy_newName(f, it != table.end(), it != table.end() ? it->second : 0);
  }
  ASTNode_t *n = AstCopy_newLike(f);
  if (n == nullptr)
    return nullptr;
  for (unsigned int i = 0; i < ASTNode_getNumChildren(f); i++) {
    ASTNode_t *c = SlotTable_indexAST(ASTNode_getChild(f, i), table);
    if (c != nullptr)
      ASTNode_addChild(n, c);
  }
  return n;
}
