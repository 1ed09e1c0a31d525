/*
 * cvodedata.cpp - the state of one integration and its stored time course:
 * allocation, the initial state from the start values of the ODE model,
 * re-initialization before every run, and release.
 *
 * Allocation failures show as fatal entries in the error log; a record
 * that could not be completed is released again, so nothing leaks.
 */
#include "vorstel/cvodedata.h"

#include <stdlib.h>

#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "run/delay.h"
#include "run/events.h"
#include "run/compiledFormulas.h"
#include "model/modelPrograms.h"
#include "model/odeModelStart.h"

namespace {

/* Zeroed block of n elements through the log; null when the log then
 * holds a fatal entry.  A count of 0 still gives a block of its own, so
 * empty arrays never look like failures. */
template <typename T>
T *allocBlock(int n)
{
  T *p = (T *)SolverError_calloc(n > 0 ? (size_t)n : 1, sizeof(T));
  if (p && SolverError_getNum(FATAL_ERROR_TYPE)) {
    free(p);
    return nullptr;
  }
  return p;
}

template <typename T>
void freeRows(T **rows, int n)
{
  if (!rows)
    return;
  for (int i = 0; i < n; i++)
    free(rows[i]);
  free(rows);
}

/* n rows of m zeroed doubles, or null with everything released. */
double **allocMatrix(int n, int m)
{
  double **rows = allocBlock<double *>(n);
  if (!rows)
    return nullptr;
  for (int i = 0; i < n; i++)
    if (!(rows[i] = allocBlock<double>(m))) {
      freeRows(rows, i);
      return nullptr;
    }
  return rows;
}

void freeSensSeries(double ***sens, int neq, int nsens)
{
  if (!sens)
    return;
  for (int i = 0; i < neq; i++)
    freeRows(sens[i], nsens);
  free(sens);
}

cvodeData_t *CvodeData_allocate(int nvalues, int nevents, int neq)
{
  cvodeData_t *data = allocBlock<cvodeData_t>(1);
  if (!data)
    return nullptr;
  if (!(data->trigger = allocBlock<int>(nevents)) || !(data->value = allocBlock<double>(nvalues)) ||
      !(data->ode = allocBlock<ASTNode_t *>(neq))) {
    CvodeData_free(data);
    return nullptr;
  }
  data->neq = neq;
  return data;
}

int CvodeData_allocateSens(cvodeData_t *data, int neq, int nsens)
{
  double **sens = allocMatrix(neq, nsens);
  if (!sens)
    return 0;
  data->sensitivity = sens;
  data->nsens = nsens;
  data->neq = neq;
  return 1;
}

void CvodeData_freeStructures(cvodeData_t *data)
{
  free(data->p);
  freeRows(data->sensitivity, data->neq);
  CvodeResults_free(data->results);
  free(data->value);
  free(data->trigger);
  Events_free(data->events);
  data->events = nullptr;
  CompiledFormulas_free(data->compiled);
  data->compiled = nullptr;
  Delays_free(data->delays);
  data->delays = nullptr;
  if (data->ode) {
    for (int i = 0; i < data->neq; i++)
      if (data->ode[i])
        ASTNode_free(data->ode[i]);
    free(data->ode);
  }
}

/* value[neq + k] = assignment[k], in rule order, so that every rule sees
 * the rules before it. */
void evaluateAssignments(cvodeData_t *data, odeModel_t *om)
{
  for (int k = 0; k < om->nass; k++)
    data->value[om->neq + k] = evaluateAST(om->assignment[k], data);
}

} // namespace

extern "C" {

cvodeData_t *CvodeData_create(odeModel_t *om)
{
  int nvalues = om->neq + om->nass + om->nconst;
  int nevents = OdeModelStart_numEvents(om);
  cvodeData_t *data = CvodeData_allocate(nvalues, nevents, om->neq);
  if (!data)
    return nullptr;
  data->nvalues = nvalues;
  data->model = om;
  data->run = 0;
  /* read now: a caller may have changed the reduced model since the ODE
   * model was built; the resets of this record copy what was read */
  if (!OdeModelStart_read(om)) {
    CvodeData_free(data);
    return nullptr;
  }
  CvodeData_initializeValues(data);
  return data;
}

/* The initial state: every slot from the start values the model read
 * from its reduced model, then the assignment rules. */
void CvodeData_initializeValues(cvodeData_t *data)
{
  odeModel_t *om = data->model;
  OdeModelStart_copy(om, data->value, data->nvalues);
  evaluateAssignments(data, om);
  data->currenttime = 0.0f;
}

int CvodeData_initialize(cvodeData_t *data, cvodeSettings_t *opt, odeModel_t *om)
{
  data->opt = opt;
  CvodeData_initializeValues(data);
  /* runs start at time 0 when the settings name no start */
  data->currenttime = opt->TimePoints ? (float)opt->TimePoints[0] : 0.0f;
  evaluateAssignments(data, om);

  /* Evaluated once and discarded: names without a value or undefined
   * functions show up in the log now rather than inside CVODES. */
  if (!ModelPrograms_checkRightHandSides(om, data->value, (double)data->currenttime, data->run > 0))
    for (int i = 0; i < om->neq; i++)
      evaluateAST(om->ode[i], data);

  /* The old run's results are sized for its settings: released before
   * anything here can fail, so that a failed re-initialization never leaves
   * them behind for the new run to store into. */
  if (data->results) {
    CvodeResults_free(data->results);
    data->results = nullptr;
  }

  if (opt->Sensitivity) {
    if (!data->sensitivity && !CvodeData_allocateSens(data, om->neq, om->nconst))
      return 0;
    /* every entry the array has, whatever the model counts by now */
    for (int i = 0; i < data->neq; i++)
      for (int j = 0; j < data->nsens; j++)
        data->sensitivity[i][j] = 0.0;
  }

  /* a run without end never stores results, and the settings show it */
  opt->StoreResults = (!opt->Indefinitely && opt->StoreResults) ? 1 : 0;

  if (!opt->StoreResults)
    return SolverError_getNum(FATAL_ERROR_TYPE) ? 0 : 1;

  data->results = CvodeResults_create(data, opt->PrintStep);
  if (!data->results)
    return 0;

  if (opt->Sensitivity && data->sensitivity) {
    cvodeResults_t *r = data->results;
    if (!CvodeResults_allocateSens(r, om->neq, om->nconst, opt->PrintStep))
      return 0;
    for (int i = 0; i < r->neq && i < data->neq; i++)
      for (int j = 0; j < r->nsens && j < data->nsens; j++)
        r->sensitivity[i][j][0] = data->sensitivity[i][j];
  }
  return SolverError_getNum(FATAL_ERROR_TYPE) ? 0 : 1;
}

void CvodeData_free(cvodeData_t *data)
{
  if (!data)
    return;
  CvodeData_freeStructures(data);
  free(data);
}

cvodeResults_t *CvodeResults_create(cvodeData_t *data, int nout)
{
  cvodeResults_t *results = allocBlock<cvodeResults_t>(1);
  if (!results)
    return nullptr;
  if (!(results->time = allocBlock<double>(nout + 1)) ||
      !(results->value = allocMatrix(data->nvalues, nout + 1))) {
    CvodeResults_free(results);
    return nullptr;
  }
  results->nvalues = data->nvalues;
  return results;
}

int CvodeResults_allocateSens(cvodeResults_t *results, int neq, int nsens, int nout)
{
  double ***sens = allocBlock<double **>(neq);
  if (!sens)
    return 0;
  for (int i = 0; i < neq; i++)
    if (!(sens[i] = allocMatrix(nsens, nout + 1))) {
      freeSensSeries(sens, i, nsens);
      return 0;
    }
  /* a record re-equipped with sensitivities drops the old ones */
  freeSensSeries(results->sensitivity, results->neq, results->nsens);
  results->sensitivity = sens;
  results->nsens = nsens;
  results->neq = neq;
  return 1;
}

void CvodeResults_free(cvodeResults_t *results)
{
  if (!results)
    return;
  freeRows(results->value, results->nvalues);
  free(results->time);
  freeSensSeries(results->sensitivity, results->neq, results->nsens);
  free(results);
}

int CvodeResults_getNout(cvodeResults_t *results) { return results->nout + 1; }

double CvodeResults_getTime(cvodeResults_t *results, int n) { return results->time[n]; }

double CvodeResults_getValue(cvodeResults_t *results, const variableIndex_t *vi, int timestep)
{
  return results->value[vi->index][timestep];
}

double CvodeResults_getSensitivityByNum(cvodeResults_t *results, int value, int parameter,
                                        int timestep)
{
  return results->sensitivity[value][parameter][timestep];
}

/* A parameter is addressed by its position among the constants. */
double CvodeResults_getSensitivity(cvodeResults_t *results, const variableIndex_t *y,
                                   const variableIndex_t *p, int timestep)
{
  return results->sensitivity[y->index][p->type_index][timestep];
}

} // extern "C"
