/*
 * reactionIndex.h - the reactions each species of a model takes part in,
 * found in one pass over the model's reactions.
 *
 * The ODE of a species sums over the reactions that name it; looking
 * through every reaction for every species made the reduction of a model
 * quadratic in its size (a chain of 20,000 species took minutes).  While a
 * scope is open for a model, the lookup answers from its index; otherwise
 * it scans the reactions once, which suits a single species.  The scope
 * also knows which ids a rate or assignment rule governs, asked for every
 * species as well.  Internal to the library (C++).
 */
#ifndef VORSTEL_REACTION_INDEX_H
#define VORSTEL_REACTION_INDEX_H

#include <sbml/SBMLTypes.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/internal.h"

/* Indexes the reactions of m while it exists; scopes nest (the innermost
 * one for a model answers).  Not shared between threads: each thread
 * sees its own scopes. */
class ReactionIndexScope {
public:
  explicit ReactionIndexScope(Model_t *m);
  ~ReactionIndexScope();
  ReactionIndexScope(const ReactionIndexScope &) = delete;
  ReactionIndexScope &operator=(const ReactionIndexScope &) = delete;

private:
  friend std::vector<Reaction_t *> ReactionIndex_reactionsOf(Species_t *s, Model_t *m);
  friend int ReactionIndex_isRuleVariable(Model_t *m, const char *id);
  Model_t *model_;
  std::unordered_map<std::string, std::vector<Reaction_t *>> bySpecies_;
  std::unordered_set<std::string> ruleVariables_;
  ReactionIndexScope *outer_;
};

/* The reactions of m with a reactant or product that names s, each once,
 * in model order; none for a species without id. */
VORSTEL_INTERNAL std::vector<Reaction_t *> ReactionIndex_reactionsOf(Species_t *s, Model_t *m);

/* While a scope is open for m: 1 when a rate or assignment rule of m
 * (with math or not) has id as its variable, else 0.  -1 when no scope is
 * open for m: the caller looks for itself. */
VORSTEL_INTERNAL int ReactionIndex_isRuleVariable(Model_t *m, const char *id);

#endif
