/*
 * formulaNumbering.cpp - value numbers of subtrees (Numbering): two
 * subtrees get the same number when they compute the same thing from the
 * same slots, so that a formula program computes the second by reusing
 * the first one's register.
 *
 * May use libsbml's formula trees, the index-name node and
 * formula/formulaNumbering.h; nothing of a model or an integration.
 */
#include "formula/formulaNumbering.h"

#include <string.h>

#include "vorstel/ASTIndexNameNode.h"

namespace formulaCode {

namespace {

bool isTimeName(const char *s)
{
  return strcmp(s, "time") == 0 || strcmp(s, "Time") == 0 || strcmp(s, "TIME") == 0;
}

/* libsbml keeps a node's children in a linked list that getChild(i) walks
 * from its head; the compiler reads the list itself, through member
 * pointers named in derived classes (no assumption about the layout). */
struct TreeNode : ASTNode {
  static const List *children(const ASTNode *n) { return n->*&TreeNode::mChildren; }
};
struct TreeList : List {
  static const ListNode *first(const List *l) { return l->*&TreeList::head; }
};

} // namespace

uint32_t Numbering::visit(const ASTNode_t *f)
{
  if (!f)
    return fresh(false);
  uint64_t h = hashNode(f);
  uint32_t *at = nodes.find(h, [&](uint32_t i) { return infos[i].node == f; });
  if (*at)
    return infos[*at].vn;
  Info i{f, 0, (uint32_t)kids.size(), 0, Operand{KK, 0, -1}, ASTNode_getType(f), 0.0};
  for (const ListNode *p = TreeList::first(TreeNode::children(f)); p; p = p->next)
    kids.push_back(static_cast<const ASTNode_t *>(p->item));
  i.count = (uint32_t)kids.size() - i.first;
  i.vn = numberOf(f, i);
  /* children first: their entries may have moved the table */
  at = nodes.find(h, [&](uint32_t k) { return infos[k].node == f; });
  *at = (uint32_t)infos.size();
  infos.push_back(i);
  nodes.added([&](uint32_t k) { return hashNode(infos[k].node); });
  return i.vn;
}

uint64_t Numbering::hashKey(const uint64_t *k, size_t n) const
{
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++)
    h = mix(h ^ k[i]) + i;
  return h;
}

uint32_t Numbering::keyed(bool isLeaf, bool isPure)
{
  uint64_t h = hashKey(key.data(), key.size());
  uint32_t *at = keys.find(h, [&](uint32_t vn) {
    return keyHash[vn] == h && keyLength[vn] == key.size() &&
           memcmp(&keyStore[keyAt[vn]], key.data(), key.size() * sizeof key[0]) == 0;
  });
  if (*at)
    return *at;
  uint32_t vn = fresh(isPure);
  share[vn] = isPure && !isLeaf;
  keyAt[vn] = (uint32_t)keyStore.size();
  keyLength[vn] = (uint32_t)key.size();
  keyHash[vn] = h;
  keyStore.insert(keyStore.end(), key.begin(), key.end());
  *at = vn;
  keys.added([&](uint32_t v) { return keyHash[v]; });
  return vn;
}

uint32_t Numbering::leaf(uint64_t kind, uint64_t payload)
{
  key.assign({kind, payload});
  return keyed(true, true);
}

uint64_t Numbering::bits(double v)
{
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

/* The slot (or the time register) a name reads, found as evaluateAST
 * finds it: its bound index, else the time names, else the last slot so
 * named. */
bool Numbering::resolve(const ASTNode_t *f, Operand &r)
{
  if (ASTNode_isIndexName(f) && ASTNode_isSetIndex(f) &&
      ASTNode_getIndex(f) < (unsigned int)nvalues) {
    r = Operand{KV, ASTNode_getIndex(f), -1};
    return true;
  }
  const char *s = ASTNode_getName(f);
  if (!s)
    s = "";
  if (isTimeName(s)) {
    r = Operand{KR, 0, -1};
    return true;
  }
  if (!names)
    return false;
  if (!slotsMade) {
    for (int i = 0; i < nvalues; i++)
      if (names[i])
        slotOf[names[i]] = (uint32_t)i; /* the last one wins */
    slotsMade = true;
  }
  auto it = slotOf.find(s);
  if (it == slotOf.end())
    return false;
  r = Operand{KV, it->second, -1};
  return true;
}

uint32_t Numbering::numberOf(const ASTNode_t *f, Info &info)
{
  if (cells) {
    auto c = cells->find(f);
    if (c != cells->end()) {
      /* a number of its own: equal in shape to another node is not
       * equal in value, and its children are never read */
      info.cell = c->second;
      return fresh(true);
    }
  }
  ASTNodeType_t t = info.type;
  switch (t) {
  case AST_INTEGER:
    info.number = (double)ASTNode_getInteger(f);
    return leaf(LEAF_NUMBER, bits(info.number));
  case AST_REAL:
  case AST_REAL_E:
  case AST_RATIONAL: info.number = ASTNode_getReal(f); return leaf(LEAF_NUMBER, bits(info.number));
  case AST_NAME: {
    Operand r;
    if (!resolve(f, r))
      return fresh(false);
    info.name = r;
    return r.kind == KV ? leaf(LEAF_SLOT, r.index) : leaf(LEAF_TIME, 0);
  }
  case AST_NAME_TIME: return leaf(LEAF_TIME, 0);
  case AST_CONSTANT_E:
  case AST_CONSTANT_PI:
  case AST_CONSTANT_TRUE:
  case AST_CONSTANT_FALSE: return leaf((uint64_t)t, 0);
  default: break;
  }
  uint32_t first = info.first, n = info.count;
  std::vector<uint64_t> k(2 + n);
  k[0] = (uint64_t)t;
  k[1] = n;
  bool allPure = true;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t c = visit(kids[first + i]);
    allPure = allPure && pure[c];
    k[2 + i] = c;
  }
  if (t == AST_FUNCTION || t == AST_FUNCTION_FACTORIAL || t == AST_LAMBDA ||
      t == AST_FUNCTION_DELAY)
    return fresh(false);
  key.swap(k);
  return keyed(false, allPure);
}

} // namespace formulaCode
