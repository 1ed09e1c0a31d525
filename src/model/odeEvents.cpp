/*
 * odeEvents.cpp - the events of an ODE model and the formulas delay()
 * needs before the start, read from its reduced and its source model into
 * the record the run reads (odeEvents.h).  Uses libsbml and the error log.
 */
#include "model/odeEvents.h"

#include <new>
#include <utility>

#include <sbml/SBMLTypes.h>

#include "vorstel/solverError.h"

/* ---------------------------------------------------------------- formulas */

/* libsbml's own copy: every attribute of every node stays, so that the
 * copy evaluates and prints exactly as the model's formula. */
OdeEventsFormula::OdeEventsFormula(const ASTNode_t *f) : tree_(f ? ASTNode_deepCopy(f) : nullptr)
{
  if (f && !tree_)
    throw std::bad_alloc();
}

OdeEventsFormula::~OdeEventsFormula() { ASTNode_free(tree_); }

OdeEventsFormula::OdeEventsFormula(OdeEventsFormula &&other) noexcept : tree_(other.tree_)
{
  other.tree_ = nullptr;
}

OdeEventsFormula &OdeEventsFormula::operator=(OdeEventsFormula &&other) noexcept
{
  std::swap(tree_, other.tree_);
  return *this;
}

namespace {

const ASTNode_t *triggerMath(Event_t *e)
{
  const Trigger_t *t = Event_getTrigger(e);
  return t != nullptr && Trigger_isSetMath(t) ? Trigger_getMath(t) : nullptr;
}

const ASTNode_t *delayMath(Event_t *e)
{
  const Delay_t *d = Event_getDelay(e);
  return d != nullptr && Delay_isSetMath(d) ? Delay_getMath(d) : nullptr;
}

const ASTNode_t *priorityMath(Event_t *e)
{
  const Priority_t *p = Event_getPriority(e);
  return p != nullptr && Priority_isSetMath(p) ? Priority_getMath(p) : nullptr;
}

/* Event i of the reduced model e, with what the reduction drops taken
 * from the source model's event of the same position (source, or null:
 * the reduction keeps the events in order but not every attribute). */
OdeEventsEvent readEvent(Event_t *e, Event_t *source)
{
  OdeEventsEvent c;
  c.trigger = OdeEventsFormula(triggerMath(e));
  c.delay = OdeEventsFormula(delayMath(e));
  c.priority = OdeEventsFormula(priorityMath(e));
  if (source != nullptr) {
    const Trigger_t *st = Event_getTrigger(source);
    if (st != nullptr) {
      c.persistent = Trigger_getPersistent(st) != 0;
      c.initialValue = Trigger_getInitialValue(st) != 0;
    }
    /* Level 2 before Version 4 knows no such attribute: its events use
     * the trigger time's values */
    c.valuesFromTriggerTime = Event_getUseValuesFromTriggerTime(source) != 0;
    if (c.priority.get() == nullptr)
      c.sourcePriority = OdeEventsFormula(priorityMath(source));
  }
  for (unsigned j = 0; j < Event_getNumEventAssignments(e); j++) {
    const EventAssignment_t *a = Event_getEventAssignment(e, j);
    OdeEventsAssignment r;
    const char *id = EventAssignment_getVariable(a);
    r.variableSet = id != nullptr;
    if (id != nullptr)
      r.variable = id;
    r.math = OdeEventsFormula(EventAssignment_isSetMath(a) ? EventAssignment_getMath(a) : nullptr);
    c.assignments.push_back(std::move(r));
  }
  return c;
}

/* The function definitions of m that have an id and a formula. */
std::vector<OdeEventsFunction> readFunctions(Model_t *m)
{
  std::vector<OdeEventsFunction> functions;
  for (unsigned i = 0; m && i < Model_getNumFunctionDefinitions(m); i++) {
    FunctionDefinition_t *fd = Model_getFunctionDefinition(m, i);
    if (!FunctionDefinition_isSetId(fd) || !FunctionDefinition_isSetMath(fd))
      continue;
    OdeEventsFunction f;
    f.id = FunctionDefinition_getId(fd);
    f.math = OdeEventsFormula(FunctionDefinition_getMath(fd));
    functions.push_back(std::move(f));
  }
  return functions;
}

void readAll(odeEvents *record, odeModel_t *om)
{
  Model_t *r = om->simple;
  Model_t *m = om->m;
  unsigned nsource = m != nullptr ? Model_getNumEvents(m) : 0;
  for (unsigned i = 0; r && i < Model_getNumEvents(r); i++)
    record->events.push_back(
        readEvent(Model_getEvent(r, i), i < nsource ? Model_getEvent(m, i) : nullptr));
  record->functions = readFunctions(r);
  record->numFunctionDefinitions = r ? Model_getNumFunctionDefinitions(r) : 0;
  for (unsigned i = 0; m && i < Model_getNumInitialAssignments(m); i++) {
    InitialAssignment_t *ia = Model_getInitialAssignment(m, i);
    if (!InitialAssignment_isSetSymbol(ia))
      continue;
    OdeEventsInitial a;
    a.symbol = InitialAssignment_getSymbol(ia);
    a.math = OdeEventsFormula(InitialAssignment_getMath(ia));
    record->sourceInitials.push_back(std::move(a));
  }
  record->sourceFunctions = readFunctions(m);
}

} // namespace

int OdeEvents_read(odeModel_t *om)
{
  OdeEvents_free(om->events);
  om->events = nullptr;
  odeEvents *record = new (std::nothrow) odeEvents;
  try {
    if (record == nullptr)
      throw std::bad_alloc();
    readAll(record, om);
  } catch (const std::bad_alloc &) {
    delete record;
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE,
                      "no more memory available");
    return 0;
  }
  om->events = record;
  return 1;
}

unsigned OdeEvents_num(const odeModel_t *om)
{
  return om->events != nullptr ? (unsigned)om->events->events.size() : 0;
}

const OdeEventsEvent *OdeEvents_get(const odeModel_t *om, unsigned i)
{
  return &om->events->events[i];
}

void OdeEvents_free(struct odeEvents *events) { delete events; }
