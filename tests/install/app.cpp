// Built against an installed Vorstel with pkg-config: records, counts,
// reads, dumps and clears log messages, parses a Level 1 file into a
// Level 2 Version 1 document and simulates it.
#include <stdio.h>
#include <string.h>

#include <vorstel/solverError.h>
#include <vorstel/sbml.h>
#include <vorstel/odeModel.h>
#include <vorstel/integratorSettings.h>
#include <vorstel/integratorInstance.h>

// Exit codes 2 to 9 each belong to one check, so the status names the first step that failed. The
// log is tested first and cleared before the model is parsed. Document, ODE model and settings
// then lead to an instance, integrated to time 1 in 10 steps; a null instance gives rc -1 and exit
// code 9.
int main(int argc, char **argv)
{
  if (argc != 2)
    return 2;
  SolverError_error(WARNING_ERROR_TYPE, 20000, "warning %d", 1);
  SolverError_error(ERROR_ERROR_TYPE, 40000, "an error with %s", "text");
  if (SolverError_getNum(WARNING_ERROR_TYPE) != 1 || SolverError_getNum(ERROR_ERROR_TYPE) != 1)
    return 3;
  if (strcmp(SolverError_getMessage(ERROR_ERROR_TYPE, 0), "an error with text") != 0)
    return 4;
  char *dump = SolverError_dumpToString();
  // Errors are expected ahead of warnings here, although the warning was recorded first.
  if (strcmp(dump, "      Error\t40000\tan error with text\n    Warning\t20000\twarning 1\n") != 0)
    return 5;
  SolverError_freeDumpString(dump);
  SolverError_clear();
  if (SolverError_getNum(ERROR_ERROR_TYPE) != 0)
    return 6;

  SBMLDocument_t *d = parseModel(argv[1], 0, 0, NULL, NULL, NULL, NULL);
  if (!d || SBMLDocument_getLevel(d) != 2 || SBMLDocument_getVersion(d) != 1)
    return 7;
  odeModel_t *om = ODEModel_createFromSBML2(d);
  if (!om)
    return 8;
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 10);
  integratorInstance_t *ii = IntegratorInstance_create(om, set);
  int rc = ii ? IntegratorInstance_integrate(ii) : -1;
  printf("integrate: %d, t = %g\n", rc, ii ? IntegratorInstance_getTime(ii) : -1.0);
  // The instance goes before the settings and model it was created from.
  IntegratorInstance_free(ii);
  CvodeSettings_free(set);
  ODEModel_free(om);
  SBMLDocument_free(d);
  return rc == 0 ? 0 : 9;
}
