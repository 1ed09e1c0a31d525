/*
 * reduceFunctions.cpp - every call of a function definition expanded in
 * the rules, event assignments and triggers of the reduced model, until
 * no call of a definition that does not lead back to itself is left.
 */
#include "model/reduceInt.h"

#include <cstdlib>
#include <cstring>

#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"

/* A copy of math with the calls of one function expanded. */
static ASTNode_t *expanded(const ASTNode_t *math, FunctionDefinition_t *f)
{
  ASTNode_t *copy = Reduce_copyMath(math);
  AST_replaceFunctionDefinition(copy, FunctionDefinition_getId(f), FunctionDefinition_getMath(f));
  return copy;
}

/* True when math has a node that AST_replaceFunctionDefinition would take
 * for a call of f: expanding into a formula without one only copies it,
 * and copying every formula for every definition made the expansion
 * quadratic in the model's size. */
static bool callsFunction(const ASTNode_t *math, FunctionDefinition_t *f)
{
  if (!math || !FunctionDefinition_isSetId(f))
    return false;
  const char *name = ASTNode_getName(math);
  if (ASTNode_isFunction(math) && name && strcmp(name, FunctionDefinition_getId(f)) == 0)
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++)
    if (callsFunction(ASTNode_getChild(math, i), f))
      return true;
  return false;
}

/* Calls f(...) of the function definitions that are in the set. */
bool Reduce_callsAny(const ASTNode_t *math, const std::set<std::string> &ids)
{
  if (!math)
    return false;
  if (ASTNode_getType(math) == AST_FUNCTION && ASTNode_getName(math) &&
      ids.count(ASTNode_getName(math)))
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++)
    if (Reduce_callsAny(ASTNode_getChild(math, i), ids))
      return true;
  return false;
}

static void collectCalls(const ASTNode_t *math, std::set<std::string> &ids)
{
  if (!math)
    return;
  if (ASTNode_getType(math) == AST_FUNCTION && ASTNode_getName(math))
    ids.insert(ASTNode_getName(math));
  for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++)
    collectCalls(ASTNode_getChild(math, i), ids);
}

/* Ids of the function definitions whose bodies never lead back to
 * themselves: expanding their calls over and over comes to an end. */
std::set<std::string> Reduce_expandableFunctions(Model_t *r)
{
  std::map<std::string, std::set<std::string>> calls;
  for (unsigned i = 0; i < Model_getNumFunctionDefinitions(r); i++) {
    FunctionDefinition_t *f = Model_getFunctionDefinition(r, i);
    if (FunctionDefinition_isSetId(f) && FunctionDefinition_isSetMath(f))
      collectCalls(FunctionDefinition_getMath(f), calls[FunctionDefinition_getId(f)]);
  }
  std::set<std::string> expandable;
  for (auto &fc : calls) {
    std::set<std::string> seen;
    std::vector<std::string> todo(fc.second.begin(), fc.second.end());
    bool cyclic = false;
    while (!todo.empty() && !cyclic) {
      std::string g = todo.back();
      todo.pop_back();
      if (!seen.insert(g).second)
        continue;
      cyclic = g == fc.first;
      auto it = calls.find(g);
      if (it != calls.end())
        todo.insert(todo.end(), it->second.begin(), it->second.end());
    }
    if (!cyclic)
      expandable.insert(fc.first);
  }
  return expandable;
}

/* Every formula the expansion works on, as text, to tell whether a pass
 * changed anything. */
static std::string expansionState(Model_t *r)
{
  std::string state;
  auto add = [&state](const ASTNode_t *math) {
    char *text = math ? SBML_formulaToString(math) : nullptr;
    state += text ? text : "";
    state += '\n';
    free(text);
  };
  for (unsigned j = 0; j < Model_getNumRules(r); j++)
    add(Rule_getMath(Model_getRule(r, j)));
  for (unsigned j = 0; j < Model_getNumEvents(r); j++) {
    Event_t *e = Model_getEvent(r, j);
    for (unsigned k = 0; k < Event_getNumEventAssignments(e); k++)
      add(EventAssignment_getMath(Event_getEventAssignment(e, k)));
    Trigger_t *t = Event_getTrigger(e);
    add(t ? Trigger_getMath(t) : nullptr);
  }
  return state;
}

static bool expansionPending(Model_t *r, const std::set<std::string> &ids)
{
  for (unsigned j = 0; j < Model_getNumRules(r); j++)
    if (Reduce_callsAny(Rule_getMath(Model_getRule(r, j)), ids))
      return true;
  for (unsigned j = 0; j < Model_getNumEvents(r); j++) {
    Event_t *e = Model_getEvent(r, j);
    for (unsigned k = 0; k < Event_getNumEventAssignments(e); k++)
      if (Reduce_callsAny(EventAssignment_getMath(Event_getEventAssignment(e, k)), ids))
        return true;
    Trigger_t *t = Event_getTrigger(e);
    if (t && Reduce_callsAny(Trigger_getMath(t), ids))
      return true;
  }
  return false;
}

/* One application of each definition (of the set, or of all when the set
 * is null), in model order, to rules, event assignments and triggers;
 * delays are left alone. */
static void expandOnce(Model_t *r, const std::set<std::string> *only)
{
  for (unsigned i = 0; i < Model_getNumFunctionDefinitions(r); i++) {
    FunctionDefinition_t *f = Model_getFunctionDefinition(r, i);
    if (!FunctionDefinition_isSetMath(f))
      continue;
    if (only && !(FunctionDefinition_isSetId(f) && only->count(FunctionDefinition_getId(f))))
      continue;
    for (unsigned j = 0; j < Model_getNumRules(r); j++) {
      Rule_t *rl = Model_getRule(r, j);
      if (Rule_isSetMath(rl) && callsFunction(Rule_getMath(rl), f))
        Reduce_setMathAndFree(rl, Rule_setMath, expanded(Rule_getMath(rl), f));
    }
    for (unsigned j = 0; j < Model_getNumEvents(r); j++) {
      Event_t *e = Model_getEvent(r, j);
      for (unsigned k = 0; k < Event_getNumEventAssignments(e); k++) {
        EventAssignment_t *a = Event_getEventAssignment(e, k);
        if (EventAssignment_isSetMath(a) && callsFunction(EventAssignment_getMath(a), f))
          Reduce_setMathAndFree(a, EventAssignment_setMath,
                                expanded(EventAssignment_getMath(a), f));
      }
      Trigger_t *t = Event_getTrigger(e);
      if (t && Trigger_isSetMath(t) && callsFunction(Trigger_getMath(t), f))
        Reduce_setMathAndFree(t, Trigger_setMath, expanded(Trigger_getMath(t), f));
    }
  }
}

/* One application per definition leaves calls behind: a call nested in
 * the arguments of a call of the same function, and a call that a body
 * brings in of a function defined before it (the only order SBML allows).
 * Both would be evaluated as undefined functions, so the applications are
 * repeated until no call of a non-recursive definition is left, or a pass
 * changes nothing (a call with too few arguments stays as it is). */
void Reduce_expandFunctionDefinitions(Model_t *r)
{
  expandOnce(r, nullptr);
  std::set<std::string> expandable = Reduce_expandableFunctions(r);
  if (!expansionPending(r, expandable))
    return;
  std::string before = expansionState(r);
  while (expansionPending(r, expandable)) {
    expandOnce(r, &expandable);
    std::string after = expansionState(r);
    if (after == before)
      break;
    before = std::move(after);
  }
}

/* Expands the calls of the reduced model's function definitions in a
 * formula, until none that can be expanded is left. */
void Reduce_expandCalls(ASTNode_t *math, Model_t *r, const std::set<std::string> &expandable)
{
  for (int pass = 0; pass < 64 && Reduce_callsAny(math, expandable); pass++)
    for (unsigned i = 0; i < Model_getNumFunctionDefinitions(r); i++) {
      FunctionDefinition_t *f = Model_getFunctionDefinition(r, i);
      if (FunctionDefinition_isSetMath(f) && FunctionDefinition_isSetId(f))
        AST_replaceFunctionDefinition(math, FunctionDefinition_getId(f),
                                      FunctionDefinition_getMath(f));
    }
}
