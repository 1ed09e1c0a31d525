/*
 * events.h - events located exactly: trigger compilation, the root
 * functions CVODES locates, the queue of pending (delayed) events and the
 * order in which simultaneous events execute.  Internal to the library.
 *
 * Used only when the settings ask for it (LocateEvents); otherwise the
 * integrator instance checks triggers at the output times and none of
 * this exists.
 */
#ifndef VORSTEL_EVENTS_H
#define VORSTEL_EVENTS_H

#include <nvector/nvector_serial.h>

#include "vorstel/cvodeSolverRecord.h"
#include "vorstel/cvodedata.h"

#include "base/internal.h"
#include "formula/formulaProgram.h"

/* What the events at one instant changed (bits of the result of
 * Events_handle's changed argument). */
enum {
  EVENTS_CHANGED_STATE = 1,    /* an ODE variable jumped, or a switch inside a
                                  rate law was located: restart CVODES */
  EVENTS_CHANGED_CONSTANT = 2, /* a constant changed: rebuild the right-hand sides */
  EVENTS_JUMP_UNCORRECTED = 4, /* the sensitivities jump here, and are not corrected: an
                                  ODE variable or a constant was assigned, or the
                                  right-hand side switched where the state decides */
};

/* Builds the event state of the run of om with the settings opt that
 * starts now, at the time t0, and hangs it on the data (data->events),
 * replacing an older one.  Nothing is built (and the data keeps none) when
 * the settings' LocateEvents is 0 or the model has neither events nor
 * relations in its rules.  Triggers are compared with their initial
 * values; what fires at the start time executes at once, before point 0
 * is stored.  Returns 1, or 0 after a logged failure. */
VORSTEL_INTERNAL int Events_startRun(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                                     double t0);

/* Releases an event state; null is allowed. */
VORSTEL_INTERNAL void Events_free(struct vorstelEvents *ev);

/* Number of root functions CVODES is to watch. */
VORSTEL_INTERNAL int Events_numRoots(const struct vorstelEvents *ev);

/* The CVODES root function: one entry per located relation, the
 * difference of its two sides.  user_data is the integration data. */
VORSTEL_INTERNAL int Events_rootFunction(realtype t, N_Vector y, realtype *gout, void *user_data);

/* Time of the earliest pending event, or +infinity. */
VORSTEL_INTERNAL double Events_nextTime(const struct vorstelEvents *ev);

/* Handles the instant t of the data's run (of om, with the settings opt):
 * the roots CVODES reported (rootsfound, null when it reported none) and
 * the pending events due at t, with every cascade they cause.
 * Assignments are written into the data's value vector; *changed receives
 * the EVENTS_CHANGED bits.  Returns the number of events that executed. */
VORSTEL_INTERNAL int Events_handle(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                                   double t, const int *rootsfound, int *changed);

/* Replaces every relation in the data's right-hand sides (just built)
 * by a number holding its present truth, and makes the relations root
 * functions: the right-hand side switches only where the switch was
 * located.  t is the time of the state the data holds.  The number of
 * root functions changes; CVODES must be told.  Returns the number of
 * relations now held so. */
VORSTEL_INTERNAL int Events_freezeRightHandSides(cvodeData_t *data, double t);

/* The data's right-hand sides (after Events_freezeRightHandSides)
 * compiled into one program that reads each held relation from the
 * number the events keep for it, so that a switch needs no new
 * compilation; valid while the event state lives and the right-hand sides
 * are not frozen again.  Null when they do not compile. */
VORSTEL_INTERNAL formulaProgram_t *Events_compileRightHandSides(cvodeData_t *data);

/* 1 once, after an event executed at the start time while HaltOnEvent is
 * set; the first step then stops without integrating. */
VORSTEL_INTERNAL int Events_takeHaltAtStart(struct vorstelEvents *ev);

/* The caller changed values between steps: the next step compares the
 * triggers before it integrates, so an event its change made true fires
 * at the present time (no root is crossed for CVODES to locate). */
VORSTEL_INTERNAL void Events_valuesChanged(struct vorstelEvents *ev);

/* 1 once after Events_valuesChanged. */
VORSTEL_INTERNAL int Events_takeValuesChanged(struct vorstelEvents *ev);

/* 1 the first time it is asked in a run that had to restart its
 * sensitivities after a jump; the caller then warns once. */
VORSTEL_INTERNAL int Events_firstUncorrectedSensitivity(struct vorstelEvents *ev);

/* The output step of a model without ODE variables: roots are found by
 * sampling and bisection in time (nothing but time moves) and events are
 * handled as with CVODES, from the solver's time up to its output time or
 * the event that halts the run (*halt then set to 1; otherwise left
 * alone); the solver's time is the time reached.  1 when an output point
 * is reached, for the caller's bookkeeping; 0 when the run stopped at its
 * start time without one. */
VORSTEL_INTERNAL int Events_stepWithoutOdes(odeModel_t *om, const cvodeSettings_t *opt,
                                            cvodeData_t *data, cvodeSolver_t *solver, int *halt);

#endif
