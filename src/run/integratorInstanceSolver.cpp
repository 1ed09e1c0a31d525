/*
 * integratorInstanceSolver.cpp - the integrator instance's CVODES problem:
 * the public functions of cvodeSolver.h and sensSolver.h, each a thin
 * binding of the instance's records to the CVODES driver
 * (cvodeDriver.h) and the sensitivity set-up (sensDriver.h).
 *
 * Part of the engine, beside integratorInstance.cpp: it decides the order
 * in which the problem is built (the sensitivities attach to the
 * integrator before the right-hand sides and root functions are set) and
 * where the sensitivities of an output point come from.  It may call the
 * driver, the sensitivity set-up and the instance's own bookkeeping.
 */
#include "vorstel/cvodeSolver.h"

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/sensSolver.h"

#include "run/cvodeDriver.h"
#include "run/sensDriver.h"

/* ------------------------------------------------------- the CVODES driver */

int IntegratorInstance_createCVODESolverStructures(integratorInstance_t *engine)
{
  /* the sensitivities attach to the integrator before the right-hand
   * sides and root functions are set */
  if (CvodeSolver_build(engine->om, engine->opt, engine->data, engine->solver) &&
      (!engine->opt->Sensitivity || IntegratorInstance_createCVODESSolverStructures(engine)) &&
      CvodeSolver_attach(engine->om, engine->opt, engine->data, engine->solver))
    return 1;
  /* A half-built problem would go on integrating without what failed
   * (the sensitivities, say) and report success; a rebuild inside a run
   * does not report its failure at all.  With nothing left, the next step
   * fails and the log says so. */
  IntegratorInstance_freeCVODESolverStructures(engine);
  return 0;
}

void IntegratorInstance_freeCVODESolverStructures(integratorInstance_t *engine)
{
  CvodeSolver_free(engine->solver);
}

/* The data's sensitivities as those of the output point being stored. */
static void storeSensitivities(integratorInstance_t *engine)
{
  cvodeResults_t *results = engine->results;
  cvodeData_t *data = engine->data;
  int iout = engine->solver->iout;
  if (!engine->opt->StoreResults || results == nullptr || results->sensitivity == nullptr ||
      iout > engine->solver->nout)
    return;
  for (int i = 0; i < results->neq && i < data->neq; i++)
    for (int j = 0; j < results->nsens && j < data->nsens; j++)
      results->sensitivity[i][j][iout] = data->sensitivity[i][j];
}

int IntegratorInstance_cvodeOneStep(integratorInstance_t *engine)
{
  cvodeStep_t step;
  if (!CvodeSolver_advance(engine->om, engine->opt, engine->data, engine->solver, &step))
    return 0;
  /* Collected before the bookkeeping, which advances iout and handles the
   * events checked at output times: an event that restarts CVODES starts
   * the sensitivities from the values reached here. */
  if (engine->opt->Sensitivity) {
    if (step.restarted)
      storeSensitivities(engine);
    else if (!IntegratorInstance_getForwardSens(engine))
      return 0;
  }
  int r = IntegratorInstance_updateData(engine);
  return step.halt ? 0 : r;
}

void IntegratorInstance_printCVODEStatistics(integratorInstance_t *engine, FILE *f)
{
  CvodeSolver_printStatistics(engine->opt, engine->solver, f);
  if (engine->opt->Sensitivity)
    IntegratorInstance_printCVODESStatistics(engine, f);
}

/* ---------------------------------------------------------- sensitivities */

int IntegratorInstance_createCVODESSolverStructures(integratorInstance_t *engine)
{
  return SensSolver_create(engine->om, engine->opt, engine->data, engine->solver);
}

int IntegratorInstance_getForwardSens(integratorInstance_t *engine)
{
  return SensSolver_collect(engine->opt, engine->data, engine->solver, engine->results);
}

void IntegratorInstance_printCVODESStatistics(integratorInstance_t *engine, FILE *f)
{
  SensSolver_printStatistics(engine->solver, f);
}
