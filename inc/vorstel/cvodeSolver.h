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

/* Reports a failed CVODES call to f.  opt 0: flagvalue is a result pointer
 * (null is a failure); 1: the address of an int flag (negative is a
 * failure); 2: as 0 for memory.  Returns 1 when it reported a failure. */
int check_flag(void *flagvalue, const char *funcname, int opt, FILE *f);

/* The callbacks CVODES calls, with the integration data as user data;
 * both return 0. */
int f(realtype t, N_Vector y, N_Vector ydot, void *f_data);
int JacODE(realtype t, N_Vector y, N_Vector fy, SUNMatrix J, void *jac_data, N_Vector vtemp1,
           N_Vector vtemp2, N_Vector vtemp3);

#ifdef __cplusplus
}
#endif

#endif
