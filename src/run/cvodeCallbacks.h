/*
 * cvodeCallbacks.h - the functions CVODES calls back while it integrates
 * the state: the right-hand side and the Jacobian.  Defined in
 * cvodeCallbacks.cpp; the CVODES driver installs them.  Internal to the
 * library, hidden from the shared library's exports.
 *
 * The root functions of located events are the events' own
 * (Events_rootFunction) and the sensitivity right-hand side the
 * sensitivity set-up's.
 */
#ifndef VORSTEL_CVODECALLBACKS_H
#define VORSTEL_CVODECALLBACKS_H

#include <nvector/nvector_serial.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_types.h>

#include "base/internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The right-hand side (CVRhsFn) and the Jacobian (CVLsJacFn, a dense or
 * compressed-column matrix) of the state, with the integration data
 * (cvodeData_t) as user data.  Both return 0, or -1 (CVODES then fails the
 * step) when the model has lost the slots of its sensitivity parameters
 * or, for the Jacobian, its matrix of formulas (a caller's failed rebuild
 * of it). */
VORSTEL_INTERNAL int CvodeCallbacks_rightHandSide(realtype t, N_Vector y, N_Vector ydot,
                                                  void *user_data);
VORSTEL_INTERNAL int CvodeCallbacks_jacobian(realtype t, N_Vector y, N_Vector fy, SUNMatrix J,
                                             void *user_data, N_Vector vtemp1, N_Vector vtemp2,
                                             N_Vector vtemp3);

#ifdef __cplusplus
}
#endif

#endif
