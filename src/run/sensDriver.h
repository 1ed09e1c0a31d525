/*
 * sensDriver.h - the forward sensitivities as the integrator instance
 * drives them, around the CVODES driver: set-up after the driver built the
 * integrator, collection after each output step it took, statistics after
 * the driver's.  Internal to the library; defined in sensSolver.cpp.
 *
 * Like the driver it works on the records the instance holds (the model,
 * the settings, the integration data, the solver record and the stored
 * results), never on the instance itself.
 */
#ifndef VORSTEL_SENSDRIVER_H
#define VORSTEL_SENSDRIVER_H

#include <stdio.h>

#include "vorstel/cvodeSolverRecord.h"
#include "vorstel/cvodedata.h"

#include "base/internal.h"

/* Adds the sensitivity problem of om to the solver's freshly built CVODES
 * structures: the model's sensitivity parameters (and its parametric
 * matrix when a complete Jacobian is in use), the sensitivity vectors
 * started from the data's current sensitivities, and either the symbolic
 * sensitivity right-hand side or difference quotients on the data's
 * parameter array.  Failures are reported on the standard error stream
 * only, except that exhausted memory also leaves its fatal entry in the
 * log; a model without constants has nothing to be sensitive to and
 * fails.  1 on success, 0 on failure. */
VORSTEL_INTERNAL int SensSolver_create(odeModel_t *om, const cvodeSettings_t *opt,
                                       cvodeData_t *data, cvodeSolver_t *solver);

/* After a successful CVODES step to the solver's output time: restores
 * the constants that difference quotients perturbed, copies the
 * sensitivities at the reached time into the data and, when the settings
 * store results, into the point iout of results (null allowed) that the
 * same step is going to store.  0 when CVODES does not deliver the
 * sensitivities (logged as a failed CVODES call, with the warning that the
 * results are not complete), else 1. */
VORSTEL_INTERNAL int SensSolver_collect(const cvodeSettings_t *opt, cvodeData_t *data,
                                        cvodeSolver_t *solver, cvodeResults_t *results);

/* The CVODES sensitivity counters of the solver's problem to f; a counter
 * CVODES cannot deliver is printed as 0 after a "## SUNDIALS_ERROR"
 * line. */
VORSTEL_INTERNAL void SensSolver_printStatistics(const cvodeSolver_t *solver, FILE *f);

#endif
