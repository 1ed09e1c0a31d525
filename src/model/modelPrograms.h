/*
 * modelPrograms.h - the programs of an ODE model: its assignment rules and
 * the nonzero entries of its Jacobian and parametric matrices compiled
 * once per model, for every integration of it.
 *
 * These formulas read the constants from their slots, so one program
 * serves every instance whatever values it gives them; the right-hand
 * sides, into which an instance folds its constants as numbers, are
 * compiled by the instance (compiledFormulas.h).  The model builds each
 * piece the first time an integration asks for it and keeps it until the
 * matrix it comes from is rebuilt or released.  A piece that does not
 * compile stays null: its callers evaluate the trees.
 *
 * Internal to the library.  Knows the model and the formula programs
 * only.
 */
#ifndef VORSTEL_MODELPROGRAMS_H
#define VORSTEL_MODELPROGRAMS_H

#include "base/internal.h"
#include "vorstel/odeModel.h"

#include "formula/formulaProgram.h"

struct odePrograms {
  /* om->ode as the model holds it (constants read from their slots),
   * for the check of the right-hand sides before each run */
  formulaProgram_t *ode;
  int odeTried;
  /* om->assignment into value + neq, in rule order */
  formulaProgram_t *assignment;
  int assignmentTried;
  /* jacobSparse's entries into an array of its nnz values, in its
   * compressed-column order (an entry that is the number 0 is not run:
   * the array is zeroed once) */
  formulaProgram_t *jacobian;
  int jacobianTried;
  /* the same entries by row, columns ascending, the number-0 entries left
   * out: row i has positions rowStart[i] .. rowStart[i+1]-1, each with its
   * column and the index of its value in the compressed-column array */
  int *rowStart; /* neq + 1 */
  int *column;
  int *entry;
  /* sensSparse's entries into an array of its nnz values, as jacobian */
  formulaProgram_t *parametric;
  int parametricTried;
  /* the constants each of om->ode mentions by name: right-hand side i
   * mentions constants mention[mentionStart[i]] .. mention[mentionStart[i+1]-1]
   * (0 for the first constant, slot neq + nass) */
  int *mentionStart; /* neq + 1, or null until asked */
  int *mention;
};

/* The model's programs, with the assignment rules compiled and, when
 * jacobian is 1 and the model has a usable Jacobian, its entries; when
 * sensitivity is 1 and the model has a usable parametric matrix too, its
 * entries.  Builds only what was not tried before.  Null only when
 * memory ran out. */
VORSTEL_INTERNAL const struct odePrograms *ModelPrograms_build(odeModel_t *om, int jacobian,
                                                               int sensitivity);

/* Evaluates the model's right-hand sides over value at time and discards
 * the values, as evaluateAST would (logging what it would log), from
 * their program: compiled the first time compile is 1, so that a model
 * run once never pays for it.  0 when there is no program: then the
 * caller evaluates the trees. */
VORSTEL_INTERNAL int ModelPrograms_checkRightHandSides(odeModel_t *om, const double *value,
                                                       double time, int compile);

/* The model's programs with the mention lists above built; null when
 * memory ran out. */
VORSTEL_INTERNAL const struct odePrograms *ModelPrograms_mentions(odeModel_t *om);

/* Forgets the Jacobian's program (its matrix is being rebuilt or
 * released); the next build compiles it again. */
VORSTEL_INTERNAL void ModelPrograms_dropJacobian(odeModel_t *om);

/* Forgets the parametric matrix's program, as ModelPrograms_dropJacobian. */
VORSTEL_INTERNAL void ModelPrograms_dropParametric(odeModel_t *om);

/* Releases every program of the model. */
VORSTEL_INTERNAL void ModelPrograms_free(odeModel_t *om);

#endif
