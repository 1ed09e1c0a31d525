/*
 * sparseMatrix.h - compressed-column storage of a matrix of formulas
 * (the Jacobian and the parametric matrix of an ODE model): only the
 * entries whose right-hand side mentions the column's variable are built,
 * every other entry is zero.  Internal to the library.
 */
#ifndef VORSTEL_SPARSEMATRIX_H
#define VORSTEL_SPARSEMATRIX_H

#include <sbml/SBMLTypes.h>

#include "base/internal.h"
#include "vorstel/odeModel.h"

/* Column j holds the entries entry[colptr[j]] .. entry[colptr[j+1] - 1],
 * in rows rowidx[...], increasing within the column. */
struct odeSparseMatrix {
  int rows;
  int cols;
  int nnz;
  int *colptr;       /* cols + 1 */
  int *rowidx;       /* nnz */
  ASTNode_t **entry; /* nnz formulas, owned */
  ASTNode_t *zero;   /* the entry of every other position, owned */
};

/* A matrix of rows x cols from nnz (row, column, formula) triples, which
 * need not be sorted; it takes the formulas over (also when it fails).
 * Null, with a fatal entry in the log, when memory ran out. */
VORSTEL_INTERNAL struct odeSparseMatrix *SparseMatrix_create(int rows, int cols, int nnz,
                                                             const int *row, const int *col,
                                                             ASTNode_t **formula);

/* Releases m and its formulas.  Null is accepted. */
VORSTEL_INTERNAL void SparseMatrix_free(struct odeSparseMatrix *m);

/* Entry (i, j): the formula of the pattern or the shared zero; null for
 * a null m or a position outside it. */
VORSTEL_INTERNAL ASTNode_t *SparseMatrix_get(const struct odeSparseMatrix *m, int i, int j);

/* A rows x cols array of row arrays pointing into m (the zero outside the
 * pattern), owned by the caller, who frees the rows and the array only
 * (SparseMatrix_freeView); null, with a fatal entry, when memory ran
 * out. */
VORSTEL_INTERNAL ASTNode_t ***SparseMatrix_view(const struct odeSparseMatrix *m);

/* Releases a view of rows rows; the formulas stay m's.  Null is
 * accepted. */
VORSTEL_INTERNAL void SparseMatrix_freeView(ASTNode_t ***view, int rows);

#endif
