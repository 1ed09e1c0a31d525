/*
 * kelda_reference.cpp - runs one simulation with the library itself, in
 * the same order of calls and with the same arguments as KeldaTest makes
 * through the Java bridge, and prints the trace that KeldaTest compares
 * its own with.  Both run the same object code, so the traces must agree
 * to the last bit; a bridge that drops or mangles an argument shows up as
 * a difference.
 *
 *   kelda_reference FILE END STEPS ERROR RERROR MXSTEP INDEFINITELY HALT
 *                   STEADY JACOBIAN SENSITIVITY SENSMETHOD STORE CALLS
 *                   SETAT NAME VALUE
 *   kelda_reference --level FILE
 *
 * Trace lines (doubles with 17 digits):
 *   time RC                      result of the time setter
 *   <stage> none                 a create call returned null; trace ends
 *   names N NAME...
 *   step COMPLETED OK T0 T VALUE...   one per stepping call
 *   errors FATAL ERROR WARNING
 *   results none | results COUNT NEQ NSENS, then per point:
 *   point TIME S(0,0) S(0,1) ... S(NEQ-1,NSENS-1)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/sbml.h"
#include "vorstel/solverError.h"

/* The arguments the bridge's parseSBMLModel passes. */
static SBMLDocument_t *parse(const char *file)
{
  return parseModel(file, 0, 1, "./", "sbml-l1v1.xsd", "sbml-l1v2.xsd", "sbml-l2v1.xsd");
}

static void printErrors(void)
{
  printf("errors %d %d %d\n", SolverError_getNum(FATAL_ERROR_TYPE),
         SolverError_getNum(ERROR_ERROR_TYPE), SolverError_getNum(WARNING_ERROR_TYPE));
}

struct Run {
  const char *file;
  double end;
  int steps;
  double error, rerror;
  int mxstep, indefinitely, halt, steady, jacobian, sensitivity, sensMethod, store;
  int calls, setAt;
  const char *setName;
  double setValue;
};

static void printResults(cvodeResults_t *r)
{
  if (!r) {
    printf("results none\n");
    return;
  }
  int count = CvodeResults_getNout(r);
  int neq = r->sensitivity ? r->neq : 0, nsens = r->sensitivity ? r->nsens : 0;
  printf("results %d %d %d\n", count, neq, nsens);
  for (int k = 0; k < count; k++) {
    printf("point %.17g", CvodeResults_getTime(r, k));
    for (int i = 0; i < neq; i++)
      for (int j = 0; j < nsens; j++)
        printf(" %.17g", CvodeResults_getSensitivityByNum(r, i, j, k));
    printf("\n");
  }
}

static void step(integratorInstance_t *ii, const Run *run)
{
  cvodeData_t *data = ii->data;
  cvodeSolver_t *solver = ii->solver;
  for (int call = 0; call < run->calls; call++) {
    int completed = IntegratorInstance_timeCourseCompleted(ii);
    if (completed && !run->indefinitely)
      break;
    if (call == run->setAt) {
      variableIndex_t *vi = ODEModel_getVariableIndex(ii->om, run->setName);
      if (vi)
        IntegratorInstance_setVariableValue(ii, vi, run->setValue);
      VariableIndex_free(vi);
    }
    int ok = IntegratorInstance_integrateOneStep(ii);
    printf("step %d %d %.17g %.17g", completed, ok, solver->t0, solver->t);
    for (int i = 0; i < data->nvalues; i++)
      printf(" %.17g", data->value[i]);
    printf("\n");
    if (!ok)
      break;
  }
}

static void simulate(odeModel_t *om, cvodeSettings_t *set, const Run *run)
{
  integratorInstance_t *ii = IntegratorInstance_create(om, set);
  if (!ii) {
    printf("instance none\n");
    printErrors();
    return;
  }
  printf("names %d", ii->data->nvalues);
  for (int i = 0; i < ii->data->nvalues; i++)
    printf(" %s", om->names[i] ? om->names[i] : "null");
  printf("\n");
  step(ii, run);
  printErrors();
  cvodeResults_t *results = IntegratorInstance_createResults(ii);
  printResults(results);
  CvodeResults_free(results);
  IntegratorInstance_free(ii);
}

static cvodeSettings_t *settings(const Run *run)
{
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 1);
  if (!set)
    return NULL;
  printf("time %d\n", CvodeSettings_setTime(set, run->end, run->steps));
  CvodeSettings_setError(set, run->error);
  CvodeSettings_setRError(set, run->rerror);
  CvodeSettings_setMxstep(set, run->mxstep);
  CvodeSettings_setIndefinitely(set, run->indefinitely);
  CvodeSettings_setHaltOnEvent(set, run->halt);
  CvodeSettings_setSteadyState(set, run->steady);
  CvodeSettings_setJacobian(set, run->jacobian);
  CvodeSettings_setSensitivity(set, run->sensitivity);
  CvodeSettings_setSensMethod(set, run->sensMethod);
  CvodeSettings_setStoreResults(set, run->store);
  return set;
}

static int runTrace(const Run *run)
{
  SolverError_clear();
  SBMLDocument_t *d = parse(run->file);
  odeModel_t *om = d ? ODEModel_create(SBMLDocument_getModel(d)) : NULL;
  cvodeSettings_t *set = om ? settings(run) : NULL;
  if (!d || !om || !set) {
    printf("%s none\n", !d ? "document" : !om ? "model" : "settings");
    printErrors();
  } else {
    simulate(om, set, run);
  }
  CvodeSettings_free(set);
  ODEModel_free(om);
  SBMLDocument_free(d);
  return 0;
}

static int printLevel(const char *file)
{
  SolverError_clear();
  SBMLDocument_t *d = parse(file);
  if (!d) {
    SolverError_dump();
    return 1;
  }
  printf("level %u %u\n", SBMLDocument_getLevel(d), SBMLDocument_getVersion(d));
  SBMLDocument_free(d);
  return 0;
}

int main(int argc, char **argv)
{
  if (argc == 3 && strcmp(argv[1], "--level") == 0)
    return printLevel(argv[2]);
  if (argc != 18) {
    fprintf(stderr, "usage: kelda_reference FILE END STEPS ERROR RERROR MXSTEP INDEFINITELY "
                    "HALT STEADY JACOBIAN SENSITIVITY SENSMETHOD STORE CALLS SETAT NAME VALUE\n"
                    "       kelda_reference --level FILE\n");
    return 2;
  }
  Run run;
  run.file = argv[1];
  run.end = atof(argv[2]);
  run.steps = atoi(argv[3]);
  run.error = atof(argv[4]);
  run.rerror = atof(argv[5]);
  run.mxstep = atoi(argv[6]);
  run.indefinitely = atoi(argv[7]);
  run.halt = atoi(argv[8]);
  run.steady = atoi(argv[9]);
  run.jacobian = atoi(argv[10]);
  run.sensitivity = atoi(argv[11]);
  run.sensMethod = atoi(argv[12]);
  run.store = atoi(argv[13]);
  run.calls = atoi(argv[14]);
  run.setAt = atoi(argv[15]);
  run.setName = argv[16];
  run.setValue = atof(argv[17]);
  return runTrace(&run);
}
