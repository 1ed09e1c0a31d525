/*
 * reduceAlgebraic.cpp - the source's algebraic rules solved for the
 * quantities they determine (definitions for assignment rules), or, when
 * they are not all linear in their variables, differentiated into rate
 * rules whose start is solved later (model/algebraic.h does the algebra).
 */
#include "model/reduceInt.h"

#include <cstring>

#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"
#include "model/algebraic.h"

/* True for a species whose amount the reactions change: a reactant or
 * product of one, and no boundary species. */
static bool isReacting(Model_t *m, Species_t *s)
{
  if (Species_getBoundaryCondition(s) || !Species_isSetId(s))
    return false;
  for (unsigned i = 0; i < Model_getNumReactions(m); i++) {
    Reaction_t *rc = Model_getReaction(m, i);
    for (int products = 0; products < 2; products++) {
      unsigned n = products ? Reaction_getNumProducts(rc) : Reaction_getNumReactants(rc);
      for (unsigned k = 0; k < n; k++) {
        SpeciesReference_t *ref =
            products ? Reaction_getProduct(rc, k) : Reaction_getReactant(rc, k);
        const char *sp = SpeciesReference_getSpecies(ref);
        if (sp && strcmp(sp, Species_getId(s)) == 0)
          return true;
      }
    }
  }
  return false;
}

static bool isEventVariable(Model_t *m, const char *id)
{
  for (unsigned i = 0; i < Model_getNumEvents(m); i++)
    if (Reduce_assignsVariable(Model_getEvent(m, i), id))
      return true;
  return false;
}

/* The quantities an algebraic rule may determine: those that are not
 * constant, governed by no rate or assignment rule, and no species the
 * reactions change.  Where a rule could determine several, the choice
 * falls on the likeliest: first those without a value of their own, then
 * those that neither an initial assignment nor an event sets; model order
 * otherwise. */
static std::vector<std::string> algebraicCandidates(Model_t *m)
{
  std::vector<std::string> rank[3];
  auto add = [&](const char *id, bool constant, bool valued) {
    if (!id || constant || Reduce_isRuleVariable(m, id))
      return;
    bool set = Model_getInitialAssignmentBySym(m, id) || isEventVariable(m, id);
    rank[!valued ? 0 : set ? 2 : 1].push_back(id);
  };
  for (unsigned i = 0; i < Model_getNumCompartments(m); i++) {
    Compartment_t *c = Model_getCompartment(m, i);
    add(Compartment_getId(c), Compartment_getConstant(c), Compartment_isSetSize(c));
  }
  for (unsigned i = 0; i < Model_getNumSpecies(m); i++) {
    Species_t *s = Model_getSpecies(m, i);
    add(Species_getId(s), Species_getConstant(s) || isReacting(m, s),
        Species_isSetInitialAmount(s) || Species_isSetInitialConcentration(s));
  }
  for (unsigned i = 0; i < Model_getNumParameters(m); i++) {
    Parameter_t *p = Model_getParameter(m, i);
    add(Parameter_getId(p), Parameter_getConstant(p), Parameter_isSetValue(p));
  }
  for (SpeciesReference_t *ref : Reduce_referencesWithIds(m))
    add(SpeciesReference_getId(ref), SpeciesReference_getConstant(ref),
        SpeciesReference_isSetStoichiometry(ref));
  std::vector<std::string> out;
  for (auto &r : rank)
    out.insert(out.end(), r.begin(), r.end());
  return out;
}

static std::set<std::string> names(const ASTNode_t *f)
{
  std::set<std::string> out;
  Reduce_collectNames(f, out);
  return out;
}

/* Solves the algebraic rules of m for the quantities they determine, each
 * solution a definition for an assignment rule.  Rules that are not all
 * linear in their variables are differentiated instead: each variable then
 * gets a definition of its rate of change in *rates, and its rule (calls
 * expanded) goes into *held, its number in *heldNumbers, for the start to
 * be solved.  False, with
 * error 10002 naming the rule, when the rules can be handled neither way. */
static bool solveRules(Model_t *m, Model_t *r, std::vector<ReduceDefinition> *out,
                       std::vector<ReduceDefinition> *rates, std::vector<ReduceDefinition> *held,
                       std::vector<int> *heldNumbers)
{
  std::vector<ASTNode_t *> owned;
  std::vector<size_t> ruleNumber;
  std::set<std::string> expandable = Reduce_expandableFunctions(r);
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (!Reduce_isRuleOfType(rl, SBML_ALGEBRAIC_RULE) || !Rule_isSetMath(rl))
      continue;
    ASTNode_t *math = Reduce_copyMath(Rule_getMath(rl));
    Reduce_expandCalls(math, r, expandable);
    owned.push_back(math);
    ruleNumber.push_back(i + 1);
  }
  if (owned.empty())
    return true;
  std::vector<const ASTNode_t *> rules(owned.begin(), owned.end());
  std::vector<SolvedVariable> solved;
  size_t failed = 0;
  std::string why;
  std::vector<std::string> candidates = algebraicCandidates(m);
  bool ok = Algebraic_solve(rules, candidates, &solved, &failed, &why);
  if (!ok) {
    std::string whyNot;
    size_t which = 0;
    std::vector<SolvedVariable> derivatives;
    /* the assignment rules inserted: a rule's variable may hide in them,
     * and their rates of change would lead back to the rule's own */
    std::vector<std::pair<std::string, ASTNode_t *>> assigned;
    for (unsigned i = 0; i < Model_getNumRules(m); i++) {
      Rule_t *rl = Model_getRule(m, i);
      if (Reduce_isCompleteRule(rl, SBML_ASSIGNMENT_RULE)) {
        ASTNode_t *f = Reduce_copyMath(Rule_getMath(rl));
        Reduce_expandCalls(f, r, expandable);
        assigned.push_back({Rule_getVariable(rl), f});
      }
    }
    for (ASTNode_t *f : owned)
      for (size_t pass = 0; pass < assigned.size(); pass++) {
        bool any = false;
        for (auto &a : assigned)
          if (names(f).count(a.first)) {
            AST_replaceNameByFormula(f, a.first.c_str(), a.second);
            any = true;
          }
        if (!any)
          break;
      }
    for (auto &a : assigned)
      ASTNode_free(a.second);
    rules.assign(owned.begin(), owned.end());
    if (Algebraic_differentiated(rules, candidates, Reduce_unchangingIds(m), &derivatives, &which,
                                 &whyNot)) {
      for (size_t i = 0; i < derivatives.size(); i++) {
        rates->push_back({derivatives[i].variable, derivatives[i].math});
        held->push_back({derivatives[i].variable, owned[i]});
        heldNumbers->push_back((int)ruleNumber[i]);
      }
      return true;
    }
    /* the linear solve's reason, unless it only found a nonlinear rule */
    if (why.find("not linear") != std::string::npos) {
      why = whyNot;
      failed = which;
    }
  }
  for (ASTNode_t *f : owned)
    ASTNode_free(f);
  if (!ok) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES,
                      "The algebraic rule %d of the model cannot be solved: %s",
                      (int)ruleNumber[failed], why.c_str());
    return false;
  }
  for (SolvedVariable &v : solved)
    out->push_back({v.variable, v.math});
  return true;
}

bool Reduce_solveAlgebraicRules(ReduceRecord *rec)
{
  rec->algebraicSolved = solveRules(rec->source, rec->reduced, &rec->assigned, &rec->differentiated,
                                    &rec->heldRules, &rec->heldNumbers);
  return rec->algebraicSolved;
}

/* The ids whose values never change continuously: constant quantities,
 * and boundary species no rule governs. */
std::vector<std::string> Reduce_unchangingIds(Model_t *m)
{
  std::vector<std::string> out;
  for (unsigned i = 0; i < Model_getNumCompartments(m); i++) {
    Compartment_t *c = Model_getCompartment(m, i);
    if (Compartment_isSetId(c) && Compartment_getConstant(c))
      out.push_back(Compartment_getId(c));
  }
  for (unsigned i = 0; i < Model_getNumParameters(m); i++) {
    Parameter_t *p = Model_getParameter(m, i);
    if (Parameter_isSetId(p) && Parameter_getConstant(p))
      out.push_back(Parameter_getId(p));
  }
  for (unsigned i = 0; i < Model_getNumSpecies(m); i++) {
    Species_t *s = Model_getSpecies(m, i);
    if (Species_isSetId(s) &&
        (Species_getConstant(s) ||
         (Species_getBoundaryCondition(s) && !Reduce_isRuleVariable(m, Species_getId(s)))))
      out.push_back(Species_getId(s));
  }
  return out;
}
