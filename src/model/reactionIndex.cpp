/*
 * reactionIndex.cpp - species to reactions, in one pass over the model.
 */
#include "model/reactionIndex.h"

namespace {

// Head of this thread's chain of open scopes, linked through outer_; null when none is open.
thread_local ReactionIndexScope *innermost = nullptr;

/* Calls f with the species named by each reactant and product of rc. */
template <typename F>
void eachSpecies(Reaction_t *rc, F f)
{
  for (unsigned j = 0; j < Reaction_getNumReactants(rc); j++)
    f(SpeciesReference_getSpecies(Reaction_getReactant(rc, j)));
  for (unsigned j = 0; j < Reaction_getNumProducts(rc); j++)
    f(SpeciesReference_getSpecies(Reaction_getProduct(rc, j)));
}

} // namespace

ReactionIndexScope::ReactionIndexScope(Model_t *m) : model_(m), outer_(innermost)
{
  // A null m leaves both indexes empty, but the scope still joins the chain.
  for (unsigned i = 0; m && i < Model_getNumReactions(m); i++) {
    Reaction_t *rc = Model_getReaction(m, i);
    eachSpecies(rc, [this, rc](const char *species) {
      if (!species)
        return;
      std::vector<Reaction_t *> &v = bySpecies_[species];
      // Reactions come one at a time, so a repeat of rc can only be last: for A + A -> B, A's list
      // gets rc once.
      if (v.empty() || v.back() != rc)
        v.push_back(rc);
    });
  }
  for (unsigned i = 0; m && i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    int type = SBase_getTypeCode((SBase_t *)rl);
    if ((type == SBML_RATE_RULE || type == SBML_ASSIGNMENT_RULE) && Rule_isSetVariable(rl))
      ruleVariables_.insert(Rule_getVariable(rl));
  }
  // Linked only once filled: if filling throws, no destructor runs to unlink it.
  innermost = this;
}

// Scopes must close in reverse order of opening, or innermost would point to a dead one.
ReactionIndexScope::~ReactionIndexScope() { innermost = outer_; }

std::vector<Reaction_t *> ReactionIndex_reactionsOf(Species_t *s, Model_t *m)
{
  if (!Species_isSetId(s))
    return {};
  for (ReactionIndexScope *scope = innermost; scope; scope = scope->outer_)
    if (scope->model_ == m) {
      auto it = scope->bySpecies_.find(Species_getId(s));
      return it == scope->bySpecies_.end() ? std::vector<Reaction_t *>() : it->second;
    }
  // Joins the chain, so the call below finds m and recurses no further.
  ReactionIndexScope once(m);
  return ReactionIndex_reactionsOf(s, m);
}

int ReactionIndex_isRuleVariable(Model_t *m, const char *id)
{
  // A null id yields 0 here, not -1.
  for (ReactionIndexScope *scope = innermost; scope; scope = scope->outer_)
    if (scope->model_ == m)
      return id && scope->ruleVariables_.count(id) ? 1 : 0;
  return -1;
}
