/*
 * cvodeDriver.h - the CVODES driver as the integrator instance drives it.
 * Internal to the library.
 *
 * The driver builds the CVODES problem and advances it to the next output
 * time; it reports what happened and leaves the bookkeeping of the output
 * point (sensitivities, assigned variables, stored results, next output
 * time) to the instance, which is its only caller.  It works on the
 * records the instance holds (the model, the settings, the integration
 * data and the solver record), never on the instance itself.
 */
#ifndef VORSTEL_CVODEDRIVER_H
#define VORSTEL_CVODEDRIVER_H

#include <stdio.h>

#include "vorstel/cvodeSolverRecord.h"
#include "vorstel/cvodedata.h"

#include "base/internal.h"

/* What an output step reached, when it reached an output point. */
typedef struct cvodeStep {
  int halt;      /* an event executed while the settings halt on events */
  int restarted; /* CVODES restarted at the point after events: the data's
                    sensitivities are the ones to store, CVODES' are not
                    to be fetched */
} cvodeStep_t;

/* First half of the problem's set-up for the model om with the settings
 * opt (whose UseJacobian it may clear), starting at the solver's t0 from
 * the data's values: whatever an earlier build left in the solver record
 * is released, then the context, state and tolerance vectors and the
 * integrator with its nonlinear and linear solvers are made.  1, or 0
 * after a failure (the caller releases what was built). */
VORSTEL_INTERNAL int CvodeSolver_build(odeModel_t *om, cvodeSettings_t *opt, cvodeData_t *data,
                                       cvodeSolver_t *solver);

/* Releases every CVODES structure of the solver record (vectors,
 * integrator memory, solvers, context) and nulls the fields; the record
 * itself stays usable and a later build makes them anew.  Calling it twice
 * is harmless. */
VORSTEL_INTERNAL void CvodeSolver_free(cvodeSolver_t *solver);

/* Second half, after the sensitivities were attached: the right-hand
 * sides and the root functions of located events.  1, or 0. */
VORSTEL_INTERNAL int CvodeSolver_attach(odeModel_t *om, const cvodeSettings_t *opt,
                                        cvodeData_t *data, cvodeSolver_t *solver);

/* Integrates from the solver's time to its output time, handling located
 * events on the way.  1 when an output point was reached (*step tells
 * how); 0 when the step failed (logged) or stopped without a point to
 * record (halted at the start time). */
VORSTEL_INTERNAL int CvodeSolver_advance(odeModel_t *om, const cvodeSettings_t *opt,
                                         cvodeData_t *data, cvodeSolver_t *solver,
                                         cvodeStep_t *step);

/* The integration settings and CVODES' own counters of the state
 * integration to f. */
VORSTEL_INTERNAL void CvodeSolver_printStatistics(const cvodeSettings_t *opt,
                                                  const cvodeSolver_t *solver, FILE *f);

#endif
