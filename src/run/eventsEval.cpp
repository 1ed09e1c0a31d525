/*
 * eventsEval.cpp - what the events read of a state: formula values and
 * relation differences with the time in double precision, the truth of
 * relations (at a located crossing, the side it went to) and of
 * triggers, the assigned variables, and the root functions CVODES
 * locates.
 *
 * Part of the events module (eventsInt.h), below its other files.  It may
 * call the shared CVODES state (cvodeState.cpp), the compiled formulas and
 * the formula layer.
 */
#include "run/eventsInt.h"

#include <math.h>
#include <string.h>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/processAST.h"

#include "run/compiledFormulas.h"
#include "run/cvodeState.h"

// Every value here is read from the state in data->value and from the time in ev->now, so both
// have to be current before a call. A trigger's truth descends through its logical operators to
// its relations, and each relation is decided by the difference of its two sides, corrected by the
// located and after marks while a crossing is handled. The root function follows a fixed order:
// load the state, set the time, bring the assigned variables up to date, then fill the
// differences.
bool EventsEval_isRelation(ASTNodeType_t t)
{
  return t == AST_RELATIONAL_EQ || t == AST_RELATIONAL_NEQ || t == AST_RELATIONAL_GT ||
         t == AST_RELATIONAL_GEQ || t == AST_RELATIONAL_LT || t == AST_RELATIONAL_LEQ;
}

bool EventsEval_isTimeName(const char *s)
{
  return s && (!strcmp(s, "time") || !strcmp(s, "Time") || !strcmp(s, "TIME"));
}

double EventsEval_value(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n)
{
  switch (ASTNode_getType(n)) {
  case AST_NAME_TIME: return ev->now;
  case AST_NAME:
    // A name bound to a slot is a model variable even when it is spelled time, so only an unbound
    // name yields the clock.
    if (!ASTNode_isSetIndex(n) && EventsEval_isTimeName(ASTNode_getName(n)))
      return ev->now;
    break;
  case AST_PLUS: {
    double s = 0;
    for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
      s += EventsEval_value(ev, data, ASTNode_getChild(n, i));
    return s;
  }
  case AST_TIMES: {
    double p = 1;
    for (unsigned i = 0; i < ASTNode_getNumChildren(n); i++)
      p *= EventsEval_value(ev, data, ASTNode_getChild(n, i));
    return p;
  }
  case AST_MINUS:
    if (ASTNode_getNumChildren(n) == 2)
      return EventsEval_value(ev, data, ASTNode_getChild(n, 0)) -
             EventsEval_value(ev, data, ASTNode_getChild(n, 1));
    if (ASTNode_getNumChildren(n) == 1)
      return -EventsEval_value(ev, data, ASTNode_getChild(n, 0));
    break;
  case AST_DIVIDE:
    if (ASTNode_getNumChildren(n) == 2)
      return EventsEval_value(ev, data, ASTNode_getChild(n, 0)) /
             EventsEval_value(ev, data, ASTNode_getChild(n, 1));
    break;
  default: break;
  }
  // The whole subtree is evaluated here without ev->now, so a time nested in a function call or a
  // power does not get the double precision value.
  return evaluateAST((ASTNode_t *)n, data);
}

double EventsEval_difference(vorstelEvents *ev, cvodeData_t *data, const EventsRelation &r)
{
  if (r.program != nullptr) {
    double g;
    FormulaProgram_run(r.program, data->value, ev->now, &g);
    return g;
  }
  return EventsEval_value(ev, data, r.lhs) - EventsEval_value(ev, data, r.rhs);
}

double EventsEval_valueOf(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n,
                          const formulaProgram_t *p)
{
  if (p == nullptr)
    return EventsEval_value(ev, data, n);
  double v;
  FormulaProgram_run(p, data->value, ev->now, &v);
  return v;
}

void EventsEval_assignmentValues(vorstelEvents *ev, cvodeData_t *data, const EventsCompiledEvent &c,
                                 std::vector<double> &out)
{
  if (c.values == nullptr) {
    for (const EventsAssignment &a : c.assignments)
      out.push_back(EventsEval_value(ev, data, a.math));
    return;
  }
  size_t at = out.size();
  // Grow out before taking its data pointer, since resizing may move the storage; values already
  // in out stay in front.
  out.resize(at + c.assignments.size());
  FormulaProgram_run(c.values, data->value, ev->now, out.data() + at);
}

bool EventsEval_relationTruth(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n)
{
  // The lookup compares node addresses, so an equal formula in another tree is not found and gets
  // the plain evaluation.
  int k = ev->relationOf(n);
  if (k < 0)
    return evaluateAST((ASTNode_t *)n, data) != 0;
  EventsRelation &r = ev->relations[k];
  double g = EventsEval_difference(ev, data, r);
  if (isnan(g))
    return evaluateAST((ASTNode_t *)n, data) != 0;
  ASTNodeType_t type = ASTNode_getType(n);
  // This has to precede the equality cases below. For time == 0 starting at 0 the difference is 0,
  // yet the answer is the truth just afterwards, not the true that a located crossing gives.
  if (r.located == 2 && g == 0)
    return r.after != 0;
  if (r.located) {
    if (type == AST_RELATIONAL_EQ)
      return true; /* equal at the crossing itself */
    if (type == AST_RELATIONAL_NEQ)
      return false;
    // For x > 5 rising through 5 the comparison 0 > 0 would say false; after holds 1 and lets the
    // trigger fire. A nonzero difference falls through to its sign.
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

bool EventsEval_truth(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n)
{
  unsigned nc = ASTNode_getNumChildren(n);
  switch (ASTNode_getType(n)) {
  case AST_CONSTANT_TRUE: return true;
  case AST_CONSTANT_FALSE: return false;
  case AST_LOGICAL_AND:
    for (unsigned i = 0; i < nc; i++)
      if (!EventsEval_truth(ev, data, ASTNode_getChild(n, i)))
        return false;
    return true;
  case AST_LOGICAL_OR:
    for (unsigned i = 0; i < nc; i++)
      if (EventsEval_truth(ev, data, ASTNode_getChild(n, i)))
        return true;
    return false;
  case AST_LOGICAL_XOR: {
    bool odd = false;
    // True for an odd number of true operands, so three true ones give true; no operand can be
    // skipped.
    for (unsigned i = 0; i < nc; i++)
      odd ^= EventsEval_truth(ev, data, ASTNode_getChild(n, i));
    return odd;
  }
  case AST_LOGICAL_NOT: return nc == 1 && !EventsEval_truth(ev, data, ASTNode_getChild(n, 0));
  case AST_FUNCTION_PIECEWISE:
    // Children alternate value, condition. With five, conditions 1 and 3 are tried in order and
    // child 4 is the otherwise value; with four and no condition true, the result is false.
    for (unsigned i = 0; i + 1 < nc; i += 2)
      if (EventsEval_truth(ev, data, ASTNode_getChild(n, i + 1)))
        return EventsEval_truth(ev, data, ASTNode_getChild(n, i));
    return nc % 2 == 1 && EventsEval_truth(ev, data, ASTNode_getChild(n, nc - 1));
  default:
    if (EventsEval_isRelation(ASTNode_getType(n)))
      return EventsEval_relationTruth(ev, data, n);
    return EventsEval_value(ev, data, n) != 0;
  }
}

void EventsEval_rules(vorstelEvents *ev, odeModel_t *om, cvodeData_t *data)
{
  if (CompiledFormulas_assign(data->compiled, data, ev->now))
    return;
  // Each result is stored at once, so a later rule reads the new values of earlier ones.
  for (int k = 0; k < om->nass; k++)
    data->value[om->neq + k] = EventsEval_value(ev, data, om->assignment[k]);
}

void EventsEval_roots(vorstelEvents *ev, cvodeData_t *data, double *gout)
{
  // The program writes each difference at its relation's own index, leaving the treeRoots entries
  // for the loop below; together they fill gout.
  if (ev->roots != nullptr)
    FormulaProgram_run(ev->roots, data->value, ev->now, gout);
  for (size_t k : ev->treeRoots)
    gout[k] = EventsEval_difference(ev, data, ev->relations[k]);
  /* a side without a value must not stop the search for the others */
  for (size_t k = 0; k < ev->relations.size(); k++)
    if (isnan(gout[k]))
      gout[k] = 1.0;
}

int Events_rootFunction(realtype t, N_Vector y, realtype *gout, void *user_data)
{
  cvodeData_t *data = (cvodeData_t *)user_data;
  vorstelEvents *ev = data->events;
  // A nonzero return makes CVODES stop with a root function failure instead of searching on stale
  // values.
  if (!CvodeState_load(data, t, y))
    return -1;
  ev->now = t;
  /* loading the state computed the compiled rules at t already */
  if (!CompiledFormulas_assigns(data->compiled, data->model))
    EventsEval_rules(ev, data->model, data);
  EventsEval_roots(ev, data, gout);
  return 0;
}
