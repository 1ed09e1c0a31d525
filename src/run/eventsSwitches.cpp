/*
 * eventsSwitches.cpp - relations at and between their switches: a
 * trigger's relation that is exactly 0 where a run (re)starts, which
 * CVODES never reports, judged by the state a moment later; and the
 * relations of the right-hand sides, replaced by numbers held at their
 * truth between located switches so that no step straddles one.
 *
 * Part of the events module (eventsInt.h).  It may call the evaluation
 * (eventsEval.cpp), the queue (eventsQueue.cpp), the compiling of
 * relations (eventsCompile.cpp), the formula layer and the model.
 */
#include "run/eventsInt.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

bool EventsSwitches_onlyTime(const ASTNode_t *n)
{
  ASTNodeType_t type = ASTNode_getType(n);
  if (type == AST_NAME_TIME)
    return true;
  if (type == AST_NAME)
    return !ASTNode_isSetIndex(n) && EventsEval_isTimeName(ASTNode_getName(n));
  for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
    if (!EventsSwitches_onlyTime(ASTNode_getChild(n, i)))
      return false;
  return true;
}

namespace {

/* The difference of a relation a moment after t, the state moved along
 * the right-hand sides (the model's own, or with held set the data's,
 * whose relations are held at their placeholders' values; with the
 * constants as they are now); 0 when it does not move away from 0. */
double differenceAhead(vorstelEvents *ev, cvodeData_t *data, const EventsRelation &r, double t,
                       bool held = false)
{
  odeModel_t *om = data->model;
  std::vector<double> saved(data->value, data->value + om->neq + om->nass);
  std::vector<double> rate(om->neq);
  for (int i = 0; i < om->neq; i++)
    rate[i] =
        EventsEval_value(ev, data, held && data->ode[i] != nullptr ? data->ode[i] : om->ode[i]);
  double g = 0;
  for (double step : {1e-8, 1e-6, 1e-4}) {
    double h = step * std::max(1.0, fabs(t));
    for (int i = 0; i < om->neq; i++)
      data->value[i] = saved[i] + h * rate[i];
    ev->now = t + h;
    data->currenttime = (float)(t + h);
    EventsEval_rules(ev, om, data);
    g = EventsEval_difference(ev, data, r);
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

} // namespace

bool EventsSwitches_heldTruth(vorstelEvents *ev, cvodeData_t *data, const EventsRelation &r,
                              double t)
{
  double g = EventsEval_difference(ev, data, r);
  if (g == 0) {
    double ahead = differenceAhead(ev, data, r, t);
    if (ahead != 0)
      return truthOfDifference(ASTNode_getType(r.node), ahead);
  }
  return EventsEval_relationTruth(ev, data, r.node);
}

bool EventsSwitches_settledTruth(vorstelEvents *ev, cvodeData_t *data, const EventsRelation &r,
                                 double t, bool truth)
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

int EventsSwitches_runZeroCrossings(vorstelEvents *ev, odeModel_t *om, const cvodeSettings_t *opt,
                                    cvodeData_t *data, double t, int *changed)
{
  bool any = false;
  for (size_t k = 0; k < ev->triggerRelations; k++) {
    EventsRelation &r = ev->relations[k];
    if (EventsEval_difference(ev, data, r) != 0)
      continue;
    double ahead = differenceAhead(ev, data, r, t);
    if (ahead == 0)
      continue;
    r.located = 2;
    r.after = truthOfDifference(ASTNode_getType(r.node), ahead);
    any = true;
  }
  int executed = any ? EventsQueue_runInstant(ev, om, opt, data, t, changed) : 0;
  for (size_t k = 0; k < ev->triggerRelations; k++)
    ev->relations[k].located = 0;
  return executed;
}

/* Replaces every relation of the data's right-hand sides by a number
 * holding its present truth; the relations become root functions. */
static void freezeRelations(vorstelEvents *ev, cvodeData_t *data, ASTNode_t *n)
{
  if (EventsEval_isRelation(ASTNode_getType(n)) && ASTNode_getNumChildren(n) == 2) {
    ASTNode_t *copy = copyAST(n);
    if (copy == nullptr)
      return;
    ev->relations.push_back(
        {copy, ASTNode_getChild(copy, 0), ASTNode_getChild(copy, 1), 0, 0, n, copy});
    double held = EventsSwitches_heldTruth(ev, data, ev->relations.back(), ev->now) ? 1.0 : 0.0;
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
  EventsCompile_relations(ev, data);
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
