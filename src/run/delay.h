/*
 * delay.h - delay(x, tau): the history of a run, kept from CVODES' own
 * interpolation data at every step, and formulas evaluated at a past time.
 * Internal to the library.
 *
 * Before the start the model is taken to have rested in its initial state
 * (its ODE variables and constants as they were at the start, or what an
 * initial assignment that reads the time gives then; the time itself, and
 * what the assignment rules make of it, do go back).
 */
#ifndef VORSTEL_DELAY_H
#define VORSTEL_DELAY_H

#include <nvector/nvector_serial.h>
#include <sbml/math/ASTNode.h>

#include "vorstel/cvodedata.h"

#include "base/internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a formula the integration evaluates (rate and assignment rules,
 * event triggers, assignments, delays and priorities) uses delay. */
VORSTEL_INTERNAL int Delays_inModel(odeModel_t *om);

/* Starts the history of the run of om with the settings opt that starts
 * now, at the time t0: hangs a fresh one on the data (data->delays)
 * holding the current state, when the model uses delay; none otherwise.
 * Returns 1, or 0 after a logged error (the settings ask for
 * sensitivities, which do not follow a delay; or memory). */
VORSTEL_INTERNAL int Delays_startRun(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                                     double t0);

/* Tells the history the exact time of the state just loaded into the data
 * (whose own time is single precision); nothing without a history. */
VORSTEL_INTERNAL void Delays_setTime(cvodeData_t *data, double t);

/* Releases a history; null is allowed. */
VORSTEL_INTERNAL void Delays_free(struct vorstelDelays *h);

/* CVode(mem, tout, y, t, CV_NORMAL) for the data's run: with a history,
 * CVODES steps one step at a time up to tout (which it does not pass) and
 * every step goes into the history; the state at the call is recorded
 * first, so that a restart after a jump is history too.  Returns CVode's
 * flag (CV_SUCCESS on reaching tout, CV_ROOT_RETURN at a root, or a
 * failure; CV_TOO_MUCH_WORK after the settings' Mxstep steps). */
VORSTEL_INTERNAL int Delays_cvode(cvodeData_t *data, void *mem, double tout, N_Vector y, double *t);

/* The value of delay(x, tau) for a tau > 0 and the data's current state:
 * x evaluated with the state at time t - tau (the state at the start for
 * a time before it, or when there is no history).  The data's value
 * vector and time are as they were afterwards.  The integrator instance
 * installs it as the data's delayValue, through which the formulas reach
 * it. */
VORSTEL_INTERNAL double Delays_value(cvodeData_t *data, ASTNode_t *x, double tau);

#ifdef __cplusplus
}
#endif

#endif
