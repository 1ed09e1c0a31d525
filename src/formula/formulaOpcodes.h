/*
 * formulaOpcodes.h - the instruction set of formula programs: the opcodes
 * and what each does, the instruction and program records, and the
 * functions whose results compile-time folding and the run must share.
 *
 * This is the only thing the compiler (formula/formulaCompile.cpp) and the
 * interpreter (formula/formulaRun.cpp) both know.  Internal to the library
 * (C++); may use formula/formulaEval.h and nothing above the formula layer.
 *
 * Every operand is a (kind, index) pair: a slot of the value vector, an
 * entry of the program's constant pool, or a scratch register (register 0
 * holds the time).  The four arithmetic operators, which make up most of a
 * rate law, have one opcode per combination of operand kinds and result
 * place, so that they read their operands without any further dispatch;
 * every other operation reads them through a three-entry table of bases.
 *
 * In the comments below A is the operand (ka, a), B the operand (kb, b), D
 * the result place (kd, d), R[i] register i.
 */
#ifndef VORSTEL_FORMULA_OPCODES_H
#define VORSTEL_FORMULA_OPCODES_H

#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace formulaCode {

/* grep ORDER KIND: the interpreter's base table and the arithmetic labels
 * list the kinds in this order, and arithOp counts on three of them. */
enum Kind : uint8_t { KV = 0, KK = 1, KR = 2 }; /* value slot, constant, register */
/* grep ORDER DEST: arithOp's last term, retargeting (op + DO) and the
 * interpreter's dest table count on register first, output second. */
enum Dest : uint8_t { DR = 0, DO = 1 }; /* register, output */

/* Operations that read their operands through the base table.  grep ORDER
 * GENERIC: the interpreter's label table lists these in this order. */
enum Generic : uint16_t {
  G_MOV,       /* D := A */
  G_NEG,       /* D := -A */
  G_ZADD,      /* D := 0.0 + A: a sum of one operand */
  G_UNARY,     /* D := unary(b, A): b names the function (a Unary) */
  G_BINARY,    /* D := binary(sub, A, B): POW, LOG, ROOT, NEQ */
  G_FACT,      /* D := FormulaEval_factorial(A), which may log */
  G_NOT,       /* D := A == 0.0 ? 1.0 : 0.0 */
  G_CHAIN,     /* R[d] := 0.0 when the pair (A, B) fails relation sub; else R[d] stays */
  G_LSUM,      /* R[d] := trunc(R[d] + A) */
  G_LFINISH,   /* R[d] := the logical result (logic sub) of the sum R[d] of b operands */
  G_JZ,        /* jump to b when A == 0.0 */
  G_JMP,       /* jump to b */
  G_CALLCHECK, /* when the external function cannot answer calls[a]: R[d] := 0.0, jump to b */
  G_CALL,      /* R[d] := the external function of calls[b] over R[a .. a + nargs - 1] */
  G_END,       /* the run ends: the last instruction of every program */
  G_LOAD       /* D := *cells[a], a number read where the caller keeps it */
};

/* The arithmetic opcodes come after the generic ones: op = A_BASE +
 * ((arith * 3 + ka) * 3 + kb) * 2 + kd, reading A and B straight from
 * their kinds; opcodes from G_LOAD + 1 to A_BASE - 1 are unused (they end
 * the run).  grep ORDER ARITH: the interpreter's labels follow arithOp. */
enum Arith : uint16_t {
  A_ADD,  /* D := A + B */
  A_ADDZ, /* D := (A + B) + 0.0: the first step of a sum that starts from 0.0 */
  A_SUB,  /* D := A - B */
  A_MUL,  /* D := A * B */
  A_DIV,  /* D := A / B */
  A_COUNT
};
const uint16_t A_BASE = 32;

inline uint16_t arithOp(int a, int ka, int kb, int kd)
{
  return (uint16_t)(A_BASE + ((a * 3 + ka) * 3 + kb) * 2 + kd);
}

/* The functions of G_UNARY, as unary() computes them. */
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

enum Binary : uint8_t { B_POW, B_LOG, B_ROOT, B_NEQ };   /* of G_BINARY */
enum Chain : uint8_t { C_EQ, C_GEQ, C_GT, C_LEQ, C_LT }; /* of G_CHAIN */
enum Logic : uint8_t { L_AND, L_OR, L_XOR };             /* of G_LFINISH */

struct Instr {
  uint16_t op;
  uint8_t ka, kb, kd;
  uint8_t sub; /* function, relation or logic of a generic op */
  uint32_t a, b, d;
};

/* An external call of G_CALLCHECK and G_CALL. */
struct Call {
  uint32_t name;  /* into the program's names */
  uint32_t nargs; /* arguments in registers a .. a + nargs - 1 */
};

/* Programs with more registers than this run on the program's scratch
 * registers instead of the stack. */
const uint32_t MAX_STACK_REGS = 256;

/* The formulas of evaluateAST, one place for the run and for the folding
 * of constant operands at compile time, which must give the same bits.
 * Each file has its own copy.  unary stays a call of its own: inlined into
 * the interpreter its switch would enlarge the hot loop for the sake of
 * the rarer functions (and the loop's code would no longer be the one
 * measured). */
static inline __attribute__((noinline)) double unary(uint32_t f, double x)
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

static inline double binary(uint8_t f, double a, double b)
{
  switch (f) {
  case B_POW: return pow(a, b);
  case B_LOG: return log10(b) / log10(a); /* a is the base */
  case B_ROOT: return pow(b, 1.0 / a);    /* a is the degree */
  default: return a == b ? 0.0 : 1.0;     /* B_NEQ */
  }
}

} // namespace formulaCode

/* A compiled program: made by the compiler, only read by the run. */
struct formulaProgram {
  std::vector<formulaCode::Instr> code; /* ends with G_END */
  std::vector<const double *> cells;    /* of G_LOAD */
  std::vector<double> konst;            /* the constant pool */
  std::vector<formulaCode::Call> calls;
  std::vector<std::string> names; /* of the called functions */
  uint32_t nregs = 1;             /* register 0 is the time */
  /* registers of programs too large for the stack; one run at a time */
  mutable std::vector<double> scratch;
};

#endif
