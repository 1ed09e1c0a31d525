/*
 * slotTable.h - binding the names of many formulas to value-vector slots
 * through one table.
 *
 * indexAST compares every name node with every slot name; indexing all
 * formulas of a model that way is quadratic in its size (a chain of
 * 20,000 species took seconds).  The table is made once per model and
 * gives the same binding: the last slot of a name wins.  Internal to the
 * library (C++); defined in formula/slotTable.cpp.
 */
#ifndef VORSTEL_SLOT_TABLE_H
#define VORSTEL_SLOT_TABLE_H

#include <sbml/SBMLTypes.h>

#include <string>
#include <unordered_map>

#include "base/internal.h"

typedef std::unordered_map<std::string, unsigned int> SlotTable;

/* The slots of names[0 .. nvalues - 1]; null names are left out, and the
 * last slot of a name that occurs twice is kept. */
VORSTEL_INTERNAL SlotTable SlotTable_make(int nvalues, char **names);

/* indexAST(f, nvalues, names) with table = SlotTable_make(nvalues, names). */
VORSTEL_INTERNAL ASTNode_t *SlotTable_indexAST(const ASTNode_t *f, const SlotTable &table);

#endif
