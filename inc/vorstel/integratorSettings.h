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
  /* Seed of the random order in which events of equal priority execute
   * (LocateEvents only); 0 in every record the creators make. */
  unsigned int RandomSeed;
  /* 1: every event fires at the time its trigger turns true, located by
   * CVODES' root finding, with the delays, priorities and persistence of
   * SBML events; 0 (the creators' value): triggers are checked only at
   * the output times, as without this field. */
  int LocateEvents;
};

/* A time course description from which settings can be made. */
typedef struct timeSettings {
  double t0;    /* start time */
  double tmult; /* (tend - t0) / nout; 0 without output steps */
  double tend;  /* end time */
  int nout;     /* number of outputs */
} timeSettings_t;

/* creation and release */
cvodeSettings_t *CvodeSettings_create(void);
cvodeSettings_t *CvodeSettings_createWithTime(double Time, int PrintStep);
cvodeSettings_t *CvodeSettings_createWith(double Time, int PrintStep, double Error, double RError,
                                          int Mxstep, int UseJacobian, int Indefinitely,
                                          int HaltOnEvent, int SteadyState, int StoreResults,
                                          int Sensitivity, int SensMethod);
cvodeSettings_t *CvodeSettings_createFromTimeSettings(timeSettings_t *time);
cvodeSettings_t *CvodeSettings_clone(cvodeSettings_t *set);
void CvodeSettings_free(cvodeSettings_t *set);
timeSettings_t *TimeSettings_create(double t0, double tend, int nout);
void TimeSettings_free(timeSettings_t *time);

/* setters; the two time setters return 1, or 0 on failure */
int CvodeSettings_setTime(cvodeSettings_t *set, double EndTime, int PrintStep);
int CvodeSettings_setTimeStep(cvodeSettings_t *set, int i, double time);
void CvodeSettings_setErrors(cvodeSettings_t *set, double Error, double RError, int Mxstep);
void CvodeSettings_setError(cvodeSettings_t *set, double Error);
void CvodeSettings_setRError(cvodeSettings_t *set, double RError);
void CvodeSettings_setMxstep(cvodeSettings_t *set, int Mxstep);
void CvodeSettings_setMethod(cvodeSettings_t *set, int i, int j);
void CvodeSettings_setMaxOrder(cvodeSettings_t *set, int MaxOrder);
void CvodeSettings_setIterMethod(cvodeSettings_t *set, int i);
void CvodeSettings_setSwitches(cvodeSettings_t *set, int UseJacobian, int Indefinitely,
                               int HaltOnEvent, int SteadyState, int StoreResults, int Sensitivity,
                               int SensMethod);
void CvodeSettings_setSensitivity(cvodeSettings_t *set, int i);
void CvodeSettings_setSensMethod(cvodeSettings_t *set, int i);
void CvodeSettings_setJacobian(cvodeSettings_t *set, int i);
void CvodeSettings_setIndefinitely(cvodeSettings_t *set, int i);
void CvodeSettings_setHaltOnEvent(cvodeSettings_t *set, int i);
void CvodeSettings_setSteadyState(cvodeSettings_t *set, int i);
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

/* getters */
double CvodeSettings_getEndTime(cvodeSettings_t *set);
double CvodeSettings_getTimeStep(cvodeSettings_t *set);
int CvodeSettings_getPrintsteps(cvodeSettings_t *set);
double CvodeSettings_getTime(cvodeSettings_t *set, int i);
double CvodeSettings_getError(cvodeSettings_t *set);
double CvodeSettings_getRError(cvodeSettings_t *set);
int CvodeSettings_getMxstep(cvodeSettings_t *set);
int CvodeSettings_getMaxOrder(cvodeSettings_t *set);
int CvodeSettings_getJacobian(cvodeSettings_t *set);
int CvodeSettings_getIndefinitely(cvodeSettings_t *set);
int CvodeSettings_getHaltOnEvent(cvodeSettings_t *set);
int CvodeSettings_getSteadyState(cvodeSettings_t *set);
int CvodeSettings_getStoreResults(cvodeSettings_t *set);
int CvodeSettings_getSensitivity(cvodeSettings_t *set);
/* The LocateEvents field as stored (1: events located exactly, 0: checked
 * at output times).  The record is only read. */
int CvodeSettings_getLocateEvents(const cvodeSettings_t *set);
/* The RandomSeed field as stored.  The record is only read. */
unsigned int CvodeSettings_getRandomSeed(const cvodeSettings_t *set);
/* names of the method values ("BDF", "NEWTON", "simultaneous", ...);
 * constant strings, not to be freed */
const char *CvodeSettings_getMethod(cvodeSettings_t *set);
const char *CvodeSettings_getIterMethod(cvodeSettings_t *set);
const char *CvodeSettings_getSensMethod(cvodeSettings_t *set);

/* prints a summary of the record to standard output */
void CvodeSettings_dump(cvodeSettings_t *set);

#ifdef __cplusplus
}
#endif

#endif
