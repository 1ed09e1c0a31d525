/*
 * odeEvents.h - the events of an ODE model as a run reads them: per event
 * the trigger, delay, priority and assignment formulas of the reduced
 * model with the attributes the reduction drops taken from the source
 * model, the reduced model's function definitions that event formulas may
 * still call, and the source model's initial assignments and function
 * definitions, which give the state before the start to delay().  The run
 * layer reads this record instead of the SBML models.  Internal to the
 * library.
 *
 * The formulas are copies owned by the record, of the same shape and
 * evaluating exactly as the models' own; none of them is bound to slots.
 */
#ifndef VORSTEL_ODEEVENTS_H
#define VORSTEL_ODEEVENTS_H

#include <string>
#include <vector>

#include <sbml/math/ASTNode.h>

#include "base/internal.h"
#include "vorstel/odeModel.h"

/* A formula tree owned by the record, or none. */
class OdeEventsFormula {
public:
  OdeEventsFormula() = default;
  /* A copy of f (none for a null f). */
  explicit OdeEventsFormula(const ASTNode_t *f);
  ~OdeEventsFormula();
  OdeEventsFormula(OdeEventsFormula &&other) noexcept;
  OdeEventsFormula &operator=(OdeEventsFormula &&other) noexcept;
  OdeEventsFormula(const OdeEventsFormula &) = delete;
  OdeEventsFormula &operator=(const OdeEventsFormula &) = delete;
  /* The tree, or null; the record's. */
  ASTNode_t *get() const { return tree_; }

private:
  ASTNode_t *tree_ = nullptr;
};

/* One event assignment of the reduced model, in model order. */
struct OdeEventsAssignment {
  bool variableSet = false; /* false: the assignment names no variable */
  std::string variable;
  OdeEventsFormula math; /* none when the assignment has no formula */
};

/* One event of the reduced model, in model order. */
struct OdeEventsEvent {
  OdeEventsFormula trigger;  /* none: no trigger, or one without formula */
  OdeEventsFormula delay;    /* none: no delay formula */
  OdeEventsFormula priority; /* the reduced model's priority formula, or none */
  /* the source event's priority formula where the reduced model has none
   * (the reduction may leave it out), else none */
  OdeEventsFormula sourcePriority;
  /* from the source model's event of the same position; true when there
   * is none (or, for the first two, it has no trigger) */
  bool persistent = true;
  bool initialValue = true;
  bool valuesFromTriggerTime = true;
  std::vector<OdeEventsAssignment> assignments;
};

/* A function definition that has both an id and a formula. */
struct OdeEventsFunction {
  std::string id;
  OdeEventsFormula math;
};

/* An initial assignment of the source model that names its symbol. */
struct OdeEventsInitial {
  std::string symbol;
  OdeEventsFormula math; /* none when it has no formula */
};

/* The record (om->events, owned by the model). */
struct odeEvents {
  std::vector<OdeEventsEvent> events;
  /* the reduced model's function definitions with id and formula, in
   * model order, and the number of all of them (with or without) */
  std::vector<OdeEventsFunction> functions;
  unsigned numFunctionDefinitions = 0;
  /* the source model's, in model order (none without a source model) */
  std::vector<OdeEventsInitial> sourceInitials;
  std::vector<OdeEventsFunction> sourceFunctions;
};

/* (Re)reads om->events from the reduced model om->simple and the source
 * model om->m, replacing what was read before.  Read when an integrator
 * instance starts its first run, since a caller may change either model
 * after the ODE model was built (through ODEModel_getModel, or its own
 * source model).  Returns 1; 0 when memory
 * runs out (fatal entry 30000 "no more memory available" in the log;
 * om->events is then null). */
VORSTEL_INTERNAL int OdeEvents_read(odeModel_t *om);

/* The number of events read (0 before the first read). */
VORSTEL_INTERNAL unsigned OdeEvents_num(const odeModel_t *om);

/* The event at position i (below OdeEvents_num). */
VORSTEL_INTERNAL const OdeEventsEvent *OdeEvents_get(const odeModel_t *om, unsigned i);

/* Releases a record.  Null is accepted. */
VORSTEL_INTERNAL void OdeEvents_free(struct odeEvents *events);

#endif
