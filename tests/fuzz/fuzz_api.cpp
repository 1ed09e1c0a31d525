/*
 * fuzz_api.cpp - drives the integration interface with random but legal
 * call sequences: settings with random values, one or two instances on the
 * same model, and a random mix of steps, runs, resets, new settings,
 * changed and copied variables, results copies, model updates, dumps,
 * statistics and sensitivity reads.  The sanitizers catch memory faults;
 * the program itself checks what a caller relies on:
 *
 *  - a completed finite course has PrintStep + 1 stored points at the
 *    requested output times, and every stored point lies at its time;
 *  - values (and sensitivities) are finite after a successful step, for
 *    models whose solutions are;
 *  - the first step after a reset, or on another instance with the same
 *    settings, repeats the first step of the first run exactly;
 *  - every run starts from the model's initial values at time 0, with
 *    sensitivities 0; a failed step leaves the constants as they were;
 *  - whatever reports failure has left an entry in the error log (or the
 *    log holds a fatal entry, which makes everything that tests it fail);
 *  - a decay A' = -k A follows its closed form, also across changes of A
 *    and k, and so do its sensitivities;
 *  - two instances on one course, one with the other Jacobian and with
 *    restarts that change nothing, agree after every step.
 *
 * fuzz_api DATA_DIR SHARED_DIR [ROUNDS [SEED]]; round r uses the seed
 * SEED + r, so "fuzz_api DATA SHARED 1 S" repeats the round of seed S and
 * names its operations on the standard error stream.
 */
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodeSolver.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/sensSolver.h"
#include "vorstel/solverError.h"

namespace {

const int defaultRounds = 150;

struct ModelFile {
  std::string path;
  bool finite; /* solutions stay finite for values in the ranges we set */
  bool decay;  /* sim_decay.xml: A' = -k A, with the closed form */
  bool smooth; /* right-hand sides without switches between output times */
};

std::vector<ModelFile> models;
FILE *devnull;

/* A violated invariant: reported, and the round ends. */
struct Finding {};

unsigned long long roundSeed;

/* How often the stronger checks ran, printed at the end. */
struct Tally {
  long steps, failedSteps, firstCompared, oracle, oracleSens, completed, created, refused;
  long updated, differential;
} tally;
int findings = 0;
bool trace = false; /* a single round names its operations */

void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char *fmt, ...)
{
  if (!trace)
    return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  fprintf(stderr, "\n");
  va_end(ap);
}

void finding(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void finding(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  fprintf(stderr, "FINDING (seed %llu): ", roundSeed);
  vfprintf(stderr, fmt, ap);
  fprintf(stderr, "\n");
  va_end(ap);
  findings++;
  throw Finding();
}

#define CHECK(cond, ...)                                                                           \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      finding(__VA_ARGS__);                                                                        \
  } while (0)

/* A fatal entry stops all further work that tests the log: whatever fails
 * afterwards is explained by it. */
bool fatalLogged() { return SolverError_getNum(FATAL_ERROR_TYPE) > 0; }

int logCount()
{
  return SolverError_getNum(FATAL_ERROR_TYPE) + SolverError_getNum(ERROR_ERROR_TYPE) +
         SolverError_getNum(WARNING_ERROR_TYPE);
}

bool logHasCode(int code)
{
  for (int type = 0; type < NUMBER_OF_ERROR_TYPES; type++)
    for (int i = 0; i < SolverError_getNum((errorType_t)type); i++)
      if (SolverError_getCode((errorType_t)type, i) == code)
        return true;
  return false;
}

bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

struct Rng {
  std::mt19937_64 g;
  explicit Rng(unsigned long long s) : g(s) {}
  int pick(int n) { return (int)(g() % (unsigned long long)n); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g) < p; }
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
  double logUniform(double a, double b) { return std::exp(uniform(std::log(a), std::log(b))); }
};

/* ------------------------------------------------------------ settings */

/* The output times a finite record asks for: what the caller installed. */
cvodeSettings_t *randomSettings(Rng &rng)
{
  cvodeSettings_t *set = nullptr;
  double T = rng.logUniform(0.05, 40);
  int n = rng.chance(0.1) ? 1 + rng.pick(150) : 1 + rng.pick(25);
  switch (rng.pick(5)) {
  case 4: {
    timeSettings_t *time = TimeSettings_create(rng.uniform(0, 5), T, n);
    CHECK(time != nullptr, "no time settings");
    set = CvodeSettings_createFromTimeSettings(time);
    TimeSettings_free(time);
    break;
  }
  case 0:
    set = CvodeSettings_create();
    if (rng.chance(0.7))
      CHECK(CvodeSettings_setTime(set, T, n) == 1, "setTime(%g, %d) failed", T, n);
    break;
  case 1: set = CvodeSettings_createWithTime(T, n); break;
  default: {
    double err = rng.logUniform(1e-20, 1e-4), rerr = rng.logUniform(1e-12, 1e-3);
    int mx = rng.chance(0.15) ? 1 + rng.pick(60) : 500 + rng.pick(9500);
    set = CvodeSettings_createWith(T, n, err, rerr, mx, rng.pick(2), rng.chance(0.15), rng.pick(2),
                                   rng.pick(3), rng.chance(0.8), rng.chance(0.35), rng.pick(3));
    break;
  }
  }
  CHECK(set != nullptr, "settings creation failed");
  CHECK(set->TimePoints != nullptr || set->Indefinitely, "finite settings without times");

  /* explicit, increasing output times after the equidistant ones */
  if (!set->Indefinitely && rng.chance(0.3)) {
    int steps = set->PrintStep;
    std::vector<double> t(steps + 1, 0.0);
    /* repeated times are fine, a first time at the start 0 is not */
    for (int i = 1; i <= steps; i++)
      t[i] = t[i - 1] + (i > 1 && rng.chance(0.03) ? 0.0 : rng.logUniform(1e-3, 5));
    CHECK(CvodeSettings_setTime(set, t[steps], steps) == 1, "setTime failed");
    for (int i = 1; i <= steps; i++)
      CHECK(CvodeSettings_setTimeStep(set, i, t[i]) == 1, "setTimeStep(%d) failed", i);
    CHECK(CvodeSettings_setTimeStep(set, 0, 1.0) == 0, "setTimeStep(0) accepted");
    /* an output time at the start 0 or not finite is no output time */
    CHECK(CvodeSettings_setTimeStep(set, 1, 0.0) == 0, "setTimeStep(1, 0) accepted");
    CHECK(CvodeSettings_setTimeStep(set, 1, NAN) == 0, "setTimeStep(1, NaN) accepted");
    CHECK(CvodeSettings_setTimeStep(set, steps + 1, 1.0) == 0, "setTimeStep(n+1) accepted");
    for (int i = 0; i <= steps; i++)
      CHECK(CvodeSettings_getTime(set, i) == t[i], "getTime(%d) differs", i);
  }
  if (!set->Indefinitely && rng.chance(0.03)) {
    /* no output times at all: refused, said so, nothing changed */
    std::vector<double> was(set->TimePoints, set->TimePoints + set->PrintStep + 1);
    int steps = set->PrintStep, errors = SolverError_getNum(ERROR_ERROR_TYPE);
    CHECK(CvodeSettings_setTime(set, T, -rng.pick(3)) == 0, "setTime without steps accepted");
    CHECK(SolverError_getNum(ERROR_ERROR_TYPE) == errors + 1, "setTime refused without a reason");
    CHECK(set->PrintStep == steps, "a refused setTime changed the step count");
    for (int i = 0; i <= steps; i++)
      CHECK(set->TimePoints[i] == was[i], "a refused setTime changed time %d", i);
  }
  if (rng.chance(0.5))
    CvodeSettings_setErrors(set, rng.logUniform(1e-20, 1e-4), rng.logUniform(1e-12, 1e-3),
                            rng.chance(0.1) ? 1 + rng.pick(60) : 500 + rng.pick(9500));
  if (rng.chance(0.4))
    CvodeSettings_setMethod(set, rng.chance(0.05) ? 2 : rng.pick(2), 1 + rng.pick(12));
  if (rng.chance(0.4))
    CvodeSettings_setIterMethod(set, rng.chance(0.05) ? 2 : rng.pick(2));
  if (rng.chance(0.4))
    CvodeSettings_setJacobian(set, rng.chance(0.05) ? 2 : rng.pick(2));
  if (rng.chance(0.4)) {
    CvodeSettings_setSensitivity(set, rng.chance(0.5));
    CvodeSettings_setSensMethod(set, rng.chance(0.02) ? 3 : rng.pick(3));
  }
  if (rng.chance(0.3))
    CvodeSettings_setSteadyState(set, rng.pick(3));
  if (rng.chance(0.3))
    CvodeSettings_setHaltOnEvent(set, rng.pick(2));
  if (rng.chance(0.3))
    CvodeSettings_setStoreResults(set, rng.chance(0.8));
  if (rng.chance(0.05)) {
    /* a run without end, with the interval in Time */
    CvodeSettings_setIndefinitely(set, 1);
    set->Time = rng.logUniform(0.01, 3);
  }
  if (rng.chance(0.2)) {
    cvodeSettings_t *clone = CvodeSettings_clone(set);
    CHECK(clone != nullptr, "clone failed");
    CHECK(clone->PrintStep == set->PrintStep && clone->Time == set->Time &&
              clone->Sensitivity == set->Sensitivity && clone->SensMethod == set->SensMethod &&
              clone->IterMethod == set->IterMethod && clone->CvodeMethod == set->CvodeMethod,
          "clone differs from its source");
    for (int i = 0; set->TimePoints && i <= set->PrintStep; i++)
      CHECK(clone->TimePoints[i] == set->TimePoints[i], "clone's time %d differs", i);
    CvodeSettings_free(set);
    set = clone;
  }
  /* getters and the summary read every field */
  (void)CvodeSettings_getEndTime(set);
  (void)CvodeSettings_getTimeStep(set);
  (void)CvodeSettings_getPrintsteps(set);
  (void)CvodeSettings_getMethod(set);
  (void)CvodeSettings_getIterMethod(set);
  (void)CvodeSettings_getSensMethod(set);
  if (rng.chance(0.1))
    CvodeSettings_dump(set);
  return set;
}

/* ---------------------------------------------------------------- round */

/* The first step of a run, to compare with later first steps of the same
 * settings and Jacobian choice from the same event flags. */
struct FirstStep {
  int result;
  double t;
  std::vector<double> value;
  std::vector<double> sens;
};
typedef std::tuple<cvodeSettings_t *, int, std::vector<int>> FirstKey;

struct Inst {
  integratorInstance_t *e = nullptr;
  bool fresh = false;  /* a run began and nothing was stepped or changed */
  int jacobian = 0;    /* UseJacobian as the run's build left it */
  bool failed = false; /* a step of this run failed */
  /* decay oracle: A(t) = aRef exp(-kRef (t - tRef)), sensitivities too */
  bool oracle = false;
  double tRef = 0, aRef = 0, kRef = 0;
  double sAkRef = 0; /* dA/dk at tRef */
};

struct Round {
  Rng rng;
  const ModelFile &file;
  SBMLDocument_t *doc = nullptr;
  odeModel_t *om = nullptr;
  SBMLDocument_t *otherDoc = nullptr;
  odeModel_t *otherOm = nullptr;
  integratorInstance_t *other = nullptr;
  std::vector<cvodeSettings_t *> settings;
  Inst inst[2];
  std::vector<variableIndex_t *> vars;
  std::map<FirstKey, FirstStep> firsts;
  std::vector<cvodeResults_t *> copies;
  int neq = 0, nass = 0, nconst = 0, nvalues = 0, nevents = 0;
  int slotA = -1, slotK = -1, constK = -1;

  Round(unsigned long long seed, const ModelFile &f) : rng(seed), file(f) {}
  ~Round()
  {
    for (Inst &in : inst)
      IntegratorInstance_free(in.e);
    IntegratorInstance_free(other);
    for (cvodeResults_t *r : copies)
      CvodeResults_free(r);
    for (variableIndex_t *vi : vars)
      VariableIndex_free(vi);
    for (cvodeSettings_t *s : settings)
      CvodeSettings_free(s);
    ODEModel_free(om);
    SBMLDocument_free(doc);
    ODEModel_free(otherOm);
    SBMLDocument_free(otherDoc);
    SolverError_clear();
  }

  cvodeSettings_t *newSettings()
  {
    settings.push_back(randomSettings(rng));
    return settings.back();
  }

  /* with a fatal entry in the log no settings can be made: reuse one */
  cvodeSettings_t *someSettings()
  {
    if (!fatalLogged() && (settings.empty() || rng.chance(0.4)))
      return newSettings();
    return settings[rng.pick((int)settings.size())];
  }

  /* creation or re-initialization can fail without a log entry only where
   * set-up failures go to the standard error stream alone: sensitivities
   * of a model without constants, or of an unknown method */
  bool silentFailureAllowed(cvodeSettings_t *opt)
  {
    return opt->Sensitivity && neq > 0 &&
           (nconst == 0 || opt->SensMethod < 0 || opt->SensMethod > 2);
  }

  std::vector<double> initial; /* the values every run starts from */

  void beginRun(Inst &in)
  {
    cvodeData_t *d = in.e->data;
    if (initial.empty())
      initial.assign(d->value, d->value + nvalues);
    for (int i = 0; i < nvalues; i++)
      CHECK(sameDouble(d->value[i], initial[i]), "a new run starts with %s = %.17g, not %.17g",
            om->names[i], d->value[i], initial[i]);
    if (in.e->opt->Sensitivity && d->sensitivity)
      for (int i = 0; i < d->neq; i++)
        for (int j = 0; j < d->nsens; j++)
          CHECK(d->sensitivity[i][j] == 0, "a new run starts with sensitivity %d,%d = %g", i, j,
                d->sensitivity[i][j]);
    if (in.e->results) {
      CHECK(in.e->results->nout == 0, "a new run has %d stored points", in.e->results->nout);
      for (int i = 0; i < nvalues; i++)
        CHECK(sameDouble(in.e->results->value[i][0], initial[i]), "point 0 of %s is not its start",
              om->names[i]);
    }
    CHECK(in.e->solver->t0 == 0 && in.e->solver->t == 0 && d->currenttime == 0,
          "a new run does not start at 0");
    CHECK(in.e->solver->tout ==
              (in.e->opt->Indefinitely ? in.e->opt->Time : in.e->opt->TimePoints[1]),
          "a new run's first output time is %g", in.e->solver->tout);

    in.fresh = true;
    in.failed = false;
    in.jacobian = in.e->opt->UseJacobian;
    in.oracle = file.decay;
    in.tRef = 0;
    in.aRef = in.e->data->value[slotA < 0 ? 0 : slotA];
    in.kRef = slotK < 0 ? 0 : in.e->data->value[slotK];
    in.sAkRef = 0;
    checkState(in);
  }

  void create(Inst &in)
  {
    if (fatalLogged())
      return;
    cvodeSettings_t *opt = someSettings();
    int before = logCount();
    note("  create: %d steps to %.17g%s, errors %.17g %.17g, mxstep %d, method %d/%d, Jacobian %d, "
         "sensitivity %d method %d, store %d, halt %d, steady %d",
         opt->PrintStep, opt->Time, opt->Indefinitely ? " without end" : "", opt->Error,
         opt->RError, opt->Mxstep, opt->CvodeMethod, opt->IterMethod, opt->UseJacobian,
         opt->Sensitivity, opt->SensMethod, opt->StoreResults, opt->HaltOnEvent, opt->SteadyState);
    in.e = IntegratorInstance_create(om, opt);
    tally.created++;
    if (in.e == nullptr) {
      tally.refused++;
      CHECK(logCount() > before || fatalLogged() || silentFailureAllowed(opt),
            "IntegratorInstance_create failed without a log entry");
      return;
    }
    CHECK(in.e->opt == opt && in.e->om == om, "instance not bound to its settings and model");
    beginRun(in);
  }

  void rebind(Inst &in, cvodeSettings_t *opt)
  {
    int before = logCount();
    note("  %s, sensitivity %d method %d, Jacobian %d, %d steps to %g",
         opt == in.e->opt ? "reset" : "set", opt->Sensitivity, opt->SensMethod, opt->UseJacobian,
         opt->PrintStep, opt->Time);
    int ok = opt == in.e->opt && rng.chance(0.5) ? IntegratorInstance_reset(in.e)
                                                 : IntegratorInstance_set(in.e, opt);
    CHECK(in.e->opt == opt, "set did not install the settings");
    CHECK(in.e->results == in.e->data->results, "instance and data hold different results");
    if (!ok) {
      CHECK(logCount() > before || fatalLogged() || silentFailureAllowed(opt),
            "IntegratorInstance_set failed without a log entry");
      in.fresh = false;
      in.oracle = false;
      in.failed = true;
      checkState(in);
      return;
    }
    CHECK(in.e->solver->iout == 1, "a new run does not start at step 1");
    CHECK(IntegratorInstance_getTime(in.e) == 0, "a new run does not start at time 0");
    beginRun(in);
  }

  /* What holds after every operation. */
  void checkState(Inst &in)
  {
    integratorInstance_t *e = in.e;
    cvodeSolver_t *s = e->solver;
    cvodeSettings_t *opt = e->opt;
    CHECK(e->results == e->data->results, "instance and data hold different results");
    CHECK(IntegratorInstance_timeCourseCompleted(e) == (s->iout > s->nout),
          "timeCourseCompleted disagrees with the step count");
    CHECK(IntegratorInstance_getSettings(e) == opt && IntegratorInstance_getData(e) == e->data,
          "getters return other records");
    CHECK(s->iout >= 1, "step number %d", s->iout);
    if (opt->Indefinitely)
      CHECK(e->results == nullptr, "a run without end stores results");
    cvodeResults_t *r = e->results;
    if (r == nullptr)
      return;
    CHECK(r->nvalues == nvalues, "results with %d series", r->nvalues);
    CHECK(r->nout >= 0 && r->nout <= opt->PrintStep && r->nout <= s->nout,
          "results point %d beyond the course of %d", r->nout, opt->PrintStep);
    CHECK(r->nout <= s->iout - 1, "results ahead of the steps");
    /* every stored point lies at its requested time; reading them all
     * shows any overrun to the sanitizer */
    for (int k = 0; k <= r->nout; k++) {
      CHECK(r->time[k] == opt->TimePoints[k], "stored point %d at %.17g, asked for %.17g", k,
            r->time[k], opt->TimePoints[k]);
      for (int i = 0; i < r->nvalues; i++)
        (void)r->value[i][k];
    }
    if (r->sensitivity)
      for (int i = 0; i < r->neq; i++)
        for (int j = 0; j < r->nsens; j++)
          for (int k = 0; k <= r->nout; k++)
            (void)r->sensitivity[i][j][k];
  }

  void checkFinite(Inst &in, const char *what)
  {
    if (!file.finite)
      return;
    cvodeData_t *d = in.e->data;
    for (int i = 0; i < nvalues; i++)
      CHECK(std::isfinite(d->value[i]), "%s: value %d (%s) is %g", what, i, om->names[i],
            d->value[i]);
    if (in.e->opt->Sensitivity && d->sensitivity)
      for (int i = 0; i < d->neq; i++)
        for (int j = 0; j < d->nsens; j++)
          CHECK(std::isfinite(d->sensitivity[i][j]), "%s: sensitivity %d,%d is %g", what, i, j,
                d->sensitivity[i][j]);
  }

  /* The closed form of the decay at the instance's time. */
  void checkOracle(Inst &in)
  {
    cvodeSettings_t *opt = in.e->opt;
    if (!in.oracle || in.failed || opt->RError > 1e-5 || opt->Error > 1e-8)
      return;
    double t = in.e->solver->t, dt = t - in.tRef;
    double exact = in.aRef * std::exp(-in.kRef * dt);
    double got = in.e->data->value[slotA];
    tally.oracle++;
    CHECK(std::fabs(got - exact) <= 1e-3 * std::fabs(exact) + 1e-7,
          "decay at t = %g: A = %.10g, expected %.10g", t, got, exact);
    /* sensitivities take no part in the error test: they are only as
     * accurate as the steps that a state well above its tolerance needs */
    bool quotients = in.e->data->p != nullptr; /* noise grows as RError falls */
    if (opt->Sensitivity && in.e->data->sensitivity && constK >= 0 && exact > 1e-4 &&
        (!quotients || opt->RError >= 1e-8)) {
      /* s' = -k s - A with s(tRef) = sAkRef */
      double sExact = std::exp(-in.kRef * dt) * (in.sAkRef - dt * in.aRef);
      double s = in.e->data->sensitivity[0][constK];
      tally.oracleSens++;
      CHECK(std::fabs(s - sExact) <= 0.1 * std::fabs(sExact) + 1e-3 * (1 + t),
            "decay at t = %g: dA/dk = %.10g, expected %.10g", t, s, sExact);
    }
  }

  /* A changed A or k starts the closed form again from the current state;
   * sensitivities go on from where they are. */
  void restartOracle(Inst &in)
  {
    if (!in.oracle)
      return;
    in.tRef = in.e->solver->t;
    in.aRef = in.e->data->value[slotA];
    in.kRef = in.e->data->value[slotK];
    in.sAkRef =
        in.e->opt->Sensitivity && in.e->data->sensitivity ? in.e->data->sensitivity[0][constK] : 0;
  }

  void step(Inst &in)
  {
    integratorInstance_t *e = in.e;
    cvodeSolver_t *s = e->solver;
    bool completed = IntegratorInstance_timeCourseCompleted(e);
    bool first = in.fresh;
    in.fresh = false;
    double tout = s->tout;
    int iout = s->iout;
    std::vector<int> trig(e->data->trigger, e->data->trigger + nevents);
    std::vector<double> constants(e->data->value + neq + nass, e->data->value + nvalues);
    int before = logCount();
    int ok = IntegratorInstance_integrateOneStep(e);
    tally.steps++;
    note("  step to %g: %d", tout, ok);
    if (!e->opt->Indefinitely && completed) {
      CHECK(ok == 0 && s->iout == iout, "a completed course took another step");
      checkState(in);
      return;
    }
    CHECK(ok == 0 || ok == 1, "step returned %d", ok);
    if (ok == 0)
      CHECK(logCount() > before || fatalLogged(), "a step failed without a log entry");
    bool advanced = s->iout == iout + 1;
    if (ok == 1)
      CHECK(advanced, "a successful step did not advance");
    if (advanced) {
      CHECK(s->t == tout, "step ended at %.17g, not at the output time %.17g", s->t, tout);
      CHECK((double)e->data->currenttime == (double)(float)tout, "currenttime is not the step's");
      checkFinite(in, "after a step");
      checkOracle(in);
      cvodeResults_t *r = e->results;
      if (r && e->opt->StoreResults && iout <= s->nout) {
        CHECK(r->nout == iout, "the step stored point %d, not %d", r->nout, iout);
        for (int i = 0; i < nvalues; i++)
          CHECK(sameDouble(r->value[i][iout], e->data->value[i]),
                "stored %s differs from its value", om->names[i]);
        if (r->sensitivity && e->opt->Sensitivity)
          for (int i = 0; i < r->neq; i++)
            for (int j = 0; j < r->nsens; j++)
              CHECK(sameDouble(r->sensitivity[i][j][iout], e->data->sensitivity[i][j]),
                    "stored sensitivity %d,%d differs from the collected one", i, j);
      }
    } else {
      in.failed = true;
      tally.failedSteps++;
      if (ok == 0 && rng.chance(0.3)) {
        int code = IntegratorInstance_handleError(e);
        if (code == 0)
          CHECK(IntegratorInstance_timeCourseCompleted(e), "handleError returned 0 before the end");
        else
          CHECK(logHasCode(code), "handleError returned %d, which the log does not hold", code);
        in.oracle = false; /* a rerun may have started again */
        checkState(in);
        return;
      }
      /* no event fired: the constants are what they were */
      for (int j = 0; j < nconst; j++)
        CHECK(sameDouble(constants[j], e->data->value[neq + nass + j]),
              "a failed step changed the constant %s from %.17g to %.17g",
              om->names[neq + nass + j], constants[j], e->data->value[neq + nass + j]);
    }
    if (first && advanced) {
      FirstKey key(e->opt, in.jacobian, trig);
      FirstStep now;
      now.result = ok;
      now.t = s->t;
      now.value.assign(e->data->value, e->data->value + nvalues);
      if (e->opt->Sensitivity && e->data->sensitivity)
        for (int i = 0; i < e->data->neq; i++)
          for (int j = 0; j < e->data->nsens; j++)
            now.sens.push_back(e->data->sensitivity[i][j]);
      auto it = firsts.find(key);
      if (it == firsts.end()) {
        firsts[key] = now;
      } else {
        const FirstStep &was = it->second;
        tally.firstCompared++;
        CHECK(was.result == now.result && was.t == now.t,
              "first step differs: %d at %g, was %d at %g", now.result, now.t, was.result, was.t);
        for (int i = 0; i < nvalues; i++)
          CHECK(sameDouble(was.value[i], now.value[i]),
                "first step differs in %s: %.17g, was %.17g", om->names[i], now.value[i],
                was.value[i]);
        CHECK(was.sens.size() == now.sens.size(), "first step has other sensitivities");
        for (size_t i = 0; i < now.sens.size(); i++)
          CHECK(sameDouble(was.sens[i], now.sens[i]),
                "first step differs in sensitivity %zu: %.17g, was %.17g", i, now.sens[i],
                was.sens[i]);
      }
    }
    /* an event may have changed A or k */
    if (advanced && in.oracle && nevents > 0)
      in.oracle = false;
    checkState(in);
  }

  void integrate(Inst &in)
  {
    integratorInstance_t *e = in.e;
    in.fresh = false;
    int before = logCount();
    int reruns = 0;
    for (int i = 0; i < SolverError_getNum(WARNING_ERROR_TYPE); i++)
      reruns +=
          SolverError_getCode(WARNING_ERROR_TYPE, i) == SOLVER_MESSAGE_RERUN_WITH_OR_WO_JACOBIAN;
    int code = IntegratorInstance_integrate(e);
    int rerunsAfter = 0;
    for (int i = 0; i < SolverError_getNum(WARNING_ERROR_TYPE); i++)
      rerunsAfter +=
          SolverError_getCode(WARNING_ERROR_TYPE, i) == SOLVER_MESSAGE_RERUN_WITH_OR_WO_JACOBIAN;
    if (rerunsAfter > reruns) {
      /* the rerun started the course again with the other Jacobian */
      in.oracle = false;
      in.failed = false;
    }
    if (code == 0) {
      CHECK(IntegratorInstance_timeCourseCompleted(e), "integrate returned 0 before the end");
      tally.completed++;
      if (!e->opt->Indefinitely && e->results)
        CHECK(e->results->nout == e->opt->PrintStep, "a completed course stored %d of %d points",
              e->results->nout, e->opt->PrintStep);
      if (e->om->neq == 0 || !in.failed)
        checkFinite(in, "after a course");
    } else {
      CHECK(logCount() > before || logHasCode(code), "integrate returned %d with nothing logged",
            code);
      CHECK(logHasCode(code), "integrate returned %d, which the log does not hold", code);
      in.failed = true;
    }
    if (nevents > 0)
      in.oracle = false;
    checkOracle(in);
    checkState(in);
  }

  void setVariable(Inst &in)
  {
    int i = rng.pick(nvalues);
    variableIndex_t *vi = vars[i];
    double v;
    if (vi->type == CONSTANT)
      v = rng.uniform(0.1, 5);
    else
      v = rng.uniform(0, 5);
    note("  set %s to %g at %g", om->names[i], v, in.e->solver->t);
    IntegratorInstance_setVariableValue(in.e, vi, v);
    CHECK(sameDouble(IntegratorInstance_getVariableValue(in.e, vi), v), "set %s to %g, read %g",
          om->names[i], v, IntegratorInstance_getVariableValue(in.e, vi));
    in.fresh = false;
    if (in.oracle && (i == slotA || i == slotK)) {
      if (in.failed)
        in.oracle = false;
      restartOracle(in);
    }
    checkState(in);
  }

  void copyState(Inst &to, Inst &from)
  {
    note("  copy into the instance at %g from the one at %g", to.e->solver->t, from.e->solver->t);
    IntegratorInstance_copyVariableState(to.e, from.e);
    for (int i = 0; i < nvalues; i++)
      CHECK(sameDouble(to.e->data->value[i], from.e->data->value[i]), "copied %s differs",
            om->names[i]);
    to.fresh = false;
    to.failed = to.failed || from.failed;
    /* the target goes on from the source's values at its own time */
    if (to.oracle) {
      if (to.failed || from.failed)
        to.oracle = false;
      restartOracle(to);
      to.sAkRef = to.e->opt->Sensitivity && to.e->data->sensitivity
                      ? to.e->data->sensitivity[0][constK]
                      : 0;
    }
    checkState(to);
  }

  void results(Inst &in)
  {
    integratorInstance_t *e = in.e;
    cvodeResults_t *r = IntegratorInstance_createResults(e);
    if (r == nullptr) {
      CHECK(!e->opt->StoreResults || e->results == nullptr || fatalLogged(),
            "createResults gave nothing");
      return;
    }
    cvodeResults_t *own = e->results;
    CHECK(r->nout == own->nout && CvodeResults_getNout(r) == own->nout + 1,
          "copy has %d points, the run %d", CvodeResults_getNout(r), own->nout + 1);
    for (int k = 0; k <= r->nout; k++) {
      CHECK(CvodeResults_getTime(r, k) == own->time[k], "copied time %d differs", k);
      for (int i = 0; i < nvalues; i++)
        CHECK(sameDouble(CvodeResults_getValue(r, vars[i], k), own->value[i][k]),
              "copied value %d,%d differs", i, k);
    }
    CHECK((r->sensitivity != nullptr) == (own->sensitivity != nullptr),
          "copy with other sensitivities");
    if (r->sensitivity)
      for (int i = 0; i < r->neq; i++)
        for (int j = 0; j < r->nsens; j++)
          for (int k = 0; k <= r->nout; k++) {
            CHECK(
                sameDouble(CvodeResults_getSensitivityByNum(r, i, j, k), own->sensitivity[i][j][k]),
                "copied sensitivity differs");
            if (j < nconst && i < neq)
              (void)CvodeResults_getSensitivity(r, vars[i], vars[neq + nass + j], k);
          }
    if (rng.chance(0.3))
      copies.push_back(r); /* read again after the instance is gone */
    else
      CvodeResults_free(r);
  }

  /* A caller's copy stays valid after its instance is freed. */
  void readCopies()
  {
    for (cvodeResults_t *r : copies)
      for (int k = 0; k < CvodeResults_getNout(r); k++) {
        (void)CvodeResults_getTime(r, k);
        for (int i = 0; i < nvalues; i++)
          (void)CvodeResults_getValue(r, vars[i], k);
        for (int i = 0; r->sensitivity && i < r->neq; i++)
          for (int j = 0; j < r->nsens; j++)
            (void)CvodeResults_getSensitivityByNum(r, i, j, k);
      }
  }

  void updateModel(Inst &in)
  {
    integratorInstance_t *e = in.e;
    int ok = IntegratorInstance_updateModel(e);
    if (!ok || e->results == nullptr)
      return;
    Model_t *m = om->m;
    cvodeResults_t *r = e->results;
    for (int i = 0; i < nvalues; i++) {
      double v = r->value[i][r->nout];
      Species_t *sp = Model_getSpeciesById(m, om->names[i]);
      Compartment_t *c = Model_getCompartmentById(m, om->names[i]);
      Parameter_t *p = Model_getParameterById(m, om->names[i]);
      CHECK(sp || c || p, "updateModel succeeded with %s not in the model", om->names[i]);
      double got = sp  ? Species_getInitialConcentration(sp)
                   : c ? Compartment_getSize(c)
                       : Parameter_getValue(p);
      CHECK(sameDouble(got, v), "updateModel wrote %g for %s, stored %g", got, om->names[i], v);
    }
    /* a model made from the updated one starts where the run ended */
    /* (creation refuses while the log holds errors) */
    if (fatalLogged() || SolverError_getNum(ERROR_ERROR_TYPE) > 0 || !rng.chance(0.3))
      return;
    int before = logCount();
    odeModel_t *next = ODEModel_create(m);
    if (next == nullptr) {
      CHECK(logCount() > before, "no model from the updated one, and nothing logged");
      return;
    }
    cvodeData_t *d = CvodeData_create(next);
    tally.updated++;
    for (int i = 0; d != nullptr && i < next->neq + next->nass + next->nconst; i++) {
      if (i >= next->neq && i < next->neq + next->nass)
        continue; /* recomputed by its rule */
      for (int j = 0; j < nvalues; j++)
        if (!strcmp(om->names[j], next->names[i]))
          CHECK(sameDouble(d->value[i], r->value[j][r->nout]),
                "the updated model starts %s at %.17g, the run ended at %.17g", next->names[i],
                d->value[i], r->value[j][r->nout]);
    }
    CvodeData_free(d);
    ODEModel_free(next);
  }

  void sensitivities(Inst &in)
  {
    integratorInstance_t *e = in.e;
    if (!e->opt->Sensitivity || e->data->sensitivity == nullptr || neq == 0 || nconst == 0)
      return;
    variableIndex_t *y = vars[rng.pick(neq)];
    variableIndex_t *p = vars[neq + nass + rng.pick(nconst)];
    double s = IntegratorInstance_getSensitivity(e, y, p);
    CHECK(s == e->data->sensitivity[y->index][p->type_index], "getSensitivity reads elsewhere");
    IntegratorInstance_dumpYSensitivities(e, y);
    IntegratorInstance_dumpPSensitivities(e, p);
    if (e->results && e->results->sensitivity) {
      cvodeResults_t *r = e->results;
      for (int k = 0; k <= r->nout; k++)
        (void)CvodeResults_getSensitivity(r, y, p, k);
    }
  }

  void dumps(Inst &in)
  {
    integratorInstance_t *e = in.e;
    switch (rng.pick(4)) {
    case 0: IntegratorInstance_dumpNames(e); break;
    case 1: IntegratorInstance_dumpData(e); break;
    case 2: IntegratorInstance_dumpSolver(e); break;
    default: IntegratorInstance_printStatistics(e, devnull); break;
    }
  }

  void nextTime(Inst &in)
  {
    integratorInstance_t *e = in.e;
    double t = e->solver->t + (rng.chance(0.1) ? -rng.uniform(0, 1) : rng.logUniform(1e-2, 3));
    int ok = IntegratorInstance_setNextTimeStep(e, t);
    if (!e->opt->Indefinitely) {
      CHECK(ok == 0, "setNextTimeStep accepted for a finite run");
    } else {
      CHECK(ok == 1 && e->solver->tout == t, "setNextTimeStep refused a run without end");
      in.fresh = false;
    }
  }

  /* two instances of different models refuse to share their state */
  void foreignCopy(Inst &in)
  {
    if (otherDoc == nullptr) {
      std::string path = models[0].path; /* any other model will do */
      otherDoc = readSBML(path.c_str());
      otherOm = ODEModel_createFromSBML2(otherDoc);
      if (otherOm == nullptr || otherOm == om)
        return;
      cvodeSettings_t *opt = CvodeSettings_create();
      settings.push_back(opt);
      other = IntegratorInstance_create(otherOm, opt);
    }
    if (other == nullptr)
      return;
    std::vector<double> was(in.e->data->value, in.e->data->value + nvalues);
    int errors = SolverError_getNum(ERROR_ERROR_TYPE);
    IntegratorInstance_copyVariableState(in.e, other);
    CHECK(
        SolverError_getNum(ERROR_ERROR_TYPE) == errors + 1 &&
            SolverError_getLastCode(ERROR_ERROR_TYPE) ==
                SOLVER_ERROR_ATTEMPTING_TO_COPY_VARIABLE_STATE_BETWEEN_INSTANCES_OF_DIFFERENT_MODELS,
        "copy between models not refused");
    for (int i = 0; i < nvalues; i++)
      CHECK(sameDouble(was[i], in.e->data->value[i]), "refused copy changed %s", om->names[i]);
  }

  /* Settings changed between runs count from the next reset; an instance
   * sharing them with this one is reset as well, since it would read them
   * live. */
  void mutateSettings(Inst &in, Inst &peer)
  {
    cvodeSettings_t *opt = in.e->opt;
    if (other && other->opt == opt)
      return;
    switch (rng.pick(6)) {
    case 0: {
      double T = rng.logUniform(0.05, 40);
      int n = 1 + rng.pick(30);
      int ok = CvodeSettings_setTime(opt, T, n);
      CHECK(ok || fatalLogged(), "setTime(%g, %d) failed", T, n);
      break;
    }
    case 1: {
      int i = 1 + rng.pick(opt->PrintStep);
      double lo = opt->TimePoints[i - 1];
      double hi = i < opt->PrintStep ? opt->TimePoints[i + 1] : lo + 5;
      if (hi > lo)
        CHECK(CvodeSettings_setTimeStep(opt, i, lo + (hi - lo) * rng.uniform(0.1, 0.9)) == 1,
              "setTimeStep(%d) failed", i);
      break;
    }
    case 2:
      CvodeSettings_setErrors(opt, rng.logUniform(1e-20, 1e-4), rng.logUniform(1e-12, 1e-3),
                              500 + rng.pick(9500));
      break;
    case 3:
      CvodeSettings_setSensitivity(opt, !opt->Sensitivity);
      CvodeSettings_setSensMethod(opt, rng.pick(3));
      break;
    case 4:
      CvodeSettings_setStoreResults(opt, !opt->StoreResults);
      CvodeSettings_setJacobian(opt, rng.pick(2));
      CvodeSettings_setIterMethod(opt, rng.pick(2));
      CvodeSettings_setMethod(opt, rng.pick(2), 5);
      break;
    default:
      CvodeSettings_setIndefinitely(opt, !opt->Indefinitely);
      if (opt->Indefinitely)
        opt->Time = rng.logUniform(0.01, 3);
      break;
    }
    /* earlier first steps of these settings say nothing about the new ones */
    for (auto it = firsts.begin(); it != firsts.end();)
      it = std::get<0>(it->first) == opt ? firsts.erase(it) : std::next(it);
    rebind(in, opt);
    if (peer.e && peer.e->opt == opt)
      rebind(peer, opt);
  }

  /* Work on another model that fails with a fatal entry: everything that
   * tests the log fails from now on, and must say so and stay in bounds. */
  void failElsewhere()
  {
    std::string path = models[0].path;
    for (const ModelFile &m : models)
      if (m.path.find("data_undefined.xml") != std::string::npos)
        path = m.path;
    SBMLDocument_t *d = readSBML(path.c_str());
    odeModel_t *m = ODEModel_createFromSBML2(d);
    if (m) {
      cvodeSettings_t *opt = settings.empty() ? nullptr : settings[0];
      integratorInstance_t *e = opt ? IntegratorInstance_create(m, opt) : nullptr;
      IntegratorInstance_free(e);
      ODEModel_free(m);
    }
    SBMLDocument_free(d);
  }

  void run()
  {
    doc = readSBML(file.path.c_str());
    int before = logCount();
    om = ODEModel_createFromSBML2(doc);
    if (om == nullptr) {
      CHECK(logCount() > before, "%s: no ODE model and nothing logged", file.path.c_str());
      return;
    }
    neq = om->neq;
    nass = om->nass;
    nconst = om->nconst;
    nvalues = neq + nass + nconst;
    nevents = (int)Model_getNumEvents(om->simple);
    for (int i = 0; i < nvalues; i++) {
      vars.push_back(ODEModel_getVariableIndexByNum(om, i));
      CHECK(vars.back() != nullptr && vars.back()->index == i, "no index for slot %d", i);
    }
    if (file.decay) {
      for (int i = 0; i < nvalues; i++) {
        if (!strcmp(om->names[i], "A"))
          slotA = i;
        if (!strcmp(om->names[i], "k"))
          slotK = i;
      }
      CHECK(slotA == 0 && neq == 1 && slotK >= 0 && vars[slotK]->type == CONSTANT,
            "decay model not as expected");
      constK = vars[slotK]->type_index;
    }

    create(inst[0]);
    if (rng.chance(0.5))
      create(inst[1]);
    int ops = 5 + rng.pick(40);
    for (int n = 0; n < ops; n++) {
      int which = rng.pick(2);
      if (inst[which].e == nullptr)
        which = 1 - which;
      Inst &in = inst[which];
      if (in.e == nullptr) {
        create(inst[0]);
        continue;
      }
      Inst &peer = inst[1 - which];
      int op = rng.pick(100);
      note("op %d on instance %d (iout %d of %d, log %d/%d/%d)", op, which, in.e->solver->iout,
           in.e->solver->nout, SolverError_getNum(FATAL_ERROR_TYPE),
           SolverError_getNum(ERROR_ERROR_TYPE), SolverError_getNum(WARNING_ERROR_TYPE));
      if (op < 32)
        step(in);
      else if (op < 40)
        integrate(in);
      else if (op < 50)
        setVariable(in);
      else if (op < 55) {
        variableIndex_t *vi = vars[rng.pick(nvalues)];
        CHECK(
            sameDouble(IntegratorInstance_getVariableValue(in.e, vi), in.e->data->value[vi->index]),
            "getVariableValue reads elsewhere");
      } else if (op < 61)
        rebind(in, in.e->opt);
      else if (op < 66)
        rebind(in, someSettings());
      else if (op < 71) {
        if (peer.e)
          copyState(in, peer);
        else if (rng.chance(0.2))
          copyState(in, in);
      } else if (op < 77)
        results(in);
      else if (op < 79)
        updateModel(in);
      else if (op < 84)
        dumps(in);
      else if (op < 89)
        sensitivities(in);
      else if (op < 92)
        nextTime(in);
      else if (op < 94) {
        IntegratorInstance_free(in.e);
        in.e = nullptr;
        readCopies();
      } else if (op < 95)
        foreignCopy(in);
      else if (op < 97)
        mutateSettings(in, peer);
      else if (op < 98)
        failElsewhere();
      else if (op < 99)
        SolverError_clear();
      else
        checkState(in);
    }
    /* a switch in a rate is crossed differently after a restart */
    if (file.finite && file.smooth && neq > 0 && rng.chance(0.35)) {
      SolverError_clear();
      differential();
    }
  }

  /* Two instances on one course at tight tolerances, one of them with the
   * other Jacobian (and so the other kind of sensitivities) and with
   * restarts that change nothing: setting a variable to the value it has,
   * copying the other's state.  A restart only starts CVODES afresh, so
   * both must agree after every step. */
  void differential()
  {
    double T = rng.logUniform(0.5, 20);
    int n = 1 + rng.pick(20);
    cvodeSettings_t *sx = CvodeSettings_createWithTime(T, n);
    CHECK(sx != nullptr, "settings creation failed");
    settings.push_back(sx);
    CvodeSettings_setErrors(sx, 1e-12, 1e-9, 20000);
    CvodeSettings_setJacobian(sx, rng.pick(2));
    CvodeSettings_setMethod(sx, rng.pick(2), 5);
    if (nconst > 0 && rng.chance(0.6)) {
      CvodeSettings_setSensitivity(sx, 1);
      CvodeSettings_setSensMethod(sx, rng.pick(3));
    }
    cvodeSettings_t *sy = CvodeSettings_clone(sx);
    CHECK(sy != nullptr, "clone failed");
    settings.push_back(sy);
    if (rng.chance(0.5))
      CvodeSettings_setJacobian(sy, !sx->UseJacobian);
    note("differential over %.17g in %d steps, Jacobian %d/%d, method %d, sensitivity %d method %d",
         T, n, sx->UseJacobian, sy->UseJacobian, sx->CvodeMethod, sx->Sensitivity, sx->SensMethod);
    Inst &x = inst[0], &y = inst[1];
    IntegratorInstance_free(x.e);
    IntegratorInstance_free(y.e);
    y.e = nullptr;
    x.e = IntegratorInstance_create(om, sx);
    CHECK(x.e != nullptr, "no instance for the differential run");
    y.e = IntegratorInstance_create(om, sy);
    CHECK(y.e != nullptr, "no instance for the differential run");
    cvodeData_t *dx = x.e->data, *dy = y.e->data;
    while (!IntegratorInstance_timeCourseCompleted(x.e)) {
      switch (rng.pick(6)) {
      case 0: {
        variableIndex_t *vi = vars[rng.pick(nvalues)];
        note("  set %s to itself at %g", om->names[vi->index], y.e->solver->t);
        IntegratorInstance_setVariableValue(y.e, vi, dy->value[vi->index]);
        break;
      }
      case 1:
        note("  copy at %g", y.e->solver->t);
        IntegratorInstance_copyVariableState(y.e, x.e);
        break;
      default: break;
      }
      int before = logCount();
      int okx = IntegratorInstance_integrateOneStep(x.e);
      int oky = IntegratorInstance_integrateOneStep(y.e);
      if (okx != 1 || oky != 1) {
        /* difference quotients at tight tolerances can need more steps
         * than allowed: a logged failure, not a difference */
        CHECK(logCount() > before, "a differential step failed without a log entry");
        break;
      }
      CHECK(x.e->solver->t == y.e->solver->t, "differential steps end at %g and %g", x.e->solver->t,
            y.e->solver->t);
      double t = x.e->solver->t;
      tally.differential++;
      for (int i = 0; i < nvalues; i++) {
        double a = dx->value[i], b = dy->value[i];
        CHECK(std::fabs(a - b) <= 1e-5 * (std::fabs(a) + std::fabs(b)) + 1e-8,
              "at %g, %s is %.12g and %.12g", t, om->names[i], a, b);
      }
      /* difference quotients with CVODES' simultaneous perturbation lose
       * all accuracy at tight tolerances: only symbolic sensitivities are
       * comparable */
      if (!sx->Sensitivity || dx->p != nullptr || dy->p != nullptr)
        continue;
      if (trace)
        for (int i = 0; i < neq; i++) {
          fprintf(stderr, "  t %g %s:", t, om->names[i]);
          for (int j = 0; j < nconst; j++)
            fprintf(stderr, " %.4g/%.4g", dx->sensitivity[i][j], dy->sensitivity[i][j]);
          fprintf(stderr, "\n");
        }
      for (int i = 0; i < neq; i++)
        for (int j = 0; j < nconst; j++) {
          double a = dx->sensitivity[i][j], b = dy->sensitivity[i][j];
          /* sensitivities take no part in the error test: their accuracy
           * follows the steps the state allows, which differ between the
           * two, and difference quotients add noise of their own; only a
           * gross difference is a fault */
          CHECK(std::fabs(a - b) <= 0.5 * (std::fabs(a) + std::fabs(b)) + 0.05,
                "at %g, d%s/d%s is %.10g and %.10g", t, om->names[i], om->names[neq + nass + j], a,
                b);
        }
    }
  }
};

/* Suite cases whose models the engine takes as they are. */
const char *const suiteCases[] = {"00001", "00013", "00029", "00041",
                                  "00093", "00101", "00105", "00165"};

} // namespace

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: %s DATA_DIR SHARED_DIR [ROUNDS [SEED]]\n", argv[0]);
    return 2;
  }
  std::string data = argv[1], shared = argv[2];
  int rounds = argc > 3 ? atoi(argv[3]) : defaultRounds;
  unsigned long long seed = argc > 4 ? strtoull(argv[4], nullptr, 10) : 20261231ULL;

  struct {
    const char *name;
    bool finite;
  } fixtures[] = {
      {"sim_decay.xml", true},       {"sim_assigned.xml", true},   {"sim_event.xml", true},
      {"sim_nan.xml", false},        {"sim_noode.xml", true},      {"sim_piecewise.xml", true},
      {"sim_rest.xml", true},        {"sim_reversible.xml", true}, {"sim_time_rule.xml", true},
      {"sim_twocomp.xml", true},     {"sens_assigned.xml", true},  {"data_basic.xml", true},
      {"data_undefined.xml", false}, {"data_time.xml", true},      {"api_noconst.xml", true},
      {"api_events.xml", true},
  };
  for (auto &f : fixtures)
    models.push_back({data + "/" + f.name, f.finite, !strcmp(f.name, "sim_decay.xml"),
                      strcmp(f.name, "sim_piecewise.xml") != 0});
  for (const char *c : suiteCases) {
    std::string path = shared + "/sbml-test-cases/" + c + "/" + c + "-sbml-l2v1.xml";
    if (FILE *probe = fopen(path.c_str(), "r")) {
      fclose(probe);
      models.push_back({path, true, false, true});
    }
  }

  /* dumps and summaries go to standard output: not wanted here */
  devnull = fopen("/dev/null", "w");
  if (!devnull || !freopen("/dev/null", "w", stdout)) {
    fprintf(stderr, "cannot open /dev/null\n");
    return 2;
  }
  trace = rounds == 1;
  SolverError_clear();
  for (int r = 0; r < rounds; r++) {
    roundSeed = seed + (unsigned long long)r;
    Rng pick(roundSeed * 0x9E3779B97F4A7C15ULL);
    /* the decay has the closed form: more of its rounds */
    const ModelFile &file = pick.chance(0.15) ? models[0] : models[pick.pick((int)models.size())];
    try {
      Round round(roundSeed, file);
      round.run();
    } catch (const Finding &) {
      fprintf(stderr, "  in round %d on %s\n", r, file.path.c_str());
      if (findings >= 20)
        break;
    }
  }
  fclose(devnull);
  fprintf(stderr,
          "%d rounds: %ld instances (%ld refused), %ld steps (%ld failed), %ld courses "
          "completed, %ld first steps repeated, %ld closed-form checks (%ld of sensitivities), "
          "%ld updated models, %ld differential steps\n",
          rounds, tally.created, tally.refused, tally.steps, tally.failedSteps, tally.completed,
          tally.firstCompared, tally.oracle, tally.oracleSens, tally.updated, tally.differential);
  if (findings)
    fprintf(stderr, "%d finding(s)\n", findings);
  return findings ? 1 : 0;
}
