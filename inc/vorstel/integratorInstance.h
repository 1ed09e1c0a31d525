/*
 * integratorInstance.h - the simulation engine: one ODE model, one settings
 * record, the integration data and the CVODES state, walked through a time
 * course one output time at a time.
 *
 * Both the instance record and the solver record it owns are declared here;
 * the Java bridge reads fields of both directly, so their field order is
 * part of the interface.  The CVODES driver's functions are in
 * cvodeSolver.h.
 */
#ifndef VORSTEL_INTEGRATORINSTANCE_H
#define VORSTEL_INTEGRATORINSTANCE_H

#include <stdio.h>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nonlinearsolver.h>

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

/* Time bookkeeping and CVODES state of one instance. */
typedef struct cvodeSolver {
  double t;         /* time reached; CVODES writes it at every step */
  double tout;      /* next output time */
  double t0;        /* start time of the current CVODES problem */
  int iout;         /* number of the next output step, from 1 */
  int nout;         /* number of output steps of the time course */
  double reltol;    /* relative tolerance handed to CVODES */
  double atol1;     /* unused; stays 0 */
  N_Vector y;       /* state vector, neq entries */
  N_Vector abstol;  /* absolute tolerance per ODE variable */
  N_Vector senstol; /* nsens entries of 1e-4, or null */
  void *cvode_mem;  /* CVODES integrator memory */
  int nsens;        /* number of vectors in yS */
  N_Vector *yS;     /* sensitivity vectors, or null */
  N_Vector dy;      /* never created; released if present */
  /* What the installed CVODES needs besides the above; created and
   * released together with cvode_mem. */
  SUNContext sunctx;          /* context of all objects below */
  SUNMatrix J;                /* dense matrix of the linear solver */
  SUNLinearSolver LS;         /* dense linear solver */
  SUNNonlinearSolver NLS;     /* fixed-point solver, or null for Newton */
  SUNNonlinearSolver NLSsens; /* fixed-point solver of the sensitivities */
} cvodeSolver_t;

/* One simulation: model and settings are the caller's, the rest owned. */
typedef struct integratorInstance {
  odeModel_t *om;          /* the ODE model */
  cvodeSettings_t *opt;    /* settings of the current run */
  cvodeData_t *data;       /* integration data */
  cvodeSolver_t *solver;   /* time bookkeeping and CVODES state */
  cvodeResults_t *results; /* the data's results, or null */
} integratorInstance_t;

integratorInstance_t *IntegratorInstance_create(odeModel_t *om, cvodeSettings_t *opt);
int IntegratorInstance_set(integratorInstance_t *engine, cvodeSettings_t *opt);
int IntegratorInstance_reset(integratorInstance_t *engine);
void IntegratorInstance_free(integratorInstance_t *engine);

int IntegratorInstance_integrate(integratorInstance_t *engine);
int IntegratorInstance_integrateOneStep(integratorInstance_t *engine);
int IntegratorInstance_timeCourseCompleted(integratorInstance_t *engine);
int IntegratorInstance_simpleOneStep(integratorInstance_t *engine);
int IntegratorInstance_updateData(integratorInstance_t *engine);
int IntegratorInstance_checkTrigger(integratorInstance_t *engine);
int IntegratorInstance_checkSteadyState(integratorInstance_t *engine);
int IntegratorInstance_handleError(integratorInstance_t *engine);

void IntegratorInstance_setVariableValue(integratorInstance_t *engine, variableIndex_t *vi,
                                         double value);
void IntegratorInstance_copyVariableState(integratorInstance_t *target,
                                          integratorInstance_t *source);
double IntegratorInstance_getVariableValue(integratorInstance_t *engine, variableIndex_t *vi);
double IntegratorInstance_getSensitivity(integratorInstance_t *engine, variableIndex_t *y,
                                         variableIndex_t *p);
double IntegratorInstance_getTime(integratorInstance_t *engine);
int IntegratorInstance_setNextTimeStep(integratorInstance_t *engine, double nexttime);
cvodeSettings_t *IntegratorInstance_getSettings(integratorInstance_t *engine);
cvodeData_t *IntegratorInstance_getData(integratorInstance_t *engine);
cvodeResults_t *IntegratorInstance_createResults(integratorInstance_t *engine);
int IntegratorInstance_updateModel(integratorInstance_t *engine);

void IntegratorInstance_dumpNames(integratorInstance_t *engine);
void IntegratorInstance_dumpData(integratorInstance_t *engine);
void IntegratorInstance_dumpYSensitivities(integratorInstance_t *engine, variableIndex_t *y);
void IntegratorInstance_dumpPSensitivities(integratorInstance_t *engine, variableIndex_t *p);
void IntegratorInstance_dumpSolver(integratorInstance_t *engine);
void IntegratorInstance_printStatistics(integratorInstance_t *engine, FILE *f);

#ifdef __cplusplus
}
#endif

#endif
