/*
 * formulaCompile.cpp - compiles formula trees into formula programs
 * (FormulaProgram_compile*, FormulaProgram_size, FormulaProgram_free): the
 * instructions of formula/formulaOpcodes.h, numbers and constant
 * sub-formulas folded, shared subtrees computed once.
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
 *
 * May use libsbml's formula trees, formula/formulaOpcodes.h, the value
 * numbering of formula/formulaNumbering.h and the tree evaluator of
 * formula/formulaEval.h (for folding); never the interpreter's insides.
 */
#include "formula/formulaProgram.h"

#include <stdint.h>
#include <string.h>

#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorstel/processAST.h"

#include "formula/formulaEval.h"
#include "formula/formulaNumbering.h"
#include "formula/formulaOpcodes.h"

using namespace formulaCode;

namespace {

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
      /* the result place is the last term of arithOp: grep ORDER DEST */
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
  Operand fold(const ASTNode_t *f) { return konst(FormulaEval_evaluate(f, nullptr)); }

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
    /* the interpreter runs until it meets G_END; jumps past the last
     * formula land on it */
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

int FormulaProgram_size(const formulaProgram_t *p) { return (int)p->code.size() - 1; /* G_END */ }

void FormulaProgram_free(formulaProgram_t *p) { delete p; }

} /* extern "C" */
