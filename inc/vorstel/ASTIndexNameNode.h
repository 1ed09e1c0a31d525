/*
 * ASTIndexNameNode.h - a formula name node that also carries the slot of
 * its variable in the value vector, so that evaluation reads the value by
 * position instead of looking the name up on every call.
 *
 * An index node is a libsbml ASTNode of run-time class ASTIndexNameNode.
 * It is released like any node (ASTNode_free on it or on any ancestor).
 * Its node type may later be changed in place (a substitution can turn the
 * name into a number or a sub-formula); it then stays an index node, so
 * readers test the node type before they consult the index.
 */
#ifndef VORSTEL_ASTINDEXNAMENODE_H
#define VORSTEL_ASTINDEXNAMENODE_H

#include <sbml/math/ASTNode.h>

#ifdef __cplusplus
class ASTIndexNameNode : public ASTNode {
public:
  /* An AST_NAME node without name, children or index; released with
   * delete or ASTNode_free like any node. */
  ASTIndexNameNode();
  /* Virtual through ASTNode, so that ASTNode_free and the release of a
   * parent's children destroy an index node anywhere in a tree. */
  ~ASTIndexNameNode() override;

  /* The slot; 0 until setIndex was called. */
  unsigned int getIndex() const { return index; }
  /* 1 once setIndex was called, else 0. */
  int isSetIndex() const { return indexSet; }
  /* Binds the node to slot i. */
  void setIndex(unsigned int i)
  {
    index = i;
    indexSet = 1;
  }

private:
  unsigned int index; /* slot in the value vector */
  int indexSet;       /* 1 once setIndex was called */
};

extern "C" {
#endif

/* A new index node (type AST_NAME, no name, index not set), owned by the
 * caller (ASTNode_free, or the tree it is added to); null when memory runs
 * out (nothing is logged). */
ASTNode_t *ASTNode_createIndexName(void);
/* The node's slot; 0 for a node that is not an index node. */
unsigned int ASTNode_getIndex(const ASTNode_t *node);
/* Binds an index node to a slot; does nothing to other nodes. */
void ASTNode_setIndex(ASTNode_t *node, unsigned int index);
/* 1 if node is an index node (by run-time class), else 0; null gives 0. */
int ASTNode_isIndexName(const ASTNode_t *node);
/* 1 if node is an index node whose slot was set, else 0; null gives 0. */
unsigned int ASTNode_isSetIndex(const ASTNode_t *node);

#ifdef __cplusplus
}
#endif

#endif
