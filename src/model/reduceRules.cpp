/*
 * reduceRules.cpp - the source's rules carried over: rate rules as they
 * are, assignment rules (with the reaction rates used as values and the
 * solved algebraic rules) in an order in which each comes after those it
 * reads, algebraic rules that could not be solved as they are.
 */
#include "model/reduceInt.h"

#include <cstring>

#include "model/reactionIndex.h"

bool Reduce_isRuleOfType(Rule_t *r, int typeCode)
{
  return SBase_getTypeCode((SBase_t *)r) == typeCode;
}

/* Rate or assignment rule that names its variable and has math. */
bool Reduce_isCompleteRule(Rule_t *r, int typeCode)
{
  return Reduce_isRuleOfType(r, typeCode) && Rule_isSetMath(r) && Rule_isSetVariable(r);
}

/* Adds a rule of the given kind; variable may be null (algebraic). */
void Reduce_addRule(Model_t *r, int typeCode, const char *variable, ASTNode_t *math)
{
  Rule_t *n = typeCode == SBML_RATE_RULE         ? Model_createRateRule(r)
              : typeCode == SBML_ASSIGNMENT_RULE ? Model_createAssignmentRule(r)
                                                 : Model_createAlgebraicRule(r);
  if (variable)
    Rule_setVariable(n, variable);
  Reduce_setMathAndFree(n, Rule_setMath, math);
}

void Reduce_copyRateRules(ReduceRecord *rec)
{
  Model_t *m = rec->source, *r = rec->reduced;
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (Reduce_isCompleteRule(rl, SBML_RATE_RULE))
      Reduce_addRule(r, SBML_RATE_RULE, Rule_getVariable(rl), Reduce_copyMath(Rule_getMath(rl)));
  }
}

/* True when a rule of the given kind has the id as its variable. */
bool Reduce_isRuleOfVariable(Model_t *m, const char *id, int typeCode)
{
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (Reduce_isRuleOfType(rl, typeCode) && Rule_isSetVariable(rl) &&
        strcmp(Rule_getVariable(rl), id) == 0)
      return true;
  }
  return false;
}

/* True when a rate or assignment rule of m governs the id. */
bool Reduce_isRuleVariable(Model_t *m, const char *id)
{
  int indexed = ReactionIndex_isRuleVariable(m, id);
  if (indexed >= 0)
    return indexed == 1;
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if ((Reduce_isRuleOfType(rl, SBML_RATE_RULE) ||
         Reduce_isRuleOfType(rl, SBML_ASSIGNMENT_RULE)) &&
        Rule_isSetVariable(rl) && strcmp(Rule_getVariable(rl), id) == 0)
      return true;
  }
  return false;
}

/* The algebraic rules that could not be solved (and were refused) are
 * carried over as they are; solved ones became assignment rules. */
int Reduce_copyAlgebraicRules(ReduceRecord *rec)
{
  Model_t *m = rec->source, *r = rec->reduced;
  bool solved = rec->algebraicSolved;
  int copied = 0;
  for (unsigned i = 0; i < Model_getNumRules(m) && !solved; i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (!Reduce_isRuleOfType(rl, SBML_ALGEBRAIC_RULE) || !Rule_isSetMath(rl))
      continue;
    Reduce_addRule(r, SBML_ALGEBRAIC_RULE, nullptr, Reduce_copyMath(Rule_getMath(rl)));
    copied++;
  }
  return copied;
}

/* Orders definitions so that each comes after those whose variables its
 * formula reads; among independent ones the given order stays.  False,
 * with the variable of one definition on the cycle, when there is none. */
bool Reduce_sortDefinitions(std::vector<ReduceDefinition> &defs, std::string *onCycle)
{
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < defs.size(); i++)
    position[defs[i].variable] = i;
  std::vector<std::set<size_t>> deps(defs.size());
  for (size_t i = 0; i < defs.size(); i++) {
    std::set<std::string> names;
    Reduce_collectNames(defs[i].math, names);
    for (const std::string &n : names) {
      auto it = position.find(n);
      if (it != position.end())
        deps[i].insert(it->second);
    }
  }
  std::vector<ReduceDefinition> sorted;
  std::vector<bool> placed(defs.size(), false);
  while (sorted.size() < defs.size()) {
    bool progress = false;
    for (size_t i = 0; i < defs.size() && !progress; i++) {
      if (placed[i])
        continue;
      bool ready = true;
      for (size_t d : deps[i])
        ready = ready && placed[d];
      if (ready) {
        placed[i] = true;
        sorted.push_back(defs[i]);
        progress = true;
      }
    }
    if (!progress) {
      for (size_t i = 0; i < defs.size(); i++)
        if (!placed[i]) {
          *onCycle = defs[i].variable;
          break;
        }
      /* hand the remaining formulas on, so that nothing leaks */
      for (size_t i = 0; i < defs.size(); i++)
        if (!placed[i])
          sorted.push_back(defs[i]);
      defs = sorted;
      return false;
    }
  }
  defs = sorted;
  return true;
}

/* Copies the assignment rules, one per reaction rate used as a value, and
 * the solved algebraic rules (taken over), in an order in which every rule
 * comes after the rules it reads; SBML lets a file give them in any
 * order. */
void Reduce_copyAssignmentRules(ReduceRecord *rec)
{
  Model_t *m = rec->source, *r = rec->reduced;
  std::vector<ReduceDefinition> &solved = rec->assigned;
  std::vector<ReduceDefinition> defs;
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (Reduce_isCompleteRule(rl, SBML_ASSIGNMENT_RULE))
      defs.push_back({Rule_getVariable(rl), Reduce_copyMath(Rule_getMath(rl))});
  }
  for (Reaction_t *rc : Reduce_reactionsUsedAsValues(m))
    if (ASTNode_t *rate = Reduce_reactionRate(rc))
      defs.push_back({Reaction_getId(rc), rate});
  defs.insert(defs.end(), solved.begin(), solved.end());
  solved.clear();
  std::string cycle;
  if (!Reduce_sortDefinitions(defs, &cycle))
    Reduce_notConstructed("the %s %s is defined through itself", "assignment rule for",
                          cycle.c_str());
  for (ReduceDefinition &d : defs)
    Reduce_addRule(r, SBML_ASSIGNMENT_RULE, d.variable.c_str(), d.math);
}
