/*
 * cvodeState.h - the state every CVODES callback evaluates its formulas
 * against; shared by the state, root and sensitivity callbacks so that all
 * see the same values and the same time, and the report of CVODES failure
 * flags and failed calls.  Defined in cvodeState.cpp, below the driver, the sensitivity
 * set-up and the events, which all use it.  Internal to the library.
 */
#ifndef VORSTEL_CVODESTATE_H
#define VORSTEL_CVODESTATE_H

#include <stdio.h>

#include <nvector/nvector_serial.h>

#include "vorstel/cvodedata.h"

#include "base/internal.h"

/* Writes CVODES' parameter perturbations (difference quotients only), the
 * ODE variables of y, the time t and then the assigned variables into the
 * data's value vector.  0, with nothing written, when the model has lost
 * the slots of its sensitivity parameters; 1 otherwise. */
VORSTEL_INTERNAL int CvodeState_load(cvodeData_t *data, realtype t, N_Vector y);

/* Writes the parameter array (difference quotients only) back over the
 * constants' slots: the last right-hand side call of a step may have left
 * a perturbed constant in the value vector. */
VORSTEL_INTERNAL void CvodeState_restoreParameters(cvodeData_t *data);

/* The library's numbering of a CVODES failure flag; flags of the installed
 * CVODES without an equivalent there become -17. */
VORSTEL_INTERNAL int CvodeState_translateFlag(int flag);

/* Logs a failed CVode call: the error with the library's code and text,
 * then the warning that the results are not complete. */
VORSTEL_INTERNAL void CvodeState_logFailure(int flag, int mxstep, double tout);

/* Reports a failed CVODES call to f.  opt 0: flagvalue is a result pointer
 * (null is a failure); 1: the address of an int flag (negative is a
 * failure); 2: as 0 for memory.  Returns 1 when it reported a failure. */
VORSTEL_INTERNAL int CvodeState_checkCall(void *flagvalue, const char *funcname, int opt, FILE *f);

/* CvodeState_checkCall (opt 1) on a flag of the installed CVODES, printed
 * in the library's numbering like every flag a caller sees. */
VORSTEL_INTERNAL int CvodeState_checkFlag(int flag, const char *funcname, FILE *f);

#endif
