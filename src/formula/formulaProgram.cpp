/*
 * formulaProgram.cpp - compiles formula trees into register code and runs it.
 *
 * Every operand is a (kind, index) pair: a slot of the value vector, an
 * entry of the program's constant pool, or a scratch register (register 0
 * holds the time).  The four arithmetic operators, which make up most of a
 * rate law, have one opcode per combination of operand kinds and result
 * place, so that they read their operands without any further dispatch;
 * every other operation reads them through a three-entry table of bases.
 *
 * Exactness: every instruction does the arithmetic evaluateAST does, in its
 * order (a sum starts from 0.0, a chain of comparisons tests every pair,
 * piecewise and external calls evaluate only what evaluateAST evaluates).
 * Constant sub-formulas are folded by evaluateAST itself.
 *
 * Sharing: a subtree that occurs again reuses the register of its first
 * computation, which runs the same operations on the same operands and so
 * gives the same bits.  Nothing is hoisted: a value computed where it may
 * be skipped (a piece of a piecewise, the arguments of a call) serves only
 * that region, and operations that may log (calls, factorials) are done
 * at every occurrence, as the tree evaluator does them.
 */
#include "formula/formulaProgram.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/processAST.h"

#include "formula/formulaEval.h"

namespace {

enum Kind : uint8_t { KV = 0, KK = 1, KR = 2 }; /* value slot, constant, register */
enum Dest : uint8_t { DR = 0, DO = 1 };         /* register, output */

/* Operations read through the base table. */
enum Generic : uint16_t {
  G_MOV,
  G_NEG,
  G_ZADD,   /* 0.0 + a: a sum of one operand */
  G_UNARY,  /* b names the function */
  G_BINARY, /* POW, LOG, ROOT, NEQ: ka/kb operands, b of instr holds no operand */
  G_FACT,
  G_NOT,
  G_CHAIN,   /* d stays 1 unless the pair (a, b) fails the relation */
  G_LSUM,    /* d = trunc(d + a) */
  G_LFINISH, /* d = the logical result of the sum d */
  G_JZ,      /* jump to b when a == 0 */
  G_JMP,     /* jump to b */
  G_CALLCHECK,
  G_CALL,
  G_END,
  G_LOAD /* d = *cells[a], a number read where the caller keeps it */
};

/* The arithmetic opcodes come after the generic ones: op = A_BASE +
 * ((arith * 3 + ka) * 3 + kb) * 2 + kd. */
enum Arith : uint16_t { A_ADD, A_ADDZ, A_SUB, A_MUL, A_DIV, A_COUNT };
const uint16_t A_BASE = 32;

inline uint16_t arithOp(int a, int ka, int kb, int kd)
{
  return (uint16_t)(A_BASE + ((a * 3 + ka) * 3 + kb) * 2 + kd);
}

enum Unary : uint32_t {
  U_ABS,
  U_ACOS,
  U_ACOSH,
  U_ACOT,
  U_ACOTH,
  U_ACSC,
  U_ACSCH,
  U_ASEC,
  U_ASECH,
  U_ASIN,
  U_ASINH,
  U_ATAN,
  U_ATANH,
  U_CEIL,
  U_FLOOR,
  U_COS,
  U_COSH,
  U_SIN,
  U_SINH,
  U_TAN,
  U_TANH,
  U_COT,
  U_CSC,
  U_SEC,
  U_COTH,
  U_CSCH,
  U_SECH,
  U_EXP,
  U_LN
};

enum Binary : uint8_t { B_POW, B_LOG, B_ROOT, B_NEQ };
enum Chain : uint8_t { C_EQ, C_GEQ, C_GT, C_LEQ, C_LT };
enum Logic : uint8_t { L_AND, L_OR, L_XOR };

struct Instr {
  uint16_t op;
  uint8_t ka, kb, kd;
  uint8_t sub; /* function, relation or logic of a generic op */
  uint32_t a, b, d;
};

/* The formulas of evaluateAST, one place for the run and nothing else. */
inline double unary(uint32_t f, double x)
{
  switch (f) {
  case U_ABS: return fabs(x);
  case U_ACOS: return acos(x);
  case U_ACOSH: return acosh(x);
  case U_ACOT: return atan(1.0 / x);
  case U_ACOTH: return 0.5 * log((x + 1.0) / (x - 1.0));
  case U_ACSC: return asin(1.0 / x);
  case U_ACSCH: return asinh(1.0 / x);
  case U_ASEC: return acos(1.0 / x);
  case U_ASECH: return log((pow(1.0 - x * x, 0.5) + 1.0) / x);
  case U_ASIN: return asin(x);
  case U_ASINH: return asinh(x);
  case U_ATAN: return atan(x);
  case U_ATANH: return atanh(x);
  case U_CEIL: return ceil(x);
  case U_FLOOR: return floor(x);
  case U_COS: return cos(x);
  case U_COSH: return cosh(x);
  case U_SIN: return sin(x);
  case U_SINH: return sinh(x);
  case U_TAN: return tan(x);
  case U_TANH: return tanh(x);
  case U_COT: return 1.0 / tan(x);
  case U_CSC: return 1.0 / sin(x);
  case U_SEC: return 1.0 / cos(x);
  case U_COTH: return cosh(x) / sinh(x);
  case U_CSCH: return 1.0 / sinh(x);
  case U_SECH: return 1.0 / cosh(x);
  case U_EXP: return exp(x);
  default: return log(x); /* U_LN */
  }
}

inline double binary(uint8_t f, double a, double b)
{
  switch (f) {
  case B_POW: return pow(a, b);
  case B_LOG: return log10(b) / log10(a); /* a is the base */
  case B_ROOT: return pow(b, 1.0 / a);    /* a is the degree */
  default: return a == b ? 0.0 : 1.0;     /* B_NEQ */
  }
}

inline bool chainFails(uint8_t r, double left, double right)
{
  switch (r) {
  case C_EQ: return !(right == left); /* left is the first operand */
  case C_GEQ: return left < right;
  case C_GT: return left <= right;
  case C_LEQ: return left > right;
  default: return left >= right; /* C_LT */
  }
}

struct Operand {
  Kind kind;
  uint32_t index;
  long producer;     /* the instruction that alone wrote this register, or -1 */
  int32_t inst = -1; /* the shared value the register holds, or -1 */
};

struct Call {
  uint32_t name;  /* into names */
  uint32_t nargs; /* arguments in registers a .. a + nargs - 1 */
};

} // namespace

struct formulaProgram {
  std::vector<Instr> code;
  std::vector<const double *> cells;
  std::vector<double> konst;
  std::vector<Call> calls;
  std::vector<std::string> names;
  uint32_t nregs = 1;
  /* registers of programs too large for the stack; one run at a time */
  mutable std::vector<double> scratch;
};

namespace {

const uint32_t MAX_STACK_REGS = 256;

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

inline uint64_t mix(uint64_t x)
{
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return x;
}

/* Open addressing over a power-of-two table; 0 marks an empty slot. */
class Table {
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
class Numbering {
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

  uint32_t visit(const ASTNode_t *f)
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

  uint64_t hashKey(const uint64_t *k, size_t n) const
  {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++)
      h = mix(h ^ k[i]) + i;
    return h;
  }

  uint32_t keyed(bool isLeaf, bool isPure)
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

  uint32_t leaf(uint64_t kind, uint64_t payload)
  {
    key.assign({kind, payload});
    return keyed(true, true);
  }

  static uint64_t bits(double v)
  {
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
  }

  /* The slot (or the time register) a name reads, found as evaluateAST
   * finds it: its bound index, else the time names, else the last slot so
   * named. */
  bool resolve(const ASTNode_t *f, Operand &r)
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

  uint32_t numberOf(const ASTNode_t *f, Info &info)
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
    case AST_RATIONAL:
      info.number = ASTNode_getReal(f);
      return leaf(LEAF_NUMBER, bits(info.number));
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
};

class Compiler {
public:
  Compiler(formulaProgram *p, int nvalues, char **names, const Numbering *num)
      : prog(p), nvalues(nvalues), names(names), num(num)
  {}

  const char *why = nullptr;

  /* Starts a pass over the formulas: the counting pass finds how often each
   * shared value is reused, so that the emitting pass after it knows when
   * a shared register is free again. */
  void begin(bool countingPass)
  {
    counting = countingPass;
    prog->code.clear();
    prog->konst.clear();
    prog->calls.clear();
    prog->names.clear();
    prog->nregs = 1;
    konstIndex.clear();
    freeRegs.clear();
    available.clear();
    scopes.clear();
    instances = 0;
    if (!counting) {
      holders.assign(reuses.size(), 0);
      remaining.assign(reuses.size(), 0);
    }
  }

  /* Values computed inside a scope are reused only inside it: its code may
   * be skipped (a piece of a piecewise, a call's arguments), or the values
   * it read may change after it (a formula whose output is a slot). */
  void pushScope() { scopes.emplace_back(); }

  void popScope()
  {
    for (uint32_t vn : scopes.back())
      available.erase(vn);
    scopes.pop_back();
  }

  bool formula(const ASTNode_t *f, uint32_t out)
  {
    Operand r;
    if (!node(f, r))
      return false;
    /* a value reused later must stay in its register */
    bool alone = r.inst < 0 || (!counting && holders[(size_t)r.inst] == 1);
    if (r.kind == KR && r.producer >= 0 && alone && retarget(r.producer, out))
      release(r);
    else
      emitMov(r, DO, out);
    return true;
  }

private:
  formulaProgram *prog;
  int nvalues;
  char **names;
  const Numbering *num;
  std::vector<uint32_t> freeRegs;
  std::unordered_map<uint64_t, uint32_t> konstIndex;

  bool counting = true;
  /* per instance (one computation of a shared value, numbered in the
   * order both passes meet them): reuses found by the counting pass,
   * operands still to be released, reuses still to come, register */
  std::vector<uint32_t> reuses, holders, remaining, instReg;
  uint32_t instances = 0;
  std::unordered_map<uint32_t, uint32_t> available; /* value number to instance */
  std::vector<std::vector<uint32_t>> scopes;

  bool fail(const char *text)
  {
    if (!why)
      why = text;
    return false;
  }

  Operand konst(double v)
  {
    /* bitwise equal constants share their entry */
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    auto it = konstIndex.find(b);
    if (it != konstIndex.end())
      return Operand{KK, it->second, -1};
    prog->konst.push_back(v);
    uint32_t i = (uint32_t)(prog->konst.size() - 1);
    konstIndex.emplace(b, i);
    return Operand{KK, i, -1};
  }

  uint32_t allocReg()
  {
    if (!freeRegs.empty()) {
      uint32_t r = freeRegs.back();
      freeRegs.pop_back();
      return r;
    }
    return prog->nregs++;
  }

  /* Every operand obtained is released once, by the operation consuming
   * it; a shared register is free after its last holder's release. */
  void release(const Operand &o)
  {
    if (o.kind != KR || o.index == 0)
      return;
    if (o.inst >= 0 && (counting || --holders[(size_t)o.inst] > 0))
      return;
    freeRegs.push_back(o.index);
  }

  long emit(Instr i)
  {
    prog->code.push_back(i);
    return (long)prog->code.size() - 1;
  }

  /* Result register of an operation whose operands a and b are consumed:
   * they are released first, so the result may reuse one of them. */
  uint32_t resultOf(const Operand &a, const Operand *b)
  {
    release(a);
    if (b)
      release(*b);
    return allocReg();
  }

  void emitMov(const Operand &a, uint8_t kd, uint32_t d)
  {
    Instr i{};
    i.op = G_MOV;
    i.ka = a.kind;
    i.a = a.index;
    i.kd = kd;
    i.d = d;
    emit(i);
    release(a);
  }

  /* Lets the instruction that computed a formula's value store it in the
   * output directly. */
  bool retarget(long at, uint32_t out)
  {
    Instr &i = prog->code[(size_t)at];
    if (i.op >= A_BASE) {
      if ((i.op - A_BASE) % 2 != DR)
        return false;
      i.op = (uint16_t)(i.op + DO);
    } else if (i.op == G_MOV || i.op == G_NEG || i.op == G_ZADD || i.op == G_UNARY ||
               i.op == G_BINARY || i.op == G_FACT || i.op == G_NOT || i.op == G_LOAD) {
      i.kd = DO;
    } else {
      return false;
    }
    i.d = out;
    return true;
  }

  Operand arith(int a, const Operand &x, const Operand &y)
  {
    uint32_t d = resultOf(x, &y);
    Instr i{};
    i.op = arithOp(a, x.kind, y.kind, DR);
    i.a = x.index;
    i.b = y.index;
    i.d = d;
    return Operand{KR, d, emit(i)};
  }

  Operand generic(uint16_t op, uint8_t sub, const Operand &x, const Operand *y)
  {
    uint32_t d = resultOf(x, y);
    Instr i{};
    i.op = op;
    i.sub = sub;
    i.ka = x.kind;
    i.a = x.index;
    if (y) {
      i.kb = y->kind;
      i.b = y->index;
    }
    i.d = d;
    return Operand{KR, d, emit(i)};
  }

  static bool pureConstant(const Operand &o) { return o.kind == KK; }

  /* The value evaluateAST gives a tree without names, time or calls. */
  Operand fold(const ASTNode_t *f)
  {
    return konst(FormulaEval_evaluate(f, nullptr));
  }

  unsigned int count(const ASTNode_t *f)
  {
    const Numbering::Info *n = num->info(f);
    return n ? n->count : ASTNode_getNumChildren(f);
  }

  const ASTNode_t *child(const ASTNode_t *f, unsigned int i)
  {
    const Numbering::Info *n = num->info(f);
    if (n)
      return num->child(*n, i);
    return i < ASTNode_getNumChildren(f) ? ASTNode_getChild(f, i) : nullptr;
  }

  bool operand(const ASTNode_t *f, unsigned int i, Operand &r)
  {
    const ASTNode_t *c = child(f, i);
    if (!c)
      return fail("an operator lacks an operand");
    return node(c, r);
  }

  bool name(const ASTNode_t *f, Operand &r)
  {
    const Numbering::Info *n = num->info(f);
    if (n && n->name.kind != KK) {
      r = n->name;
      return true;
    }
    return fail("a name has no value slot");
  }

  /* Sums and products: from 0.0 (1.0), in operand order; leading constant
   * operands fold into one. */
  bool sumOrProduct(const ASTNode_t *f, bool sum, Operand &r)
  {
    unsigned int n = count(f);
    double acc = sum ? 0.0 : 1.0;
    unsigned int i = 0;
    std::vector<Operand> ops;
    for (; i < n; i++) {
      Operand o;
      if (!operand(f, i, o))
        return false;
      if (!pureConstant(o)) {
        ops.push_back(o);
        i++;
        break;
      }
      double v = prog->konst[o.index];
      acc = sum ? acc + v : acc * v;
    }
    if (ops.empty()) {
      r = konst(acc);
      return true;
    }
    Operand x = ops[0];
    /* acc + x where acc is still the starting 0.0 needs the sign of a zero
     * sum kept as 0.0 + x gives it; a product starting from 1.0 is x */
    bool started = i > 1;
    if (started)
      x = sum ? arith(A_ADD, konst(acc), x) : arith(A_MUL, konst(acc), x);
    bool zeroStart = sum && !started;
    if (i >= n && zeroStart) {
      r = generic(G_ZADD, 0, x, nullptr);
      return true;
    }
    for (; i < n; i++) {
      Operand y;
      if (!operand(f, i, y))
        return false;
      if (sum)
        x = arith(zeroStart ? A_ADDZ : A_ADD, x, y);
      else
        x = arith(A_MUL, x, y);
      zeroStart = false;
    }
    r = x;
    return true;
  }

  bool piecewise(const ASTNode_t *f, Operand &r)
  {
    unsigned int n = count(f);
    uint32_t res = allocReg();
    std::vector<long> toEnd;
    unsigned int i = 0;
    bool decided = false;
    int elseScopes = 0;
    for (; i + 1 < n; i += 2) {
      Operand c;
      if (!operand(f, i + 1, c))
        return false;
      if (pureConstant(c)) {
        if (prog->konst[c.index] != 0.0) {
          Operand v;
          if (!operand(f, i, v))
            return false;
          if (toEnd.empty()) /* no condition is left to run */
            return chosen(res, v, r);
          emitMov(v, DR, res);
          decided = true;
          break;
        }
        continue; /* never holds */
      }
      Instr jz{};
      jz.op = G_JZ;
      jz.ka = c.kind;
      jz.a = c.index;
      long at = emit(jz);
      release(c);
      pushScope(); /* the piece runs only when its condition holds */
      Operand v;
      if (!operand(f, i, v))
        return false;
      emitMov(v, DR, res);
      popScope();
      Instr jmp{};
      jmp.op = G_JMP;
      toEnd.push_back(emit(jmp));
      prog->code[(size_t)at].b = (uint32_t)prog->code.size();
      pushScope(); /* the rest runs only when it does not */
      elseScopes++;
    }
    if (!decided) {
      Operand v;
      if (i < n) {
        if (!operand(f, i, v))
          return false;
      } else {
        v = konst(0.0);
      }
      if (toEnd.empty())
        return chosen(res, v, r);
      emitMov(v, DR, res);
    }
    while (elseScopes-- > 0)
      popScope();
    for (long at : toEnd)
      prog->code[(size_t)at].b = (uint32_t)prog->code.size();
    r = Operand{KR, res, -1};
    return true;
  }

  /* A piecewise whose conditions were all decided at compile time. */
  bool chosen(uint32_t res, const Operand &v, Operand &r)
  {
    freeRegs.push_back(res);
    r = v;
    return true;
  }

  bool chain(const ASTNode_t *f, uint8_t rel, Operand &r)
  {
    unsigned int n = count(f);
    if (n < 2) {
      r = konst(1.0);
      return true;
    }
    std::vector<Operand> ops(n);
    bool allConst = true;
    uint32_t res = allocReg();
    emitMov(konst(1.0), DR, res);
    long startCode = (long)prog->code.size();
    Operand first, left;
    for (unsigned int i = 0; i < n; i++) {
      Operand o;
      if (!operand(f, i, o))
        return false;
      allConst = allConst && pureConstant(o);
      if (i == 0) {
        first = left = o;
        continue;
      }
      Instr c{};
      c.op = G_CHAIN;
      c.sub = rel;
      c.ka = (rel == C_EQ ? first : left).kind;
      c.a = (rel == C_EQ ? first : left).index;
      c.kb = o.kind;
      c.b = o.index;
      c.d = res;
      emit(c);
      if (rel != C_EQ || i > 1)
        release(left);
      left = o;
    }
    release(left);
    if (rel == C_EQ)
      release(first);
    if (allConst) {
      prog->code.resize((size_t)startCode - 1);
      freeRegs.push_back(res);
      r = fold(f);
      return true;
    }
    r = Operand{KR, res, -1};
    return true;
  }

  bool logic(const ASTNode_t *f, uint8_t which, Operand &r)
  {
    unsigned int n = count(f);
    uint32_t res = allocReg();
    long startCode = (long)prog->code.size();
    emitMov(konst(0.0), DR, res);
    bool allConst = true;
    for (unsigned int i = 0; i < n; i++) {
      Operand o;
      if (!operand(f, i, o))
        return false;
      allConst = allConst && pureConstant(o);
      Instr s{};
      s.op = G_LSUM;
      s.ka = o.kind;
      s.a = o.index;
      s.d = res;
      emit(s);
      release(o);
    }
    if (allConst) {
      prog->code.resize((size_t)startCode);
      freeRegs.push_back(res);
      r = fold(f);
      return true;
    }
    Instr e{};
    e.op = G_LFINISH;
    e.sub = which;
    e.b = n;
    e.d = res;
    emit(e);
    r = Operand{KR, res, -1};
    return true;
  }

  bool call(const ASTNode_t *f, Operand &r)
  {
    unsigned int n = count(f);
    const char *s = ASTNode_getName(f);
    prog->names.push_back(s ? s : "");
    prog->calls.push_back(Call{(uint32_t)prog->names.size() - 1, n});
    uint32_t entry = (uint32_t)prog->calls.size() - 1; /* arguments may add calls */
    uint32_t res = allocReg();
    /* the arguments and one spare entry, in registers of their own */
    uint32_t block = prog->nregs;
    prog->nregs += n + 1;
    Instr check{};
    check.op = G_CALLCHECK;
    check.a = entry;
    check.d = res;
    long at = emit(check);
    Instr zero{};
    zero.op = G_MOV;
    zero.ka = KK;
    zero.a = konst(0.0).index;
    zero.d = block + n;
    emit(zero);
    pushScope(); /* skipped when the function is not there */
    for (unsigned int i = 0; i < n; i++) {
      Operand o;
      if (!operand(f, i, o))
        return false;
      emitMov(o, DR, block + i);
    }
    popScope();
    Instr c{};
    c.op = G_CALL;
    c.a = block;
    c.b = entry;
    c.d = res;
    emit(c);
    prog->code[(size_t)at].b = (uint32_t)prog->code.size();
    r = Operand{KR, res, -1};
    return true;
  }

  bool unaryNode(const ASTNode_t *f, uint32_t fn, Operand &r)
  {
    Operand x;
    if (!operand(f, 0, x))
      return false;
    if (pureConstant(x)) {
      r = konst(unary(fn, prog->konst[x.index]));
      return true;
    }
    r = generic(G_UNARY, 0, x, nullptr);
    prog->code[(size_t)r.producer].b = fn;
    return true;
  }

  bool binaryNode(const ASTNode_t *f, uint8_t fn, Operand &r)
  {
    Operand x, y;
    if (!operand(f, 0, x) || !operand(f, 1, y))
      return false;
    if (pureConstant(x) && pureConstant(y)) {
      r = konst(binary(fn, prog->konst[x.index], prog->konst[y.index]));
      return true;
    }
    r = generic(G_BINARY, fn, x, &y);
    return true;
  }

  bool arithNode(const ASTNode_t *f, int a, Operand &r)
  {
    Operand x, y;
    if (!operand(f, 0, x) || !operand(f, 1, y))
      return false;
    if (pureConstant(x) && pureConstant(y)) {
      double u = prog->konst[x.index], v = prog->konst[y.index];
      r = konst(a == A_SUB ? u - v : u / v);
      return true;
    }
    r = arith(a, x, y);
    return true;
  }

  /* A subtree's value: the register of its earlier computation when that
   * one is in scope, else computed here (and kept for later reuses). */
  bool node(const ASTNode_t *f, Operand &r)
  {
    if (!f)
      return fail("an operator lacks an operand");
    const Numbering::Info *info = num->info(f);
    uint32_t vn = info ? info->vn : 0;
    bool share = num->shareable(vn);
    if (share) {
      auto it = available.find(vn);
      if (it != available.end()) {
        uint32_t k = it->second;
        if (counting)
          reuses[k]++;
        else if (remaining[k]-- == 0)
          return fail("shared values counted wrongly");
        r = Operand{KR, instReg[k], -1, (int32_t)k};
        return true;
      }
    }
    if (!compute(f, info, r))
      return false;
    if (share && r.kind == KR && r.index != 0 && r.inst < 0) {
      uint32_t k = instances++;
      if (counting) {
        reuses.push_back(0);
        instReg.push_back(r.index);
      } else {
        if (k >= reuses.size())
          return fail("shared values counted wrongly");
        instReg[k] = r.index;
        holders[k] = 1 + reuses[k];
        remaining[k] = reuses[k];
      }
      r.inst = (int32_t)k;
      available[vn] = k;
      scopes.back().push_back(vn);
    }
    return true;
  }

  bool compute(const ASTNode_t *f, const Numbering::Info *info, Operand &r)
  {
    if (info && info->cell >= 0) {
      Instr i{};
      i.op = G_LOAD;
      i.a = (uint32_t)info->cell;
      i.d = allocReg();
      r = Operand{KR, i.d, emit(i)};
      return true;
    }
    ASTNodeType_t t = info ? info->type : ASTNode_getType(f);
    switch (t) {
    case AST_INTEGER: r = konst(info ? info->number : (double)ASTNode_getInteger(f)); return true;
    case AST_REAL:
    case AST_REAL_E:
    case AST_RATIONAL: r = konst(info ? info->number : ASTNode_getReal(f)); return true;
    case AST_NAME: return name(f, r);
    case AST_NAME_TIME: r = Operand{KR, 0, -1}; return true;
    case AST_CONSTANT_E:
    case AST_CONSTANT_PI:
    case AST_CONSTANT_TRUE:
    case AST_CONSTANT_FALSE: r = fold(f); return true;
    case AST_PLUS: return sumOrProduct(f, true, r);
    case AST_TIMES: return sumOrProduct(f, false, r);
    case AST_MINUS:
      if (count(f) >= 2)
        return arithNode(f, A_SUB, r);
      {
        Operand x;
        if (!operand(f, 0, x))
          return false;
        r = pureConstant(x) ? konst(-prog->konst[x.index]) : generic(G_NEG, 0, x, nullptr);
        return true;
      }
    case AST_DIVIDE: return arithNode(f, A_DIV, r);
    case AST_POWER:
    case AST_FUNCTION_POWER: return binaryNode(f, B_POW, r);
    case AST_FUNCTION_LOG: return binaryNode(f, B_LOG, r);
    case AST_FUNCTION_ROOT: return binaryNode(f, B_ROOT, r);
    case AST_RELATIONAL_NEQ: return binaryNode(f, B_NEQ, r);
    case AST_FUNCTION_ABS: return unaryNode(f, U_ABS, r);
    case AST_FUNCTION_ARCCOS: return unaryNode(f, U_ACOS, r);
    case AST_FUNCTION_ARCCOSH: return unaryNode(f, U_ACOSH, r);
    case AST_FUNCTION_ARCCOT: return unaryNode(f, U_ACOT, r);
    case AST_FUNCTION_ARCCOTH: return unaryNode(f, U_ACOTH, r);
    case AST_FUNCTION_ARCCSC: return unaryNode(f, U_ACSC, r);
    case AST_FUNCTION_ARCCSCH: return unaryNode(f, U_ACSCH, r);
    case AST_FUNCTION_ARCSEC: return unaryNode(f, U_ASEC, r);
    case AST_FUNCTION_ARCSECH: return unaryNode(f, U_ASECH, r);
    case AST_FUNCTION_ARCSIN: return unaryNode(f, U_ASIN, r);
    case AST_FUNCTION_ARCSINH: return unaryNode(f, U_ASINH, r);
    case AST_FUNCTION_ARCTAN: return unaryNode(f, U_ATAN, r);
    case AST_FUNCTION_ARCTANH: return unaryNode(f, U_ATANH, r);
    case AST_FUNCTION_CEILING: return unaryNode(f, U_CEIL, r);
    case AST_FUNCTION_FLOOR: return unaryNode(f, U_FLOOR, r);
    case AST_FUNCTION_COS: return unaryNode(f, U_COS, r);
    case AST_FUNCTION_COSH: return unaryNode(f, U_COSH, r);
    case AST_FUNCTION_SIN: return unaryNode(f, U_SIN, r);
    case AST_FUNCTION_SINH: return unaryNode(f, U_SINH, r);
    case AST_FUNCTION_TAN: return unaryNode(f, U_TAN, r);
    case AST_FUNCTION_TANH: return unaryNode(f, U_TANH, r);
    case AST_FUNCTION_COT: return unaryNode(f, U_COT, r);
    case AST_FUNCTION_CSC: return unaryNode(f, U_CSC, r);
    case AST_FUNCTION_SEC: return unaryNode(f, U_SEC, r);
    case AST_FUNCTION_COTH: return unaryNode(f, U_COTH, r);
    case AST_FUNCTION_CSCH: return unaryNode(f, U_CSCH, r);
    case AST_FUNCTION_SECH: return unaryNode(f, U_SECH, r);
    case AST_FUNCTION_EXP: return unaryNode(f, U_EXP, r);
    case AST_FUNCTION_LN: return unaryNode(f, U_LN, r);
    case AST_FUNCTION_FACTORIAL: {
      /* logs at run time for a non-integer argument: never folded */
      Operand x;
      if (!operand(f, 0, x))
        return false;
      r = generic(G_FACT, 0, x, nullptr);
      return true;
    }
    case AST_LOGICAL_NOT: {
      Operand x;
      if (!operand(f, 0, x))
        return false;
      r = pureConstant(x) ? konst(prog->konst[x.index] == 0.0 ? 1.0 : 0.0)
                          : generic(G_NOT, 0, x, nullptr);
      return true;
    }
    case AST_LOGICAL_AND: return logic(f, L_AND, r);
    case AST_LOGICAL_OR: return logic(f, L_OR, r);
    case AST_LOGICAL_XOR: return logic(f, L_XOR, r);
    case AST_RELATIONAL_EQ: return chain(f, C_EQ, r);
    case AST_RELATIONAL_GEQ: return chain(f, C_GEQ, r);
    case AST_RELATIONAL_GT: return chain(f, C_GT, r);
    case AST_RELATIONAL_LEQ: return chain(f, C_LEQ, r);
    case AST_RELATIONAL_LT: return chain(f, C_LT, r);
    case AST_FUNCTION_PIECEWISE: return piecewise(f, r);
    case AST_FUNCTION: return call(f, r);
    case AST_LAMBDA: return fail("lambda outside a function definition");
    case AST_FUNCTION_DELAY: return fail("delay");
    default: return fail("a node type without a value");
    }
  }
};

inline double logicFinish(uint8_t which, double s, uint32_t n)
{
  switch (which) {
  case L_AND: return s == (double)n ? 1.0 : 0.0;
  case L_OR: return s >= 1.0 ? 1.0 : 0.0;
  default: return fabs(fmod(s, 2.0)) == 1.0 ? 1.0 : 0.0; /* L_XOR */
  }
}

/* Threaded dispatch: every handler jumps to the next one through the table
 * itself, which predicts better than one shared switch; the program ends
 * with G_END, and jumps land on instructions or on that end. */
void execute(const formulaProgram *p, const double *value, double *reg, double *out)
{
  const double *konst = p->konst.data();
  const double *base[3] = {value, konst, reg};
  double *dest[2] = {reg, out};
  const Instr *code = p->code.data();
  const Instr *pc = code;

#define V_(i) value[i]
#define K_(i) konst[i]
#define R_(i) reg[i]
#define DR_(i) reg[i]
#define DO_(i) out[i]
#define NEXT() goto *table[(++pc)->op]
#define JUMP(to)                                                                                   \
  do {                                                                                             \
    pc = code + (to);                                                                              \
    goto *table[pc->op];                                                                           \
  } while (0)
#define LABEL(A, KA, KB, KD) &&A##_##KA##KB##KD,
#define LABEL_KB(A, KA, KB) LABEL(A, KA, KB, R) LABEL(A, KA, KB, O)
#define LABEL_KA(A, KA) LABEL_KB(A, KA, V) LABEL_KB(A, KA, K) LABEL_KB(A, KA, R)
#define LABELS(A) LABEL_KA(A, V) LABEL_KA(A, K) LABEL_KA(A, R)
#define ARITH_CASE(A, EXPR, KA, KB, KD)                                                            \
  A##_##KA##KB##KD:                                                                                \
  {                                                                                                \
    double x = KA##_(pc->a), y = KB##_(pc->b);                                                     \
    D##KD##_(pc->d) = EXPR;                                                                        \
    NEXT();                                                                                        \
  }
#define ARITH_KB(A, EXPR, KA, KB) ARITH_CASE(A, EXPR, KA, KB, R) ARITH_CASE(A, EXPR, KA, KB, O)
#define ARITH_KA(A, EXPR, KA)                                                                      \
  ARITH_KB(A, EXPR, KA, V) ARITH_KB(A, EXPR, KA, K) ARITH_KB(A, EXPR, KA, R)
#define ARITH(A, EXPR) ARITH_KA(A, EXPR, V) ARITH_KA(A, EXPR, K) ARITH_KA(A, EXPR, R)

  static_assert(G_LOAD == 15 && A_BASE == 32 && A_COUNT == 5, "the table below lists every op");
  /* generic ops, unused codes up to A_BASE, then the arithmetic ones in
   * the order of arithOp */
  static const void *const table[] = {
      &&g_mov,
      &&g_neg,
      &&g_zadd,
      &&g_unary,
      &&g_binary,
      &&g_fact,
      &&g_not,
      &&g_chain,
      &&g_lsum,
      &&g_lfinish,
      &&g_jz,
      &&g_jmp,
      &&g_callcheck,
      &&g_call,
      &&g_end,
      &&g_load,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      &&g_end,
      LABELS(A_ADD) LABELS(A_ADDZ) LABELS(A_SUB) LABELS(A_MUL) LABELS(A_DIV)};
  static_assert(sizeof table / sizeof table[0] == A_BASE + A_COUNT * 18, "one entry per op");

  goto *table[pc->op];
  ARITH(A_ADD, x + y)
  ARITH(A_ADDZ, (x + y) + 0.0)
  ARITH(A_SUB, x - y)
  ARITH(A_MUL, x * y)
  ARITH(A_DIV, x / y)
g_mov:
  dest[pc->kd][pc->d] = base[pc->ka][pc->a];
  NEXT();
g_neg:
  dest[pc->kd][pc->d] = -base[pc->ka][pc->a];
  NEXT();
g_zadd:
  dest[pc->kd][pc->d] = 0.0 + base[pc->ka][pc->a];
  NEXT();
g_unary:
  dest[pc->kd][pc->d] = unary(pc->b, base[pc->ka][pc->a]);
  NEXT();
g_binary:
  dest[pc->kd][pc->d] = binary(pc->sub, base[pc->ka][pc->a], base[pc->kb][pc->b]);
  NEXT();
g_fact:
  dest[pc->kd][pc->d] = FormulaEval_factorial(base[pc->ka][pc->a]);
  NEXT();
g_not:
  dest[pc->kd][pc->d] = base[pc->ka][pc->a] == 0.0 ? 1.0 : 0.0;
  NEXT();
g_chain:
  if (chainFails(pc->sub, base[pc->ka][pc->a], base[pc->kb][pc->b]))
    reg[pc->d] = 0.0;
  NEXT();
g_lsum:
  reg[pc->d] = trunc(reg[pc->d] + base[pc->ka][pc->a]);
  NEXT();
g_lfinish:
  reg[pc->d] = logicFinish(pc->sub, reg[pc->d], pc->b);
  NEXT();
g_jz:
  if (base[pc->ka][pc->a] == 0.0)
    JUMP(pc->b);
  NEXT();
g_jmp:
  JUMP(pc->b);
g_callcheck:
  if (!FormulaEval_externalReady(FormulaEval_registered(), p->names[p->calls[pc->a].name].c_str())) {
    reg[pc->d] = 0.0;
    JUMP(pc->b);
  }
  NEXT();
g_call : {
  const Call &c = p->calls[pc->b];
  reg[pc->d] = FormulaEval_callExternal(FormulaEval_registered(), p->names[c.name].c_str(), (int)c.nargs, reg + pc->a);
  NEXT();
}
g_load:
  dest[pc->kd][pc->d] = *p->cells[pc->a];
  NEXT();
g_end:
  return;
#undef ARITH
#undef ARITH_KA
#undef ARITH_KB
#undef ARITH_CASE
#undef LABELS
#undef LABEL_KA
#undef LABEL_KB
#undef LABEL
#undef JUMP
#undef NEXT
#undef V_
#undef K_
#undef R_
#undef DR_
#undef DO_
}

} // namespace

/* The formulas in one program; with acrossFormulas a value computed for
 * one formula may serve the later ones, otherwise each formula is a scope
 * of its own. */
static formulaProgram_t *compileProgram(ASTNode_t *const *f, const int *place, int n, int nvalues,
                                        char **names, bool acrossFormulas, const char **why,
                                        const ASTNode_t *const *cellNode = nullptr,
                                        const double *const *cellAddress = nullptr, int ncells = 0)
{
  if (why)
    *why = nullptr;
  formulaProgram *p = new (std::nothrow) formulaProgram;
  if (!p) {
    if (why)
      *why = "out of memory";
    return nullptr;
  }
  try {
    std::unordered_map<const ASTNode_t *, uint32_t> cells;
    for (int k = 0; k < ncells; k++) {
      cells.emplace(cellNode[k], (uint32_t)k); /* a node listed twice reads its first address */
      p->cells.push_back(cellAddress[k]);
    }
    Numbering num(nvalues, names, ncells > 0 ? &cells : nullptr);
    for (int k = 0; k < n; k++)
      num.visit(f[k]);
    Compiler c(p, nvalues, names, &num);
    for (bool counting : {true, false}) {
      c.begin(counting);
      c.pushScope();
      for (int k = 0; k < n; k++) {
        if (!acrossFormulas)
          c.pushScope();
        if (!c.formula(f[k], (uint32_t)(place ? place[k] : k))) {
          if (why)
            *why = c.why;
          delete p;
          return nullptr;
        }
        if (!acrossFormulas)
          c.popScope();
      }
      c.popScope();
    }
    Instr end{};
    end.op = G_END;
    p->code.push_back(end);
    p->code.shrink_to_fit();
    if (p->nregs > MAX_STACK_REGS)
      p->scratch.resize(p->nregs);
  } catch (const std::bad_alloc &) {
    if (why)
      *why = "out of memory";
    delete p;
    return nullptr;
  }
  return p;
}

extern "C" {

formulaProgram_t *FormulaProgram_compile(ASTNode_t *const *f, int n, int nvalues, char **names,
                                         const char **why)
{
  return FormulaProgram_compileScattered(f, nullptr, n, nvalues, names, why);
}

formulaProgram_t *FormulaProgram_compileScattered(ASTNode_t *const *f, const int *place, int n,
                                                  int nvalues, char **names, const char **why)
{
  return compileProgram(f, place, n, nvalues, names, false, why);
}

formulaProgram_t *FormulaProgram_compileShared(ASTNode_t *const *f, const int *place, int n,
                                               int nvalues, char **names, const char **why)
{
  return compileProgram(f, place, n, nvalues, names, true, why);
}

formulaProgram_t *FormulaProgram_compileSharedWithCells(ASTNode_t *const *f, const int *place,
                                                        int n, int nvalues, char **names,
                                                        const ASTNode_t *const *cellNode,
                                                        const double *const *cellAddress,
                                                        int ncells, const char **why)
{
  return compileProgram(f, place, n, nvalues, names, true, why, cellNode, cellAddress, ncells);
}

void FormulaProgram_run(const formulaProgram_t *p, const double *value, double time, double *out)
{
  double stackRegs[MAX_STACK_REGS];
  double *reg = p->nregs > MAX_STACK_REGS ? p->scratch.data() : stackRegs;
  reg[0] = time;
  execute(p, value, reg, out);
}

int FormulaProgram_size(const formulaProgram_t *p) { return (int)p->code.size() - 1; /* G_END */ }

void FormulaProgram_free(formulaProgram_t *p) { delete p; }

} /* extern "C" */
