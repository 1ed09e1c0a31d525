/*
 * astCopy.cpp - copying formula trees and binding their names to
 * value-vector slots by a list of slot names (copyAST, indexAST), and the
 * node builders the other fresh-tree walks share (AstCopy_*).
 *
 * Every walk builds a fresh tree; none shares a node with its input.  May
 * use libsbml's formula trees and the index-name node; nothing of a model
 * or an integration.
 */
#include "vorstel/processAST.h"

#include <string.h>

#include "vorstel/ASTIndexNameNode.h"

#include "formula/astCopy.h"

/* Names of Level 1 and 2 formulas: variables and the time symbol.  The
 * Level 3 avogadro symbol is not a variable and is copied by type. */
int AstCopy_isVariableName(const ASTNode_t *f)
{
  ASTNodeType_t t = ASTNode_getType(f);
  return t == AST_NAME || t == AST_NAME_TIME;
}

/* A fresh name node (an index node bound to slot when bound) named like
 * f.  The type is set first: libsbml ignores setName of a null name on a
 * fresh node, which would leave it AST_UNKNOWN. */
ASTNode_t *AstCopy_newName(const ASTNode_t *f, int bound, unsigned int slot)
{
  ASTNode_t *n = bound ? ASTNode_createIndexName() : ASTNode_create();
  if (n == nullptr)
    return nullptr;
  if (bound)
    ASTNode_setIndex(n, slot);
  ASTNode_setType(n, AST_NAME);
  ASTNode_setName(n, ASTNode_getName(f));
  return n;
}

/* A fresh node for a number, or null when f is not a number.  Reals of
 * every notation are flattened to AST_REAL. */
ASTNode_t *AstCopy_newNumber(const ASTNode_t *f)
{
  ASTNode_t *n;
  if (ASTNode_isInteger(f)) {
    if ((n = ASTNode_create()) != nullptr)
      ASTNode_setInteger(n, ASTNode_getInteger(f));
    return n;
  }
  if (ASTNode_isReal(f)) {
    if ((n = ASTNode_create()) != nullptr)
      ASTNode_setReal(n, ASTNode_getReal(f));
    return n;
  }
  return nullptr;
}

/* A childless node of f's type; user function calls keep their name. */
ASTNode_t *AstCopy_newLike(const ASTNode_t *f)
{
  ASTNode_t *n = ASTNode_create();
  if (n == nullptr)
    return nullptr;
  ASTNode_setType(n, ASTNode_getType(f));
  if (ASTNode_getType(f) == AST_FUNCTION)
    ASTNode_setName(n, ASTNode_getName(f));
  return n;
}

/* The common walk of copyAST and indexAST.  With names null, an index node
 * keeps its slot; otherwise every name is re-bound by the slot names. */
static ASTNode_t *AstCopy_walk(const ASTNode_t *f, int nvalues, char **names)
{
  if (f == nullptr)
    return nullptr;
  if (ASTNode_isInteger(f) || ASTNode_isReal(f))
    return AstCopy_newNumber(f);

  if (AstCopy_isVariableName(f)) {
    int bound = 0;
    unsigned int slot = 0;
    const char *name = ASTNode_getName(f);
    if (names == nullptr) {
      bound = ASTNode_isSetIndex(f) != 0;
      slot = ASTNode_getIndex(f);
    } else if (name != nullptr) {
      /* The last matching slot wins when a name occurs twice. */
      for (int i = 0; i < nvalues; i++)
        if (names[i] != nullptr && strcmp(names[i], name) == 0) {
          bound = 1;
          slot = (unsigned int)i;
        }
    }
    return AstCopy_newName(f, bound, slot);
  }

  ASTNode_t *n = AstCopy_newLike(f);
  if (n == nullptr)
    return nullptr;
  for (unsigned int i = 0; i < ASTNode_getNumChildren(f); i++) {
    ASTNode_t *c = AstCopy_walk(ASTNode_getChild(f, i), nvalues, names);
    if (c != nullptr)
      ASTNode_addChild(n, c);
  }
  return n;
}

extern "C" {

ASTNode_t *copyAST(const ASTNode_t *f) { return AstCopy_walk(f, 0, nullptr); }

ASTNode_t *indexAST(const ASTNode_t *f, int nvalues, char **names)
{
  static char *noNames[1] = {nullptr};
  return AstCopy_walk(f, names ? nvalues : 0, names ? names : noNames);
}

} /* extern "C" */
