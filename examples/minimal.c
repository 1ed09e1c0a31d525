/*
 * Loads the SBML model named by the first argument, or a default one, steps it through its time
 * course and prints the final value of each ODE variable.
 */
#include <stdio.h>

#include <vorstel/integratorInstance.h>
#include <vorstel/integratorSettings.h>
#include <vorstel/odeModel.h>
#include <vorstel/solverError.h>

int main(int argc, char **argv)
{
  const char *file = argc > 1 ? argv[1] : "examples/decay-l1.xml";
  odeModel_t *om = ODEModel_createFromFile(file);
  if (om == NULL) {
    SolverError_dump(); /* why the model was refused */
    return 1;
  }
  /* from time 0 to 1 in 10 output steps */
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 10);
  integratorInstance_t *ii = set ? IntegratorInstance_create(om, set) : NULL;
  int ok = ii != NULL;
  /* A step also returns 0 when a halting event or a steady state ends the run, which then prints
     no values and exits with 1. */
  while (ok && !IntegratorInstance_timeCourseCompleted(ii))
    ok = IntegratorInstance_integrateOneStep(ii);
  if (ok) {
    printf("time %g\n", IntegratorInstance_getTime(ii));
    for (int i = 0; i < ODEModel_getNeq(om); i++) {
      variableIndex_t *vi = ODEModel_getOdeVariableIndex(om, i);
      printf("%s %.6f\n", ODEModel_getVariableName(om, vi),
             IntegratorInstance_getVariableValue(ii, vi));
      VariableIndex_free(vi);
    }
  }
  SolverError_dump(); /* warnings, or why the run stopped */
  /* The instance only borrows the model and settings, so it is released before them. */
  IntegratorInstance_free(ii);
  CvodeSettings_free(set);
  ODEModel_free(om);
  return ok ? 0 : 1;
}
