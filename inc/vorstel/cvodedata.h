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

struct cvodeData {
  odeModel_t *model;       /* the model of this state; not owned */
  int neq;                 /* ODE variables; rows of sensitivity */
  ASTNode_t **ode;         /* neq right-hand sides, null until built; owned */
  int nvalues;             /* neq + nass + nconst of the model */
  double *value;           /* the value vector; owned */
  float currenttime;       /* current time, held in single precision */
  int nsens;               /* sensitivity parameters; columns */
  double **sensitivity;    /* neq rows of nsens, or null; owned */
  double *p;               /* parameters for difference quotients, or null */
  cvodeSettings_t *opt;    /* settings of the current run; not owned */
  int *trigger;            /* one flag per event; owned */
  int steadystate;         /* 1 when the last test found a steady state */
  cvodeResults_t *results; /* stored time course of this run, or null */
  int run;                 /* number of integrator initializations */
  /* ode, the rules and the matrices compiled for evaluation, or null; owned */
  struct compiledFormulas *compiled;
};

/* A stored time course.  With capacity n every series has n + 1 entries,
 * entry 0 being the start. */
struct cvodeResults {
  int nout;              /* index of the last stored point */
  double *time;          /* time[k] */
  int nvalues;           /* number of value series */
  double **value;        /* value[slot][k] */
  int neq;               /* sensitivity rows; 0 without sensitivities */
  int nsens;             /* sensitivity columns; 0 without sensitivities */
  double ***sensitivity; /* sensitivity[i][j][k], or null */
};

cvodeData_t *CvodeData_create(odeModel_t *om);
int CvodeData_initialize(cvodeData_t *data, cvodeSettings_t *opt, odeModel_t *om);
void CvodeData_initializeValues(cvodeData_t *data);
void CvodeData_free(cvodeData_t *data);

cvodeResults_t *CvodeResults_create(cvodeData_t *data, int nout);
int CvodeResults_allocateSens(cvodeResults_t *results, int neq, int nsens, int nout);
void CvodeResults_free(cvodeResults_t *results);

/* Getters check nothing: indexes must lie inside the record. */
int CvodeResults_getNout(cvodeResults_t *results);
double CvodeResults_getTime(cvodeResults_t *results, int n);
double CvodeResults_getValue(cvodeResults_t *results, const variableIndex_t *vi, int timestep);
double CvodeResults_getSensitivityByNum(cvodeResults_t *results, int value, int parameter,
                                        int timestep);
double CvodeResults_getSensitivity(cvodeResults_t *results, const variableIndex_t *y,
                                   const variableIndex_t *p, int timestep);

#ifdef __cplusplus
}
#endif

#endif
