/*
 * vorstel - simulate an SBML model from the command line.
 *
 *   vorstel [options] MODEL.xml      time course as CSV on standard output
 *   vorstel --print-model MODEL.xml  the reduced ODE model as infix text
 *   vorstel --test-case DIR...       run SBML Test Suite case folders
 *
 * Messages of the library's error log go to standard error in the log's
 * dump format.  The exit status is 0 when the run ended as asked.
 */
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include <sbml/math/FormulaFormatter.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"
#include "tool.h"

namespace {

const char *usage = "usage: vorstel [options] MODEL.xml\n"
                    "       vorstel --test-case DIR [DIR...]\n"
                    "\n"
                    "Simulates an SBML model (Level 1 or 2) and writes its time course as CSV:\n"
                    "a header row 'time,<ids>' and one row per output time, every variable of\n"
                    "the model (species as concentrations).\n"
                    "\n"
                    "  -t, --time T         end time of the simulation (default 10)\n"
                    "  -n, --steps N        number of output steps after the start (default 100)\n"
                    "  -a, --abstol A       absolute error tolerance (default 1e-18)\n"
                    "  -r, --reltol R       relative error tolerance (default 1e-10)\n"
                    "  -m, --mxstep M       most internal steps per output step (default 10000)\n"
                    "      --bdf            backward differentiation formulas (default; stiff)\n"
                    "      --adams          Adams-Moulton (non-stiff)\n"
                    "      --newton         Newton iteration (default)\n"
                    "      --functional     functional (fixed-point) iteration\n"
                    "      --no-jacobian    let CVODES approximate the Jacobian instead of\n"
                    "                       using the symbolic one\n"
                    "      --halt-on-event  stop when an event fires (exit status 0)\n"
                    "      --steady-state   stop at a steady state (exit status 0)\n"
                    "  -s, --sensitivity    write forward sensitivities of every ODE variable\n"
                    "                       with respect to every constant instead of values:\n"
                    "                       columns 'd<variable>/d<constant>'\n"
                    "      --sens-method M  simultaneous (default), staggered or staggered1\n"
                    "  -p, --print-model    print the reduced model (ODEs and assignment rules\n"
                    "                       as infix formulas) instead of simulating\n"
                    "  -j, --jacobian       with --print-model: print the symbolic Jacobian too\n"
                    "      --test-case      treat the arguments as SBML Test Suite case folders\n"
                    "                       (NNNNN-settings.txt, NNNNN-sbml-l2v1.xml,\n"
                    "                       NNNNN-results.csv): simulate each, compare with the\n"
                    "                       expected results and print pass or fail\n"
                    "  -q, --quiet          leave the log's warnings out of standard error\n"
                    "  -v, --verbose        with --test-case: give the first difference of every\n"
                    "                       variable that differs, not only the first one\n"
                    "  -h, --help           this text\n";

int quiet = 0;

/* Writes the log to standard error and empties it; with --quiet only the
 * fatal messages and errors. */
void flushLog()
{
  if (quiet) {
    for (int t = FATAL_ERROR_TYPE; t <= ERROR_ERROR_TYPE; t++)
      for (int i = 0; i < SolverError_getNum((errorType_t)t); i++) {
        char code[40];
        SolverError_itoa(SolverError_getCode((errorType_t)t, i), code, 10);
        fprintf(stderr, "%s\t%s\t%s\n", t == FATAL_ERROR_TYPE ? "Fatal Error" : "      Error", code,
                SolverError_getMessage((errorType_t)t, i));
      }
    SolverError_clear();
    return;
  }
  SolverError_dumpAndClearErrors();
}

int fail(const char *why)
{
  flushLog();
  fprintf(stderr, "vorstel: %s\n", why);
  return 1;
}

bool parseNumber(const char *s, double *out)
{
  char *end = nullptr;
  *out = strtod(s, &end);
  return end != s && *end == '\0' && std::isfinite(*out);
}

bool parseInt(const char *s, int *out)
{
  char *end = nullptr;
  long v = strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < 0 || v > 1000000000L)
    return false;
  *out = (int)v;
  return true;
}

std::string infix(const ASTNode_t *f)
{
  char *s = SBML_formulaToString(f);
  std::string out = s ? s : "(none)";
  free(s);
  return out;
}

int printModel(odeModel_t *om, int withJacobian)
{
  int neq = ODEModel_getNeq(om);
  int nass = ODEModel_getNumAssignments(om);
  for (int i = 0; i < neq; i++)
    printf("d%s/dt = %s\n", om->names[i], infix(om->ode[i]).c_str());
  for (int k = 0; k < nass; k++)
    printf("%s = %s\n", om->names[neq + k], infix(om->assignment[k]).c_str());
  if (!withJacobian)
    return 0;
  int complete = ODEModel_constructJacobian(om);
  if (!om->jacob)
    return fail("the Jacobian matrix could not be built");
  printf("\nJacobian%s:\n",
         complete ? "" : " (incomplete: some entries could not be differentiated)");
  for (int i = 0; i < neq; i++)
    for (int k = 0; k < neq; k++)
      printf("d(d%s/dt)/d%s = %s\n", om->names[i], om->names[k],
             infix(ODEModel_getJacobianIJEntry(om, i, k)).c_str());
  return 0;
}

cvodeSettings_t *makeSettings(const RunOptions &o)
{
  cvodeSettings_t *set = CvodeSettings_createWithTime(o.endTime, o.steps);
  if (!set)
    return nullptr;
  CvodeSettings_setErrors(set, o.absTol, o.relTol, o.mxstep);
  CvodeSettings_setMethod(set, o.adams, o.adams ? 12 : 5);
  CvodeSettings_setIterMethod(set, o.functional);
  CvodeSettings_setJacobian(set, o.jacobian);
  CvodeSettings_setHaltOnEvent(set, o.haltOnEvent);
  CvodeSettings_setSteadyState(set, o.steadyState);
  CvodeSettings_setStoreResults(set, 1);
  CvodeSettings_setSensitivity(set, o.sensitivity);
  CvodeSettings_setSensMethod(set, o.sensMethod);
  return set;
}

// A CSV cell: the shortest text that reads back as the same double, so
// 0.8 prints as 0.8, not as 0.80000000000000004.
void printCell(const char *sep, double x)
{
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  printf("%s%.*s", sep, (int)(r.ptr - buf), buf);
}

void writeValues(odeModel_t *om, cvodeResults_t *res)
{
  int nvalues = res->nvalues;
  printf("time");
  for (int s = 0; s < nvalues; s++)
    printf(",%s", om->names[s]);
  printf("\n");
  for (int k = 0; k < CvodeResults_getNout(res); k++) {
    printCell("", res->time[k]);
    for (int s = 0; s < nvalues; s++)
      printCell(",", res->value[s][k]);
    printf("\n");
  }
}

void writeSensitivities(odeModel_t *om, cvodeResults_t *res)
{
  int neq = res->neq, nsens = res->nsens;
  int first = ODEModel_getNeq(om) + ODEModel_getNumAssignments(om);
  printf("time");
  for (int i = 0; i < neq; i++)
    for (int j = 0; j < nsens; j++)
      printf(",d%s/d%s", om->names[i], om->names[first + j]);
  printf("\n");
  for (int k = 0; k < CvodeResults_getNout(res); k++) {
    printCell("", res->time[k]);
    for (int i = 0; i < neq; i++)
      for (int j = 0; j < nsens; j++)
        printCell(",", res->sensitivity[i][j][k]);
    printf("\n");
  }
}

/* Whether a stopped run ended the way the options asked for.  Code 0
 * counts only with the whole course done: a stop that left no reason in
 * the log must not pass for success. */
bool stoppedAsAsked(int code, bool completed, const RunOptions &o)
{
  if (code == 0)
    return completed;
  if (code == SOLVER_ERROR_EVENT_TRIGGER_FIRED && o.haltOnEvent)
    return true;
  if (code == SOLVER_MESSAGE_STEADYSTATE_FOUND && o.steadyState)
    return true;
  return false;
}

int simulate(const char *file, const RunOptions &o)
{
  SolverError_clear();
  std::unique_ptr<odeModel_t, void (*)(odeModel_t *)> om(ODEModel_createFromFile((char *)file),
                                                         ODEModel_free);
  if (!om)
    return fail("the model could not be read or reduced to ODEs");
  std::unique_ptr<cvodeSettings_t, void (*)(cvodeSettings_t *)> set(makeSettings(o),
                                                                    CvodeSettings_free);
  if (!set)
    return fail("out of memory");
  std::unique_ptr<integratorInstance_t, void (*)(integratorInstance_t *)> ii(
      IntegratorInstance_create(om.get(), set.get()), IntegratorInstance_free);
  if (!ii) {
    // the log has no entry for this one, only a line about a vector array
    if (o.sensitivity && ODEModel_getNumConstants(om.get()) == 0)
      return fail("the model has no constants, so it has no sensitivities to compute");
    return fail("the integrator could not be set up");
  }

  int code = IntegratorInstance_integrate(ii.get());
  std::unique_ptr<cvodeResults_t, void (*)(cvodeResults_t *)> res(
      IntegratorInstance_createResults(ii.get()), CvodeResults_free);
  if (res) {
    if (o.sensitivity && res->sensitivity)
      writeSensitivities(om.get(), res.get());
    else if (!o.sensitivity)
      writeValues(om.get(), res.get());
  }
  flushLog();
  bool completed = IntegratorInstance_timeCourseCompleted(ii.get());
  if (!stoppedAsAsked(code, completed, o)) {
    if (code == 0)
      fprintf(stderr, "vorstel: integration stopped at time %g before the end\n",
              IntegratorInstance_getTime(ii.get()));
    else
      fprintf(stderr, "vorstel: integration failed at time %g (code %d)\n",
              IntegratorInstance_getTime(ii.get()), code);
    return 1;
  }
  if (!res) {
    fprintf(stderr, "vorstel: no results were stored\n");
    return 1;
  }
  if (o.sensitivity && !res->sensitivity) {
    fprintf(stderr, "vorstel: no sensitivities were computed (the model has no constants?)\n");
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  enum {
    OPT_BDF = 256,
    OPT_ADAMS,
    OPT_NEWTON,
    OPT_FUNCTIONAL,
    OPT_NOJAC,
    OPT_HALT,
    OPT_STEADY,
    OPT_TESTCASE,
    OPT_SENSMETHOD
  };
  static const struct option longopts[] = {
      {"time", required_argument, nullptr, 't'},
      {"steps", required_argument, nullptr, 'n'},
      {"abstol", required_argument, nullptr, 'a'},
      {"reltol", required_argument, nullptr, 'r'},
      {"mxstep", required_argument, nullptr, 'm'},
      {"bdf", no_argument, nullptr, OPT_BDF},
      {"adams", no_argument, nullptr, OPT_ADAMS},
      {"newton", no_argument, nullptr, OPT_NEWTON},
      {"functional", no_argument, nullptr, OPT_FUNCTIONAL},
      {"no-jacobian", no_argument, nullptr, OPT_NOJAC},
      {"halt-on-event", no_argument, nullptr, OPT_HALT},
      {"steady-state", no_argument, nullptr, OPT_STEADY},
      {"sensitivity", no_argument, nullptr, 's'},
      {"sens-method", required_argument, nullptr, OPT_SENSMETHOD},
      {"print-model", no_argument, nullptr, 'p'},
      {"jacobian", no_argument, nullptr, 'j'},
      {"test-case", no_argument, nullptr, OPT_TESTCASE},
      {"verbose", no_argument, nullptr, 'v'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};

  RunOptions o;
  int print = 0, jac = 0, testcase = 0, verbose = 0, c, longindex = -1;
  while ((c = getopt_long(argc, argv, "t:n:a:r:m:spjvqh", longopts, &longindex)) != -1) {
    bool ok = true;
    switch (c) {
    case 't': ok = parseNumber(optarg, &o.endTime) && o.endTime > 0; break;
    case 'n': ok = parseInt(optarg, &o.steps) && o.steps > 0; break;
    case 'a': ok = parseNumber(optarg, &o.absTol) && o.absTol >= 0; break;
    case 'r': ok = parseNumber(optarg, &o.relTol) && o.relTol >= 0; break;
    case 'm': ok = parseInt(optarg, &o.mxstep) && o.mxstep > 0; break;
    case OPT_BDF: o.adams = 0; break;
    case OPT_ADAMS: o.adams = 1; break;
    case OPT_NEWTON: o.functional = 0; break;
    case OPT_FUNCTIONAL: o.functional = 1; break;
    case OPT_NOJAC: o.jacobian = 0; break;
    case OPT_HALT: o.haltOnEvent = 1; break;
    case OPT_STEADY: o.steadyState = 1; break;
    case 's': o.sensitivity = 1; break;
    case OPT_SENSMETHOD:
      if (!strcmp(optarg, "simultaneous"))
        o.sensMethod = 0;
      else if (!strcmp(optarg, "staggered"))
        o.sensMethod = 1;
      else if (!strcmp(optarg, "staggered1"))
        o.sensMethod = 2;
      else
        ok = false;
      break;
    case 'p': print = 1; break;
    case 'j': jac = 1; break;
    case OPT_TESTCASE: testcase = 1; break;
    case 'v': verbose = 1; break;
    case 'q': quiet = 1; break;
    case 'h': fputs(usage, stdout); return 0;
    default: fputs(usage, stderr); return 2;
    }
    if (!ok) {
      // named as given: the long name, or the letter (argv may hold only the value)
      if (longindex >= 0)
        fprintf(stderr, "vorstel: invalid value '%s' for option --%s\n", optarg,
                longopts[longindex].name);
      else
        fprintf(stderr, "vorstel: invalid value '%s' for option -%c\n", optarg, c);
      return 2;
    }
    longindex = -1;
  }
  if (optind >= argc) {
    fputs(usage, stderr);
    return 2;
  }
  if (testcase) {
    int passed = 0, total = 0;
    for (int i = optind; i < argc; i++, total++)
      passed += runTestCase(argv[i], o, verbose);
    printf("tally: %d of %d cases match the expected results\n", passed, total);
    return passed == total ? 0 : 1;
  }
  if (optind + 1 != argc) {
    fprintf(stderr, "vorstel: give exactly one model file\n");
    return 2;
  }
  if (print) {
    SolverError_clear();
    odeModel_t *om = ODEModel_createFromFile(argv[optind]);
    if (!om)
      return fail("the model could not be read or reduced to ODEs");
    int rc = printModel(om, jac);
    ODEModel_free(om);
    flushLog();
    return rc;
  }
  return simulate(argv[optind], o);
}
