/*
 * cvodeCallbacks.h - the functions CVODES calls back while it integrates,
 * and the report of a failed CVODES call.  Internal to the library: their
 * short names must not clash with a caller's own symbols, so they are
 * hidden from the shared library's exports.
 */
#ifndef VORSTEL_CVODECALLBACKS_H
#define VORSTEL_CVODECALLBACKS_H

#include <stdio.h>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_types.h>

#include "base/internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reports a failed CVODES call to f.  opt 0: flagvalue is a result pointer
 * (null is a failure); 1: the address of an int flag (negative is a
 * failure); 2: as 0 for memory.  Returns 1 when it reported a failure. */
VORSTEL_INTERNAL int check_flag(void *flagvalue, const char *funcname, int opt, FILE *f);

/* The right-hand side and Jacobian callbacks (dense or compressed-column
 * matrix), with the integration data (cvodeData_t) as user data.  Both
 * return 0, or -1 (CVODES then fails the step) when the model has lost the
 * slots of its sensitivity parameters or, for JacODE, its Jacobian (a
 * caller's failed rebuild of it). */
VORSTEL_INTERNAL int f(realtype t, N_Vector y, N_Vector ydot, void *f_data);
VORSTEL_INTERNAL int JacODE(realtype t, N_Vector y, N_Vector fy, SUNMatrix J, void *jac_data,
                            N_Vector vtemp1, N_Vector vtemp2, N_Vector vtemp3);

#ifdef __cplusplus
}
#endif

#endif
