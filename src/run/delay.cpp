/*
 * delay.cpp - the history of a run for delay(x, tau).
 *
 * CVODES steps one step at a time (never past the output time) and after
 * every step hands over the derivatives of its interpolating polynomial at
 * the step's end: within the step, y(s) = sum_k y^(k)(tn) (s - tn)^k / k!,
 * the same accuracy as CVODES' own output.  The constants (which events
 * may change) are kept as snapshots at the times they changed.
 *
 * Called by the integrator instance, the CVODES driver and the shared
 * CVODES state, and by the formulas through the data's delayValue hook
 * (installed by the instance; the formula layer never calls it by name).
 * It may call the formula layer (a past value is a formula evaluated at a
 * past time), the model's record of its events and CVODES, never the
 * driver or the instance.
 */
#include "run/delay.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include <cvodes/cvodes.h>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/odeModel.h"
#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "formula/astQuery.h"
#include "model/odeEvents.h"
#include "run/cvodedataContext.h"

namespace {

/* One step of CVODES, or (order -1) one state: at a restart, and the
 * start. */
struct Step {
  double t; /* where the derivatives are taken */
  int order;
  std::vector<double> derivatives; /* (order + 1) x neq, derivative k first */
  double end;                      /* valid up to here: t, or a root inside the step */
};

struct Snapshot {
  double t;
  std::vector<double> constants;
};

} // namespace

struct vorstelDelays {
  int neq = 0, nass = 0, nconst = 0;
  std::vector<Step> steps;
  std::vector<Snapshot> snapshots;
  /* the initial assignments that read the time, bound to slots: before
   * the start a quantity is what its initial value formula gives then */
  std::vector<std::pair<int, ASTNode_t *>> before;

  ~vorstelDelays()
  {
    for (auto &b : before)
      ASTNode_free(b.second);
  }
  /* the longest delay when every delay is a fixed number (older steps
   * are never read and are let go), else infinity */
  double reach = INFINITY;
  /* the fixed delays, and the times where a jump's kink arrives */
  std::vector<double> taus;
  std::set<double> breaks;
  /* the time of the state being evaluated, in double precision: the
   * data's time is single precision, too coarse a clock for t - tau
   * (a right-hand side would jump with its rounding) */
  double now = NAN;
  double start() const { return steps.front().t; }
};

namespace {

bool hasDelay(const ASTNode_t *f) { return AstQuery_contains(f, AST_FUNCTION_DELAY); }

/* y(s) of step i at time s. */
double stepValue(const vorstelDelays *h, size_t i, int slot, double s)
{
  const Step &st = h->steps[i];
  double dt = s - st.t, term = 1, sum = 0;
  for (int k = 0; k <= std::max(st.order, 0); k++) {
    if (k > 0)
      term *= dt / k;
    sum += st.derivatives[(size_t)k * (size_t)h->neq + (size_t)slot] * term;
  }
  return sum;
}

/* Writes the ODE variables at time s (start < s) into value; now and
 * current are the state being evaluated, for a time after the last step
 * (inside the step CVODES is taking). */
void stateAt(const vorstelDelays *h, double s, double now, const double *current, double *value)
{
  auto it = std::lower_bound(h->steps.begin(), h->steps.end(), s,
                             [](const Step &st, double t) { return st.end < t; });
  size_t i = (size_t)(it - h->steps.begin());
  if (i == h->steps.size()) {
    /* after the last step: straight on to the current state */
    const Step &last = h->steps.back();
    double w = now > last.end ? (s - last.end) / (now - last.end) : 0;
    w = std::min(std::max(w, 0.0), 1.0);
    for (int j = 0; j < h->neq; j++) {
      double a = stepValue(h, i - 1, j, last.end);
      value[j] = a + w * (current[j] - a);
    }
    return;
  }
  const Step &st = h->steps[i];
  if (st.order < 0 && i > 0 && s < st.t) {
    /* a state recorded apart from the steps: straight from the step
     * before */
    double t0 = h->steps[i - 1].end, w = st.t > t0 ? (s - t0) / (st.t - t0) : 1;
    for (int j = 0; j < h->neq; j++) {
      double a = stepValue(h, i - 1, j, t0);
      value[j] = a + w * (st.derivatives[(size_t)j] - a);
    }
    return;
  }
  for (int j = 0; j < h->neq; j++)
    value[j] = stepValue(h, i, j, s);
}

void constantsAt(const vorstelDelays *h, double s, double *value)
{
  /* the last snapshot taken at or before s */
  auto it = std::upper_bound(h->snapshots.begin(), h->snapshots.end(), s,
                             [](double t, const Snapshot &sn) { return t < sn.t; });
  const Snapshot &sn = it == h->snapshots.begin() ? h->snapshots.front() : *(it - 1);
  std::copy(sn.constants.begin(), sn.constants.end(), value + h->neq + h->nass);
}

/* The state at the call, when it jumped (events, a value set, the
 * start), and the constants when they changed.  A jump inside the last
 * step (CVODES stopped at a root there) ends that step's part of the
 * history.  Each jump is a breaking point for every fixed delay: its
 * kink arrives one delay later. */
void recordState(vorstelDelays *h, double t, const double *value)
{
  const double *c = value + h->neq + h->nass;
  bool constants =
      h->snapshots.empty() || !std::equal(c, c + h->nconst, h->snapshots.back().constants.begin());
  if (constants)
    h->snapshots.push_back({t, std::vector<double>(c, c + h->nconst)});
  bool jump = h->steps.empty() || constants;
  for (int j = 0; j < h->neq && !jump; j++) {
    const Step &last = h->steps.back();
    double was =
        last.order < 0 ? last.derivatives[(size_t)j] : stepValue(h, h->steps.size() - 1, j, t);
    jump = !(std::fabs(value[j] - was) <= 1e-12 * (1 + std::fabs(was)));
  }
  if (!jump)
    return;
  if (!h->steps.empty() && t < h->steps.back().end)
    h->steps.back().end = t;
  h->steps.push_back({t, -1, std::vector<double>(value, value + h->neq), t});
  for (double tau : h->taus)
    h->breaks.insert(t + tau);
}

/* The step CVODES has just taken; false when it cannot tell.  (The
 * vector comes from y each time: CVODES' context lives no longer than a
 * build of the solver structures.) */
bool recordStep(vorstelDelays *h, void *mem, N_Vector y)
{
  double tn;
  int order;
  if (CVodeGetCurrentTime(mem, &tn) != CV_SUCCESS || CVodeGetLastOrder(mem, &order) != CV_SUCCESS)
    return false;
  if (!h->steps.empty() && tn <= h->steps.back().end)
    return true;
  Step st{tn, order, std::vector<double>((size_t)(order + 1) * (size_t)h->neq), tn};
  N_Vector work = N_VClone(y);
  if (!work)
    return false;
  bool ok = true;
  for (int k = 0; k <= order && ok; k++) {
    ok = CVodeGetDky(mem, tn, k, work) == CV_SUCCESS;
    const double *d = NV_DATA_S(work);
    std::copy(d, d + h->neq, st.derivatives.begin() + (long)k * h->neq);
  }
  N_VDestroy(work);
  if (ok)
    h->steps.push_back(std::move(st));
  /* now and then the steps no delay can reach are let go; the start
   * stays, the state before it rests there */
  if (ok && std::isfinite(h->reach) && h->steps.size() % 4096 == 0) {
    double oldest = tn - 2 * h->reach;
    size_t k = 1;
    while (k + 1 < h->steps.size() && h->steps[k].end < oldest)
      k++;
    if (k > 1)
      h->steps.erase(h->steps.begin() + 1, h->steps.begin() + (long)(k - 1));
  }
  return ok;
}

/* The longest fixed delay of f and whether every delay in it is one;
 * the fixed ones go into taus. */
bool fixedReach(const ASTNode_t *f, double *reach, std::set<double> *taus)
{
  if (!f)
    return true;
  if (ASTNode_getType(f) == AST_FUNCTION_DELAY) {
    const ASTNode_t *tau = ASTNode_getChild(f, 1);
    double v =
        tau && ASTNode_isNumber(tau) ? evaluateAST(const_cast<ASTNode_t *>(tau), nullptr) : NAN;
    if (std::isfinite(v) && v > 0)
      taus->insert(v);
    if (!std::isfinite(v))
      *reach = INFINITY;
    else
      *reach = std::max(*reach, v);
  }
  bool fixed = true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    fixed = fixedReach(ASTNode_getChild(f, i), reach, taus) && fixed;
  return fixed && std::isfinite(*reach);
}

/* h->reach for the formulas the run evaluates. */
void findReach(vorstelDelays *h, odeModel_t *om)
{
  double reach = 0;
  std::set<double> taus;
  for (int i = 0; i < om->neq; i++)
    fixedReach(om->ode[i], &reach, &taus);
  for (int k = 0; k < om->nass; k++)
    fixedReach(om->assignment[k], &reach, &taus);
  for (unsigned i = 0; i < OdeEvents_num(om); i++) {
    const OdeEventsEvent *e = OdeEvents_get(om, i);
    fixedReach(e->trigger.get(), &reach, &taus);
    fixedReach(e->delay.get(), &reach, &taus);
    fixedReach(e->priority.get(), &reach, &taus);
    for (const OdeEventsAssignment &a : e->assignments)
      fixedReach(a.math.get(), &reach, &taus);
  }
  h->reach = reach;
  h->taus.assign(taus.begin(), taus.end());
}

bool readsTime(const ASTNode_t *f)
{
  if (!f)
    return false;
  if (ASTNode_getType(f) == AST_NAME_TIME)
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (readsTime(ASTNode_getChild(f, i)))
      return true;
  return false;
}

/* A copy in which the time symbol, whatever its text, is the name the
 * evaluation reads as the time (copy and source have the same shape). */
void nameTime(const ASTNode_t *source, ASTNode_t *copy)
{
  if (ASTNode_getType(source) == AST_NAME_TIME) {
    ASTNode_setName(copy, "time");
    return;
  }
  for (unsigned i = 0; i < ASTNode_getNumChildren(source) && i < ASTNode_getNumChildren(copy); i++)
    nameTime(ASTNode_getChild(source, i), ASTNode_getChild(copy, i));
}

/* The source model's initial assignments that read the time, in model
 * order, bound to the slots of the data (none when a slot is named like
 * the time, which would take its place). */
void collectBefore(vorstelDelays *h, odeModel_t *om, int nvalues)
{
  for (int i = 0; i < nvalues; i++)
    if (om->names[i] && strcmp(om->names[i], "time") == 0)
      return;
  if (om->events == nullptr)
    return;
  for (const OdeEventsInitial &ia : om->events->sourceInitials) {
    const ASTNode_t *math = ia.math.get();
    if (!readsTime(math) || hasDelay(math))
      continue;
    int slot = -1;
    for (int k = 0; k < nvalues && slot < 0; k++)
      if (om->names[k] && strcmp(om->names[k], ia.symbol.c_str()) == 0)
        slot = k;
    if (slot < 0)
      continue;
    ASTNode_t *copy = copyAST(math);
    nameTime(math, copy);
    for (const OdeEventsFunction &f : om->events->sourceFunctions)
      AST_replaceFunctionDefinition(copy, f.id.c_str(), f.math.get());
    h->before.push_back({slot, indexAST(copy, nvalues, om->names)});
    ASTNode_free(copy);
  }
}

bool eventsHaveDelay(const odeModel_t *om)
{
  for (unsigned i = 0; i < OdeEvents_num(om); i++) {
    const OdeEventsEvent *e = OdeEvents_get(om, i);
    if (hasDelay(e->trigger.get()) || hasDelay(e->delay.get()) || hasDelay(e->priority.get()))
      return true;
    for (const OdeEventsAssignment &a : e->assignments)
      if (hasDelay(a.math.get()))
        return true;
  }
  return false;
}

} // namespace

extern "C" {

static int scanForDelays(odeModel_t *om)
{
  for (int i = 0; i < om->neq; i++)
    if (hasDelay(om->ode[i]))
      return 1;
  for (int k = 0; k < om->nass; k++)
    if (hasDelay(om->assignment[k]))
      return 1;
  return eventsHaveDelay(om);
}

int Delays_inModel(odeModel_t *om)
{
  if (om->delayScan == 0)
    om->delayScan = scanForDelays(om) ? 2 : 1;
  return om->delayScan == 2;
}

void Delays_free(struct vorstelDelays *h) { delete h; }

void Delays_setTime(cvodeData_t *data, double t)
{
  if (data && data->delays)
    data->delays->now = t;
}

int Delays_startRun(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data, double t0)
{
  Delays_free(data->delays);
  data->delays = nullptr;
  if (!Delays_inModel(om))
    return 1;
  if (opt->Sensitivity) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                      "The model uses delay: sensitivities are not computed for delay "
                      "differential equations");
    return 0;
  }
  vorstelDelays *h = new (std::nothrow) vorstelDelays;
  if (!h) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE,
                      "no more memory available");
    return 0;
  }
  h->neq = om->neq;
  h->nass = om->nass;
  h->nconst = om->nconst;
  findReach(h, om);
  recordState(h, (double)data->currenttime, data->value);
  h->now = t0;
  collectBefore(h, om, data->nvalues);
  data->delays = h;
  /* the start values of rules with delays, now that there is a before */
  for (int k = 0; k < om->nass; k++)
    if (hasDelay(om->assignment[k]))
      data->value[om->neq + k] = evaluateAST(om->assignment[k], data);
  return 1;
}

int Delays_cvode(cvodeData_t *data, void *mem, double tout, N_Vector y, double *t)
{
  vorstelDelays *h = data->delays;
  if (!h)
    return CVode(mem, tout, y, t, CV_NORMAL);
  recordState(h, *t, data->value);
  /* an output time a rounding error away: a step that short would only
   * be rounding */
  if (tout - *t <= 64 * DBL_EPSILON * std::max(1.0, std::fabs(*t))) {
    int flag = CVodeGetDky(mem, tout, 0, y);
    if (flag == CV_SUCCESS)
      h->now = *t = tout;
    return flag;
  }
  /* CVODES stops at the next breaking point before tout and starts
   * afresh there, past the kink */
  double close = 64 * DBL_EPSILON * std::max(1.0, std::fabs(tout));
  auto nextStop = [h, tout, close](double t) {
    auto b = h->breaks.upper_bound(t + close);
    return b != h->breaks.end() && *b < tout - close ? *b : tout;
  };
  double stop = nextStop(*t);
  int flag = CVodeSetStopTime(mem, stop);
  if (flag != CV_SUCCESS)
    return flag;
  /* one step a call: the settings' limit on the steps to an output time
   * is counted here */
  long limit = data->opt && data->opt->Mxstep > 0 ? data->opt->Mxstep : 500;
  for (long steps = 0;; steps++) {
    if (steps >= limit)
      return CV_TOO_MUCH_WORK;
    double tret = *t;
    flag = CVode(mem, stop, y, &tret, CV_ONE_STEP);
    if (flag < 0)
      return flag;
    if (!recordStep(h, mem, y))
      return CV_MEM_FAIL;
    /* what the caller evaluates next (events at a root, say) is the
     * state returned here, not the last one CVODES evaluated */
    h->now = tret;
    *t = tret;
    if (flag == CV_ROOT_RETURN)
      return flag;
    if (flag != CV_TSTOP_RETURN && tret < stop)
      continue;
    /* at a breaking point (which may be tout itself): start afresh */
    auto passed = h->breaks.upper_bound(stop + close);
    bool kink = passed != h->breaks.begin();
    h->breaks.erase(h->breaks.begin(), passed);
    if (kink && (flag = CVodeReInit(mem, stop, y)) != CV_SUCCESS)
      return flag;
    if (stop >= tout)
      return CV_SUCCESS;
    stop = nextStop(stop);
    if ((flag = CVodeSetStopTime(mem, stop)) != CV_SUCCESS)
      return flag;
  }
}

double Delays_value(cvodeData_t *data, ASTNode_t *x, double tau)
{
  vorstelDelays *h = data->delays;
  double now = h && (float)h->now == data->currenttime ? h->now : (double)data->currenttime;
  double past = now - tau, savedNow = h ? h->now : NAN;
  std::vector<double> saved(data->value, data->value + data->nvalues);
  float savedTime = data->currenttime;
  if (h && !h->steps.empty() && now > h->start()) {
    double s = std::max(past, h->start());
    stateAt(h, s, now, saved.data(), data->value);
    constantsAt(h, s, data->value);
  }
  /* before the start, or with no history yet: the state as it is, which
   * is the state at the start, with what the time-dependent initial
   * assignments give then */
  data->currenttime = (float)past;
  if (h)
    h->now = past;
  if (h && !h->steps.empty() && past < h->start())
    for (int pass = 0; pass < 2; pass++)
      for (auto &b : h->before)
        data->value[b.first] = evaluateAST(b.second, data);
  double v = CvodeData_evaluateWithRules(data, x);
  std::copy(saved.begin(), saved.end(), data->value);
  data->currenttime = savedTime;
  if (h)
    h->now = savedNow;
  return v;
}

} // extern "C"
