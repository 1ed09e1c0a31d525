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
 * Called by the integrator instance and the CVODES driver.  It may call
 * the shared CVODES state (cvodeState.cpp), the formula layer and the
 * model, never the driver or the instance: an output step without ODE
 * variables reports what it reached and the instance does the rest.
 */
#include "run/events.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/modelSimplify.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "run/compiledFormulas.h"
#include "run/cvodeState.h"
#include "formula/formulaProgram.h"
#include "run/heldRestore.h"
#include "model/odeModelLookup.h"

namespace {

/* A located relation: the root function is lhs - rhs. */
struct Relation {
  const ASTNode_t *node;
  const ASTNode_t *lhs;
  const ASTNode_t *rhs;
  /* set while the instant of a located crossing is handled: the value
   * the relation takes just after the crossing (at the root itself the
   * difference may be exactly 0, and the comparison would say nothing);
   * 2 for a difference that is 0 where the run (re)starts and moves away
   * from it, which CVODES does not report */
  int located;
  int after;
  /* a relation of a right-hand side: the node of the data's formula
   * that stands for it, a number held at the relation's truth between
   * located crossings, so that no step straddles the switch; the relation
   * itself lives on as a copy the root function evaluates (owned) */
  ASTNode_t *placeholder;
  ASTNode_t *copy;
  /* lhs - rhs compiled (owned), or null: then the trees are evaluated */
  formulaProgram_t *program = nullptr;
  bool compiled = false; /* compiling was tried */
  /* with placeholder: the number the compiled right-hand sides read for
   * it, set together with the placeholder (in the events' cells) */
  double *cell = nullptr;
};

struct Assignment {
  std::string variable;
  int slot; /* -1: no slot of that name */
  ASTNode_t *math;
};

struct CompiledEvent {
  ASTNode_t *trigger = nullptr;
  ASTNode_t *delay = nullptr;
  ASTNode_t *priority = nullptr;
  bool persistent = true;
  bool initialValue = true;
  bool valuesFromTriggerTime = true;
  std::vector<Assignment> assignments;
  bool state = false; /* the trigger's value at the last comparison */
  /* compiled (owned by the event state), or null where a formula does not
   * compile: the assignments' values in their order, the delay, the
   * priority */
  formulaProgram_t *values = nullptr;
  formulaProgram_t *delayProgram = nullptr;
  formulaProgram_t *priorityProgram = nullptr;
};

struct Pending {
  double time;
  int event;
  long seq; /* order of scheduling, for ties without priorities */
  bool hasValues;
  std::vector<double> values;
};

bool isRelation(ASTNodeType_t t)
{
  return t == AST_RELATIONAL_EQ || t == AST_RELATIONAL_NEQ || t == AST_RELATIONAL_GT ||
         t == AST_RELATIONAL_GEQ || t == AST_RELATIONAL_LT || t == AST_RELATIONAL_LEQ;
}

bool isTimeName(const char *s)
{
  return s && (!strcmp(s, "time") || !strcmp(s, "Time") || !strcmp(s, "TIME"));
}

} // namespace

struct vorstelEvents {
  std::vector<CompiledEvent> events;
  std::vector<Relation> relations; /* triggers' first, then the rules' */
  size_t triggerRelations = 0;     /* the triggers' relations come first */
  size_t fixedRelations = 0;       /* then the assignment rules'; then the right-hand sides' */
  std::vector<ASTNode_t *> owned;
  /* every relation's difference into the root functions' vector, except
   * for the relations in treeRoots, which are evaluated apart */
  formulaProgram_t *roots = nullptr;
  std::vector<size_t> treeRoots;
  /* the held truths of the right-hand sides' relations: stable addresses
   * the compiled right-hand sides read */
  std::deque<double> cells;
  std::vector<Pending> queue;
  std::mt19937 random;
  long seq = 0;
  double now = 0;                 /* time seen by the evaluations below */
  bool haltAtStart = false;       /* an event executed at the start, HaltOnEvent set */
  bool sensitivityWarned = false; /* the uncorrected sensitivities were reported */
  bool valuesChanged = false;     /* set by the caller between steps */

  ~vorstelEvents()
  {
    for (ASTNode_t *n : owned)
      ASTNode_free(n);
    dropRightHandSides();
    for (Relation &r : relations)
      FormulaProgram_free(r.program);
    FormulaProgram_free(roots);
    for (CompiledEvent &c : events) {
      FormulaProgram_free(c.values);
      FormulaProgram_free(c.delayProgram);
      FormulaProgram_free(c.priorityProgram);
    }
  }

  /* forgets the relations of right-hand sides that are being replaced */
  void dropRightHandSides()
  {
    for (size_t k = fixedRelations; k < relations.size(); k++) {
      ASTNode_free(relations[k].copy);
      FormulaProgram_free(relations[k].program);
    }
    if (relations.size() > fixedRelations)
      relations.resize(fixedRelations);
    cells.clear();
    rootsAsTrees();
  }

  /* every root function evaluated from the trees (until compiled again) */
  void rootsAsTrees()
  {
    FormulaProgram_free(roots);
    roots = nullptr;
    treeRoots.resize(relations.size());
    for (size_t k = 0; k < relations.size(); k++)
      treeRoots[k] = k;
  }

  int relationOf(const ASTNode_t *n) const
  {
    for (size_t k = 0; k < relations.size(); k++)
      if (relations[k].node == n)
        return (int)k;
    return -1;
  }
};

namespace {

/* ---------------------------------------------------------------- compiling */

/* A formula of the model bound to the slots, with the function
 * definitions of the reduced model expanded (the reduction leaves them in
 * delays, and priorities come from the source model). */
ASTNode_t *compile(vorstelEvents *ev, odeModel_t *om, const ASTNode_t *math)
{
  if (math == nullptr)
    return nullptr;
  ASTNode_t *copy = copyAST(math);
  Model_t *r = om->simple;
  /* a definition may call one defined before it: one pass per definition
   * resolves any acyclic set */
  unsigned nf = Model_getNumFunctionDefinitions(r);
  for (unsigned pass = 0; pass < nf; pass++)
    for (unsigned i = 0; i < nf; i++) {
      FunctionDefinition_t *f = Model_getFunctionDefinition(r, i);
      if (FunctionDefinition_isSetMath(f) && FunctionDefinition_isSetId(f))
        AST_replaceFunctionDefinition(copy, FunctionDefinition_getId(f),
                                      FunctionDefinition_getMath(f));
    }
  ASTNode_t *indexed = indexAST(copy, om->neq + om->nass + om->nconst, om->names);
  ASTNode_free(copy);
  if (indexed != nullptr)
    ev->owned.push_back(indexed);
  return indexed;
}

/* Every binary relation of a formula becomes a located relation. */
void collectRelations(vorstelEvents *ev, const ASTNode_t *n)
{
  if (n == nullptr)
    return;
  if (isRelation(ASTNode_getType(n)) && ASTNode_getNumChildren(n) == 2 && ev->relationOf(n) < 0)
    ev->relations.push_back(
        {n, ASTNode_getChild(n, 0), ASTNode_getChild(n, 1), 0, 0, nullptr, nullptr});
  for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
    collectRelations(ev, ASTNode_getChild(n, i));
}

bool compileEvent(vorstelEvents *ev, odeModel_t *om, unsigned i)
{
  Event_t *e = Model_getEvent(om->simple, i);
  /* the reduction keeps the events in order but not every attribute:
   * those come from the source model's event of the same position */
  Event_t *source =
      om->m != nullptr && i < Model_getNumEvents(om->m) ? Model_getEvent(om->m, i) : nullptr;
  CompiledEvent c;
  const Trigger_t *t = Event_getTrigger(e);
  if (t == nullptr || !Trigger_isSetMath(t)) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                      "Event %u has no trigger formula.", i);
    return false;
  }
  c.trigger = compile(ev, om, Trigger_getMath(t));
  if (Event_getDelay(e) != nullptr && Delay_isSetMath(Event_getDelay(e)))
    c.delay = compile(ev, om, Delay_getMath(Event_getDelay(e)));
  if (source != nullptr) {
    const Trigger_t *st = Event_getTrigger(source);
    if (st != nullptr) {
      c.persistent = Trigger_getPersistent(st) != 0;
      c.initialValue = Trigger_getInitialValue(st) != 0;
    }
    /* Level 2 before Version 4 knows no such attribute: its events use
     * the trigger time's values */
    c.valuesFromTriggerTime = Event_getUseValuesFromTriggerTime(source) != 0;
  }
  /* the reduced model's priority has its formula resolved like the
   * others; a reduction that leaves it out leaves the source's */
  const Priority_t *p = Event_getPriority(e);
  if ((p == nullptr || !Priority_isSetMath(p)) && source != nullptr)
    p = Event_getPriority(source);
  if (p != nullptr && Priority_isSetMath(p))
    c.priority = compile(ev, om, Priority_getMath(p));
  for (unsigned j = 0; j < Event_getNumEventAssignments(e); j++) {
    EventAssignment_t *a = Event_getEventAssignment(e, j);
    if (!EventAssignment_isSetMath(a))
      continue;
    const char *id = EventAssignment_getVariable(a);
    variableIndex_t vi;
    int slot = id != nullptr && ODEModel_findVariableIndex(om, id, &vi) ? vi.index : -1;
    c.assignments.push_back({id ? id : "", slot, compile(ev, om, EventAssignment_getMath(a))});
  }
  if (SolverError_getNum(FATAL_ERROR_TYPE) || c.trigger == nullptr)
    return false;
  ev->events.push_back(std::move(c));
  return true;
}

/* --------------------------------------------------------------- evaluation */

/* A formula's value with the time in double precision: the value vector
 * keeps the time in single precision, which would put a root of
 * time - 3.3 off by up to 1e-7.  Sums, products and the like of the time
 * are evaluated here; everything else by the formula engine. */
double value(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n)
{
  switch (ASTNode_getType(n)) {
  case AST_NAME_TIME: return ev->now;
  case AST_NAME:
    if (!ASTNode_isSetIndex(n) && isTimeName(ASTNode_getName(n)))
      return ev->now;
    break;
  case AST_PLUS: {
    double s = 0;
    for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
      s += value(ev, data, ASTNode_getChild(n, i));
    return s;
  }
  case AST_TIMES: {
    double p = 1;
    for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
      p *= value(ev, data, ASTNode_getChild(n, i));
    return p;
  }
  case AST_MINUS:
    if (ASTNode_getNumChildren(n) == 2)
      return value(ev, data, ASTNode_getChild(n, 0)) - value(ev, data, ASTNode_getChild(n, 1));
    if (ASTNode_getNumChildren(n) == 1)
      return -value(ev, data, ASTNode_getChild(n, 0));
    break;
  case AST_DIVIDE:
    if (ASTNode_getNumChildren(n) == 2)
      return value(ev, data, ASTNode_getChild(n, 0)) / value(ev, data, ASTNode_getChild(n, 1));
    break;
  default: break;
  }
  return evaluateAST((ASTNode_t *)n, data);
}

/* lhs - rhs of a relation now: compiled, with the time in double
 * precision, or from the trees. */
double difference(vorstelEvents *ev, cvodeData_t *data, const Relation &r)
{
  if (r.program != nullptr) {
    double g;
    FormulaProgram_run(r.program, data->value, ev->now, &g);
    return g;
  }
  return value(ev, data, r.lhs) - value(ev, data, r.rhs);
}

/* A formula's value, from its program when it has one. */
double valueOf(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n, const formulaProgram_t *p)
{
  if (p == nullptr)
    return value(ev, data, n);
  double v;
  FormulaProgram_run(p, data->value, ev->now, &v);
  return v;
}

/* The values of an event's assignments, in their order, appended to out. */
void assignmentValues(vorstelEvents *ev, cvodeData_t *data, const CompiledEvent &c,
                      std::vector<double> &out)
{
  if (c.values == nullptr) {
    for (const Assignment &a : c.assignments)
      out.push_back(value(ev, data, a.math));
    return;
  }
  size_t at = out.size();
  out.resize(at + c.assignments.size());
  FormulaProgram_run(c.values, data->value, ev->now, out.data() + at);
}

/* The truth of a relation now.  At the instant of its located crossing a
 * difference of exactly 0 takes the side the crossing went to. */
bool relationTruth(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n)
{
  int k = ev->relationOf(n);
  if (k < 0)
    return evaluateAST((ASTNode_t *)n, data) != 0;
  Relation &r = ev->relations[k];
  double g = difference(ev, data, r);
  if (isnan(g))
    return evaluateAST((ASTNode_t *)n, data) != 0;
  ASTNodeType_t type = ASTNode_getType(n);
  if (r.located == 2 && g == 0)
    return r.after != 0;
  if (r.located) {
    if (type == AST_RELATIONAL_EQ)
      return true; /* equal at the crossing itself */
    if (type == AST_RELATIONAL_NEQ)
      return false;
    if (g == 0)
      return r.after != 0;
  }
  switch (type) {
  case AST_RELATIONAL_GT: return g > 0;
  case AST_RELATIONAL_GEQ: return g >= 0;
  case AST_RELATIONAL_LT: return g < 0;
  case AST_RELATIONAL_LEQ: return g <= 0;
  case AST_RELATIONAL_EQ: return g == 0;
  default: return g != 0;
  }
}

/* The truth of a trigger (and, or, xor, not, relations, piecewise); any
 * other formula is true when it is not 0 (NaN included). */
bool truth(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n)
{
  unsigned nc = ASTNode_getNumChildren(n);
  switch (ASTNode_getType(n)) {
  case AST_CONSTANT_TRUE: return true;
  case AST_CONSTANT_FALSE: return false;
  case AST_LOGICAL_AND:
    for (unsigned i = 0; i < nc; i++)
      if (!truth(ev, data, ASTNode_getChild(n, i)))
        return false;
    return true;
  case AST_LOGICAL_OR:
    for (unsigned i = 0; i < nc; i++)
      if (truth(ev, data, ASTNode_getChild(n, i)))
        return true;
    return false;
  case AST_LOGICAL_XOR: {
    bool odd = false;
    for (unsigned i = 0; i < nc; i++)
      odd ^= truth(ev, data, ASTNode_getChild(n, i));
    return odd;
  }
  case AST_LOGICAL_NOT: return nc == 1 && !truth(ev, data, ASTNode_getChild(n, 0));
  case AST_FUNCTION_PIECEWISE:
    for (unsigned i = 0; i + 1 < nc; i += 2)
      if (truth(ev, data, ASTNode_getChild(n, i + 1)))
        return truth(ev, data, ASTNode_getChild(n, i));
    return nc % 2 == 1 && truth(ev, data, ASTNode_getChild(n, nc - 1));
  default:
    if (isRelation(ASTNode_getType(n)))
      return relationTruth(ev, data, n);
    return value(ev, data, n) != 0;
  }
}

/* The assigned variables, with the time in double precision as above:
 * a rule such as y = 2 * time must not move a root of y - 2.5 by the
 * rounding of the time.  The compiled rules where the data has them. */
void evaluateRules(vorstelEvents *ev, odeModel_t *om, cvodeData_t *data)
{
  if (CompiledFormulas_assign(data->compiled, data, ev->now))
    return;
  for (int k = 0; k < om->nass; k++)
    data->value[om->neq + k] = value(ev, data, om->assignment[k]);
}

/* The root functions at the state the data holds now. */
void evaluateRoots(vorstelEvents *ev, cvodeData_t *data, double *gout)
{
  if (ev->roots != nullptr)
    FormulaProgram_run(ev->roots, data->value, ev->now, gout);
  for (size_t k : ev->treeRoots)
    gout[k] = difference(ev, data, ev->relations[k]);
  /* a side without a value must not stop the search for the others */
  for (size_t k = 0; k < ev->relations.size(); k++)
    if (isnan(gout[k]))
      gout[k] = 1.0;
}

/* Compiles every relation's difference not compiled yet, each alone (for
 * its truth) and all in one program (the root functions); a relation
 * that does not compile (a delay, a name without a slot) stays with the
 * trees. */
void compileRelations(vorstelEvents *ev, cvodeData_t *data)
{
  odeModel_t *om = data->model;
  ev->rootsAsTrees();
  std::vector<ASTNode_t *> differences;
  std::vector<int> place;
  std::vector<size_t> trees;
  for (size_t k = 0; k < ev->relations.size(); k++) {
    Relation &r = ev->relations[k];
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

/* Compiles the events' assignments, delays and priorities. */
void compileEventFormulas(vorstelEvents *ev, cvodeData_t *data)
{
  char **names = data->model->names;
  for (CompiledEvent &c : ev->events) {
    std::vector<ASTNode_t *> f;
    for (const Assignment &a : c.assignments)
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

/* ---------------------------------------------------------------- the queue */

bool due(double when, double t) { return when <= t + 8 * DBL_EPSILON * std::max(1.0, fabs(t)); }

/* Compares every trigger with its last value: a trigger that turned true
 * schedules its event, one that turned false drops the pending
 * executions of a non-persistent event. */
void compareTriggers(vorstelEvents *ev, cvodeData_t *data, double t)
{
  for (size_t i = 0; i < ev->events.size(); i++) {
    CompiledEvent &c = ev->events[i];
    bool now = truth(ev, data, c.trigger);
    if (now && !c.state) {
      double delay = c.delay != nullptr ? valueOf(ev, data, c.delay, c.delayProgram) : 0.0;
      if (!(delay >= 0)) {
        SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                          "Event %d has a negative delay (%g) at time %g.", (int)i, delay, t);
        delay = 0;
      }
      Pending p{t + delay, (int)i, ev->seq++, c.valuesFromTriggerTime, {}};
      if (p.hasValues)
        assignmentValues(ev, data, c, p.values);
      ev->queue.push_back(std::move(p));
    } else if (!now && c.state && !c.persistent) {
      ev->queue.erase(std::remove_if(ev->queue.begin(), ev->queue.end(),
                                     [&](const Pending &p) { return p.event == (int)i; }),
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
    const Pending &p = ev->queue[q];
    if (!due(p.time, t))
      continue;
    const CompiledEvent &c = ev->events[p.event];
    double pr = -std::numeric_limits<double>::infinity();
    if (c.priority != nullptr) {
      pr = valueOf(ev, data, c.priority, c.priorityProgram);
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
             const Pending &p, double t, int *changed)
{
  const CompiledEvent &c = ev->events[p.event];
  std::vector<double> values = p.values;
  if (!p.hasValues)
    assignmentValues(ev, data, c, values);
  if (opt->HaltOnEvent) {
    char *text = SBML_formulaToString(c.trigger);
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_EVENT_TRIGGER_FIRED,
                      "Event Trigger %d (%s) fired at time %g. Aborting simulation.", p.event,
                      text ? text : "", t);
    free(text);
  }
  for (size_t j = 0; j < c.assignments.size(); j++) {
    const Assignment &a = c.assignments[j];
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
  evaluateRules(ev, om, data);
}

/* Executes everything due at t, comparing the triggers after each. */
int runInstant(vorstelEvents *ev, odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data,
               double t, int *changed)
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
    Pending p = std::move(ev->queue[q]);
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

/* 1 when nothing but the time and numbers decide the formula: a switch
 * of the right-hand side there happens at a time no parameter moves, and
 * the sensitivities need no correction for it. */
bool onlyTime(const ASTNode_t *n)
{
  ASTNodeType_t type = ASTNode_getType(n);
  if (type == AST_NAME_TIME)
    return true;
  if (type == AST_NAME)
    return !ASTNode_isSetIndex(n) && isTimeName(ASTNode_getName(n));
  for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
    if (!onlyTime(ASTNode_getChild(n, i)))
      return false;
  return true;
}

/* The difference of a relation a moment after t, the state moved along
 * the right-hand sides (the model's own, or with held set the data's,
 * whose relations are held at their placeholders' values; with the
 * constants as they are now); 0 when it does not move away from 0. */
double differenceAhead(vorstelEvents *ev, cvodeData_t *data, const Relation &r, double t,
                       bool held = false)
{
  odeModel_t *om = data->model;
  std::vector<double> saved(data->value, data->value + om->neq + om->nass);
  std::vector<double> rate(om->neq);
  for (int i = 0; i < om->neq; i++)
    rate[i] = value(ev, data, held && data->ode[i] != nullptr ? data->ode[i] : om->ode[i]);
  double g = 0;
  for (double step : {1e-8, 1e-6, 1e-4}) {
    double h = step * std::max(1.0, fabs(t));
    for (int i = 0; i < om->neq; i++)
      data->value[i] = saved[i] + h * rate[i];
    ev->now = t + h;
    data->currenttime = (float)(t + h);
    evaluateRules(ev, om, data);
    g = difference(ev, data, r);
    if (g != 0 && !isnan(g))
      break;
  }
  std::copy(saved.begin(), saved.end(), data->value);
  ev->now = t;
  data->currenttime = (float)t;
  return isnan(g) ? 0 : g;
}

/* The truth of a relation whose difference (lhs - rhs) has moved away
 * from 0 to d. */
bool truthOfDifference(ASTNodeType_t type, double d)
{
  return type == AST_RELATIONAL_GT || type == AST_RELATIONAL_GEQ   ? d > 0
         : type == AST_RELATIONAL_LT || type == AST_RELATIONAL_LEQ ? d < 0
                                                                   : type == AST_RELATIONAL_NEQ;
}

/* The value a right-hand side's relation is held at from t on: its
 * present truth, or, when it is exactly at its switch, the truth a moment
 * later (CVODES reports no root for a function leaving 0 where it
 * starts, so the held value would never switch). */
bool heldTruth(vorstelEvents *ev, cvodeData_t *data, const Relation &r, double t)
{
  double g = difference(ev, data, r);
  if (g == 0) {
    double ahead = differenceAhead(ev, data, r, t);
    if (ahead != 0)
      return truthOfDifference(ASTNode_getType(r.node), ahead);
  }
  return relationTruth(ev, data, r.node);
}

/* The value a right-hand side's relation located at its switch is held
 * at: truth, unless the state it makes move crosses straight back (held
 * false, x > 0 with dx/dt = +1 below makes x positive at once), then the
 * other value.  When neither holds, the state would slide along the
 * switch, which no held value follows: CVODES would carry the wrong side
 * on without a root to stop it, so the run fails instead. */
bool settledTruth(vorstelEvents *ev, cvodeData_t *data, const Relation &r, double t, bool truth)
{
  ASTNodeType_t type = ASTNode_getType(r.node);
  double before = ASTNode_getReal(r.placeholder);
  bool settled = truth;
  bool found = false;
  for (bool candidate : {truth, !truth}) {
    ASTNode_setReal(r.placeholder, candidate ? 1.0 : 0.0);
    double ahead = differenceAhead(ev, data, r, t, true);
    if (ahead == 0 || truthOfDifference(type, ahead) == candidate) {
      settled = candidate;
      found = true;
      break;
    }
  }
  ASTNode_setReal(r.placeholder, before);
  if (!found) {
    char *text = SBML_formulaToL3String(r.node);
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS,
                      "The relation %s of a rate switches back and forth at time %g: the "
                      "state slides along the switch, which the integration does not follow",
                      text ? text : "(unprintable)", t);
    free(text);
  }
  return settled;
}

/* A trigger's relation that is exactly 0 where the run starts or
 * restarts is one CVODES watches only once it has moved away from 0, and
 * it reports no root then: a trigger such as time > 0, or x > 5 just after
 * an event set x to 5, would never fire.  Such relations take the value
 * they have a moment later, and the events that makes true execute now. */
int runZeroCrossings(vorstelEvents *ev, odeModel_t *om, const cvodeSettings_t *opt,
                     cvodeData_t *data, double t, int *changed)
{
  bool any = false;
  for (size_t k = 0; k < ev->triggerRelations; k++) {
    Relation &r = ev->relations[k];
    if (difference(ev, data, r) != 0)
      continue;
    double ahead = differenceAhead(ev, data, r, t);
    if (ahead == 0)
      continue;
    r.located = 2;
    r.after = truthOfDifference(ASTNode_getType(r.node), ahead);
    any = true;
  }
  int executed = any ? runInstant(ev, om, opt, data, t, changed) : 0;
  for (size_t k = 0; k < ev->triggerRelations; k++)
    ev->relations[k].located = 0;
  return executed;
}

bool ruleHasRelations(odeModel_t *om)
{
  vorstelEvents probe;
  for (int i = 0; i < om->neq; i++)
    collectRelations(&probe, om->ode[i]);
  for (int k = 0; k < om->nass; k++)
    collectRelations(&probe, om->assignment[k]);
  return !probe.relations.empty();
}

} // namespace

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
  unsigned nevents = Model_getNumEvents(om->simple);
  if (nevents == 0 && (om->neq == 0 || !ruleHasRelations(om)))
    return 1; /* nothing to locate: the run pays nothing */

  vorstelEvents *ev = new (std::nothrow) vorstelEvents;
  if (ev == nullptr) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE,
                      "no more memory available");
    return 0;
  }
  ev->random.seed(opt->RandomSeed);
  for (unsigned i = 0; i < nevents; i++)
    if (!compileEvent(ev, om, i)) {
      delete ev;
      return 0;
    }
  for (const CompiledEvent &c : ev->events)
    collectRelations(ev, c.trigger);
  ev->triggerRelations = ev->relations.size();
  /* the right-hand sides' relations are taken from the data's copies
   * when those are built (Events_freezeRightHandSides) */
  for (int k = 0; k < om->nass; k++)
    collectRelations(ev, om->assignment[k]);
  ev->fixedRelations = ev->relations.size();
  data->events = ev;
  compileRelations(ev, data);
  compileEventFormulas(ev, data);

  /* before the start every trigger holds its initial value; one that is
   * false there and true now fires at the start time */
  ev->now = t0;
  for (CompiledEvent &c : ev->events)
    c.state = c.initialValue;
  int changed = 0;
  int executed = runInstant(ev, om, opt, data, t0, &changed);
  executed += runZeroCrossings(ev, om, opt, data, t0, &changed);
  if (executed > 0 && opt->HaltOnEvent)
    ev->haltAtStart = true;
  return SolverError_getNum(FATAL_ERROR_TYPE) == 0;
}

void Events_free(struct vorstelEvents *ev) { delete ev; }

int Events_numRoots(const struct vorstelEvents *ev) { return (int)ev->relations.size(); }

int Events_rootFunction(realtype t, N_Vector y, realtype *gout, void *user_data)
{
  cvodeData_t *data = (cvodeData_t *)user_data;
  vorstelEvents *ev = data->events;
  if (!CvodeState_load(data, t, y))
    return -1;
  ev->now = t;
  /* loading the state computed the compiled rules at t already */
  if (!CompiledFormulas_assigns(data->compiled, data->model))
    evaluateRules(ev, data->model, data);
  evaluateRoots(ev, data, gout);
  return 0;
}

double Events_nextTime(const struct vorstelEvents *ev)
{
  double next = std::numeric_limits<double>::infinity();
  for (const Pending &p : ev->queue)
    next = std::min(next, p.time);
  return next;
}

int Events_handle(odeModel_t *om, const cvodeSettings_t *opt, cvodeData_t *data, double t,
                  const int *rootsfound, int *changed)
{
  vorstelEvents *ev = data->events;
  *changed = 0;
  ev->now = t;
  data->currenttime = (float)t;
  evaluateRules(ev, om, data);
  if (rootsfound != nullptr)
    for (size_t k = 0; k < ev->relations.size(); k++) {
      if (rootsfound[k] == 0)
        continue;
      Relation &r = ev->relations[k];
      ASTNodeType_t type = ASTNode_getType(r.node);
      bool rising = rootsfound[k] > 0; /* lhs - rhs increasing */
      r.located = 1;
      r.after = (type == AST_RELATIONAL_GT || type == AST_RELATIONAL_GEQ) ? rising : !rising;
      /* a switch inside an assignment rule: the step that crossed it is
       * not to be trusted beyond it */
      if (k >= ev->triggerRelations && k < ev->fixedRelations)
        *changed |= EVENTS_CHANGED_STATE | (onlyTime(r.node) ? 0 : EVENTS_JUMP_UNCORRECTED);
    }
  int executed = runInstant(ev, om, opt, data, t, changed);
  /* an execution, or a value the caller set, may leave a trigger's
   * relation at exactly 0 */
  if (executed > 0 || rootsfound == nullptr)
    executed += runZeroCrossings(ev, om, opt, data, t, changed);
  /* the assignments may have left a fast equilibrium or an algebraic rule */
  if (executed > 0 && om->held != nullptr &&
      (*changed & (EVENTS_CHANGED_STATE | EVENTS_CHANGED_CONSTANT))) {
    Held_restore(data);
    evaluateRules(ev, om, data);
    *changed |= EVENTS_CHANGED_STATE | EVENTS_JUMP_UNCORRECTED;
  }
  /* the right-hand sides switch to the relations' values from now on */
  for (size_t k = ev->fixedRelations; k < ev->relations.size(); k++) {
    Relation &r = ev->relations[k];
    ASTNodeType_t type = ASTNode_getType(r.node);
    bool truth = r.located && type == AST_RELATIONAL_EQ    ? false
                 : r.located && type == AST_RELATIONAL_NEQ ? true
                 : r.located                               ? relationTruth(ev, data, r.node)
                                                           : heldTruth(ev, data, r, t);
    if (r.located == 1)
      truth = settledTruth(ev, data, r, t, truth);
    double held = truth ? 1.0 : 0.0;
    if (ASTNode_getReal(r.placeholder) != held) {
      ASTNode_setReal(r.placeholder, held);
      *r.cell = held;
      *changed |= EVENTS_CHANGED_STATE | (onlyTime(r.node) ? 0 : EVENTS_JUMP_UNCORRECTED);
    }
  }
  for (Relation &r : ev->relations)
    r.located = 0;
  return executed;
}

/* Replaces every relation of the data's right-hand sides by a number
 * holding its present truth; the relations become root functions. */
static void freezeRelations(vorstelEvents *ev, cvodeData_t *data, ASTNode_t *n)
{
  if (isRelation(ASTNode_getType(n)) && ASTNode_getNumChildren(n) == 2) {
    ASTNode_t *copy = copyAST(n);
    if (copy == nullptr)
      return;
    ev->relations.push_back(
        {copy, ASTNode_getChild(copy, 0), ASTNode_getChild(copy, 1), 0, 0, n, copy});
    double held = heldTruth(ev, data, ev->relations.back(), ev->now) ? 1.0 : 0.0;
    ev->cells.push_back(held);
    ev->relations.back().cell = &ev->cells.back();
    while (ASTNode_getNumChildren(n) > 0) {
      ASTNode_t *child = ASTNode_getChild(n, 0);
      ASTNode_removeChild(n, 0);
      ASTNode_free(child);
    }
    ASTNode_setReal(n, held);
    return;
  }
  for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
    freezeRelations(ev, data, ASTNode_getChild(n, i));
}

int Events_freezeRightHandSides(cvodeData_t *data, double t)
{
  vorstelEvents *ev = data->events;
  ev->dropRightHandSides();
  ev->now = t;
  for (int i = 0; i < data->model->neq; i++)
    if (data->ode[i] != nullptr)
      freezeRelations(ev, data, data->ode[i]);
  compileRelations(ev, data);
  return (int)(ev->relations.size() - ev->fixedRelations);
}

formulaProgram_t *Events_compileRightHandSides(cvodeData_t *data)
{
  vorstelEvents *ev = data->events;
  std::vector<const ASTNode_t *> node;
  std::vector<const double *> address;
  for (size_t k = ev->fixedRelations; k < ev->relations.size(); k++) {
    node.push_back(ev->relations[k].placeholder);
    address.push_back(ev->relations[k].cell);
  }
  return FormulaProgram_compileSharedWithCells(data->ode, nullptr, data->model->neq, data->nvalues,
                                               data->model->names, node.data(), address.data(),
                                               (int)node.size(), nullptr);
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

/* ----------------------------------------------------- models without ODEs */

namespace {

/* Loads the state of a model without ODE variables at time t. */
void loadTime(vorstelEvents *ev, odeModel_t *om, cvodeData_t *data, double t, double *gout)
{
  data->currenttime = (float)t;
  ev->now = t;
  evaluateRules(ev, om, data);
  evaluateRoots(ev, data, gout);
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
    if (!due(target, solver->t)) {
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
    if (due(solver->tout, solver->t)) {
      solver->t = solver->tout;
      return 1;
    }
  }
}
