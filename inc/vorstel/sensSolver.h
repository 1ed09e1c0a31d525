/*
 * sensSolver.h - forward sensitivities of every ODE variable with respect
 * to every constant of the model, integrated by CVODES together with the
 * state: set-up, collection after each output step, statistics.
 *
 * The integrator instance calls all three around the CVODES driver (after
 * the driver built the integrator, after each output step it took, after
 * the driver's statistics), and only when the settings ask for
 * sensitivities.
 */
#ifndef VORSTEL_SENSSOLVER_H
#define VORSTEL_SENSSOLVER_H

#include <stdio.h>

#include "vorstel/integratorInstance.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds the sensitivity problem to freshly built CVODES structures: the
 * model's sensitivity parameters (and its parametric matrix when a
 * complete Jacobian is in use), the sensitivity vectors started from the
 * data's current sensitivities, and either the symbolic sensitivity
 * right-hand side or difference quotients on the data's parameter array.
 * Failures are reported on the standard error stream only, except that
 * exhausted memory also leaves its fatal entry in the log; a model without
 * constants has nothing to be sensitive to and fails.  1 on success, 0 on
 * failure. */
int IntegratorInstance_createCVODESSolverStructures(integratorInstance_t *engine);

/* Called right after a successful CVODES step to the output time and
 * before the step's bookkeeping (events, storing): restores the constants
 * that difference quotients perturbed, copies the sensitivities at the
 * reached time into the data and, when results are stored, into the
 * results point the same step is going to store.  0 when CVODES does not
 * deliver the sensitivities (logged as a failed CVODES call, with the
 * warning that the results are not complete), else 1. */
int IntegratorInstance_getForwardSens(integratorInstance_t *engine);

/* Writes the CVODES sensitivity counters (right-hand side evaluations,
 * error test failures, linear solver set-ups, nonlinear iterations and
 * convergence failures) to f; a counter CVODES cannot deliver is printed
 * as 0 after a "## SUNDIALS_ERROR" line.  Needs a CVODES problem with
 * sensitivities. */
void IntegratorInstance_printCVODESStatistics(integratorInstance_t *engine, FILE *f);

#ifdef __cplusplus
}
#endif

#endif
