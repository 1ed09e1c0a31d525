/*
 * reduceFast.cpp - fast reactions at rapid equilibrium: each flux a
 * quantity of the reduced model whose assignment rule keeps the rate law
 * at 0 (model/algebraic.h solves for it), and the start moved onto that
 * equilibrium.
 */
#include "model/reduceInt.h"

#include <algorithm>
#include <cmath>

#include "model/algebraic.h"

bool Reduce_isFast(Reaction_t *rc) { return Reaction_isSetFast(rc) && Reaction_getFast(rc); }

/* The quantity of the reduced model that carries the flux of a fast
 * reaction: "fast_<id>_flux", made unique among the model's ids. */
std::string Reduce_fluxName(Model_t *m, Reaction_t *rc)
{
  std::string name =
      std::string("fast_") + (Reaction_isSetId(rc) ? Reaction_getId(rc) : "") + "_flux";
  while (static_cast<Model *>(m)->getElementBySId(name) != nullptr)
    name += "_";
  return name;
}

std::vector<Reaction_t *> Reduce_fastReactions(Model_t *m)
{
  std::vector<Reaction_t *> out;
  for (unsigned i = 0; i < Model_getNumReactions(m); i++) {
    Reaction_t *rc = Model_getReaction(m, i);
    KineticLaw_t *kl = Reaction_isSetKineticLaw(rc) ? Reaction_getKineticLaw(rc) : nullptr;
    if (Reduce_isFast(rc) && kl && KineticLaw_isSetMath(kl))
      out.push_back(rc);
  }
  return out;
}

/* A fast reaction's rate law, local parameters inserted and calls
 * expanded. */
ASTNode_t *Reduce_expandedRate(Reaction_t *rc, Model_t *r, const std::set<std::string> &expandable)
{
  ASTNode_t *rate = Reduce_reactionRate(rc);
  Reduce_expandCalls(rate, r, expandable);
  return rate;
}

/* Fast reactions are at rapid equilibrium: their rate laws stay 0, and
 * their fluxes (quantities of the reduced model that the species' rate
 * rules read) are whatever keeps them there.  Each flux becomes a
 * definition for an assignment rule.  False, with error 10003, when the
 * equilibrium cannot be solved for. */
bool Reduce_resolveFastReactions(ReduceRecord *rec)
{
  Model_t *m = rec->source, *r = rec->reduced;
  std::vector<ReduceDefinition> *out = &rec->assigned;
  HeldFormulas *held = rec->held;
  std::vector<Reaction_t *> fast = Reduce_fastReactions(m);
  if (fast.empty())
    return true;
  std::set<std::string> expandable = Reduce_expandableFunctions(r);
  std::vector<ASTNode_t *> owned;
  std::vector<std::string> fluxes;
  for (Reaction_t *rc : fast) {
    fluxes.push_back(Reduce_fluxName(m, rc));
    Parameter_t *p = Model_createParameter(r);
    Parameter_setId(p, fluxes.back().c_str());
    Parameter_setValue(p, 0);
    Parameter_setConstant(p, 0);
    owned.push_back(Reduce_expandedRate(rc, r, expandable));
  }
  std::set<std::string> fluxSet(fluxes.begin(), fluxes.end());
  std::vector<std::string> species;
  std::vector<const ASTNode_t *> odes;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (!Reduce_isCompleteRule(rl, SBML_RATE_RULE) ||
        !Model_getSpeciesById(r, Rule_getVariable(rl)))
      continue;
    std::set<std::string> names;
    Reduce_collectNames(Rule_getMath(rl), names);
    for (const std::string &f : fluxes)
      if (names.count(f)) {
        species.push_back(Rule_getVariable(rl));
        odes.push_back(Rule_getMath(rl));
        break;
      }
  }
  std::vector<const ASTNode_t *> rates(owned.begin(), owned.end());
  std::vector<SolvedVariable> solved;
  std::string why;
  bool ok =
      Algebraic_fastFluxes(rates, fluxes, species, odes, Reduce_unchangingIds(m), &solved, &why);
  for (size_t j = 0; j < owned.size(); j++)
    if (held && ok) {
      held->fluxes.push_back(fluxes[j]);
      held->rates.push_back(owned[j]);
    } else {
      ASTNode_free(owned[j]);
    }
  if (!ok) {
    Reduce_notConstructed("%s %s",
                          "the fast reactions cannot be held at equilibrium:", why.c_str());
    return false;
  }
  for (SolvedVariable &v : solved)
    out->push_back({v.variable, v.math});
  return true;
}

/* Moves the start values onto the equilibrium of every fast reaction: the
 * reaction runs (amounts shift along its stoichiometry, the extent xi)
 * in the direction of its rate until the rate law is 0.  values are in the
 * units of the species' symbols, eval evaluates a formula with them. */
void Reduce_startAtEquilibrium(Model_t *m, Model_t *r, std::vector<double> &values,
                               const std::map<std::string, size_t> &slot,
                               const std::function<double(const ASTNode_t *)> &eval)
{
  std::vector<Reaction_t *> fast = Reduce_fastReactions(m);
  if (fast.empty())
    return;
  std::set<std::string> expandable = Reduce_expandableFunctions(r);
  std::vector<size_t> fluxSlots;
  for (Reaction_t *rc : fast) {
    auto it = slot.find(Reduce_fluxName(m, rc));
    if (it == slot.end())
      return;
    fluxSlots.push_back(it->second);
  }
  /* per reaction: the species slots it moves and by how much per extent */
  std::vector<std::vector<std::pair<size_t, double>>> moves(fast.size());
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (!Reduce_isCompleteRule(rl, SBML_RATE_RULE) ||
        !Model_getSpeciesById(r, Rule_getVariable(rl)))
      continue;
    auto s = slot.find(Rule_getVariable(rl));
    if (s == slot.end())
      continue;
    for (size_t f : fluxSlots)
      values[f] = 0;
    double base = eval(Rule_getMath(rl));
    for (size_t j = 0; j < fast.size(); j++) {
      values[fluxSlots[j]] = 1;
      double c = eval(Rule_getMath(rl)) - base;
      values[fluxSlots[j]] = 0;
      if (c != 0 && std::isfinite(c))
        moves[j].push_back({s->second, c});
    }
  }
  /* a few sweeps: one is enough for reactions that share no species */
  for (int sweep = 0; sweep < 8; sweep++) {
    bool moved = false;
    for (size_t j = 0; j < fast.size(); j++) {
      ASTNode_t *rate = Reduce_expandedRate(fast[j], r, expandable);
      std::vector<double> start;
      for (auto &mv : moves[j])
        start.push_back(values[mv.first]);
      auto g = [&](double xi) {
        for (size_t k = 0; k < moves[j].size(); k++)
          values[moves[j][k].first] = start[k] + moves[j][k].second * xi;
        return eval(rate);
      };
      if (!moves[j].empty()) {
        double scale = 0;
        for (double v : start)
          scale = std::max(scale, std::fabs(v));
        moved = Algebraic_runToZero(g, scale) || moved;
      }
      ASTNode_free(rate);
    }
    if (!moved)
      break;
  }
}
