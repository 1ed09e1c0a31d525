/*
 * reduceRates.cpp - rateOf(x) replaced by the formula of x's rate of
 * change: a rate rule's formula, the chain rule through an assignment
 * rule, 1 for the time, 0 for what only events change.
 */
#include "model/reduceInt.h"

#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"

ReduceRateOfChange::ReduceRateOfChange(Model_t *r) : r_(r)
{
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (!Rule_isSetVariable(rl) || !Rule_isSetMath(rl))
      continue;
    if (Reduce_isRuleOfType(rl, SBML_RATE_RULE))
      rate_[Rule_getVariable(rl)] = rl;
    else if (Reduce_isRuleOfType(rl, SBML_ASSIGNMENT_RULE))
      assigned_[Rule_getVariable(rl)] = rl;
  }
}

ASTNode_t *ReduceRateOfChange::resolve(const ASTNode_t *math, int depth)
{
  if (!math)
    return nullptr;
  if (ASTNode_getType(math) == AST_FUNCTION_RATE_OF) {
    const ASTNode_t *x = ASTNode_getChild(math, 0);
    if (!x || !ASTNode_isName(x) || !ASTNode_getName(x)) {
      fail("rateOf", "without a variable");
      return real(0);
    }
    ASTNode_t *d = derivative(ASTNode_getName(x), depth + 1);
    /* a delayed rate of change may look back before the start (time 0),
       * where the state rests: there it is 0 */
    if (delayed_ > 0 && Reduce_timeName())
      d = Reduce_node(
          AST_FUNCTION_PIECEWISE,
          {d, Reduce_node(AST_RELATIONAL_GEQ, {Reduce_nameNode(Reduce_timeName()), real(0)}),
           real(0)});
    return d;
  }
  if (ASTNode_getNumChildren(math) == 0)
    return copyAST(math);
  ASTNode_t *n = ASTNode_create();
  ASTNode_setType(n, ASTNode_getType(math));
  if (ASTNode_getType(math) == AST_FUNCTION)
    ASTNode_setName(n, ASTNode_getName(math));
  bool delay = ASTNode_getType(math) == AST_FUNCTION_DELAY;
  for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++) {
    /* the delayed formula, not the delay itself */
    delayed_ += delay && i == 0;
    ASTNode_addChild(n, resolve(ASTNode_getChild(math, i), depth));
    delayed_ -= delay && i == 0;
  }
  return n;
}

/* The formula of d(name)/dt: a rate rule's math, the chain rule through
   * an assignment rule, 1 for the time, 0 for a quantity that only events
   * change. */
ASTNode_t *ReduceRateOfChange::derivative(const std::string &name, int depth)
{
  /* once refused, the model is not made: nothing more to resolve */
  if (failed_)
    return real(0);
  if (depth > 32 || active_.count(name)) {
    fail("rateOf", (name + " depends on its own rate of change").c_str());
    return real(0);
  }
  /* each rate is derived once: rules that read each other would
     * otherwise derive the same rate again along every path */
  std::pair<std::string, bool> key(name, delayed_ > 0);
  auto known = derived_.find(key);
  if (known != derived_.end())
    return copyAST(known->second);
  active_.insert(name);
  ASTNode_t *d = derivedOnce(name, depth);
  active_.erase(name);
  derived_[key] = copyAST(d);
  return d;
}

ReduceRateOfChange::~ReduceRateOfChange()
{
  for (auto &entry : derived_)
    ASTNode_free(entry.second);
}
ASTNode_t *ReduceRateOfChange::derivedOnce(const std::string &name, int depth)
{
  auto rr = rate_.find(name);
  if (rr != rate_.end())
    return resolve(Rule_getMath(rr->second), depth);
  auto ar = assigned_.find(name);
  if (ar == assigned_.end())
    return real(Reduce_timeName() && name == Reduce_timeName() ? 1 : 0);
  ASTNode_t *f = resolve(Rule_getMath(ar->second), depth);
  std::set<std::string> names;
  Reduce_collectNames(f, names);
  ASTNode_t *sum = real(0);
  for (const std::string &x : names) {
    if (!rate_.count(x) && !assigned_.count(x) && !(Reduce_timeName() && x == Reduce_timeName()))
      continue;
    ASTNode_t *partial = differentiateAST(f, (char *)x.c_str());
    std::set<std::string> failed;
    Reduce_collectNames(partial, failed);
    if (failed.count("differentiation_failed"))
      fail("rateOf", ("the rule for " + name + " cannot be differentiated").c_str());
    sum =
        Reduce_operatorNode('+', sum, Reduce_operatorNode('*', partial, derivative(x, depth + 1)));
  }
  ASTNode_free(f);
  ASTNode_t *simple = simplifyAST(sum);
  ASTNode_free(sum);
  return simple;
}

ASTNode_t *ReduceRateOfChange::real(double v)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setReal(n, v);
  return n;
}
void ReduceRateOfChange::fail(const char *what, const char *why)
{
  if (!failed_)
    Reduce_notConstructed("%s %s", what, why);
  failed_ = true;
}

/* Replaces rateOf in every formula of the reduced model. */
void Reduce_resolveRatesOf(ReduceRecord *rec)
{
  Model_t *r = rec->reduced;
  bool any = false;
  Reduce_forEachMath(r, [&any](SBase *, const ASTNode *math) {
    any = any || Reduce_hasNodeType(math, AST_FUNCTION_RATE_OF);
  });
  if (!any)
    return;
  ReduceRateOfChange roc(r);
  /* the rules are rewritten after all formulas are resolved, so every
   * resolution reads the rules as they came */
  std::vector<std::pair<Rule_t *, ASTNode_t *>> rules;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (Rule_isSetMath(rl) && Reduce_hasNodeType(Rule_getMath(rl), AST_FUNCTION_RATE_OF))
      rules.push_back({rl, roc.resolve(Rule_getMath(rl))});
  }
  for (unsigned j = 0; j < Model_getNumEvents(r); j++) {
    Event_t *e = Model_getEvent(r, j);
    for (unsigned k = 0; k < Event_getNumEventAssignments(e); k++) {
      EventAssignment_t *a = Event_getEventAssignment(e, k);
      if (EventAssignment_isSetMath(a) &&
          Reduce_hasNodeType(EventAssignment_getMath(a), AST_FUNCTION_RATE_OF))
        Reduce_setMathAndFree(a, EventAssignment_setMath, roc.resolve(EventAssignment_getMath(a)));
    }
    Trigger_t *t = Event_getTrigger(e);
    if (t && Trigger_isSetMath(t) && Reduce_hasNodeType(Trigger_getMath(t), AST_FUNCTION_RATE_OF))
      Reduce_setMathAndFree(t, Trigger_setMath, roc.resolve(Trigger_getMath(t)));
    Delay_t *d = Event_getDelay(e);
    if (d && Delay_isSetMath(d) && Reduce_hasNodeType(Delay_getMath(d), AST_FUNCTION_RATE_OF))
      Reduce_setMathAndFree(d, Delay_setMath, roc.resolve(Delay_getMath(d)));
    Priority_t *p = Event_getPriority(e);
    if (p && Priority_isSetMath(p) && Reduce_hasNodeType(Priority_getMath(p), AST_FUNCTION_RATE_OF))
      Reduce_setMathAndFree(p, Priority_setMath, roc.resolve(Priority_getMath(p)));
  }
  for (auto &rm : rules)
    Reduce_setMathAndFree(rm.first, Rule_setMath, rm.second);
}
