/*
 * sensSolver.cpp - forward sensitivities with CVODES.
 *
 * The sensitivity parameters are the model's constants.  With a complete
 * Jacobian and parametric matrix, CVODES gets the sensitivity right-hand
 * side fS = J*s + df/dp for all parameters at once: the matrices' nonzero
 * entries are listed once per build and evaluated once per state, and the
 * products run over them only.  Otherwise CVODES forms difference
 * quotients by perturbing the data's parameter array, which the state
 * right-hand side copies into the value vector at every call.  The model
 * keeps its matrices and parameters once built.
 */
#include "vorstel/sensSolver.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include "vorstel/cvodeSolver.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "cvodeState.h"

/* Checks an int flag of a set-up call on the standard error stream. */
static int failed(int flag, const char *funcname)
{
  return CvodeSolver_checkFlag(flag, funcname, stderr);
}

/* The structural nonzeros of the Jacobian, row by row with the columns
 * ascending, and of the parametric matrix, parameter by parameter: copies
 * of the model's entries (a caller may rebuild the model's matrices while
 * an instance runs), their values at one state, and that state. */
struct sensitivityTerms {
  int neq;
  int nsens;
  int nvalues;
  int *rowStart;      /* neq + 1: row i is rowStart[i] .. rowStart[i+1]-1 */
  int *column;        /* the column of each Jacobian term */
  ASTNode_t **jEntry; /* the Jacobian terms */
  double *jValue;
  int *paramStart;    /* nsens + 1: parameter k's terms */
  int *row;           /* the row of each parametric term */
  ASTNode_t **pEntry; /* the parametric terms */
  double *pValue;
  double *key; /* the time, then the value vector, of jValue and pValue */
  int cached;  /* 1 once the values belong to key */
};

/* A number 0 of either sign: the entry adds nothing to a product with a
 * finite sensitivity. */
static int isZero(const ASTNode_t *f)
{
  if (ASTNode_isInteger(f))
    return ASTNode_getInteger(f) == 0;
  return ASTNode_isReal(f) && ASTNode_getReal(f) == 0.0;
}

static void freeTerms(struct sensitivityTerms *st)
{
  if (st == NULL)
    return;
  int nj = st->rowStart != NULL ? st->rowStart[st->neq] : 0;
  for (int q = 0; st->jEntry != NULL && q < nj; q++)
    ASTNode_free(st->jEntry[q]);
  int np = st->paramStart != NULL ? st->paramStart[st->nsens] : 0;
  for (int q = 0; st->pEntry != NULL && q < np; q++)
    ASTNode_free(st->pEntry[q]);
  free(st->rowStart);
  free(st->column);
  free(st->jEntry);
  free(st->jValue);
  free(st->paramStart);
  free(st->row);
  free(st->pEntry);
  free(st->pValue);
  free(st->key);
  free(st);
}

/* The terms of the model's complete Jacobian and parametric matrix, or
 * null (with the fatal entry) when memory runs out. */
static struct sensitivityTerms *buildTerms(odeModel_t *om, int nvalues)
{
  int neq = om->neq, nsens = om->nsens;
  int nj = 0, np = 0;
  for (int i = 0; i < neq; i++) {
    for (int j = 0; j < neq; j++)
      nj += !isZero(ODEModel_getJacobianIJEntry(om, i, j));
    for (int k = 0; k < nsens; k++)
      np += !isZero(ODEModel_getSensIJEntry(om, i, k));
  }
  struct sensitivityTerms *st =
      (struct sensitivityTerms *)SolverError_calloc(1, sizeof(struct sensitivityTerms));
  if (st == NULL)
    return NULL;
  st->neq = neq;
  st->nsens = nsens;
  st->nvalues = nvalues;
  /* every array has at least one element: a count of 0 is no failure */
  st->rowStart = (int *)SolverError_calloc(neq + 1, sizeof(int));
  st->column = (int *)SolverError_calloc(nj + 1, sizeof(int));
  st->jEntry = (ASTNode_t **)SolverError_calloc(nj + 1, sizeof(ASTNode_t *));
  st->jValue = (double *)SolverError_calloc(nj + 1, sizeof(double));
  st->paramStart = (int *)SolverError_calloc(nsens + 1, sizeof(int));
  st->row = (int *)SolverError_calloc(np + 1, sizeof(int));
  st->pEntry = (ASTNode_t **)SolverError_calloc(np + 1, sizeof(ASTNode_t *));
  st->pValue = (double *)SolverError_calloc(np + 1, sizeof(double));
  st->key = (double *)SolverError_calloc(nvalues + 1, sizeof(double));
  if (SolverError_getNum(FATAL_ERROR_TYPE)) {
    /* the counts stay 0: nothing was copied yet */
    st->neq = st->nsens = 0;
    freeTerms(st);
    return NULL;
  }
  int q = 0;
  for (int i = 0; i < neq; i++) {
    st->rowStart[i] = q;
    for (int j = 0; j < neq; j++) {
      ASTNode_t *e = ODEModel_getJacobianIJEntry(om, i, j);
      if (isZero(e))
        continue;
      st->column[q] = j;
      st->jEntry[q++] = copyAST(e);
    }
  }
  st->rowStart[neq] = q;
  q = 0;
  for (int k = 0; k < nsens; k++) {
    st->paramStart[k] = q;
    for (int i = 0; i < neq; i++) {
      ASTNode_t *e = ODEModel_getSensIJEntry(om, i, k);
      if (isZero(e))
        continue;
      st->row[q] = i;
      st->pEntry[q++] = copyAST(e);
    }
  }
  st->paramStart[nsens] = q;
  return st;
}

/* Evaluates all terms at the state loadState left in the data, unless
 * they hold that state already (the staggered corrector iterates on the
 * sensitivities at a fixed state, staggered-1 once per parameter). */
static void evaluateTerms(struct sensitivityTerms *st, cvodeData_t *data, realtype t)
{
  size_t bytes = (size_t)st->nvalues * sizeof(double);
  double time = t;
  if (st->cached && memcmp(&st->key[0], &time, sizeof time) == 0 &&
      memcmp(st->key + 1, data->value, bytes) == 0)
    return;
  for (int q = 0; q < st->rowStart[st->neq]; q++)
    st->jValue[q] = evaluateAST(st->jEntry[q], data);
  for (int q = 0; q < st->paramStart[st->nsens]; q++)
    st->pValue[q] = evaluateAST(st->pEntry[q], data);
  st->key[0] = time;
  memcpy(st->key + 1, data->value, bytes);
  st->cached = 1;
}

/* sdot = J s + column k of the parametric matrix, summed in the order of
 * the columns as over the whole matrix: a zero entry changes no finite
 * sum.  With a sensitivity that is not finite, a zero entry makes the
 * product NaN as in the whole matrix. */
static void multiply(const struct sensitivityTerms *st, int k, const double *s, double *sdot)
{
  int neq = st->neq, finite = 1;
  for (int j = 0; j < neq && finite; j++)
    finite = isfinite(s[j]);
  for (int i = 0; i < neq; i++) {
    double sum = 0.0;
    int q = st->rowStart[i], end = st->rowStart[i + 1];
    if (finite) {
      for (; q < end; q++)
        sum = s[st->column[q]] * st->jValue[q] + sum;
    } else {
      for (int j = 0; j < neq; j++) {
        double v = 0.0;
        if (q < end && st->column[q] == j)
          v = st->jValue[q++];
        sum = s[j] * v + sum;
      }
    }
    sdot[i] = sum;
  }
  for (int q = st->paramStart[k]; q < st->paramStart[k + 1]; q++)
    sdot[st->row[q]] = sdot[st->row[q]] + st->pValue[q];
}

/* The sensitivity right-hand sides of all parameters at once, from one
 * evaluation of the matrices. */
static int fS(int Ns, realtype t, N_Vector y, N_Vector ydot, N_Vector *yS, N_Vector *ySdot,
              void *fS_data, N_Vector tmp1, N_Vector tmp2)
{
  (void)ydot;
  (void)tmp1;
  (void)tmp2;
  cvodeData_t *data = (cvodeData_t *)fS_data;
  struct sensitivityTerms *st = data->sensTerms;
  if (st == NULL || !CvodeSolver_loadState(data, t, y))
    return -1;
  evaluateTerms(st, data, t);
  for (int k = 0; k < Ns && k < st->nsens; k++)
    multiply(st, k, NV_DATA_S(yS[k]), NV_DATA_S(ySdot[k]));
  return 0;
}

/* The sensitivity right-hand side of parameter iS, for the staggered-1
 * method, which CVODES drives one parameter at a time. */
static int fS1(int Ns, realtype t, N_Vector y, N_Vector ydot, int iS, N_Vector yS, N_Vector ySdot,
               void *fS_data, N_Vector tmp1, N_Vector tmp2)
{
  (void)Ns;
  (void)ydot;
  (void)tmp1;
  (void)tmp2;
  cvodeData_t *data = (cvodeData_t *)fS_data;
  struct sensitivityTerms *st = data->sensTerms;
  if (st == NULL || iS < 0 || iS >= st->nsens || !CvodeSolver_loadState(data, t, y))
    return -1;
  evaluateTerms(st, data, t);
  multiply(st, iS, NV_DATA_S(yS), NV_DATA_S(ySdot));
  return 0;
}

/* The model's sensitivity parameters, with the parametric matrix when the
 * Jacobian is in use.  The model keeps both once built: the next run or
 * instance would only build them again.  0 after a fatal log entry. */
static int chooseParameters(odeModel_t *om, const cvodeSettings_t *opt)
{
  int ready = om->index_sens != NULL && om->nsens == om->nconst;
  if (opt->UseJacobian && om->jacobian) {
    if (!ready || om->jacob_sens == NULL)
      ODEModel_constructSensitivity(om);
    return SolverError_getNum(FATAL_ERROR_TYPE) == 0;
  }
  if (ready)
    return 1;
  ODEModel_freeSensitivity(om);
  om->sensitivity = 0;
  om->nsens = om->nconst;
  ASSIGN_NEW_MEMORY_BLOCK(om->index_sens, om->nsens, int, 0);
  for (int j = 0; j < om->nsens; j++)
    om->index_sens[j] = om->neq + om->nass + j;
  return 1;
}

/* Sensitivity vectors started from the data's current sensitivities, and
 * the (unused by CVODES) tolerance vector. */
static int createVectors(cvodeSolver_t *solver, cvodeData_t *data)
{
  solver->nsens = data->nsens;
  /* a count of 0 gives no array: a model without constants has nothing
   * to be sensitive to */
  solver->yS = data->nsens > 0 ? N_VCloneVectorArray(data->nsens, solver->y) : NULL;
  if (check_flag((void *)solver->yS, "N_VNewVectorArray_Serial", 0, stderr))
    return 0;
  solver->senstol = N_VNew_Serial(data->nsens, solver->sunctx);
  if (check_flag((void *)solver->senstol, "N_VNew_Serial", 0, stderr))
    return 0;
  double *senstol = NV_DATA_S(solver->senstol);
  for (int j = 0; j < data->nsens; j++) {
    senstol[j] = 1e-4;
    double *s = NV_DATA_S(solver->yS[j]);
    for (int i = 0; i < data->neq; i++)
      s[i] = data->sensitivity[i][j];
  }
  return 1;
}

static int sensMethod(int SensMethod)
{
  switch (SensMethod) {
  case 0: return CV_SIMULTANEOUS;
  case 1: return CV_STAGGERED;
  case 2: return CV_STAGGERED1;
  default: return -1;
  }
}

/* Functional iteration for the sensitivities too: without it CVODES would
 * solve the sensitivity systems by Newton's method. */
static int attachFixedPoint(cvodeSolver_t *solver, int method)
{
  /* the simultaneous corrector iterates on state and sensitivities
   * together, the staggered one on all sensitivities, staggered-1 on one
   * sensitivity at a time */
  if (method == CV_STAGGERED1)
    solver->NLSsens = SUNNonlinSol_FixedPoint(solver->y, 0, solver->sunctx);
  else
    solver->NLSsens =
        SUNNonlinSol_FixedPointSens(method == CV_SIMULTANEOUS ? solver->nsens + 1 : solver->nsens,
                                    solver->y, 0, solver->sunctx);
  if (check_flag((void *)solver->NLSsens, "SUNNonlinSol_FixedPointSens", 0, stderr))
    return 0;
  int flag = method == CV_SIMULTANEOUS
                 ? CVodeSetNonlinearSolverSensSim(solver->cvode_mem, solver->NLSsens)
             : method == CV_STAGGERED
                 ? CVodeSetNonlinearSolverSensStg(solver->cvode_mem, solver->NLSsens)
                 : CVodeSetNonlinearSolverSensStg1(solver->cvode_mem, solver->NLSsens);
  return !failed(flag, "CVodeSetNonlinearSolverSens");
}

/* Difference quotients on a parameter array of the constants' values. */
static int useDifferenceQuotients(odeModel_t *om, cvodeData_t *data, void *mem)
{
  free(data->p);
  data->p = NULL;
  ASSIGN_NEW_MEMORY_BLOCK(data->p, om->nsens, double, 0);
  for (int j = 0; j < om->nsens; j++)
    data->p[j] = data->value[om->index_sens[j]];
  if (failed(CVodeSetSensParams(mem, data->p, NULL, NULL), "CVodeSetSensParams"))
    return 0;
  return !failed(CVodeSetSensDQMethod(mem, CV_CENTERED, 0.0), "CVodeSetSensRho");
}

int IntegratorInstance_createCVODESSolverStructures(integratorInstance_t *engine)
{
  odeModel_t *om = engine->om;
  cvodeData_t *data = engine->data;
  cvodeSolver_t *solver = engine->solver;
  cvodeSettings_t *opt = engine->opt;
  void *mem = solver->cvode_mem;

  freeTerms(data->sensTerms);
  data->sensTerms = NULL;
  if (!chooseParameters(om, opt))
    return 0;
  if (data->sensitivity == NULL) {
    fprintf(stderr, "\n## MEMORY_ERROR: sensitivity matrix of the data is missing\n");
    return 0;
  }
  if (!createVectors(solver, data))
    return 0;

  int method = sensMethod(opt->SensMethod);
  if (method < 0) {
    fprintf(stderr, "\n## SUNDIALS_ERROR: unknown sensitivity method %d\n", opt->SensMethod);
    return 0;
  }
  int symbolic = opt->UseJacobian && om->jacobian && om->sensitivity;
  if (symbolic) {
    data->sensTerms = buildTerms(om, data->nvalues);
    if (data->sensTerms == NULL)
      return 0;
  }
  /* staggered-1 takes one parameter at a time; otherwise one call serves
   * all parameters */
  int flag = symbolic && method != CV_STAGGERED1
                 ? CVodeSensInit(mem, solver->nsens, method, fS, solver->yS)
                 : CVodeSensInit1(mem, solver->nsens, method, symbolic ? fS1 : NULL, solver->yS);
  if (failed(flag, "CVodeSensMalloc"))
    return 0;
  if (opt->IterMethod != 0 && !attachFixedPoint(solver, method))
    return 0;

  if (symbolic) {
    /* fS receives the user data of f, the integration data */
    free(data->p);
    data->p = NULL;
  } else if (!useDifferenceQuotients(om, data, mem)) {
    return 0;
  }
  /* sensitivities take no part in the error test; CVODES still wants
   * tolerances for them */
  if (failed(CVodeSensEEtolerances(mem), "CVodeSensEEtolerances"))
    return 0;
  return !failed(CVodeSetSensErrCon(mem, 0), "CVodeSetSensErrCon");
}

void IntegratorInstance_freeCVODESSolverStructures(integratorInstance_t *engine)
{
  if (engine->data == NULL)
    return;
  freeTerms(engine->data->sensTerms);
  engine->data->sensTerms = NULL;
}

int IntegratorInstance_getForwardSens(integratorInstance_t *engine)
{
  cvodeSolver_t *solver = engine->solver;
  cvodeData_t *data = engine->data;
  realtype t;

  int flag = CVodeGetSens(solver->cvode_mem, &t, solver->yS);
  if (flag != CV_SUCCESS) {
    /* the step stops: without an entry the integrate loop would take the
     * stop for a completed course */
    CvodeSolver_logFailure(flag, engine->opt->Mxstep, solver->tout);
    return 0;
  }
  /* the last right-hand side call may have seen a perturbed constant */
  CvodeSolver_restoreParameters(data);

  cvodeResults_t *results = engine->results;
  int store = engine->opt->StoreResults && results != NULL && results->sensitivity != NULL &&
              solver->iout <= solver->nout;
  for (int j = 0; j < solver->nsens && j < data->nsens; j++) {
    const double *s = NV_DATA_S(solver->yS[j]);
    for (int i = 0; i < data->neq; i++) {
      data->sensitivity[i][j] = s[i];
      if (store && i < results->neq && j < results->nsens)
        results->sensitivity[i][j][solver->iout] = s[i];
    }
  }
  return 1;
}

void IntegratorInstance_printCVODESStatistics(integratorInstance_t *engine, FILE *f)
{
  void *mem = engine->solver->cvode_mem;
  long int nfSe = 0, nfeS = 0, nsetupsS = 0, netfS = 0, nniS = 0, ncfnS = 0;
  int flag;

  flag = CVodeGetSensNumRhsEvals(mem, &nfSe);
  CvodeSolver_checkFlag(flag, "CVodeGetNumSensRhsEvals", f);
  flag = CVodeGetNumRhsEvalsSens(mem, &nfeS);
  CvodeSolver_checkFlag(flag, "CVodeGetNumRhsEvalsSens", f);
  flag = CVodeGetSensNumLinSolvSetups(mem, &nsetupsS);
  CvodeSolver_checkFlag(flag, "CVodeGetNumSensLinSolvSetups", f);
  flag = CVodeGetSensNumErrTestFails(mem, &netfS);
  CvodeSolver_checkFlag(flag, "CVodeGetNumSensErrTestFails", f);
  flag = CVodeGetSensNumNonlinSolvIters(mem, &nniS);
  CvodeSolver_checkFlag(flag, "CVodeGetNumSensNonlinSolvIters", f);
  flag = CVodeGetSensNumNonlinSolvConvFails(mem, &ncfnS);
  CvodeSolver_checkFlag(flag, "CVodeGetNumSensNonlinSolvConvFails", f);

  fprintf(f, "## CVode Statistics:\n");
  fprintf(f, "## nfSe    = %5ld    nfeS     = %5ld\n", nfSe, nfeS);
  fprintf(f, "## netfs   = %5ld    nsetupsS = %5ld\n", netfS, nsetupsS);
  fprintf(f, "## nniS    = %5ld    ncfnS    = %5ld\n", nniS, ncfnS);
}
