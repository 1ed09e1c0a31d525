/*
 * formulaNumbering.h - value numbers of the subtrees a formula program is
 * compiled from: which subtrees compute the same value, so that the
 * compiler may share one register among them, and what each node is.
 *
 * The compiler's own (formula/formulaCompile.cpp); defined in
 * formula/formulaNumbering.cpp.  Internal to the library (C++); may use
 * libsbml's formula trees and formula/formulaOpcodes.h.
 */
#ifndef VORSTEL_FORMULA_NUMBERING_H
#define VORSTEL_FORMULA_NUMBERING_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <sbml/math/ASTNode.h>

#include "base/internal.h"
#include "formula/formulaOpcodes.h"

namespace formulaCode {

/* A value the compiler has at hand: a slot, a constant or a register. */
struct Operand {
  Kind kind;
  uint32_t index;
  long producer;     /* the instruction that alone wrote this register, or -1 */
  int32_t inst = -1; /* the shared value the register holds, or -1 */
};

inline uint64_t mix(uint64_t x)
{
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return x;
}

/* Open addressing over a power-of-two table; 0 marks an empty slot. */
class VORSTEL_INTERNAL Table {
public:
  explicit Table(size_t hint)
  {
    size_t n = 64;
    while (n < 2 * hint)
      n *= 2;
    slot.assign(n, 0);
  }
  /* the slot where key h lives or would live, same() telling apart keys
   * with equal hashes */
  template <class Same>
  uint32_t *find(uint64_t h, Same same)
  {
    return &slot[at(h, same)];
  }
  template <class Same>
  uint32_t lookup(uint64_t h, Same same) const
  {
    return slot[at(h, same)];
  }
  /* after a new entry went into a slot find gave */
  template <class Rehash>
  void added(Rehash hashOf)
  {
    if (++count * 2 <= slot.size())
      return;
    std::vector<uint32_t> old(slot.size() * 2, 0);
    old.swap(slot);
    size_t mask = slot.size() - 1;
    for (uint32_t v : old)
      if (v != 0) {
        size_t i = (size_t)hashOf(v) & mask;
        while (slot[i] != 0)
          i = (i + 1) & mask;
        slot[i] = v;
      }
  }

private:
  std::vector<uint32_t> slot;
  size_t count = 0;

  template <class Same>
  size_t at(uint64_t h, Same same) const
  {
    size_t mask = slot.size() - 1;
    for (size_t i = (size_t)h & mask;; i = (i + 1) & mask)
      if (slot[i] == 0 || same(slot[i]))
        return i;
  }
};

/* Value numbers of subtrees: two subtrees get the same number when they
 * compute the same thing from the same slots (same node types, same
 * numbers, names bound to the same slot, children numbered alike), so
 * that the second may reuse the first one's register.  Subtrees with an
 * external call or a factorial, which may log, are never shared.  Each
 * node visited also keeps its children and, for a name, its operand. */
class VORSTEL_INTERNAL Numbering {
public:
  Numbering(int nvalues, char **names,
            const std::unordered_map<const ASTNode_t *, uint32_t> *cells = nullptr)
      : nvalues(nvalues), names(names), cells(cells), nodes(1024), keys(1024)
  {}

  struct Info {
    const ASTNode_t *node;
    uint32_t vn, first, count;
    Operand name; /* a name's slot or time register; kind KK when it has none */
    ASTNodeType_t type;
    double number;     /* of a number node */
    int64_t cell = -1; /* a cell's index: the node is read from there */
  };

  const Info *info(const ASTNode_t *f) const
  {
    uint32_t k = nodes.lookup(hashNode(f), [&](uint32_t i) { return infos[i].node == f; });
    return k ? &infos[k] : nullptr;
  }

  const ASTNode_t *child(const Info &i, unsigned int k) const
  {
    return k < i.count ? kids[i.first + k] : nullptr;
  }

  /* worth a register of its own: an operation without side effects */
  bool shareable(uint32_t vn) const { return vn < share.size() && share[vn]; }

  /* The value number of f, numbering its subtrees first; the first visit
   * of a node keeps its entry for info(). */
  uint32_t visit(const ASTNode_t *f);

private:
  enum : uint64_t { LEAF_NUMBER = 1u << 16, LEAF_SLOT, LEAF_TIME };
  int nvalues;
  char **names;
  const std::unordered_map<const ASTNode_t *, uint32_t> *cells;
  Table nodes; /* node to its entry of infos */
  std::vector<Info> infos{Info{}};
  std::vector<const ASTNode_t *> kids;
  Table keys; /* key to value number */
  std::vector<uint64_t> keyStore;
  std::vector<uint32_t> keyAt{0}, keyLength{0}; /* per value number */
  std::vector<uint64_t> keyHash{0};
  std::vector<uint8_t> share{0}; /* 0 is no number */
  std::vector<uint8_t> pure{0};
  std::vector<uint64_t> key;
  /* the last slot of each name, made when a name is first searched */
  std::unordered_map<std::string, uint32_t> slotOf;
  bool slotsMade = false;

  static uint64_t hashNode(const ASTNode_t *f) { return mix((uint64_t)(uintptr_t)f); }

  uint32_t fresh(bool isPure)
  {
    share.push_back(0);
    pure.push_back(isPure);
    keyAt.push_back(0);
    keyLength.push_back(0);
    keyHash.push_back(0);
    return (uint32_t)share.size() - 1;
  }

  uint64_t hashKey(const uint64_t *k, size_t n) const;
  uint32_t keyed(bool isLeaf, bool isPure);
  uint32_t leaf(uint64_t kind, uint64_t payload);
  static uint64_t bits(double v);
  /* The slot (or the time register) a name reads, found as evaluateAST
   * finds it: its bound index, else the time names, else the last slot so
   * named. */
  bool resolve(const ASTNode_t *f, Operand &r);
  uint32_t numberOf(const ASTNode_t *f, Info &info);
};

} // namespace formulaCode

#endif
