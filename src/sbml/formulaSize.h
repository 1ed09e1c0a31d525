/*
 * formulaSize.h - how large formulas become when the calls of a model's
 * function definitions are inlined, computed without inlining anything.
 *
 * Definitions that call each other can grow exponentially when inlined (n
 * definitions, each calling the one before twice, make 2^n nodes from a
 * file of a few kilobytes); libsbml's units check and the reduction to
 * ODEs both inline them.  The model is refused before either starts.
 */
#ifndef VORSTEL_FORMULA_SIZE_H
#define VORSTEL_FORMULA_SIZE_H

#include <sbml/SBMLTypes.h>

#include "base/internal.h"

/* The most nodes a formula of the model may have with every call of a
 * function definition inlined.  The reduction inlines a formula this large
 * in about a second. */
#define FORMULA_SIZE_LIMIT 100000.0

/* Above this many inlined nodes libsbml's units check is skipped: it works
 * out the units of a function's body anew at every call, at about 0.2 ms
 * a node (libsbml 5.19), so a model just within FORMULA_SIZE_LIMIT would
 * take 20 seconds to check. */
#define FORMULA_SIZE_UNITS_CHECK_LIMIT 5000.0

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when every function definition of m and every formula of m (rules,
 * kinetic laws, events, initial assignments, constraints, stoichiometries)
 * stays within FORMULA_SIZE_LIMIT nodes when the calls of the model's
 * function definitions are inlined.  Otherwise 0, with an error entry
 * (SOLVER_ERROR_EXPANDED_FORMULA_TOO_LARGE) naming the first function
 * definition that grows too large, or the function whose calls make a
 * formula too large, prefixed by where (a file name, or null).  Counting is
 * linear in the size of the model's formulas; nothing is inlined.  A
 * definition that calls itself is counted as not inlined (it never is). */
VORSTEL_INTERNAL int FormulaSize_modelFits(Model_t *m, const char *where);

/* 1 when the same holds with limit in place of FORMULA_SIZE_LIMIT; nothing
 * is logged. */
VORSTEL_INTERNAL int FormulaSize_modelWithin(Model_t *m, double limit);

#ifdef __cplusplus
}
#endif

#endif
