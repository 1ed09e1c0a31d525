/*
 * cvodedata.h - the state of one integration (value vector, current time,
 * sensitivities, event flags, right-hand sides) and the stored time course.
 *
 * Every formula evaluation reads its variables from a cvodeData_t.  An
 * integrator instance owns one data record; the data record owns the
 * results of its current run.  Copies of results belong to their caller.
 */
#ifndef VORSTEL_CVODEDATA_H
#define VORSTEL_CVODEDATA_H

#include <sbml/math/ASTNode.h>

#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Other headers name these records before this one defines them.  C99
 * allows a typedef only once, so each header that declares one does so
 * under the same guard. */
#ifndef VORSTEL_TYPEDEF_CVODEDATA_T
#define VORSTEL_TYPEDEF_CVODEDATA_T
typedef struct cvodeData cvodeData_t;
#endif
#ifndef VORSTEL_TYPEDEF_CVODERESULTS_T
#define VORSTEL_TYPEDEF_CVODERESULTS_T
typedef struct cvodeResults cvodeResults_t;
#endif

/* Compiled formulas; internal to the library. */
struct compiledFormulas;

/* The state of one integration, owned by its integrator instance. */
struct cvodeData {
  odeModel_t *model;       /* the model of this state; not owned */
  int neq;                 /* ODE variables; rows of sensitivity */
  ASTNode_t **ode;         /* neq right-hand sides, null until built; owned */
  int nvalues;             /* neq + nass + nconst of the model */
  double *value;           /* the value vector; owned */
  float currenttime;       /* current time, held in single precision */
  int nsens;               /* sensitivity parameters (the constants); columns */
  double **sensitivity;    /* neq rows of nsens, or null; owned */
  double *p;               /* constants CVODES perturbs for difference quotients, or null; owned */
  cvodeSettings_t *opt;    /* settings of the current run; not owned */
  int *trigger;            /* per event: 1 when it fired at the last check; owned */
  int steadystate;         /* 1 when the last test found a steady state */
  cvodeResults_t *results; /* stored time course of this run, or null; owned */
  int run;                 /* runs started by the instance (1 in its first) */
  /* Events located exactly (settings' LocateEvents): compiled triggers,
   * root functions and pending events of the current run; null when the
   * settings check triggers at output times or the model has nothing to
   * locate.  Owned; rebuilt at every run. */
  struct vorstelEvents *events;
  /* ode, the rules and the matrices compiled for evaluation, or null; owned */
  struct compiledFormulas *compiled;
  /* The history of the current run for delay(x, tau); null when the model
   * uses no delay.  Owned; rebuilt at every run. */
  struct vorstelDelays *delays;
  /* How the formulas read delay(x, tau) for a tau > 0: x at tau before the
   * data's time, from the history above.  Installed by the integrator
   * instance that keeps the history; null (a record made by
   * CvodeData_create alone), x is read at that time with the state as it
   * is. */
  double (*delayValue)(cvodeData_t *data, ASTNode_t *x, double tau);
};

/* A stored time course, owned by the integration data that fills it or,
 * for a copy, by its caller.  With capacity n every series has n + 1
 * entries, entry 0 being the start. */
struct cvodeResults {
  int nout;              /* index of the last stored point */
  double *time;          /* time[k] */
  int nvalues;           /* number of value series */
  double **value;        /* value[slot][k] */
  int neq;               /* sensitivity rows; 0 without sensitivities */
  int nsens;             /* sensitivity columns; 0 without sensitivities */
  double ***sensitivity; /* sensitivity[i][j][k], or null */
};

/* A new data record for om, owned by the caller (release with
 * CvodeData_free; an integrator instance makes and owns its own): a value
 * vector with the model's initial values (from the reduced model: a
 * species' initial amount when it has one, else its concentration, times
 * the compartment's size for a species with only substance units;
 * compartment sizes; parameter values; then the assignment rules in rule
 * order), time 0, one trigger
 * flag per event, no settings, results or sensitivities yet.  om must
 * outlive the record.  Null when memory runs out or the log already holds
 * a fatal entry; evaluation failures of the assignment rules are logged
 * (e.g. fatal 20102) with the record still returned. */
cvodeData_t *CvodeData_create(odeModel_t *om);

/* Prepares data for a run with the settings opt: the values return to the
 * model's initial values, the time to the first time point of opt (0
 * without time points), the right-hand sides are evaluated once so that
 * missing values or undefined functions are logged now; the previous
 * run's results are released, sensitivities are zeroed (allocated as the
 * model's ODE variables x constants when first asked for), and new results
 * for opt->PrintStep output steps are made when opt->StoreResults is set.
 * Clears opt->StoreResults for a run without end (opt->Indefinitely).
 * Returns 1, or 0 when the log then holds a fatal entry (memory exhausted,
 * failed evaluation, or one left from earlier work). */
int CvodeData_initialize(cvodeData_t *data, cvodeSettings_t *opt, odeModel_t *om);

/* Sets every slot to the model's initial value (see CvodeData_create)
 * and the time to 0; failed evaluations are logged. */
void CvodeData_initializeValues(cvodeData_t *data);

/* Releases data with its value vector, right-hand sides, sensitivities,
 * parameter array, current results and located events' state; the model
 * and the settings stay.
 * Null is accepted. */
void CvodeData_free(cvodeData_t *data);

/* A new, zero-filled results record for the slots of data with room for
 * nout output steps (nout + 1 points) and no sensitivities, owned by the
 * caller (release with CvodeResults_free).  Null when memory runs out or
 * the log already holds a fatal entry. */
cvodeResults_t *CvodeResults_create(cvodeData_t *data, int nout);

/* Gives results zero-filled sensitivity series, neq x nsens x (nout + 1),
 * replacing any it had.  1 on success; 0 when memory runs out or the log
 * already holds a fatal entry, with results unchanged. */
int CvodeResults_allocateSens(cvodeResults_t *results, int neq, int nsens, int nout);

/* Releases results with all its series.  Null is accepted. */
void CvodeResults_free(cvodeResults_t *results);

/* The getters below check nothing: the record and the indexes must be
 * valid. */

/* The number of stored points (nout + 1: the start and the output steps
 * taken); point indexes run from 0 to one less. */
int CvodeResults_getNout(cvodeResults_t *results);

/* The time of point n. */
double CvodeResults_getTime(cvodeResults_t *results, int n);

/* The value of the slot vi at point timestep. */
double CvodeResults_getValue(cvodeResults_t *results, const variableIndex_t *vi, int timestep);

/* The sensitivity of ODE variable number value to parameter number
 * parameter (position among the constants) at point timestep; needs
 * sensitivities. */
double CvodeResults_getSensitivityByNum(cvodeResults_t *results, int value, int parameter,
                                        int timestep);

/* The sensitivity of the ODE variable y to the constant p at point
 * timestep; needs sensitivities. */
double CvodeResults_getSensitivity(cvodeResults_t *results, const variableIndex_t *y,
                                   const variableIndex_t *p, int timestep);

#ifdef __cplusplus
}
#endif

#endif
