/*
 * integratorInstance.h - the simulation engine: one ODE model, one settings
 * record, the integration data and the CVODES state, walked through a time
 * course one output time at a time.
 *
 * The instance record is declared here and the solver record it owns in
 * cvodeSolverRecord.h, which this header includes; the Java bridge reads
 * fields of both directly, so their field order is part of the interface.
 * The CVODES driver's functions are in cvodeSolver.h.
 */
#ifndef VORSTEL_INTEGRATORINSTANCE_H
#define VORSTEL_INTEGRATORINSTANCE_H

#include <stdio.h>

#include "vorstel/cvodeSolverRecord.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defined in odeModel.h, integratorSettings.h and cvodedata.h, under the
 * same guards, since C99 allows a typedef only once. */
#ifndef VORSTEL_TYPEDEF_ODEMODEL_T
#define VORSTEL_TYPEDEF_ODEMODEL_T
typedef struct odeModel odeModel_t;
#endif
#ifndef VORSTEL_TYPEDEF_VARIABLEINDEX_T
#define VORSTEL_TYPEDEF_VARIABLEINDEX_T
typedef struct variableIndex variableIndex_t;
#endif
#ifndef VORSTEL_TYPEDEF_CVODESETTINGS_T
#define VORSTEL_TYPEDEF_CVODESETTINGS_T
typedef struct cvodeSettings cvodeSettings_t;
#endif
#ifndef VORSTEL_TYPEDEF_CVODEDATA_T
#define VORSTEL_TYPEDEF_CVODEDATA_T
typedef struct cvodeData cvodeData_t;
#endif
#ifndef VORSTEL_TYPEDEF_CVODERESULTS_T
#define VORSTEL_TYPEDEF_CVODERESULTS_T
typedef struct cvodeResults cvodeResults_t;
#endif

/* One simulation: model and settings are the caller's, the rest owned. */
typedef struct integratorInstance {
  odeModel_t *om;          /* the ODE model */
  cvodeSettings_t *opt;    /* settings of the current run */
  cvodeData_t *data;       /* integration data */
  cvodeSolver_t *solver;   /* time bookkeeping and CVODES state */
  cvodeResults_t *results; /* the data's results, or null */
} integratorInstance_t;

/* ---------------------------------------------------- creation and runs */

/* A new instance for one simulation of om with the settings opt, ready for its
 * first step: the value vector holds the model's initial values (assignment
 * rules evaluated), the results have their point 0 when opt->StoreResults is
 * set, and the CVODES problem is built when the model has ODE variables.  With
 * opt->LocateEvents set, the events whose triggers are true at the start
 * execute before point 0 is stored.  om and opt stay the caller's and must
 * outlive the instance; the instance writes opt->UseJacobian (to 0 when the
 * symbolic Jacobian cannot be used, and on the automatic rerun) and
 * opt->StoreResults (cleared for a run without end).  The caller releases the
 * instance with IntegratorInstance_free.  Null on failure, logged: error 10100
 * for settings without output times, fatal entries for exhausted memory, failed
 * evaluation of the initial values (20102 ...) or CVODES set-up (20002), and
 * any fatal entry already in the log.  A failed set-up of the sensitivity
 * problem (as for a model without constants) is reported on standard error
 * only. */
integratorInstance_t *IntegratorInstance_create(odeModel_t *om, cvodeSettings_t *opt);

/* Starts a new run with the settings opt (which replace the instance's and
 * must outlive it): every slot returns to the model's initial values, the
 * results are made anew for opt, the time course starts again at its first
 * time point and the CVODES problem is rebuilt.  Returns 1 on success.  0
 * on failure, logged as for IntegratorInstance_create; the instance then
 * has no CVODES problem and no output step left, so further steps fail
 * instead of continuing the old run, and it is still released with
 * IntegratorInstance_free. */
int IntegratorInstance_set(integratorInstance_t *engine, cvodeSettings_t *opt);

/* IntegratorInstance_set with the instance's own settings. */
int IntegratorInstance_reset(integratorInstance_t *engine);

/* Releases the instance with its integration data, results (not the
 * copies made by IntegratorInstance_createResults) and CVODES state; the
 * model and the settings stay the caller's.  Null is accepted. */
void IntegratorInstance_free(integratorInstance_t *engine);

/* Runs the rest of the time course.  Returns 0 when it completed,
 * otherwise the code IntegratorInstance_handleError gives for the step
 * that stopped it: 20001 for an event with HaltOnEvent, 20501 for a steady
 * state, a negative CVODES code (see cvodeSolver.h) for a failed step,
 * 20003 for a state that became NaN or infinite.  A
 * convergence failure (-7) in the instance's first run with results
 * stored is answered by one automatic rerun with the other kind of
 * Jacobian (warning 20500); the failed run's entries stay in the log. */
int IntegratorInstance_integrate(integratorInstance_t *engine);

/* Advances to the next output time and does that step's bookkeeping
 * (IntegratorInstance_updateData).  Returns 1 when the step succeeded and
 * the run may go on, 0 when it stopped the run: a failed CVODES step or
 * sensitivity collection (logged), an event with HaltOnEvent (error
 * 20001), a steady state (warning 20501), any other error or fatal entry
 * logged during the step (a formula that could not be evaluated, an
 * event assigning to a name that is no slot), or a finite time course
 * that is already complete (nothing happens then, nothing is logged).
 * Why it stopped is in the log; IntegratorInstance_handleError reads
 * it. */
int IntegratorInstance_integrateOneStep(integratorInstance_t *engine);

/* 1 when every output step of the time course has been taken, else 0.  A
 * run without end (settings' Indefinitely) counts its output steps too. */
int IntegratorInstance_timeCourseCompleted(integratorInstance_t *engine);

/* The output step of a model without ODE variables: sets the time to the
 * next output time and does the bookkeeping of
 * IntegratorInstance_updateData, whose result it returns.  With located
 * events (settings' LocateEvents) it first executes, in time order, the
 * events whose triggers turn true or whose delays end before that
 * time. */
int IntegratorInstance_simpleOneStep(integratorInstance_t *engine);

/* The bookkeeping after the state reached an output time, in this order:
 * the data's time becomes the time reached (in single precision), the
 * assignment rules are evaluated, events are checked and applied
 * (IntegratorInstance_checkTrigger; the rules are evaluated again when one
 * fired), the values are stored when results are stored, the steady state
 * is tested when the settings' SteadyState is 1, and the next output time
 * is fixed.  Returns 0 when an event fired with HaltOnEvent set or a
 * steady state was found, else 1.  Without the settings' LocateEvents,
 * events are thus seen only at output times; with it (and a model with
 * something to locate) they were executed where they fired and are not
 * checked here. */
int IntegratorInstance_updateData(integratorInstance_t *engine);

/* Checks the trigger of every event of the reduced model against the current
 * values (the events of a run without LocateEvents) and applies the assignments
 * of each that fires (each seeing the ones before it; an ODE variable or
 * constant assigned restarts CVODES at the current time).  A trigger fires when
 * it evaluates to anything but 0 (NaN fires), unless the same event fired at
 * the previous check: a trigger that stays true fires at every second check.
 * With HaltOnEvent set each firing logs error 20001 "Event Trigger <i>
 * (<trigger>) fired at time <t>. Aborting simulation.".  An assignment to a
 * name that is no slot of the model is skipped, with error 40000.  Returns the
 * number of events that fired. */
int IntegratorInstance_checkTrigger(integratorInstance_t *engine);

/* Tests for a steady state: the mean of the absolute rates of the ODE
 * variables plus the standard deviation of the rates is below 1e-11.
 * Returns 1 and logs warning 20501 "Steady state found. Simulation aborted
 * at <t> seconds. Mean of rates: <mean>, std <std>" when it is; 0
 * otherwise, always 0 for a model without ODE variables.  Sets the data's
 * steadystate flag to the result. */
int IntegratorInstance_checkSteadyState(integratorInstance_t *engine);

/* The code that explains why the last step returned 0: the last error's code;
 * when the log holds no error, the last fatal entry's (30000 when memory ran
 * out), and when it holds neither, the last warning's (20501 after a steady
 * state; 0 when there is none).  For error -7 (convergence failure) in the
 * instance's first run with results stored it logs warning 20500 "Rerun with
 * <kind> Jacobian matrix.", switches the settings' UseJacobian, resets the
 * instance and runs the whole course again, returning 0 when that completes,
 * the code of what stopped the rerun, or -7 when the rerun cannot be set up.
 * IntegratorInstance_integrate calls it; the log is the whole process's, so
 * callers clear it before a run. */
int IntegratorInstance_handleError(integratorInstance_t *engine);

/* ------------------------------------------------------------ variables */

/* Sets the slot vi of the value vector to value.  For an ODE variable or a
 * constant CVODES restarts at the current time from the current values,
 * with the right-hand sides rebuilt around the new constant; an assigned
 * variable is recomputed by its rule at the next output step.  With
 * located events the next step first compares the triggers with the new
 * values, so an event the change makes true fires at the current time.
 * A changed ODE variable or constant first moves the state back onto the
 * model's fast equilibria and differentiated algebraic rules (error 10002
 * when a rule then has no root next to its values).  vi must belong to
 * the instance's model; nothing else is checked or logged. */
void IntegratorInstance_setVariableValue(integratorInstance_t *engine, variableIndex_t *vi,
                                         double value);

/* Copies every slot of the source's value vector into the target's and
 * restarts the target's CVODES problem at its current time from the copied
 * values (with located events the next step first compares the triggers
 * with them); times, results and sensitivities are not copied.  For
 * instances of different models (compared by identity) nothing is copied
 * and error 40001 is logged. */
void IntegratorInstance_copyVariableState(integratorInstance_t *target,
                                          integratorInstance_t *source);

/* Current value of the slot vi (vi must belong to the instance's model;
 * nothing is checked). */
double IntegratorInstance_getVariableValue(integratorInstance_t *engine, variableIndex_t *vi);

/* Current sensitivity of the ODE variable y with respect to the constant p.
 * Needs sensitivities (settings' Sensitivity); y must denote an ODE
 * variable and p a constant of the instance's model; nothing is checked. */
double IntegratorInstance_getSensitivity(integratorInstance_t *engine, variableIndex_t *y,
                                         variableIndex_t *p);

/* The time reached (in double precision; formulas see it in single
 * precision). */
double IntegratorInstance_getTime(integratorInstance_t *engine);

/* For a run without end (settings' Indefinitely): makes nexttime, an
 * absolute time, the next output time and returns 1; the output times
 * after it follow at the settings' interval.  0, with nothing changed, for
 * a finite run. */
int IntegratorInstance_setNextTimeStep(integratorInstance_t *engine, double nexttime);

/* The settings of the current run (the caller's record). */
cvodeSettings_t *IntegratorInstance_getSettings(integratorInstance_t *engine);

/* The integration data, owned by the instance and valid until it is freed
 * or set anew. */
cvodeData_t *IntegratorInstance_getData(integratorInstance_t *engine);

/* -------------------------------------------------------------- results */

/* A copy of the results stored so far (points 0 to the last step taken,
 * with the sensitivities when they were stored), owned by the caller,
 * released with CvodeResults_free and valid after the instance is freed.
 * Null when results are not stored (StoreResults 0, a run without end) or
 * memory ran out (logged as fatal 30000). */
cvodeResults_t *IntegratorInstance_createResults(integratorInstance_t *engine);

/* Writes the last stored value of every slot back into the source SBML
 * model of the ODE model (om->m): as the initial concentration of a
 * species, the size of a compartment or the value of a parameter.  The
 * reduced model is not changed, so a reset still starts from the old
 * initial values.  Returns 1; 0 when no results are stored, or at the
 * first slot whose id names none of the three (the slots before it are
 * written).  Nothing is logged. */
int IntegratorInstance_updateModel(integratorInstance_t *engine);

/* ---------------------------------------------------------------- dumps */

/* The model's slot names on standard output (ODEModel_dumpNames). */
void IntegratorInstance_dumpNames(integratorInstance_t *engine);

/* One line on standard output: the data's time, two blanks, then every
 * slot's value followed by a blank, all as "%g". */
void IntegratorInstance_dumpData(integratorInstance_t *engine);

/* One line on standard output: the time, the value of the ODE variable y
 * and its sensitivities to every parameter ("%g"); nothing without
 * sensitivities. */
void IntegratorInstance_dumpYSensitivities(integratorInstance_t *engine, variableIndex_t *y);

/* One line on standard output: the time and the sensitivity of every ODE
 * variable to the constant p ("%g"); nothing without sensitivities. */
void IntegratorInstance_dumpPSensitivities(integratorInstance_t *engine, variableIndex_t *p);

/* The time bookkeeping (start, current and next time, step numbers) and,
 * for a model with ODE variables, the tolerances and step limit, as a
 * block of text on standard output. */
void IntegratorInstance_dumpSolver(integratorInstance_t *engine);

/* CVODES statistics to f (IntegratorInstance_printCVODEStatistics), or
 * "## No statistics available for models without ODEs.\n" for a model
 * without ODE variables. */
void IntegratorInstance_printStatistics(integratorInstance_t *engine, FILE *f);

#ifdef __cplusplus
}
#endif

#endif
