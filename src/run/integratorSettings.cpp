/*
 * integratorSettings.cpp - creation, setters, getters and the printed
 * summary of integrator settings.
 *
 * Every record handed out has time points, also one made for a run without
 * end: the integrator reads the first time point and Time when it starts,
 * and a record without them would crash it.
 */
#include "vorstel/integratorSettings.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorstel/solverError.h"

namespace {

const double defaultError = 1e-18;
const double defaultRError = 1e-10;
const int defaultMxstep = 10000;
const int defaultMaxOrder = 5;

/* Installs the output times timeseries[0..PrintStep-1] after the start 0.
 * The new array is made before the old one is released, so a record keeps
 * its old time points when memory runs out. */
int setTimeSeries(cvodeSettings_t *set, const double *timeseries, int PrintStep)
{
  double *points = (double *)SolverError_calloc((size_t)PrintStep + 1, sizeof(double));
  if (!points || SolverError_getNum(FATAL_ERROR_TYPE)) {
    free(points);
    return 0;
  }
  for (int i = 1; i <= PrintStep; i++)
    points[i] = timeseries[i - 1];
  free(set->TimePoints);
  set->TimePoints = points;
  set->PrintStep = PrintStep;
  set->Time = timeseries[PrintStep - 1];
  return 1;
}

/* Creators and setTime need at least one output time; say so in the log,
 * because a creator that returns null must leave the reason there. */
int checkPrintStep(int PrintStep)
{
  if (PrintStep >= 1)
    return 1;
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                    "Integrator settings need at least one output time, "
                    "not %d",
                    PrintStep);
  return 0;
}

/* Output times i * EndTime / PrintStep after the start 0: the end must be
 * a finite time after the start, and each output interval a normal double.
 * A subnormal interval is no step CVODES can take (its step-size arithmetic
 * overflows and every value becomes NaN). */
int checkEndTime(double EndTime, int PrintStep)
{
  if (isfinite(EndTime) && EndTime > 0 && EndTime / PrintStep >= DBL_MIN)
    return 1;
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                    "Integrator settings need a finite end time after the start 0 that "
                    "gives %d output steps of at least %g, not %g",
                    PrintStep, DBL_MIN, EndTime);
  return 0;
}

const char *choice(int flag, const char *yes, const char *no) { return flag ? yes : no; }

} // namespace

extern "C" {

/* ---- creation and release ---- */

cvodeSettings_t *CvodeSettings_create(void) { return CvodeSettings_createWithTime(1.0, 10); }

cvodeSettings_t *CvodeSettings_createWithTime(double Time, int PrintStep)
{
  return CvodeSettings_createWith(Time, PrintStep, defaultError, defaultRError, defaultMxstep, 1, 0,
                                  0, 0, 1, 0, 0);
}

/* A record for a run without end gets the same time points as a finite
 * one, so that Time keeps the output interval the caller gave and the
 * integrator finds a start time; the interval of such a run is Time. */
cvodeSettings_t *CvodeSettings_createWith(double Time, int PrintStep, double Error, double RError,
                                          int Mxstep, int UseJacobian, int Indefinitely,
                                          int HaltOnEvent, int SteadyState, int StoreResults,
                                          int Sensitivity, int SensMethod)
{
  if (!Indefinitely && !checkPrintStep(PrintStep))
    return nullptr;
  cvodeSettings_t *set;
  ASSIGN_NEW_MEMORY(set, cvodeSettings_t, (free(set), (cvodeSettings_t *)nullptr));
  CvodeSettings_setErrors(set, Error, RError, Mxstep);
  CvodeSettings_setMethod(set, 0, defaultMaxOrder);
  CvodeSettings_setIterMethod(set, 0);
  CvodeSettings_setSwitches(set, UseJacobian, Indefinitely, HaltOnEvent, SteadyState, StoreResults,
                            Sensitivity, SensMethod);
  if (!CvodeSettings_setTime(set, Time, PrintStep >= 1 ? PrintStep : 1)) {
    CvodeSettings_free(set);
    return nullptr;
  }
  /* (n * Time) / n need not give Time back in binary */
  if (Indefinitely)
    set->Time = Time;
  return set;
}

cvodeSettings_t *CvodeSettings_createFromTimeSettings(timeSettings_t *time)
{
  return CvodeSettings_createWithTime(time->tend, time->nout);
}

cvodeSettings_t *CvodeSettings_clone(cvodeSettings_t *set)
{
  cvodeSettings_t *clone;
  ASSIGN_NEW_MEMORY(clone, cvodeSettings_t, (free(clone), (cvodeSettings_t *)nullptr));
  CvodeSettings_setErrors(clone, set->Error, set->RError, set->Mxstep);
  CvodeSettings_setSwitches(clone, set->UseJacobian, set->Indefinitely, set->HaltOnEvent,
                            set->SteadyState, set->StoreResults, set->Sensitivity, set->SensMethod);
  CvodeSettings_setMethod(clone, set->CvodeMethod, set->MaxOrder);
  CvodeSettings_setIterMethod(clone, set->IterMethod);
  CvodeSettings_setRandomSeed(clone, set->RandomSeed);
  CvodeSettings_setLocateEvents(clone, set->LocateEvents);
  CvodeSettings_setLinearSolver(clone, set->LinearSolver);
  clone->Time = set->Time;
  clone->PrintStep = set->PrintStep;
  /* time points are copied also for a run without end (see createWith) */
  if (set->TimePoints && set->PrintStep >= 0) {
    clone->TimePoints = (double *)SolverError_calloc((size_t)set->PrintStep + 1, sizeof(double));
    if (!clone->TimePoints || SolverError_getNum(FATAL_ERROR_TYPE)) {
      CvodeSettings_free(clone);
      return nullptr;
    }
    memcpy(clone->TimePoints, set->TimePoints, ((size_t)set->PrintStep + 1) * sizeof(double));
  }
  return clone;
}

void CvodeSettings_free(cvodeSettings_t *set)
{
  if (!set)
    return;
  free(set->TimePoints);
  free(set);
}

timeSettings_t *TimeSettings_create(double t0, double tend, int nout)
{
  timeSettings_t *time = (timeSettings_t *)calloc(1, sizeof(timeSettings_t));
  if (!time)
    return nullptr;
  time->t0 = t0;
  time->tend = tend;
  time->nout = nout;
  /* the output interval of the described course; nothing reads it */
  time->tmult = nout > 0 ? (tend - t0) / nout : 0.0;
  return time;
}

void TimeSettings_free(timeSettings_t *time) { free(time); }

/* ---- setters ---- */

int CvodeSettings_setTime(cvodeSettings_t *set, double EndTime, int PrintStep)
{
  if (!checkPrintStep(PrintStep) || !checkEndTime(EndTime, PrintStep))
    return 0;
  double *series = (double *)SolverError_calloc((size_t)PrintStep, sizeof(double));
  if (!series || SolverError_getNum(FATAL_ERROR_TYPE)) {
    free(series);
    return 0;
  }
  /* multiply before dividing, so that the last time is EndTime exactly */
  for (int i = 1; i <= PrintStep; i++) {
    double product = i * EndTime;
    /* near the largest double the product overflows, the fraction not */
    series[i - 1] = isfinite(product) ? product / PrintStep : EndTime * ((double)i / PrintStep);
  }
  int ok = setTimeSeries(set, series, PrintStep);
  free(series);
  return ok;
}

int CvodeSettings_setTimeStep(cvodeSettings_t *set, int i, double time)
{
  if (!set->TimePoints || i < 1 || i > set->PrintStep)
    return 0;
  /* the start is 0: an output time must lie after it */
  if (!(isfinite(time) && time >= DBL_MIN)) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                      "Output time %d must be a finite time after the start 0, not %g", i, time);
    return 0;
  }
  set->TimePoints[i] = time;
  return 1;
}

void CvodeSettings_setErrors(cvodeSettings_t *set, double Error, double RError, int Mxstep)
{
  CvodeSettings_setError(set, Error);
  CvodeSettings_setRError(set, RError);
  CvodeSettings_setMxstep(set, Mxstep);
}

void CvodeSettings_setError(cvodeSettings_t *set, double Error) { set->Error = Error; }

void CvodeSettings_setRError(cvodeSettings_t *set, double RError) { set->RError = RError; }

void CvodeSettings_setMxstep(cvodeSettings_t *set, int Mxstep) { set->Mxstep = Mxstep; }

void CvodeSettings_setMethod(cvodeSettings_t *set, int i, int j)
{
  set->CvodeMethod = i;
  set->MaxOrder = j;
}

void CvodeSettings_setMaxOrder(cvodeSettings_t *set, int MaxOrder) { set->MaxOrder = MaxOrder; }

void CvodeSettings_setIterMethod(cvodeSettings_t *set, int i) { set->IterMethod = i; }

void CvodeSettings_setSwitches(cvodeSettings_t *set, int UseJacobian, int Indefinitely,
                               int HaltOnEvent, int SteadyState, int StoreResults, int Sensitivity,
                               int SensMethod)
{
  set->UseJacobian = UseJacobian;
  set->Indefinitely = Indefinitely;
  set->HaltOnEvent = HaltOnEvent;
  set->SteadyState = SteadyState;
  set->StoreResults = StoreResults;
  CvodeSettings_setSensitivity(set, Sensitivity);
  CvodeSettings_setSensMethod(set, SensMethod);
}

/* Switching sensitivity resets the method: set the method afterwards. */
void CvodeSettings_setSensitivity(cvodeSettings_t *set, int i)
{
  set->Sensitivity = i;
  set->SensMethod = 0;
}

void CvodeSettings_setSensMethod(cvodeSettings_t *set, int i) { set->SensMethod = i; }

void CvodeSettings_setJacobian(cvodeSettings_t *set, int i) { set->UseJacobian = i; }

void CvodeSettings_setIndefinitely(cvodeSettings_t *set, int i) { set->Indefinitely = i; }

void CvodeSettings_setHaltOnEvent(cvodeSettings_t *set, int i) { set->HaltOnEvent = i; }

void CvodeSettings_setSteadyState(cvodeSettings_t *set, int i) { set->SteadyState = i; }

void CvodeSettings_setStoreResults(cvodeSettings_t *set, int i) { set->StoreResults = i; }

/* ---- getters ---- */

double CvodeSettings_getEndTime(cvodeSettings_t *set)
{
  return set->Indefinitely ? -1.0 : set->Time;
}

double CvodeSettings_getTimeStep(cvodeSettings_t *set)
{
  if (set->Indefinitely)
    return set->Time;
  return CvodeSettings_getTime(set, 1);
}

int CvodeSettings_getPrintsteps(cvodeSettings_t *set)
{
  return set->Indefinitely ? -1 : set->PrintStep;
}

/* Outside the stored time points a finite record has no time: 0. */
double CvodeSettings_getTime(cvodeSettings_t *set, int i)
{
  if (set->Indefinitely)
    return i * set->Time;
  if (!set->TimePoints || i < 0 || i > set->PrintStep)
    return 0.0;
  return set->TimePoints[i];
}

double CvodeSettings_getError(cvodeSettings_t *set) { return set->Error; }
double CvodeSettings_getRError(cvodeSettings_t *set) { return set->RError; }
int CvodeSettings_getMxstep(cvodeSettings_t *set) { return set->Mxstep; }
int CvodeSettings_getMaxOrder(cvodeSettings_t *set) { return set->MaxOrder; }
int CvodeSettings_getJacobian(cvodeSettings_t *set) { return set->UseJacobian; }
int CvodeSettings_getIndefinitely(cvodeSettings_t *set) { return set->Indefinitely; }
int CvodeSettings_getHaltOnEvent(cvodeSettings_t *set) { return set->HaltOnEvent; }
int CvodeSettings_getSteadyState(cvodeSettings_t *set) { return set->SteadyState; }
int CvodeSettings_getStoreResults(cvodeSettings_t *set) { return set->StoreResults; }
int CvodeSettings_getSensitivity(cvodeSettings_t *set) { return set->Sensitivity; }

/* The integrator takes every non-zero method as the second choice, so the
 * names say what it will do. */
const char *CvodeSettings_getMethod(cvodeSettings_t *set)
{
  return set->CvodeMethod ? "ADAMS-MOULTON" : "BDF";
}

const char *CvodeSettings_getIterMethod(cvodeSettings_t *set)
{
  return set->IterMethod ? "FUNCTIONAL" : "NEWTON";
}

/* Values outside the table select no sensitivity method at all. */
const char *CvodeSettings_getSensMethod(cvodeSettings_t *set)
{
  switch (set->SensMethod) {
  case 0: return "simultaneous";
  case 1: return "staggered";
  case 2: return "staggered1";
  default: return "unknown";
  }
}

void CvodeSettings_setLocateEvents(cvodeSettings_t *set, int locate) { set->LocateEvents = locate; }

int CvodeSettings_getLocateEvents(const cvodeSettings_t *set) { return set->LocateEvents; }

void CvodeSettings_setRandomSeed(cvodeSettings_t *set, unsigned int seed)
{
  set->RandomSeed = seed;
}

unsigned int CvodeSettings_getRandomSeed(const cvodeSettings_t *set) { return set->RandomSeed; }

void CvodeSettings_setLinearSolver(cvodeSettings_t *set, int solver) { set->LinearSolver = solver; }

int CvodeSettings_getLinearSolver(const cvodeSettings_t *set) { return set->LinearSolver; }

/* ---- summary ---- */

void CvodeSettings_dump(cvodeSettings_t *set)
{
  printf("\n");
  printf("Vorstel INTEGRATION SETTINGS\n");
  printf("1) CVODE SPECIFIC SETTINGS:\n");
  printf("absolute error tolerance for each output time:   %g\n", set->Error);
  printf("relative error tolerance for each output time:   %g\n", set->RError);
  printf("max. nr. of steps to reach next output time:     %d\n", set->Mxstep);
  printf("Nonlinear solver method:                         %d: %s\n"
         "          Maximum Order:                         %d\n",
         set->CvodeMethod, CvodeSettings_getMethod(set), set->MaxOrder);
  printf("Iteration method:                                %d: %s\n", set->IterMethod,
         CvodeSettings_getIterMethod(set));
  printf("Sensitivity:                                     %s\n",
         choice(set->Sensitivity, "1: yes ", "0: no"));
  printf("     method:                                     %d: %s\n", set->SensMethod,
         CvodeSettings_getSensMethod(set));
  printf("2) Vorstel SPECIFIC SETTINGS:\n");
  printf("Jacobian matrix: %s\n",
         choice(set->UseJacobian, "1: generate Jacobian", "0: CVODE's internal approximation"));
  printf("Indefinitely:    %s\n",
         choice(set->Indefinitely, "1: infinite integration", "0: finite integration"));
  printf("Event Handling:  %s\n",
         choice(set->HaltOnEvent, "1: stop integration", "0: keep integrating"));
  printf("Steady States:   %s\n",
         choice(set->SteadyState, "1: stop integration", "0: keep integrating"));
  printf("Store Results:   %s\n",
         choice(set->StoreResults, "1: store results (only for finite integration)",
                "0: don't store results"));
  /* only a record that asks for located events says so: the summary of a
   * record made by the creators stays as it always was */
  if (set->LocateEvents)
    printf("Event Location:  1: at the time the trigger turns true (seed %u)\n", set->RandomSeed);
  if (set->LinearSolver)
    printf("Linear Solver:   %d: %s\n", set->LinearSolver,
           set->LinearSolver == 1   ? "dense"
           : set->LinearSolver == 2 ? "sparse (KLU)"
                                    : "automatic");
  printf("3) TIME SETTINGS:\n");
  if (set->Indefinitely) {
    printf("Infinite integration with time step %g", set->Time);
  } else {
    printf("endtime: %g\n", CvodeSettings_getTime(set, set->PrintStep));
    printf("steps:   %d", set->PrintStep);
  }
  printf("\n\n");
}

} // extern "C"
