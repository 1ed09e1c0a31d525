/*
 * compiledFormulas.cpp - compiling an instance's right-hand sides and
 * keeping the values of the model's matrices at the latest state.
 */
#include "run/compiledFormulas.h"

#include <stdlib.h>
#include <string.h>

#include "model/sparseMatrix.h"

/* Makes the model build the programs asked for and sizes c's arrays of
 * their values. */
static void prepareMatrices(struct compiledFormulas *c, cvodeData_t *data, int jacobian,
                            int sensitivity)
{
  odeModel_t *om = data->model;
  const struct odePrograms *p = ModelPrograms_build(om, jacobian, sensitivity);
  // One slot for the time plus one per value: with nvalues 5 the key holds 6 doubles. It is
  // allocated before jac and param, so a non-null jac implies a key that sameState can use
  // unchecked.
  if (c->key == nullptr)
    c->key = (double *)calloc((size_t)data->nvalues + 1, sizeof(double));
  // The programs may have been rebuilt since the arrays were filled, so even an identical state
  // must be evaluated again.
  c->cachedJac = c->cachedParam = 0;
  if (p == nullptr || c->key == nullptr)
    return;
  // An array of the right size is kept across reuses. The extra element keeps a matrix without
  // entries from asking for zero bytes, since a null array means "not compiled" to the readers.
  if (p->jacobian != nullptr && (c->jac == nullptr || c->njac != om->jacobSparse->nnz)) {
    free(c->jac);
    c->njac = om->jacobSparse->nnz;
    c->jac = (double *)calloc((size_t)c->njac + 1, sizeof(double));
  }
  // The parametric values are delivered only together with the Jacobian's, so without jac they get
  // no array.
  if (p->parametric != nullptr && c->jac != nullptr &&
      (c->param == nullptr || c->nparam != om->sensSparse->nnz)) {
    free(c->param);
    c->nparam = om->sensSparse->nnz;
    c->param = (double *)calloc((size_t)c->nparam + 1, sizeof(double));
  }
}

struct compiledFormulas *CompiledFormulas_build(cvodeData_t *data, int rightHandSides, int jacobian,
                                                int sensitivity)
{
  odeModel_t *om = data->model;
  struct compiledFormulas *c = (struct compiledFormulas *)calloc(1, sizeof *c);
  if (c == nullptr)
    return nullptr;
  // Not reusable until CompiledFormulas_folded records how the right-hand sides were built; a
  // caller that never records forces a rebuild each time.
  c->folding = -1;
  if (rightHandSides)
    c->ode = FormulaProgram_compileShared(data->ode, nullptr, om->neq, data->nvalues, om->names,
                                          nullptr);
  prepareMatrices(c, data, jacobian, sensitivity);
  return c;
}

void CompiledFormulas_folded(struct compiledFormulas *c, int fold, const double *constant,
                             int nconst)
{
  free(c->folded);
  c->folded = (double *)malloc(((size_t)nconst + 1) * sizeof(double));
  // A failed allocation gives -1, which both the reuse test and the comparison of constants reject
  // before they read folded.
  c->folding = c->folded != nullptr ? fold : -1;
  c->nfolded = nconst;
  if (c->folded != nullptr && nconst > 0)
    memcpy(c->folded, constant, (size_t)nconst * sizeof(double));
}

// Recorded constants {1, 2} against current {1, 3} give changed = {0, 1}. When 0 is returned,
// changed is left untouched.
int CompiledFormulas_changedConstants(const struct compiledFormulas *c, const double *constant,
                                      int nconst, std::vector<char> &changed)
{
  if (c == nullptr || c->folding != 1 || c->nfolded != nconst)
    return 0;
  changed.assign((size_t)nconst, 0);
  for (int j = 0; j < nconst; j++)
    changed[(size_t)j] = memcmp(&c->folded[j], &constant[j], sizeof(double)) != 0;
  return 1;
}

int CompiledFormulas_reuse(struct compiledFormulas *c, cvodeData_t *data, int fold,
                           const double *constant, int nconst, int jacobian, int sensitivity)
{
  if (c == nullptr || c->folding < 0 || c->folding != fold || c->nfolded != nconst)
    return 0;
  // Unfolded right-hand sides read the constants from their slots, so differing values matter only
  // when fold is set.
  if (fold && nconst > 0 && memcmp(c->folded, constant, (size_t)nconst * sizeof(double)) != 0)
    return 0;
  prepareMatrices(c, data, jacobian, sensitivity);
  return 1;
}

// Frees what the instance owns; the matrix and assignment programs belong to the model and stay.
void CompiledFormulas_free(struct compiledFormulas *c)
{
  if (c == nullptr)
    return;
  FormulaProgram_free(c->ode);
  free(c->jac);
  free(c->param);
  free(c->key);
  free(c->folded);
  free(c);
}

int CompiledFormulas_assigns(const struct compiledFormulas *c, const odeModel_t *om)
{
  return c != nullptr &&
         (om->nass == 0 || (om->programs != nullptr && om->programs->assignment != nullptr));
}

int CompiledFormulas_assign(const struct compiledFormulas *c, cvodeData_t *data, double t)
{
  odeModel_t *om = data->model;
  if (!CompiledFormulas_assigns(c, om))
    return 0;
  // The results go right behind the ODE variables: with neq 3 and nass 2 they fill value[3] and
  // value[4].
  if (om->nass > 0)
    FormulaProgram_run(om->programs->assignment, data->value, t, data->value + om->neq);
  return 1;
}

/* 1 when the cached values were computed for this state; otherwise the
 * key takes it and every cached array is stale. */
static int sameState(struct compiledFormulas *c, const cvodeData_t *data, double t)
{
  size_t bytes = (size_t)data->nvalues * sizeof(double);
  // The comparison is bitwise and covers the constants too, so a perturbed parameter makes the
  // matrices stale. With neither flag set the key describes nothing and is not consulted.
  if ((c->cachedJac || c->cachedParam) && memcmp(&c->key[0], &t, sizeof t) == 0 &&
      memcmp(c->key + 1, data->value, bytes) == 0)
    return 1;
  c->key[0] = t;
  memcpy(c->key + 1, data->value, bytes);
  c->cachedJac = c->cachedParam = 0;
  return 0;
}

/* The model's programs are read at each call: a caller may rebuild a
 * matrix between steps, which drops its program (and leaves the trees). */
const double *CompiledFormulas_jacobian(struct compiledFormulas *c, cvodeData_t *data, double t)
{
  odeModel_t *om = data->model;
  // The entry count must still match the one jac was sized for, or the program would write past
  // the array.
  if (c == nullptr || c->jac == nullptr || om->programs == nullptr ||
      om->programs->jacobian == nullptr || om->jacobSparse == nullptr ||
      om->jacobSparse->nnz != c->njac)
    return nullptr;
  // sameState has to run first, because it clears cachedJac when the state has moved.
  if (!sameState(c, data, t) || !c->cachedJac) {
    FormulaProgram_run(om->programs->jacobian, data->value, t, c->jac);
    c->cachedJac = 1;
  }
  return c->jac;
}

int CompiledFormulas_sensitivityMatrices(struct compiledFormulas *c, cvodeData_t *data, double t)
{
  odeModel_t *om = data->model;
  // The Jacobian call comes last in the test and also brings the key up to date, clearing
  // cachedParam on a new state; the check below relies on that.
  if (c == nullptr || c->param == nullptr || om->programs == nullptr ||
      om->programs->parametric == nullptr || om->sensSparse == nullptr ||
      om->sensSparse->nnz != c->nparam || CompiledFormulas_jacobian(c, data, t) == nullptr)
    return 0;
  if (!c->cachedParam) {
    FormulaProgram_run(om->programs->parametric, data->value, t, c->param);
    c->cachedParam = 1;
  }
  return 1;
}
