/*
 * sparseMatrix.cpp - compressed-column matrices of formulas.
 *
 * A chain of n species has about 2n nonzero Jacobian entries out of n * n:
 * building, simplifying and storing only those keeps a model of 20,000
 * species within memory, and lets the sparse linear solver read the
 * pattern as it is.
 */
#include "model/sparseMatrix.h"

#include <algorithm>
#include <cstdlib>

#include "vorstel/solverError.h"

void SparseMatrix_free(struct odeSparseMatrix *m)
{
  if (!m)
    return;
  if (m->entry)
    for (int k = 0; k < m->nnz; k++)
      ASTNode_free(m->entry[k]);
  free(m->entry);
  free(m->colptr);
  free(m->rowidx);
  ASTNode_free(m->zero);
  free(m);
}

struct odeSparseMatrix *SparseMatrix_create(int rows, int cols, int nnz, const int *row,
                                            const int *col, ASTNode_t **formula)
{
  struct odeSparseMatrix *m =
      (struct odeSparseMatrix *)SolverError_calloc(1, sizeof(struct odeSparseMatrix));
  if (m) {
    m->rows = rows;
    m->cols = cols;
    m->colptr = (int *)SolverError_calloc((size_t)cols + 1, sizeof(int));
    m->rowidx = (int *)SolverError_calloc(nnz > 0 ? nnz : 1, sizeof(int));
    m->entry = (ASTNode_t **)SolverError_calloc(nnz > 0 ? nnz : 1, sizeof(ASTNode_t *));
  }
  if (!m || SolverError_getNum(FATAL_ERROR_TYPE)) {
    for (int k = 0; k < nnz; k++)
      ASTNode_free(formula[k]);
    SparseMatrix_free(m);
    return nullptr;
  }
  m->nnz = nnz;
  /* a counting sort by column; rows come in order of increasing row
   * within each column when the triples came row by row, else sorted */
  for (int k = 0; k < nnz; k++)
    m->colptr[col[k] + 1]++;
  for (int j = 0; j < cols; j++)
    m->colptr[j + 1] += m->colptr[j];
  int *next = (int *)SolverError_calloc((size_t)cols + 1, sizeof(int));
  if (!next) {
    for (int k = 0; k < nnz; k++)
      ASTNode_free(formula[k]);
    m->nnz = 0;
    SparseMatrix_free(m);
    return nullptr;
  }
  std::copy(m->colptr, m->colptr + cols, next);
  for (int k = 0; k < nnz; k++) {
    int at = next[col[k]]++;
    m->rowidx[at] = row[k];
    m->entry[at] = formula[k];
  }
  free(next);
  for (int j = 0; j < cols; j++) {
    int b = m->colptr[j], e = m->colptr[j + 1];
    bool sorted = true;
    for (int k = b + 1; k < e && sorted; k++)
      sorted = m->rowidx[k - 1] < m->rowidx[k];
    if (sorted)
      continue;
    /* insertion sort: columns are short */
    for (int k = b + 1; k < e; k++)
      for (int q = k; q > b && m->rowidx[q - 1] > m->rowidx[q]; q--) {
        std::swap(m->rowidx[q - 1], m->rowidx[q]);
        std::swap(m->entry[q - 1], m->entry[q]);
      }
  }
  /* the derivative of a formula that does not mention the variable */
  m->zero = ASTNode_create();
  if (m->zero)
    ASTNode_setReal(m->zero, 0.0);
  return m;
}

ASTNode_t *SparseMatrix_get(const struct odeSparseMatrix *m, int i, int j)
{
  if (!m || i < 0 || i >= m->rows || j < 0 || j >= m->cols)
    return nullptr;
  const int *b = m->rowidx + m->colptr[j], *e = m->rowidx + m->colptr[j + 1];
  const int *at = std::lower_bound(b, e, i);
  if (at != e && *at == i)
    return m->entry[at - m->rowidx];
  return m->zero;
}

void SparseMatrix_freeView(ASTNode_t ***view, int rows)
{
  if (!view)
    return;
  for (int i = 0; i < rows; i++)
    free(view[i]);
  free(view);
}

ASTNode_t ***SparseMatrix_view(const struct odeSparseMatrix *m)
{
  ASTNode_t ***view =
      (ASTNode_t ***)SolverError_calloc(m->rows > 0 ? m->rows : 1, sizeof(ASTNode_t **));
  if (!view)
    return nullptr;
  for (int i = 0; i < m->rows; i++) {
    view[i] = (ASTNode_t **)SolverError_calloc(m->cols > 0 ? m->cols : 1, sizeof(ASTNode_t *));
    if (!view[i]) {
      SparseMatrix_freeView(view, i);
      return nullptr;
    }
    std::fill(view[i], view[i] + m->cols, m->zero);
  }
  for (int j = 0; j < m->cols; j++)
    for (int k = m->colptr[j]; k < m->colptr[j + 1]; k++)
      view[m->rowidx[k]][j] = m->entry[k];
  return view;
}
