/*
 * ASTIndexNameNode.cpp - name nodes bound to a value-vector slot.
 *
 * ASTNode's destructor is virtual and ASTNode_free as well as the release
 * of children use delete on ASTNode pointers, so an index node anywhere in
 * a tree is destroyed through this class's destructor.
 */
#include "vorstel/ASTIndexNameNode.h"

#include <new>

ASTIndexNameNode::ASTIndexNameNode() : ASTNode(AST_NAME), index(0), indexSet(0) {}

ASTIndexNameNode::~ASTIndexNameNode() {}

/* The run-time class decides, not the node type, which may have changed. */
static const ASTIndexNameNode *asIndexNode(const ASTNode_t *node)
{
  return node ? dynamic_cast<const ASTIndexNameNode *>(node) : nullptr;
}

extern "C" {

ASTNode_t *ASTNode_createIndexName(void)
{
  /* No exception may cross the C interface: exhaustion gives null. */
  try {
    return new ASTIndexNameNode();
  } catch (...) {
    return nullptr;
  }
}

unsigned int ASTNode_getIndex(const ASTNode_t *node)
{
  const ASTIndexNameNode *n = asIndexNode(node);
  return n ? n->getIndex() : 0;
}

void ASTNode_setIndex(ASTNode_t *node, unsigned int index)
{
  ASTIndexNameNode *n = node ? dynamic_cast<ASTIndexNameNode *>(node) : nullptr;
  if (n)
    n->setIndex(index);
}

int ASTNode_isIndexName(const ASTNode_t *node) { return asIndexNode(node) != nullptr; }

unsigned int ASTNode_isSetIndex(const ASTNode_t *node)
{
  const ASTIndexNameNode *n = asIndexNode(node);
  return n && n->isSetIndex() ? 1u : 0u;
}

} /* extern "C" */
