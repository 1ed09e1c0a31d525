/*
 * cvodeSolver.h - the binding of an integrator instance to CVODES: building
 * and releasing the CVODES problem, one output step, the right-hand side
 * and Jacobian callbacks, failure checks and statistics.
 */
#ifndef VORSTEL_CVODESOLVER_H
#define VORSTEL_CVODESOLVER_H

#include <stdio.h>

#include <sundials/sundials_types.h>

#include "vorstel/integratorInstance.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the CVODES problem from scratch at the solver's t0 from the current
 * values; 1 on success.  On failure nothing of it is left, so that the
 * next step fails (and is logged) rather than integrating a half-built
 * problem. */
int IntegratorInstance_createCVODESolverStructures(integratorInstance_t *engine);
void IntegratorInstance_freeCVODESolverStructures(integratorInstance_t *engine);
int IntegratorInstance_cvodeOneStep(integratorInstance_t *engine);
void IntegratorInstance_printCVODEStatistics(integratorInstance_t *engine, FILE *f);

#ifdef __cplusplus
}
#endif

#endif
