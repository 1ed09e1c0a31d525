/*
 * reduceSpecies.cpp - each reacting species' rate rule from its reactions:
 * stoichiometry times rate law, local parameters inserted, times the
 * conversion factor, divided by the compartment unless the species'
 * symbol stands for its amount.
 */
#include "model/reduceInt.h"

#include <cstring>

#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"
#include "model/reactionIndex.h"

/* A species whose symbol stands for its amount: it has only substance
 * units, or it lives in a compartment of no dimensions, where there is no
 * concentration. */
bool Reduce_amountValued(Model_t *m, Species_t *s)
{
  if (Species_getHasOnlySubstanceUnits(s))
    return true;
  Compartment_t *c = Model_getCompartmentById(m, Species_getCompartment(s));
  return c && Reduce_isSizeless(c);
}

/* The stoichiometry factor of a reference, or null when it is a plain 1
 * and alwaysFactor is false.  A NaN stoichiometry counts as not 1.  A
 * Level 3 reference with an id is a quantity of its own (rules, initial
 * assignments and events may change it): its factor is its name. */
ASTNode_t *Reduce_stoichiometryFactor(SpeciesReference_t *ref, bool alwaysFactor)
{
  if (SpeciesReference_isSetStoichiometryMath(ref)) {
    const StoichiometryMath_t *sm = SpeciesReference_getStoichiometryMath(ref);
    if (StoichiometryMath_isSetMath(sm))
      return Reduce_copyMath(StoichiometryMath_getMath(sm));
  }
  if (SBase_getLevel((SBase_t *)ref) >= 3 && SpeciesReference_isSetId(ref)) {
    ASTNode_t *n = ASTNode_create();
    ASTNode_setName(n, SpeciesReference_getId(ref));
    return n;
  }
  double st = SpeciesReference_getStoichiometry(ref);
  if (!alwaysFactor && st == 1.0)
    return nullptr;
  ASTNode_t *n = ASTNode_create();
  ASTNode_setReal(n, st);
  return n;
}

/* Inserts the values of a kinetic law's local parameters into a formula;
 * they take precedence over global ids.  Level 3 local parameters are
 * constant by definition. */
void Reduce_insertLocalParameters(ASTNode_t *term, KineticLaw_t *kl)
{
  if (SBase_getLevel((SBase_t *)kl) >= 3) {
    for (unsigned i = 0; i < KineticLaw_getNumLocalParameters(kl); i++) {
      LocalParameter_t *p = KineticLaw_getLocalParameter(kl, i);
      if (LocalParameter_isSetId(p))
        AST_replaceNameByValue(term, LocalParameter_getId(p), LocalParameter_getValue(p));
    }
    return;
  }
  AST_replaceNameByParameters(term, KineticLaw_getListOfParameters(kl));
}

/* The term one reference contributes: factor x rate law, local parameters
 * inserted as values (they take precedence over global ids). */
static ASTNode_t *referenceTerm(SpeciesReference_t *ref, KineticLaw_t *kl, bool alwaysFactor)
{
  ASTNode_t *rate = Reduce_copyMath(KineticLaw_getMath(kl));
  /* the rate law's local parameters shadow global ids, not the ids of
   * the stoichiometry */
  Reduce_insertLocalParameters(rate, kl);
  ASTNode_t *factor = Reduce_stoichiometryFactor(ref, alwaysFactor);
  return factor ? Reduce_operatorNode('*', factor, rate) : rate;
}

/* Adds the terms of the references to s in one list of a reaction.  A
 * fast reaction contributes its flux instead of its rate law, which is
 * held at 0. */
static void addTerms(Model_t *m, Species_t *s, Reaction_t *rc, KineticLaw_t *kl, bool products,
                     ASTNode_t **sum, int *errors)
{
  unsigned n = products ? Reaction_getNumProducts(rc) : Reaction_getNumReactants(rc);
  for (unsigned i = 0; i < n; i++) {
    SpeciesReference_t *ref = products ? Reaction_getProduct(rc, i) : Reaction_getReactant(rc, i);
    const char *species = SpeciesReference_getSpecies(ref);
    if (!species || !Species_isSetId(s) || strcmp(species, Species_getId(s)) != 0)
      continue;
    if (!kl) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_NO_KINETIC_LAW_FOUND_FOR_REACTION,
                        "The model has no kinetic law for reaction %s",
                        Reaction_isSetId(rc) ? Reaction_getId(rc) : "");
      (*errors)++;
      continue;
    }
    ASTNode_t *term;
    if (Reduce_isFast(rc)) {
      ASTNode_t *factor = Reduce_stoichiometryFactor(ref, products);
      ASTNode_t *flux = Reduce_nameNode(Reduce_fluxName(m, rc).c_str());
      term = factor ? Reduce_operatorNode('*', factor, flux) : flux;
    } else {
      term = referenceTerm(ref, kl, products);
    }
    if (products)
      *sum = *sum ? Reduce_operatorNode('+', *sum, term) : term;
    else
      *sum = *sum ? Reduce_operatorNode('-', *sum, term) : Reduce_operatorNode('-', term, nullptr);
  }
}

/* The conversion factor of a Level 3 species (its own, else the
 * model's), or null. */
static const char *conversionFactor(Species_t *s, Model_t *m)
{
  if (SBase_getLevel((SBase_t *)s) < 3)
    return nullptr;
  if (Species_isSetConversionFactor(s))
    return Species_getConversionFactor(s);
  if (Model_isSetConversionFactor(m))
    return Model_getConversionFactor(m);
  return nullptr;
}

/* The rate of a reaction as a formula, local parameters inserted; null
 * when it has none. */
ASTNode_t *Reduce_reactionRate(Reaction_t *rc)
{
  KineticLaw_t *kl = Reaction_isSetKineticLaw(rc) ? Reaction_getKineticLaw(rc) : nullptr;
  if (!kl || !KineticLaw_isSetMath(kl))
    return nullptr;
  ASTNode_t *rate = Reduce_copyMath(KineticLaw_getMath(kl));
  Reduce_insertLocalParameters(rate, kl);
  return rate;
}

ASTNode_t *Reduce_speciesOde(Species_t *s, Model_t *m)
{
  ASTNode_t *sum = nullptr;
  int errors = 0;
  for (Reaction_t *rc : ReactionIndex_reactionsOf(s, m)) {
    KineticLaw_t *kl = Reaction_isSetKineticLaw(rc) ? Reaction_getKineticLaw(rc) : nullptr;
    /* A Level 3 kinetic law without math is no rate: the reaction is
     * left out.  Before Level 3 it cannot give a rate either. */
    if (kl && !KineticLaw_isSetMath(kl)) {
      if (SBase_getLevel((SBase_t *)kl) >= 3)
        continue;
      kl = nullptr;
    }
    addTerms(m, s, rc, kl, false, &sum, &errors);
    addTerms(m, s, rc, kl, true, &sum, &errors);
  }
  ASTNode_t *ode;
  if (sum) {
    if (const char *cf = conversionFactor(s, m)) {
      ASTNode_t *f = ASTNode_create();
      ASTNode_setName(f, cf);
      sum = Reduce_operatorNode('*', f, sum);
    }
    /* the rates change the amount; the concentration is amount / size */
    if (Reduce_amountValued(m, s)) {
      ode = sum;
    } else {
      ASTNode_t *c = ASTNode_create();
      ASTNode_setName(c, Species_getCompartment(s));
      ode = Reduce_operatorNode('/', sum, c);
    }
  } else {
    ode = ASTNode_create();
    ASTNode_setInteger(ode, 0);
  }
  ASTNode_t *simple = simplifyAST(ode);
  ASTNode_free(ode);
  if (errors) {
    ASTNode_free(simple);
    return nullptr;
  }
  return simple;
}

/* Rate rules for the reacting species, except those an algebraic rule
 * determines; returns how many failed. */
int Reduce_createSpeciesOdes(ReduceRecord *rec, const std::set<std::string> &algebraic)
{
  Model_t *m = rec->source, *r = rec->reduced;
  int failed = 0;
  ReactionIndexScope reactionsOfSpecies(m);
  for (unsigned i = 0; i < Model_getNumSpecies(m); i++) {
    Species_t *s = Model_getSpecies(m, i);
    /* A species built in code without an id has nothing to name its
     * rule by: the reduction fails for it. */
    if (!Species_isSetId(s)) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_COULD_NOT_BE_CONSTRUCTED_FOR_SPECIES,
                        "ODE could not be constructed for species %s", "");
      failed++;
      continue;
    }
    if (Reduce_isRuleVariable(m, Species_getId(s)) || algebraic.count(Species_getId(s)))
      continue;
    if (Species_getConstant(s) || Species_getBoundaryCondition(s)) {
      /* the reactions leave its amount alone, but a concentration still
       * follows the size of its compartment (from Level 2 Version 2; in
       * older models such a species stays a constant of the model) */
      if (!Reduce_isLevel1OrLevel2Version1(m) && !Reduce_amountValued(m, s) &&
          Reduce_isChangingCompartment(m, Species_getCompartment(s))) {
        ASTNode_t *zero = ASTNode_create();
        ASTNode_setInteger(zero, 0);
        Reduce_addRule(r, SBML_RATE_RULE, Species_getId(s), Reduce_withDilution(m, s, zero));
      }
      continue;
    }
    ASTNode_t *ode = Reduce_speciesOde(s, m);
    if (ode) {
      Reduce_addRule(r, SBML_RATE_RULE, Species_getId(s), Reduce_withDilution(m, s, ode));
    } else {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_COULD_NOT_BE_CONSTRUCTED_FOR_SPECIES,
                        "ODE could not be constructed for species %s", Species_getId(s));
      failed++;
    }
  }
  return failed;
}
