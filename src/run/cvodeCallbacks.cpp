/*
 * cvodeCallbacks.cpp - the right-hand side and the Jacobian that CVODES
 * calls back while it integrates the state.
 *
 * Both load CVODES' state into the value vector (cvodeState.cpp) and then
 * evaluate the data's compiled formulas where they exist, the formula
 * trees otherwise.  Installed by the CVODES driver; they may call the
 * shared CVODES state, the compiled formulas, the formula layer and the
 * model's matrices, never the driver, the events or the instance.
 */
#include "run/cvodeCallbacks.h"

#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include "vorstel/cvodedata.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"

#include "formula/formulaProgram.h"
#include "model/sparseMatrix.h"
#include "run/compiledFormulas.h"
#include "run/cvodeState.h"

int CvodeCallbacks_rightHandSide(realtype t, N_Vector y, N_Vector ydot, void *user_data)
{
  cvodeData_t *data = (cvodeData_t *)user_data;
  if (!CvodeState_load(data, t, y))
    return -1;
  double *dydt = NV_DATA_S(ydot);
  /* the programs take CVODES' time as it is; the record's time, which the
   * tree evaluator reads, is rounded to single precision */
  if (data->compiled != nullptr && data->compiled->ode != nullptr)
    FormulaProgram_run(data->compiled->ode, data->value, t, dydt);
  else
    for (int i = 0; i < data->model->neq; i++)
      dydt[i] = evaluateAST(data->ode[i], data);
  return 0;
}

/* Fills the compressed-column matrix J with the pattern's entries and the
 * whole diagonal (zero where the pattern has none): CVODES adds the
 * identity in place, which on a missing diagonal entry would reallocate
 * the matrix at every set-up.  The entries' values come from values (in
 * the pattern's order) when it is not null, else from the trees. */
static void fillSparse(const struct odeSparseMatrix *m, SUNMatrix J, cvodeData_t *data,
                       const double *values)
{
  sunindextype *colptr = SUNSparseMatrix_IndexPointers(J);
  sunindextype *rowidx = SUNSparseMatrix_IndexValues(J);
  realtype *value = SUNSparseMatrix_Data(J);
  sunindextype at = 0;
  for (int j = 0; j < m->cols; j++) {
    colptr[j] = at;
    bool diagonal = false;
    for (int k = m->colptr[j]; k < m->colptr[j + 1]; k++) {
      int i = m->rowidx[k];
      if (!diagonal && i >= j) {
        if (i > j) {
          rowidx[at] = j;
          value[at++] = 0.0;
        }
        diagonal = true;
      }
      rowidx[at] = i;
      value[at++] = values != nullptr ? values[k] : evaluateAST(m->entry[k], data);
    }
    if (!diagonal) {
      rowidx[at] = j;
      value[at++] = 0.0;
    }
  }
  colptr[m->cols] = at;
}

int CvodeCallbacks_jacobian(realtype t, N_Vector y, N_Vector fy, SUNMatrix J, void *user_data,
                            N_Vector vtemp1, N_Vector vtemp2, N_Vector vtemp3)
{
  (void)fy;
  (void)vtemp1;
  (void)vtemp2;
  (void)vtemp3;
  cvodeData_t *data = (cvodeData_t *)user_data;
  odeModel_t *om = data->model;
  /* the model keeps its matrix; only a caller's failed rebuild of it
   * leaves none (a rebuild that succeeds gives the same pattern) */
  if (om->jacobSparse == nullptr)
    return -1;
  if (!CvodeState_load(data, t, y))
    return -1;
  const struct odeSparseMatrix *m = om->jacobSparse;
  const double *values = CompiledFormulas_jacobian(data->compiled, data, t);
  if (SUNMatGetID(J) == SUNMATRIX_SPARSE) {
    fillSparse(m, J, data, values);
    return 0;
  }
  SUNMatZero(J);
  if (values != nullptr) {
    for (int j = 0; j < m->cols; j++) {
      realtype *column = SUNDenseMatrix_Column(J, j);
      for (int k = m->colptr[j]; k < m->colptr[j + 1]; k++)
        column[m->rowidx[k]] = values[k];
    }
    return 0;
  }
  /* only the pattern's entries are evaluated, the rest is zero */
  for (int j = 0; j < m->cols; j++) {
    realtype *column = SUNDenseMatrix_Column(J, j);
    for (int k = m->colptr[j]; k < m->colptr[j + 1]; k++)
      column[m->rowidx[k]] = evaluateAST(m->entry[k], data);
  }
  return 0;
}
