/*
 * events.cpp - SBML events located exactly.
 *
 * Every relation (lt, gt, eq, ...) of a trigger becomes a root function,
 * the difference of its two sides, which CVODES locates to its own
 * accuracy.  At a located root (or at the time a delayed event is due)
 * the triggers are compared with their last values: a trigger that turned
 * true schedules its event after its delay, with the assignment values of
 * the trigger time when useValuesFromTriggerTime asks for them; one that
 * turned false drops the pending executions of a non-persistent event.
 * The events due execute one at a time, highest priority first (random
 * order among equal priorities), and the triggers are compared again after
 * each, so cascades and priorities that depend on the state work.
 * Relations inside rate laws and assignment rules are located too: CVODES
 * then restarts at the switch instead of stepping across it.
 *
 * This file is the module's interface (events.h): the start of a run and
 * the handling of one instant; the rest of the work is done by the files
 * eventsInt.h lists.  Called by the integrator instance and the CVODES
 * driver.  It may call the module's other files, the restore of held
 * constraints, the compiled formulas, the formula layer and the model,
 * never the driver or the instance: an output step without ODE variables
 * reports what it reached and the instance does the rest.
 */
#include "run/events.h"

#include <new>

#include "vorstel/solverError.h"

#include "formula/formulaProgram.h"
#include "run/compiledFormulas.h"
#include "run/eventsInt.h"
#include "run/heldRestore.h"
#include "model/odeEvents.h"

/* ---------------------------------------------------------------- interface */

int Events_startRun(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data, double t0)
{
  /* compiled right-hand sides may read the old state's cells: they are
   * compiled again with the run's own */
  if (data->events != nullptr && !data->events->cells.empty() && data->compiled != nullptr) {
    FormulaProgram_free(data->compiled->ode);
    data->compiled->ode = nullptr;
  }
  Events_free(data->events);
  data->events = nullptr;
  if (!opt->LocateEvents)
    return 1;
  unsigned nevents = OdeEvents_num(om);
  if (nevents == 0 && (om->neq == 0 || !EventsCompile_rulesHaveRelations(om)))
    return 1; /* nothing to locate: the run pays nothing */

  vorstelEvents *ev = new (std::nothrow) vorstelEvents;
  if (ev == nullptr) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE,
                      "no more memory available");
    return 0;
  }
  ev->random.seed(opt->RandomSeed);
  for (unsigned i = 0; i < nevents; i++)
    if (!EventsCompile_event(ev, om, i)) {
      delete ev;
      return 0;
    }
  for (const EventsCompiledEvent &c : ev->events)
    EventsCompile_collectRelations(ev, c.trigger);
  ev->triggerRelations = ev->relations.size();
  /* the right-hand sides' relations are taken from the data's copies
   * when those are built (Events_freezeRightHandSides) */
  for (int k = 0; k < om->nass; k++)
    EventsCompile_collectRelations(ev, om->assignment[k]);
  ev->fixedRelations = ev->relations.size();
  data->events = ev;
  EventsCompile_relations(ev, data);
  EventsCompile_eventFormulas(ev, data);

  /* before the start every trigger holds its initial value; one that is
   * false there and true now fires at the start time */
  ev->now = t0;
  for (EventsCompiledEvent &c : ev->events)
    c.state = c.initialValue;
  int changed = 0;
  int executed = EventsQueue_runInstant(ev, om, opt, data, t0, &changed);
  executed += EventsSwitches_runZeroCrossings(ev, om, opt, data, t0, &changed);
  if (executed > 0 && opt->HaltOnEvent)
    ev->haltAtStart = true;
  return SolverError_getNum(FATAL_ERROR_TYPE) == 0;
}

void Events_free(struct vorstelEvents *ev) { delete ev; }

int Events_numRoots(const struct vorstelEvents *ev) { return (int)ev->relations.size(); }

int Events_handle(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data, double t,
                  const int *rootsfound, int *changed)
{
  vorstelEvents *ev = data->events;
  *changed = 0;
  ev->now = t;
  data->currenttime = (float)t;
  EventsEval_rules(ev, om, data);
  if (rootsfound != nullptr)
    for (size_t k = 0; k < ev->relations.size(); k++) {
      if (rootsfound[k] == 0)
        continue;
      EventsRelation &r = ev->relations[k];
      ASTNodeType_t type = ASTNode_getType(r.node);
      bool rising = rootsfound[k] > 0; /* lhs - rhs increasing */
      r.located = 1;
      r.after = (type == AST_RELATIONAL_GT || type == AST_RELATIONAL_GEQ) ? rising : !rising;
      /* a switch inside an assignment rule: the step that crossed it is
       * not to be trusted beyond it */
      if (k >= ev->triggerRelations && k < ev->fixedRelations)
        *changed |=
            EVENTS_CHANGED_STATE | (EventsSwitches_onlyTime(r.node) ? 0 : EVENTS_JUMP_UNCORRECTED);
    }
  int executed = EventsQueue_runInstant(ev, om, opt, data, t, changed);
  /* an execution, or a value the caller set, may leave a trigger's
   * relation at exactly 0 */
  if (executed > 0 || rootsfound == nullptr)
    executed += EventsSwitches_runZeroCrossings(ev, om, opt, data, t, changed);
  /* the assignments may have left a fast equilibrium or an algebraic rule */
  if (executed > 0 && om->held != nullptr &&
      (*changed & (EVENTS_CHANGED_STATE | EVENTS_CHANGED_CONSTANT))) {
    Held_restore(data);
    EventsEval_rules(ev, om, data);
    *changed |= EVENTS_CHANGED_STATE | EVENTS_JUMP_UNCORRECTED;
  }
  /* the right-hand sides switch to the relations' values from now on */
  for (size_t k = ev->fixedRelations; k < ev->relations.size(); k++) {
    EventsRelation &r = ev->relations[k];
    ASTNodeType_t type = ASTNode_getType(r.node);
    bool truth = r.located && type == AST_RELATIONAL_EQ    ? false
                 : r.located && type == AST_RELATIONAL_NEQ ? true
                 : r.located ? EventsEval_relationTruth(ev, data, r.node)
                             : EventsSwitches_heldTruth(ev, data, r, t);
    if (r.located == 1)
      truth = EventsSwitches_settledTruth(ev, data, r, t, truth);
    double held = truth ? 1.0 : 0.0;
    if (ASTNode_getReal(r.placeholder) != held) {
      ASTNode_setReal(r.placeholder, held);
      *r.cell = held;
      *changed |=
          EVENTS_CHANGED_STATE | (EventsSwitches_onlyTime(r.node) ? 0 : EVENTS_JUMP_UNCORRECTED);
    }
  }
  for (EventsRelation &r : ev->relations)
    r.located = 0;
  return executed;
}

int Events_takeHaltAtStart(struct vorstelEvents *ev)
{
  bool halt = ev->haltAtStart;
  ev->haltAtStart = false;
  return halt;
}

void Events_valuesChanged(struct vorstelEvents *ev) { ev->valuesChanged = true; }

int Events_takeValuesChanged(struct vorstelEvents *ev)
{
  bool changed = ev->valuesChanged;
  ev->valuesChanged = false;
  return changed;
}

int Events_firstUncorrectedSensitivity(struct vorstelEvents *ev)
{
  if (ev->sensitivityWarned)
    return 0;
  ev->sensitivityWarned = true;
  return 1;
}
