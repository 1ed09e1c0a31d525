/*
 * eventsQueue.cpp - the queue of pending executions: the triggers
 * compared with their last values (a trigger turned true schedules its
 * event after its delay, one turned false drops the pending executions of
 * a non-persistent event), the order of the executions due (priority,
 * then random among equals, then scheduling) and their execution, until
 * nothing is due at the instant.
 *
 * Part of the events module (eventsInt.h).  It may call the evaluation
 * (eventsEval.cpp), the formula layer and the model.
 */
#include "run/eventsInt.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <limits>

#include "vorstel/solverError.h"

bool EventsQueue_due(double when, double t)
{
  return when <= t + 8 * DBL_EPSILON * std::max(1.0, fabs(t));
}

namespace {

/* Compares every trigger with its last value: a trigger that turned true
 * schedules its event, one that turned false drops the pending
 * executions of a non-persistent event. */
void compareTriggers(vorstelEvents *ev, cvodeData_t *data, double t)
{
  for (size_t i = 0; i < ev->events.size(); i++) {
    EventsCompiledEvent &c = ev->events[i];
    bool now = EventsEval_truth(ev, data, c.trigger);
    if (now && !c.state) {
      double delay =
          c.delay != nullptr ? EventsEval_valueOf(ev, data, c.delay, c.delayProgram) : 0.0;
      if (!(delay >= 0)) {
        SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                          "Event %d has a negative delay (%g) at time %g.", (int)i, delay, t);
        delay = 0;
      }
      EventsPending p{t + delay, (int)i, ev->seq++, c.valuesFromTriggerTime, {}};
      if (p.hasValues)
        EventsEval_assignmentValues(ev, data, c, p.values);
      ev->queue.push_back(std::move(p));
    } else if (!now && c.state && !c.persistent) {
      ev->queue.erase(std::remove_if(ev->queue.begin(), ev->queue.end(),
                                     [&](const EventsPending &p) { return p.event == (int)i; }),
                      ev->queue.end());
    }
    c.state = now;
  }
}

/* The pending execution to run next at t, or -1: highest priority first
 * (an event without priority after every event with one), then random
 * among equal priorities, and without priorities in order of
 * scheduling. */
int nextDue(vorstelEvents *ev, cvodeData_t *data, double t)
{
  std::vector<size_t> best;
  double top = -std::numeric_limits<double>::infinity();
  bool anyPriority = false;
  for (size_t q = 0; q < ev->queue.size(); q++) {
    const EventsPending &p = ev->queue[q];
    if (!EventsQueue_due(p.time, t))
      continue;
    const EventsCompiledEvent &c = ev->events[p.event];
    double pr = -std::numeric_limits<double>::infinity();
    if (c.priority != nullptr) {
      pr = EventsEval_valueOf(ev, data, c.priority, c.priorityProgram);
      anyPriority = true;
      if (isnan(pr))
        pr = -std::numeric_limits<double>::infinity();
    }
    if (best.empty() || pr > top) {
      best.assign(1, q);
      top = pr;
    } else if (pr == top) {
      best.push_back(q);
    }
  }
  if (best.empty())
    return -1;
  if (best.size() == 1)
    return (int)best[0];
  if (anyPriority && top > -std::numeric_limits<double>::infinity()) {
    std::uniform_int_distribution<size_t> pick(0, best.size() - 1);
    return (int)best[pick(ev->random)];
  }
  size_t first = best[0];
  for (size_t q : best)
    if (ev->queue[q].time < ev->queue[first].time ||
        (ev->queue[q].time == ev->queue[first].time && ev->queue[q].seq < ev->queue[first].seq))
      first = q;
  return (int)first;
}

/* Runs one pending execution: all values first (from the trigger time
 * or from now), then the assignments. */
void execute(vorstelEvents *ev, odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
             const EventsPending &p, double t, int *changed)
{
  const EventsCompiledEvent &c = ev->events[p.event];
  std::vector<double> values = p.values;
  if (!p.hasValues)
    EventsEval_assignmentValues(ev, data, c, values);
  if (opt->HaltOnEvent) {
    char *text = SBML_formulaToString(c.trigger);
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_EVENT_TRIGGER_FIRED,
                      "Event Trigger %d (%s) fired at time %g. Aborting simulation.", p.event,
                      text ? text : "", t);
    free(text);
  }
  for (size_t j = 0; j < c.assignments.size(); j++) {
    const EventsAssignment &a = c.assignments[j];
    if (a.slot < 0) {
      /* logs the unknown name */
      VariableIndex_free(ODEModel_getVariableIndex(om, a.variable.c_str()));
      continue;
    }
    if (data->value[a.slot] == values[j])
      continue;
    data->value[a.slot] = values[j];
    if (a.slot < om->neq)
      *changed |= EVENTS_CHANGED_STATE | EVENTS_JUMP_UNCORRECTED;
    else if (a.slot >= om->neq + om->nass)
      *changed |= EVENTS_CHANGED_CONSTANT | EVENTS_JUMP_UNCORRECTED;
  }
  EventsEval_rules(ev, om, data);
}

} // namespace

int EventsQueue_runInstant(vorstelEvents *ev, odeModel_t *om, const cvodeSettings_t *opt,
                           cvodeData_t *data, double t, int *changed)
{
  int executed = 0;
  /* an assignment that keeps its own trigger toggling would never let
   * time advance */
  const int limit = 100000;
  compareTriggers(ev, data, t);
  for (;;) {
    int q = nextDue(ev, data, t);
    if (q < 0)
      break;
    EventsPending p = std::move(ev->queue[q]);
    ev->queue.erase(ev->queue.begin() + q);
    execute(ev, om, opt, data, p, t, changed);
    if (++executed >= limit) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                        "Events keep firing at time %g: %d executions without time advancing.", t,
                        limit);
      break;
    }
    compareTriggers(ev, data, t);
  }
  return executed;
}

double Events_nextTime(const struct vorstelEvents *ev)
{
  double next = std::numeric_limits<double>::infinity();
  for (const EventsPending &p : ev->queue)
    next = std::min(next, p.time);
  return next;
}
