/*
 * eventsWithoutOdes.cpp - the output step of a model without ODE
 * variables: nothing but time moves, so the roots are found by sampling
 * the root functions in time and bisecting where one changes sign, and
 * the events are handled as with CVODES.
 *
 * Part of the events module (eventsInt.h).  It may call the evaluation
 * (eventsEval.cpp), the queue's notion of a due time and the module's
 * interface (Events_handle), nothing else of the run.
 */
#include "run/eventsInt.h"

#include <float.h>
#include <math.h>

#include <algorithm>

namespace {

/* Loads the state of a model without ODE variables at time t. */
void loadTime(vorstelEvents *ev, odeModel_t *om, cvodeData_t *data, double t, double *gout)
{
  data->currenttime = (float)t;
  ev->now = t;
  EventsEval_rules(ev, om, data);
  EventsEval_roots(ev, data, gout);
}

/* The first root in (lo, hi] (sampled, then bisected), with the
 * directions in found; hi when there is none. */
double firstRoot(vorstelEvents *ev, odeModel_t *om, cvodeData_t *data, double lo, double hi,
                 std::vector<int> &found)
{
  size_t n = ev->relations.size();
  std::vector<double> glo(n), ghi(n), gmid(n);
  found.assign(n, 0);
  if (n == 0)
    return hi;
  loadTime(ev, om, data, lo, glo.data());
  const int samples = 64;
  auto crossed = [&](const std::vector<double> &a, const std::vector<double> &b) {
    for (size_t k = 0; k < n; k++)
      if (a[k] != 0 && (b[k] == 0 || (a[k] < 0) != (b[k] < 0)))
        return true;
    return false;
  };
  double a = lo;
  for (int s = 1; s <= samples; s++) {
    double b = s == samples ? hi : lo + (hi - lo) * s / samples;
    loadTime(ev, om, data, b, ghi.data());
    if (crossed(glo, ghi)) {
      for (int it = 0; it < 200 && b - a > 4 * DBL_EPSILON * std::max(1.0, fabs(b)); it++) {
        double m = a + (b - a) / 2;
        loadTime(ev, om, data, m, gmid.data());
        if (crossed(glo, gmid)) {
          b = m;
          ghi = gmid;
        } else {
          a = m;
          glo = gmid;
        }
      }
      for (size_t k = 0; k < n; k++)
        if (glo[k] != 0 && (ghi[k] == 0 || (glo[k] < 0) != (ghi[k] < 0)))
          found[k] = glo[k] < 0 ? 1 : -1;
      return b;
    }
    a = b;
    glo = ghi;
  }
  return hi;
}

} // namespace

int Events_stepWithoutOdes(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
                           cvodeSolver_t *solver, int *halt)
{
  vorstelEvents *ev = data->events;
  if (Events_takeHaltAtStart(ev))
    return 0; /* stopped at the start time, by an event that fired there */
  std::vector<int> found;
  bool recheck = Events_takeValuesChanged(ev);
  for (;;) {
    double target = recheck ? solver->t : std::min(solver->tout, Events_nextTime(ev));
    recheck = false;
    if (!EventsQueue_due(target, solver->t)) {
      double t = firstRoot(ev, om, data, solver->t, target, found);
      solver->t = t;
    } else {
      found.assign(ev->relations.size(), 0);
    }
    bool any =
        std::find_if(found.begin(), found.end(), [](int f) { return f != 0; }) != found.end();
    int changed = 0;
    int executed = Events_handle(om, opt, data, solver->t, any ? found.data() : nullptr, &changed);
    if (executed > 0 && opt->HaltOnEvent) {
      *halt = 1;
      return 1;
    }
    if (EventsQueue_due(solver->tout, solver->t)) {
      solver->t = solver->tout;
      return 1;
    }
  }
}
