/*
 * cvodeSolver.h - the binding of an integrator instance to CVODES: building
 * and releasing the CVODES problem, one output step, and statistics.
 *
 * The integrator instance (integratorInstance.h) calls these itself; a
 * caller needs them only to drive CVODES below the instance's interface.
 */
#ifndef VORSTEL_CVODESOLVER_H
#define VORSTEL_CVODESOLVER_H

#include <stdio.h>

#include <sundials/sundials_types.h>

#include "vorstel/integratorInstance.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Failed CVODES steps are logged as ERROR_ERROR_TYPE entries whose code is
 * the failure in this numbering (the installed CVODES' flags are
 * translated), followed by the warning 20000 "Integration not successful.
 * Results are not complete.":
 *   -1 no CVODES memory (the problem was never built or its build failed)
 *   -2 illegal input, also an output time too close to the start
 *   -3 CVODES memory not allocated
 *   -4 Mxstep internal steps did not reach the output time
 *   -5 the requested accuracy could not be satisfied
 *   -6 too many error test failures    -7 too many convergence failures
 *   -8, -9, -10 the linear solver's init, setup or solve failed
 *   -11 memory                         -14, -15, -16 bad k, t or dky
 *   -17 any other flag of the installed CVODES (its name in the text).
 * IntegratorInstance_integrate returns the code; -7 in a first run makes
 * it rerun once with the other kind of Jacobian. */

/* Builds the CVODES problem of the instance from scratch, starting at the
 * solver's t0 from the ODE variables of the current value vector: state and
 * absolute tolerance vectors (the settings' Error for every ODE variable,
 * RError as relative tolerance), BDF or Adams, Newton or functional iteration,
 * the dense linear solver, the step limit Mxstep, the sensitivity problem when
 * the settings ask for it, and the right-hand sides with every constant folded
 * in as a number (not with difference-quotient sensitivities), and, with
 * located events (settings' LocateEvents), the triggers' relations and those of
 * the right-hand sides as CVODES root functions, each right-hand side relation
 * held at its present truth until its switch is located.  With UseJacobian set
 * it builds the model's Jacobian if there is none, and clears UseJacobian in
 * the settings when the Jacobian is or was incomplete; with UseJacobian 0 it
 * logs warning 10006 and leaves the model's Jacobian, if any, unused (the
 * model keeps it for the next instance).  Returns 1 on success.
 * On failure (fatal 20002 when a CVODES structure cannot be created; every
 * failed CVODES call is printed to standard error, and a failed sensitivity
 * set-up is reported there only) it returns 0 and leaves no problem at all, so
 * the next step fails with -1 rather than integrating a half-built problem.
 * Called by IntegratorInstance_create, _set and _reset and on every restart;
 * the model must have ODE variables. */
int IntegratorInstance_createCVODESolverStructures(integratorInstance_t *engine);

/* Releases every CVODES structure of the instance (vectors, integrator
 * memory, solvers, context) and nulls the fields; the instance itself
 * stays usable and a later create builds them anew.  Calling it twice is
 * harmless. */
void IntegratorInstance_freeCVODESolverStructures(integratorInstance_t *engine);

/* Integrates from the time reached to the next output time (solver tout),
 * copies the ODE variables into the value vector, collects the
 * sensitivities and then does the output step's bookkeeping
 * (IntegratorInstance_updateData: assignments, events, storing, steady
 * state, next output time).  Returns 1 when the step succeeded and the
 * run may go on; 0 when CVODES failed (logged in the numbering above;
 * nothing is stored, and the value vector holds the last state CVODES
 * evaluated), when an ODE variable became NaN or infinite in a step
 * CVODES called successful (error 20003; nothing is stored), when the
 * sensitivities could not be collected, or when updateData stopped the
 * run (an event with HaltOnEvent, a steady state).  With located events
 * (settings' LocateEvents) CVODES stops at every trigger that turns true
 * and every delayed event due on the way, the events execute there and
 * CVODES restarts when they changed the state; an event with HaltOnEvent
 * ends the step at its time, which is then the time stored. */
int IntegratorInstance_cvodeOneStep(integratorInstance_t *engine);

/* Writes the settings' Mxstep and tolerances and the CVODES counters
 * (steps, right-hand side and Jacobian evaluations, linear solver set-ups,
 * nonlinear iterations and convergence failures, error test failures) to
 * f, then the sensitivity counters when the settings ask for
 * sensitivities.  A counter CVODES cannot deliver is printed as 0 after a
 * line "## SUNDIALS_ERROR: <function>() failed with flag = <code>".  The
 * model must have ODE variables. */
void IntegratorInstance_printCVODEStatistics(integratorInstance_t *engine, FILE *f);

#ifdef __cplusplus
}
#endif

#endif
