/*
 * cvodeSolverRecord.h - the solver record: the time bookkeeping of one
 * integrator instance and the CVODES structures it integrates with.
 *
 * An integrator instance owns one (integratorInstance.h, which includes
 * this header); the CVODES driver, the sensitivity set-up and the events
 * work on it without knowing the instance.  The Java bridge reads its
 * fields directly, so their order is part of the interface.
 */
#ifndef VORSTEL_CVODESOLVERRECORD_H
#define VORSTEL_CVODESOLVERRECORD_H

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nonlinearsolver.h>

#ifdef __cplusplus
extern "C" {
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
  SUNMatrix J;                /* dense or compressed-column matrix */
  SUNLinearSolver LS;         /* dense or KLU linear solver */
  SUNNonlinearSolver NLS;     /* fixed-point solver, or null for Newton */
  SUNNonlinearSolver NLSsens; /* fixed-point solver of the sensitivities */
} cvodeSolver_t;

#ifdef __cplusplus
}
#endif

#endif
