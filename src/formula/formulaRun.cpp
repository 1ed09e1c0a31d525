/*
 * formulaRun.cpp - runs formula programs (FormulaProgram_run): the
 * interpreter of the instructions of formula/formulaOpcodes.h, evaluated
 * millions of times in an integration, so every handler reads its operands
 * with as little dispatch as the instruction set allows.
 *
 * May use formula/formulaOpcodes.h and the tree evaluator's shared pieces
 * of formula/formulaEval.h (factorial, external calls); never the
 * compiler's insides.
 */
#include "formula/formulaProgram.h"

#include <math.h>
#include <stdint.h>

#include "formula/formulaEval.h"
#include "formula/formulaOpcodes.h"

using namespace formulaCode;

namespace {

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
   * the order of arithOp.  grep ORDER GENERIC, ORDER ARITH, ORDER KIND and
   * ORDER DEST in formulaOpcodes.h before changing either side. */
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
  if (!FormulaEval_externalReady(FormulaEval_registered(),
                                 p->names[p->calls[pc->a].name].c_str())) {
    reg[pc->d] = 0.0;
    JUMP(pc->b);
  }
  NEXT();
g_call : {
  const Call &c = p->calls[pc->b];
  reg[pc->d] = FormulaEval_callExternal(FormulaEval_registered(), p->names[c.name].c_str(),
                                        (int)c.nargs, reg + pc->a);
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

extern "C" {

void FormulaProgram_run(const formulaProgram_t *p, const double *value, double time, double *out)
{
  /* the compiler gave a program of more registers its scratch ones */
  double stackRegs[MAX_STACK_REGS];
  double *reg = p->nregs > MAX_STACK_REGS ? p->scratch.data() : stackRegs;
  reg[0] = time; /* compiled code reads the time from register 0 */
  execute(p, value, reg, out);
}

} /* extern "C" */
