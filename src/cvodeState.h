/*
 * cvodeState.h - the state every CVODES callback evaluates its formulas
 * against; shared by the state and the sensitivity callbacks so that both
 * see the same values and the same time.  Internal to the library.
 */
#ifndef VORSTEL_CVODESTATE_H
#define VORSTEL_CVODESTATE_H

#include <nvector/nvector_serial.h>

#include "vorstel/cvodedata.h"

/* Writes CVODES' parameter perturbations (difference quotients only), the
 * ODE variables of y, the time t and then the assigned variables into the
 * data's value vector. */
__attribute__((visibility("hidden"))) void CvodeSolver_loadState(cvodeData_t *data, realtype t,
                                                                N_Vector y);

#endif
