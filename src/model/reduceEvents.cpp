/*
 * reduceEvents.cpp - the source's events carried over, with their Level 3
 * attributes and the rescalings of a compartment they resize.
 */
#include "model/reduceInt.h"

#include <cstring>

#include "vorstel/solverError.h"

/* The Level 3 attributes of an event (persistence, which values the
 * assignments use, the trigger's value before the start, priority) are
 * carried over for the engine that applies events. */
static void copyEventLevel3(Event_t *e, Event_t *n)
{
  if (SBase_getLevel((SBase_t *)e) < 3)
    return;
  if (Event_isSetUseValuesFromTriggerTime(e))
    Event_setUseValuesFromTriggerTime(n, Event_getUseValuesFromTriggerTime(e));
  const Trigger_t *t = Event_getTrigger(e);
  Trigger_t *nt = Event_getTrigger(n);
  if (t && nt) {
    if (Trigger_isSetPersistent(t))
      Trigger_setPersistent(nt, Trigger_getPersistent(t));
    if (Trigger_isSetInitialValue(t))
      Trigger_setInitialValue(nt, Trigger_getInitialValue(t));
  }
  const Priority_t *p = Event_getPriority(e);
  if (p && Priority_isSetMath(p)) {
    Priority_t *np = Event_createPriority(n);
    Reduce_setMathAndFree(np, Priority_setMath, Reduce_copyMath(Priority_getMath(p)));
  }
}

bool Reduce_assignsVariable(Event_t *e, const char *id)
{
  for (unsigned i = 0; i < Event_getNumEventAssignments(e); i++) {
    EventAssignment_t *a = Event_getEventAssignment(e, i);
    if (EventAssignment_isSetVariable(a) && strcmp(EventAssignment_getVariable(a), id) == 0)
      return true;
  }
  return false;
}

static void copyEvent(Event_t *e, Model_t *m, Model_t *r)
{
  Event_t *n = Model_createEvent(r);
  const Trigger_t *t = Event_getTrigger(e);
  if (t && Trigger_isSetMath(t)) {
    Reduce_setMathAndFree(Event_createTrigger(n), Trigger_setMath,
                          Reduce_copyMath(Trigger_getMath(t)));
  } else if (SBase_getLevel((SBase_t *)e) >= 3) {
    /* a Level 3 event without a trigger formula never fires; it stays,
     * as false, so that the events keep their positions */
    Reduce_setMathAndFree(Event_createTrigger(n), Trigger_setMath,
                          ASTNode_createWithType(AST_CONSTANT_FALSE));
  }
  if (Event_isSetId(e))
    Event_setId(n, Event_getId(e));
  if (Event_isSetTimeUnits(e))
    Event_setTimeUnits(n, Event_getTimeUnits(e));
  if (Event_isSetName(e))
    Event_setName(n, Event_getName(e));
  const Delay_t *d = Event_getDelay(e);
  if (d && Delay_isSetMath(d))
    Reduce_setMathAndFree(Event_createDelay(n), Delay_setMath, Reduce_copyMath(Delay_getMath(d)));
  copyEventLevel3(e, n);
  Reduce_addRescalings(e, m, r, n);
  for (unsigned i = 0; i < Event_getNumEventAssignments(e); i++) {
    EventAssignment_t *a = Event_getEventAssignment(e, i);
    /* a Level 3 assignment without math assigns nothing */
    if (SBase_getLevel((SBase_t *)e) >= 3 && !EventAssignment_isSetMath(a))
      continue;
    EventAssignment_t *na = Event_createEventAssignment(n);
    if (EventAssignment_isSetVariable(a))
      EventAssignment_setVariable(na, EventAssignment_getVariable(a));
    if (EventAssignment_isSetMath(a))
      Reduce_setMathAndFree(na, EventAssignment_setMath,
                            Reduce_copyMath(EventAssignment_getMath(a)));
  }
}

void Reduce_copyEvents(ReduceRecord *rec)
{
  Model_t *m = rec->source, *r = rec->reduced;
  for (unsigned i = 0; i < Model_getNumEvents(m); i++) {
    copyEvent(Model_getEvent(m, i), m, r);
    if (i == 0)
      SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_EVENTS,
                        "The model contains events. The Vorstel implementation of events is "
                        "not fully SBML conformant. Results will depend on the simulation "
                        "duration and the number of output steps.");
  }
}
