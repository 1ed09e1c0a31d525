/*
 * formulaProgram.h - formulas compiled into flat register code.
 *
 * A program is made once from slot-bound formula trees and then run many
 * times over a value vector: its instructions lie in one contiguous array,
 * numbers and constant sub-formulas are folded at compile time, and names
 * and numbers are read by the operator that uses them instead of by
 * instructions of their own.  A run gives, bit for bit, what evaluateAST
 * gives for the same trees over the same values and time (NaN for NaN).
 *
 * What evaluateAST can only answer with a logged error at every evaluation
 * (an unknown node type, lambda, delay, a missing operand, a name with no
 * slot) is refused here, once, at compile time.
 *
 * The module knows formula trees and value vectors only; it reads nothing
 * of an integration's records.  Compiled by formula/formulaCompile.cpp,
 * run by formula/formulaRun.cpp; the two meet only at the instruction set
 * of formula/formulaOpcodes.h.
 */
#ifndef VORSTEL_FORMULAPROGRAM_H
#define VORSTEL_FORMULAPROGRAM_H

#include <sbml/math/ASTNode.h>

#include "base/internal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct formulaProgram formulaProgram_t;

/* Compiles formulas f[0..n-1]; a run stores the value of f[k] in out[k],
 * in this order, so that out may be a part of the value vector that later
 * formulas read (assignment rules).  Names are resolved as evaluateAST
 * resolves them over a vector of nvalues slots named names[] (names may be
 * null: then only slot-bound names and time are known).  A subformula
 * occurring again in the same formula is computed once.  Returns null when
 * a formula cannot be compiled or memory runs out; then *why, when why is
 * not null, points to a static text saying what was refused. */
VORSTEL_INTERNAL formulaProgram_t *FormulaProgram_compile(ASTNode_t *const *f, int n, int nvalues,
                                                          char **names, const char **why);

/* As FormulaProgram_compile, but a run stores the value of f[k] in
 * out[place[k]]; the other entries of out are left as they are. */
VORSTEL_INTERNAL formulaProgram_t *FormulaProgram_compileScattered(ASTNode_t *const *f,
                                                                   const int *place, int n,
                                                                   int nvalues, char **names,
                                                                   const char **why);

/* As FormulaProgram_compileScattered (place null: out[k]), for an out that
 * no formula reads: a subformula occurring more than once, in one formula
 * or in several, is computed once, where its first occurrence runs, and
 * its value reused; the results are those of FormulaProgram_compile. */
VORSTEL_INTERNAL formulaProgram_t *FormulaProgram_compileShared(ASTNode_t *const *f,
                                                                const int *place, int n,
                                                                int nvalues, char **names,
                                                                const char **why);

/* As FormulaProgram_compileShared, with cells: each node cellNode[k] met
 * in the formulas is read from *cellAddress[k] at every run, whatever the
 * node holds (its type, value and children are not looked at).  Such a
 * read is never folded into a constant nor shared with another node, so
 * the caller may change the numbers between runs without compiling
 * again.  The addresses must stay valid as long as the program runs. */
VORSTEL_INTERNAL formulaProgram_t *
FormulaProgram_compileSharedWithCells(ASTNode_t *const *f, const int *place, int n, int nvalues,
                                      char **names, const ASTNode_t *const *cellNode,
                                      const double *const *cellAddress, int ncells,
                                      const char **why);

/* Runs the program: value holds the slots the formulas read, time the
 * value of the time symbol, out receives one value per formula. */
VORSTEL_INTERNAL void FormulaProgram_run(const formulaProgram_t *p, const double *value,
                                         double time, double *out);

/* Number of instructions (for measurements). */
VORSTEL_INTERNAL int FormulaProgram_size(const formulaProgram_t *p);

/* Releases a program; null is ignored. */
VORSTEL_INTERNAL void FormulaProgram_free(formulaProgram_t *p);

#ifdef __cplusplus
}
#endif

#endif
