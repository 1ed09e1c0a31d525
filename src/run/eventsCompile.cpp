/*
 * eventsCompile.cpp - the events and relations of a run bound to the
 * slots: each event's trigger, delay, priority and assignments, as the
 * model's record of its events holds them (model/odeEvents.h), the
 * relations of triggers and rules collected as root functions, and the
 * formula programs of all of them.
 *
 * Part of the events module (eventsInt.h).  It may call the evaluation's
 * test for a relation (eventsEval.cpp), the formula layer and the model,
 * nothing else of the run.
 */
#include "run/eventsInt.h"

#include <algorithm>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "model/odeEvents.h"
#include "model/odeModelLookup.h"

namespace {

/* A formula of the model bound to the slots, with the function
 * definitions of the reduced model expanded (the reduction leaves them in
 * delays, and priorities come from the source model). */
ASTNode_t *compile(vorstelEvents *ev, odeModel_t *om, const ASTNode_t *math)
{
  if (math == nullptr)
    return nullptr;
  ASTNode_t *copy = copyAST(math);
  const odeEvents *record = om->events;
  /* a definition may call one defined before it: one pass per definition
   * resolves any acyclic set */
  unsigned nf = record->numFunctionDefinitions;
  for (unsigned pass = 0; pass < nf; pass++)
    for (const OdeEventsFunction &f : record->functions)
      AST_replaceFunctionDefinition(copy, f.id.c_str(), f.math.get());
  ASTNode_t *indexed = indexAST(copy, om->neq + om->nass + om->nconst, om->names);
  ASTNode_free(copy);
  if (indexed != nullptr)
    ev->owned.push_back(indexed);
  return indexed;
}

} // namespace

void EventsCompile_collectRelations(vorstelEvents *ev, const ASTNode_t *n)
{
  if (n == nullptr)
    return;
  if (EventsEval_isRelation(ASTNode_getType(n)) && ASTNode_getNumChildren(n) == 2 &&
      ev->relationOf(n) < 0)
    ev->relations.push_back(
        {n, ASTNode_getChild(n, 0), ASTNode_getChild(n, 1), 0, 0, nullptr, nullptr});
  for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
    EventsCompile_collectRelations(ev, ASTNode_getChild(n, i));
}

bool EventsCompile_event(vorstelEvents *ev, odeModel_t *om, unsigned i)
{
  const OdeEventsEvent *e = OdeEvents_get(om, i);
  EventsCompiledEvent c;
  if (e->trigger.get() == nullptr) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                      "Event %u has no trigger formula.", i);
    return false;
  }
  c.trigger = compile(ev, om, e->trigger.get());
  if (e->delay.get() != nullptr)
    c.delay = compile(ev, om, e->delay.get());
  c.persistent = e->persistent;
  c.initialValue = e->initialValue;
  c.valuesFromTriggerTime = e->valuesFromTriggerTime;
  /* the reduced model's priority has its formula resolved like the
   * others; a reduction that leaves it out leaves the source's */
  const ASTNode_t *p = e->priority.get() != nullptr ? e->priority.get() : e->sourcePriority.get();
  if (p != nullptr)
    c.priority = compile(ev, om, p);
  for (const OdeEventsAssignment &a : e->assignments) {
    if (a.math.get() == nullptr)
      continue;
    const char *id = a.variableSet ? a.variable.c_str() : nullptr;
    variableIndex_t vi;
    int slot = id != nullptr && ODEModel_findVariableIndex(om, id, &vi) ? vi.index : -1;
    c.assignments.push_back({id ? id : "", slot, compile(ev, om, a.math.get())});
  }
  if (SolverError_getNum(FATAL_ERROR_TYPE) || c.trigger == nullptr)
    return false;
  ev->events.push_back(std::move(c));
  return true;
}

void EventsCompile_relations(vorstelEvents *ev, cvodeData_t *data)
{
  odeModel_t *om = data->model;
  ev->rootsAsTrees();
  std::vector<ASTNode_t *> differences;
  std::vector<int> place;
  std::vector<size_t> trees;
  for (size_t k = 0; k < ev->relations.size(); k++) {
    EventsRelation &r = ev->relations[k];
    ASTNode_t *d = ASTNode_createWithType(AST_MINUS);
    if (d == nullptr)
      break;
    ASTNode_addChild(d, copyAST(r.lhs));
    ASTNode_addChild(d, copyAST(r.rhs));
    if (!r.compiled) {
      r.program = FormulaProgram_compile(&d, 1, data->nvalues, om->names, nullptr);
      r.compiled = true;
    }
    if (r.program == nullptr) {
      ASTNode_free(d);
      trees.push_back(k);
      continue;
    }
    differences.push_back(d);
    place.push_back((int)k);
  }
  if (differences.size() + trees.size() == ev->relations.size() && !differences.empty()) {
    ev->roots =
        FormulaProgram_compileShared(differences.data(), place.data(), (int)differences.size(),
                                     data->nvalues, om->names, nullptr);
    if (ev->roots != nullptr)
      ev->treeRoots = trees;
  }
  for (ASTNode_t *d : differences)
    ASTNode_free(d);
}

void EventsCompile_eventFormulas(vorstelEvents *ev, cvodeData_t *data)
{
  char **names = data->model->names;
  for (EventsCompiledEvent &c : ev->events) {
    std::vector<ASTNode_t *> f;
    for (const EventsAssignment &a : c.assignments)
      f.push_back(a.math);
    if (!f.empty() && std::find(f.begin(), f.end(), nullptr) == f.end())
      c.values = FormulaProgram_compileShared(f.data(), nullptr, (int)f.size(), data->nvalues,
                                              names, nullptr);
    if (c.delay != nullptr)
      c.delayProgram = FormulaProgram_compile(&c.delay, 1, data->nvalues, names, nullptr);
    if (c.priority != nullptr)
      c.priorityProgram = FormulaProgram_compile(&c.priority, 1, data->nvalues, names, nullptr);
  }
}

bool EventsCompile_rulesHaveRelations(odeModel_t *om)
{
  vorstelEvents probe;
  for (int i = 0; i < om->neq; i++)
    EventsCompile_collectRelations(&probe, om->ode[i]);
  for (int k = 0; k < om->nass; k++)
    EventsCompile_collectRelations(&probe, om->assignment[k]);
  return !probe.relations.empty();
}
