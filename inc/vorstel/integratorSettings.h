/*
 * integratorSettings.h - the settings that steer one integration run:
 * output times, tolerances and step limit for CVODES, the integration and
 * iteration methods, and the library's own switches (Jacobian, runs without
 * end, halting at events or steady states, storing results, sensitivities).
 *
 * The caller owns a settings record; an integrator instance only refers to
 * it, so the record must outlive every instance built on it.
 */
#ifndef VORSTEL_INTEGRATORSETTINGS_H
#define VORSTEL_INTEGRATORSETTINGS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The settings of a run, set through the functions below.  An instance
 * reads them when it is created, set or reset and while it steps. */
#ifndef VORSTEL_TYPEDEF_CVODESETTINGS_T
#define VORSTEL_TYPEDEF_CVODESETTINGS_T
typedef struct cvodeSettings cvodeSettings_t;
#endif
struct cvodeSettings {
  double Time;        /* finite run: end time; without end: output interval */
  int PrintStep;      /* number of output times after the start */
  double *TimePoints; /* PrintStep + 1 times, [0] is 0; owned, or null */
  int Indefinitely;   /* 1: integrate without end, an output every Time */
  double Error;       /* absolute tolerance, the same for every ODE variable */
  double RError;      /* relative tolerance */
  int Mxstep;         /* max. internal steps to reach the next output time */
  int CvodeMethod;    /* 0 BDF, 1 Adams-Moulton */
  int IterMethod;     /* 0 Newton, 1 functional */
  int MaxOrder;       /* maximum order of the method */
  int Sensitivity;    /* 1: forward parameter sensitivities */
  int SensMethod;     /* 0 simultaneous, 1 staggered, 2 staggered1 */
  int HaltOnEvent;    /* 1: stop when an event fires */
  int SteadyState;    /* 1: stop at a steady state */
  int UseJacobian;    /* 1: symbolic Jacobian; 0: CVODES' approximation */
  int StoreResults;   /* 1: store values at every output (finite runs) */
  /* 1: every event fires at the time its trigger turns true, located by
   * CVODES' root finding, with the delays, priorities and persistence of
   * SBML events; 0 (the creators' value): triggers are checked only at
   * the output times, as without this field. */
  int LocateEvents;
  /* Seed of the random order in which events of equal priority execute
   * (LocateEvents only); 0 in every record the creators make. */
  unsigned int RandomSeed;
  /* The linear solver of the Newton iteration: 1 dense, 2 sparse (KLU on
   * the symbolic Jacobian's pattern), 0 (the creators' value) automatic:
   * sparse for a model of at least 100 ODE variables whose symbolic
   * Jacobian is in use and at most a twentieth full, dense otherwise. */
  int LinearSolver;
};

/* A time course description from which settings can be made. */
typedef struct timeSettings {
  double t0;    /* start time */
  double tmult; /* (tend - t0) / nout; 0 without output steps */
  double tend;  /* end time */
  int nout;     /* number of outputs */
} timeSettings_t;

/* ------------------------------------------------ creation and release */

/* CvodeSettings_createWithTime(1.0, 10). */
cvodeSettings_t *CvodeSettings_create(void);

/* Settings for a finite run from 0 to Time in PrintStep equal output steps
 * with the defaults: absolute tolerance 1e-18, relative tolerance 1e-10,
 * Mxstep 10000, BDF of maximum order 5 with Newton iteration, symbolic
 * Jacobian on, results stored, everything else off.  Owned by the caller
 * (release with CvodeSettings_free).  Null, with error 10100 in the log,
 * when PrintStep is below 1 or Time is not a finite time after 0 whose
 * output interval Time / PrintStep is a normal double (at least DBL_MIN);
 * null when memory runs out or the log already holds a fatal entry. */
cvodeSettings_t *CvodeSettings_createWithTime(double Time, int PrintStep);

/* Settings with every value given; the method is BDF of maximum order 5
 * with Newton iteration.  For a finite run (Indefinitely 0) the output
 * times are i * Time / PrintStep, i = 1 .. PrintStep; for a run without
 * end Time is the output interval and PrintStep (at least 1) only shapes
 * the time points.  Owned by the caller; null as for
 * CvodeSettings_createWithTime (a run without end accepts any PrintStep,
 * but its Time is checked as for a finite run). */
cvodeSettings_t *CvodeSettings_createWith(double Time, int PrintStep, double Error, double RError,
                                          int Mxstep, int UseJacobian, int Indefinitely,
                                          int HaltOnEvent, int SteadyState, int StoreResults,
                                          int Sensitivity, int SensMethod);

/* CvodeSettings_createWithTime(time->tend, time->nout); the start time and
 * tmult are not used. */
cvodeSettings_t *CvodeSettings_createFromTimeSettings(timeSettings_t *time);

/* An independent copy of set with its own time points (every field,
 * LocateEvents, RandomSeed and LinearSolver included), owned by the caller; null when
 * memory runs out or the log already holds a fatal entry. */
cvodeSettings_t *CvodeSettings_clone(cvodeSettings_t *set);

/* Releases set and its time points.  Null is accepted. */
void CvodeSettings_free(cvodeSettings_t *set);

/* A time course description, owned by the caller (release with
 * TimeSettings_free); null when memory runs out (nothing is logged). */
timeSettings_t *TimeSettings_create(double t0, double tend, int nout);

/* Releases time.  Null is accepted. */
void TimeSettings_free(timeSettings_t *time);

/* -------------------------------------------------------------- setters */

/* Replaces the output times by PrintStep equal steps from 0 to EndTime
 * (the last one exactly EndTime) and sets Time to EndTime.  Returns 1; 0
 * with the record unchanged when PrintStep is below 1 or EndTime is not a
 * finite time after 0 with an output interval of at least DBL_MIN (error
 * 10100), when memory runs out or the log already holds a fatal entry. */
int CvodeSettings_setTime(cvodeSettings_t *set, double EndTime, int PrintStep);

/* Sets output time i (1 .. PrintStep) to time; the caller keeps the times
 * increasing.  Returns 1; 0 with nothing changed for another i or a record
 * without time points (nothing logged), and for a time that is not finite
 * or not after the start 0 (below DBL_MIN; error 10100).  Time (the end
 * time) is not changed. */
int CvodeSettings_setTimeStep(cvodeSettings_t *set, int i, double time);

/* Sets the absolute and relative tolerances and the step limit. */
void CvodeSettings_setErrors(cvodeSettings_t *set, double Error, double RError, int Mxstep);
/* Sets the absolute tolerance of every ODE variable. */
void CvodeSettings_setError(cvodeSettings_t *set, double Error);
/* Sets the relative tolerance. */
void CvodeSettings_setRError(cvodeSettings_t *set, double RError);
/* Sets the number of internal steps CVODES may take to reach the next
 * output time; more fail the step with code -4. */
void CvodeSettings_setMxstep(cvodeSettings_t *set, int Mxstep);
/* Sets the integration method (i: 0 BDF, any other Adams-Moulton) and the
 * maximum order j. */
void CvodeSettings_setMethod(cvodeSettings_t *set, int i, int j);
/* Sets the maximum order; it is stored and printed, the integrator leaves
 * CVODES at its own maximum for the method. */
void CvodeSettings_setMaxOrder(cvodeSettings_t *set, int MaxOrder);
/* Sets the iteration (i: 0 Newton, any other functional). */
void CvodeSettings_setIterMethod(cvodeSettings_t *set, int i);
/* Sets all switches at once, as the setters below do one by one. */
void CvodeSettings_setSwitches(cvodeSettings_t *set, int UseJacobian, int Indefinitely,
                               int HaltOnEvent, int SteadyState, int StoreResults, int Sensitivity,
                               int SensMethod);
/* Switches forward sensitivities on (1) or off (0) and resets the
 * sensitivity method to 0: set the method afterwards. */
void CvodeSettings_setSensitivity(cvodeSettings_t *set, int i);
/* Sets the sensitivity method (0 simultaneous, 1 staggered, 2 staggered1;
 * another value makes building the sensitivity problem fail). */
void CvodeSettings_setSensMethod(cvodeSettings_t *set, int i);
/* 1: use the symbolic Jacobian; 0: CVODES' difference quotients. */
void CvodeSettings_setJacobian(cvodeSettings_t *set, int i);
/* 1: integrate without end, an output every Time; results are then never
 * stored. */
void CvodeSettings_setIndefinitely(cvodeSettings_t *set, int i);
/* 1: a firing event stops the run (error 20001). */
void CvodeSettings_setHaltOnEvent(cvodeSettings_t *set, int i);
/* 1: a steady state stops the run (warning 20501); other values do not
 * test for it. */
void CvodeSettings_setSteadyState(cvodeSettings_t *set, int i);
/* 1: store the values at every output time (finite runs only). */
void CvodeSettings_setStoreResults(cvodeSettings_t *set, int i);
/* Chooses how events are handled: locate 1 makes every event fire at the
 * time its trigger turns true (CVODES root finding on the trigger's
 * relations, the integration restarting there), with SBML's delays,
 * priorities, persistence, trigger initial values and
 * useValuesFromTriggerTime; relations inside rate laws and assignment
 * rules are located the same way.  locate 0, the default, checks triggers
 * only at the output times.  Stored as given (tested for non-zero), read
 * when an instance is created, set or reset; logs nothing. */
void CvodeSettings_setLocateEvents(cvodeSettings_t *set, int locate);
/* Seeds the random choice among events of equal priority that execute at
 * the same time (LocateEvents 1 only; nothing else is random).  The same
 * seed gives the same order on every run; takes effect when an instance
 * is created, set or reset.  Logs nothing. */
void CvodeSettings_setRandomSeed(cvodeSettings_t *set, unsigned int seed);
/* Chooses the linear solver of the Newton iteration: 0 automatic (the
 * default: the sparse solver for a model of at least 100 ODE variables
 * whose symbolic Jacobian is in use and has at most a twentieth of its
 * entries in the pattern, else the dense one), 1 dense, 2 sparse (KLU on
 * the Jacobian's sparsity pattern).  The sparse solver needs the symbolic
 * Jacobian (UseJacobian 1, every entry differentiated); without it a run
 * asked for 2 uses the dense solver with warning 10100.  Any other value
 * is taken as 0.  Stored as given, read when an instance is created, set
 * or reset; logs nothing. */
void CvodeSettings_setLinearSolver(cvodeSettings_t *set, int solver);

/* -------------------------------------------------------------- getters */

/* The end time; -1 for a run without end. */
double CvodeSettings_getEndTime(cvodeSettings_t *set);
/* The first output time (TimePoints[1]; 0 without time points), or the
 * output interval of a run without end. */
double CvodeSettings_getTimeStep(cvodeSettings_t *set);
/* The number of output steps; -1 for a run without end. */
int CvodeSettings_getPrintsteps(cvodeSettings_t *set);
/* Output time i (0 is the start); 0 outside 0 .. PrintStep or without time
 * points; i * Time for a run without end. */
double CvodeSettings_getTime(cvodeSettings_t *set, int i);
/* The absolute tolerance. */
double CvodeSettings_getError(cvodeSettings_t *set);
/* The relative tolerance. */
double CvodeSettings_getRError(cvodeSettings_t *set);
/* The step limit. */
int CvodeSettings_getMxstep(cvodeSettings_t *set);
/* The maximum order. */
int CvodeSettings_getMaxOrder(cvodeSettings_t *set);
/* The Jacobian switch (an instance clears it when the symbolic Jacobian
 * cannot be used). */
int CvodeSettings_getJacobian(cvodeSettings_t *set);
/* The switch for runs without end. */
int CvodeSettings_getIndefinitely(cvodeSettings_t *set);
/* The switch for halting at events. */
int CvodeSettings_getHaltOnEvent(cvodeSettings_t *set);
/* The switch for halting at steady states. */
int CvodeSettings_getSteadyState(cvodeSettings_t *set);
/* The switch for storing results (cleared for runs without end once an
 * instance used the record). */
int CvodeSettings_getStoreResults(cvodeSettings_t *set);
/* The sensitivity switch. */
int CvodeSettings_getSensitivity(cvodeSettings_t *set);
/* The LocateEvents field as stored (1: events located exactly, 0: checked
 * at output times).  The record is only read. */
int CvodeSettings_getLocateEvents(const cvodeSettings_t *set);
/* The RandomSeed field as stored.  The record is only read. */
unsigned int CvodeSettings_getRandomSeed(const cvodeSettings_t *set);
/* The LinearSolver field as stored (0 automatic, 1 dense, 2 sparse).  The
 * record is only read. */
int CvodeSettings_getLinearSolver(const cvodeSettings_t *set);
/* Names of the methods, constant strings not to be freed: "BDF" or
 * "ADAMS-MOULTON"; "NEWTON" or "FUNCTIONAL"; "simultaneous", "staggered",
 * "staggered1" or "unknown". */
const char *CvodeSettings_getMethod(cvodeSettings_t *set);
const char *CvodeSettings_getIterMethod(cvodeSettings_t *set);
const char *CvodeSettings_getSensMethod(cvodeSettings_t *set);

/* Prints a summary of every setting to standard output; the line
 * "Event Location:" with the seed appears only when LocateEvents is set,
 * the line "Linear Solver:" only when LinearSolver is not 0. */
void CvodeSettings_dump(cvodeSettings_t *set);

/* ------------------------------------------------- settings from options */

/* What a caller asks of a run, as one record: the vorstel command, its
 * test-case runner and the Python package fill one and make their settings
 * from it with CvodeSettings_createFromOptions.  Fill it with
 * CvodeSettings_defaultOptions, then change what differs.  Each int is a
 * flag (0 off, 1 on; the settings store it as given) unless said
 * otherwise. */
typedef struct cvodeSettingsOptions {
  double startTime;    /* time of the first point (TimePoints[0]) */
  double endTime;      /* with steps: the last output time */
  int steps;           /* with no times: steps output times i * endTime / steps */
  const double *times; /* ntimes output times after the start, increasing, or
                        * null: endTime and steps; borrowed while the settings
                        * are made; a list of no times is refused */
  int ntimes;
  double absTol;    /* absolute tolerance */
  double relTol;    /* relative tolerance */
  int mxstep;       /* max. internal steps to reach the next output time */
  int adams;        /* 0 BDF of maximum order 5, 1 Adams-Moulton of order 12 */
  int functional;   /* 0 Newton iteration, 1 functional iteration */
  int jacobian;     /* symbolic Jacobian */
  int haltOnEvent;  /* stop when an event fires */
  int steadyState;  /* stop at a steady state */
  int sensitivity;  /* forward parameter sensitivities */
  int sensMethod;   /* 0 simultaneous, 1 staggered, 2 staggered1 */
  int locateEvents; /* events at the time their trigger turns true (the
                     * LocateEvents field) */
  int storeResults; /* store values at every output */
} cvodeSettingsOptions_t;

/* Fills o with the command's defaults: start 0, end 10 in 100 steps, no
 * explicit times, tolerances 1e-18 and 1e-10, mxstep 10000, BDF with
 * Newton iteration, symbolic Jacobian, events located, results stored,
 * everything else off.  Nothing for a null o. */
void CvodeSettings_defaultOptions(cvodeSettingsOptions_t *o);

/* New settings, owned by the caller (CvodeSettings_free), made as o asks:
 * the output times o->times (or, with none, those of
 * CvodeSettings_createWithTime(o->endTime, o->steps)) after TimePoints[0]
 * = o->startTime, and every other field of o.  Null, with the log's
 * reason, when the creator refuses the last time or the number of times
 * (error 10100) or memory runs out; also for a null o.  An explicit time
 * CvodeSettings_setTimeStep refuses logs its error 10100 and keeps the
 * point the creator gave, the settings are still returned. */
cvodeSettings_t *CvodeSettings_createFromOptions(const cvodeSettingsOptions_t *o);

#ifdef __cplusplus
}
#endif

#endif
