/*
 * sensSolver.cpp - forward sensitivities with CVODES.
 *
 * The sensitivity parameters are the model's constants.  With a complete
 * Jacobian and parametric matrix, CVODES gets the sensitivity right-hand
 * side fS = J*s + df/dp from formula trees; otherwise it forms difference
 * quotients by perturbing the data's parameter array, which the state
 * right-hand side copies into the value vector at every call.
 *
 * Called by the integrator instance alone (sensDriver.h), after the
 * driver built the integrator; it works on the records the instance holds.
 * It may call the shared CVODES state (cvodeState.cpp), the compiled
 * formulas and the model, never the driver or the instance.
 */
#include "run/sensDriver.h"

#include <math.h>
#include <stdlib.h>

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "run/compiledFormulas.h"
#include "run/cvodeState.h"
#include "model/sparseMatrix.h"

/* Checks an int flag of a set-up call on the standard error stream. */
static int failed(int flag, const char *funcname)
{
  return CvodeState_checkFlag(flag, funcname, stderr);
}

/* The sensitivity right-hand side of parameter iS. */
static int sensitivityRightHandSide(int Ns, realtype t, N_Vector y, N_Vector ydot, int iS,
                                    N_Vector yS, N_Vector ySdot, void *user_data, N_Vector tmp1,
                                    N_Vector tmp2)
{
  (void)Ns;
  (void)ydot;
  (void)tmp1;
  (void)tmp2;
  cvodeData_t *data = (cvodeData_t *)user_data;
  odeModel_t *om = data->model;
  const double *s = NV_DATA_S(yS);
  double *sdot = NV_DATA_S(ySdot);
  int neq = om->neq;

  /* The compiled matrices, filled once per state for all parameters, and
   * the products over the Jacobian's nonzeros only: a zero entry adds
   * nothing while s is finite. */
  struct compiledFormulas *c = data->compiled;
  int finite = 1;
  for (int j = 0; j < neq && finite; j++)
    finite = isfinite(s[j]);
  if (finite && c != nullptr && c->param != nullptr) {
    if (!CvodeState_load(data, t, y))
      return -1;
    if (CompiledFormulas_sensitivityMatrices(c, data, t)) {
      const struct odePrograms *p = om->programs;
      const struct odeSparseMatrix *P = om->sensSparse;
      const double *J = c->jac;
      for (int i = 0; i < neq; i++) {
        double sum = 0.0;
        for (int k = p->rowStart[i]; k < p->rowStart[i + 1]; k++)
          sum = s[p->column[k]] * J[p->entry[k]] + sum;
        sdot[i] = sum;
      }
      if (iS < P->cols)
        for (int k = P->colptr[iS]; k < P->colptr[iS + 1]; k++)
          sdot[P->rowidx[k]] += c->param[k];
      return 0;
    }
  }

  /* the model keeps its matrices; only a caller's release or failed
   * rebuild of them leaves none */
  if (om->jacobSparse == nullptr || om->sensSparse == nullptr)
    return -1;

  if (!CvodeState_load(data, t, y))
    return -1;
  /* J * s over the pattern's entries only, then column iS of df/dp */
  const struct odeSparseMatrix *J = om->jacobSparse, *P = om->sensSparse;
  for (int i = 0; i < om->neq; i++)
    sdot[i] = 0.0;
  for (int j = 0; j < J->cols; j++)
    for (int k = J->colptr[j]; k < J->colptr[j + 1]; k++)
      sdot[J->rowidx[k]] += evaluateAST(J->entry[k], data) * s[j];
  if (iS < P->cols)
    for (int k = P->colptr[iS]; k < P->colptr[iS + 1]; k++)
      sdot[P->rowidx[k]] += evaluateAST(P->entry[k], data);
  return 0;
}

/* The model's sensitivity parameters (every constant), with the
 * parametric matrix when the symbolic Jacobian is in use; what the model
 * holds already is kept.  0 after a fatal log entry. */
static int chooseParameters(odeModel_t *om, const cvodeSettings_t *opt)
{
  if (opt->UseJacobian && om->jacobian) {
    if (om->sensSparse == nullptr || om->nsens != om->nconst) {
      ODEModel_constructSensitivity(om);
      return SolverError_getNum(FATAL_ERROR_TYPE) == 0;
    }
    return 1;
  }
  if (om->index_sens != nullptr && om->nsens == om->nconst)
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
  solver->yS = data->nsens > 0 ? N_VCloneVectorArray(data->nsens, solver->y) : nullptr;
  if (CvodeState_checkCall((void *)solver->yS, "N_VNewVectorArray_Serial", 0, stderr))
    return 0;
  solver->senstol = N_VNew_Serial(data->nsens, solver->sunctx);
  if (CvodeState_checkCall((void *)solver->senstol, "N_VNew_Serial", 0, stderr))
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
  if (CvodeState_checkCall((void *)solver->NLSsens, "SUNNonlinSol_FixedPointSens", 0, stderr))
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
  data->p = nullptr;
  ASSIGN_NEW_MEMORY_BLOCK(data->p, om->nsens, double, 0);
  for (int j = 0; j < om->nsens; j++)
    data->p[j] = data->value[om->index_sens[j]];
  if (failed(CVodeSetSensParams(mem, data->p, nullptr, nullptr), "CVodeSetSensParams"))
    return 0;
  return !failed(CVodeSetSensDQMethod(mem, CV_CENTERED, 0.0), "CVodeSetSensRho");
}

int SensSolver_create(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                      cvodeSolver_t *solver)
{
  void *mem = solver->cvode_mem;

  if (!chooseParameters(om, opt))
    return 0;
  if (data->sensitivity == nullptr) {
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
  int symbolic = opt->UseJacobian && om->sensitivity && om->jacobian && om->sensSparse != nullptr;
  if (failed(CVodeSensInit1(mem, solver->nsens, method,
                            symbolic ? sensitivityRightHandSide : nullptr, solver->yS),
             "CVodeSensMalloc"))
    return 0;
  if (opt->IterMethod != 0 && !attachFixedPoint(solver, method))
    return 0;

  if (symbolic) {
    /* the sensitivity right-hand side receives the state's user data,
     * the integration data */
    free(data->p);
    data->p = nullptr;
  } else if (!useDifferenceQuotients(om, data, mem)) {
    return 0;
  }
  /* sensitivities take no part in the error test; CVODES still wants
   * tolerances for them */
  if (failed(CVodeSensEEtolerances(mem), "CVodeSensEEtolerances"))
    return 0;
  return !failed(CVodeSetSensErrCon(mem, 0), "CVodeSetSensErrCon");
}

int SensSolver_collect(const cvodeSettings_t *opt, cvodeData_t *data, cvodeSolver_t *solver,
                       cvodeResults_t *results)
{
  realtype t;

  int flag = CVodeGetSens(solver->cvode_mem, &t, solver->yS);
  if (flag != CV_SUCCESS) {
    /* the step stops: without an entry the integrate loop would take the
     * stop for a completed course */
    CvodeState_logFailure(flag, opt->Mxstep, solver->tout);
    return 0;
  }
  /* the last right-hand side call may have seen a perturbed constant */
  CvodeState_restoreParameters(data);

  int store = opt->StoreResults && results != nullptr && results->sensitivity != nullptr &&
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

void SensSolver_printStatistics(const cvodeSolver_t *solver, FILE *f)
{
  void *mem = solver->cvode_mem;
  long int nfSe = 0, nfeS = 0, nsetupsS = 0, netfS = 0, nniS = 0, ncfnS = 0;
  int flag;

  flag = CVodeGetSensNumRhsEvals(mem, &nfSe);
  CvodeState_checkFlag(flag, "CVodeGetNumSensRhsEvals", f);
  flag = CVodeGetNumRhsEvalsSens(mem, &nfeS);
  CvodeState_checkFlag(flag, "CVodeGetNumRhsEvalsSens", f);
  flag = CVodeGetSensNumLinSolvSetups(mem, &nsetupsS);
  CvodeState_checkFlag(flag, "CVodeGetNumSensLinSolvSetups", f);
  flag = CVodeGetSensNumErrTestFails(mem, &netfS);
  CvodeState_checkFlag(flag, "CVodeGetNumSensErrTestFails", f);
  flag = CVodeGetSensNumNonlinSolvIters(mem, &nniS);
  CvodeState_checkFlag(flag, "CVodeGetNumSensNonlinSolvIters", f);
  flag = CVodeGetSensNumNonlinSolvConvFails(mem, &ncfnS);
  CvodeState_checkFlag(flag, "CVodeGetNumSensNonlinSolvConvFails", f);

  fprintf(f, "## CVode Statistics:\n");
  fprintf(f, "## nfSe    = %5ld    nfeS     = %5ld\n", nfSe, nfeS);
  fprintf(f, "## netfs   = %5ld    nsetupsS = %5ld\n", netfS, nsetupsS);
  fprintf(f, "## nniS    = %5ld    ncfnS    = %5ld\n", nniS, ncfnS);
}
