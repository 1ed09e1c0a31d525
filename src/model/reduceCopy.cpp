/*
 * reduceCopy.cpp - the reduced model's first form: a new model of the
 * source's level and version with its compartments, parameters, species
 * (every quantity a concentration) and function definitions, and a
 * parameter for every stoichiometry with an id and every reaction rate
 * used as a value.
 */
#include "model/reduceInt.h"

#include <cmath>
#include <limits>

#include "vorstel/processAST.h"

/* The initial concentration a species has in the reduced model. */
static double initialConcentration(Model_t *m, Species_t *s)
{
  if (Species_isSetInitialConcentration(s))
    return Species_getInitialConcentration(s);
  Compartment_t *c = Model_getCompartmentById(m, Species_getCompartment(s));
  double size = c ? Compartment_getSize(c) : 1.0;
  return Species_getInitialAmount(s) / size;
}

static void copyCompartments(Model_t *m, Model_t *r)
{
  for (unsigned i = 0; i < Model_getNumCompartments(m); i++) {
    Compartment_t *c = Model_getCompartment(m, i);
    Compartment_t *n = Model_createCompartment(r);
    Compartment_setId(n, Compartment_getId(c));
    Compartment_setSize(n, Compartment_getSize(c));
    if (Compartment_isSetUnits(c))
      Compartment_setUnits(n, Compartment_getUnits(c));
    if (Compartment_isSetOutside(c))
      Compartment_setOutside(n, Compartment_getOutside(c));
    Compartment_setConstant(n, Compartment_getConstant(c));
    Compartment_setSpatialDimensions(n, Compartment_getSpatialDimensions(c));
    if (Compartment_isSetName(c))
      Compartment_setName(n, Compartment_getName(c));
  }
}

static void copyParameters(Model_t *m, Model_t *r)
{
  for (unsigned i = 0; i < Model_getNumParameters(m); i++) {
    Parameter_t *p = Model_getParameter(m, i);
    Parameter_t *n = Model_createParameter(r);
    Parameter_setId(n, Parameter_getId(p));
    Parameter_setValue(n, Parameter_getValue(p));
    if (Parameter_isSetUnits(p))
      Parameter_setUnits(n, Parameter_getUnits(p));
    Parameter_setConstant(n, Parameter_getConstant(p));
    if (Parameter_isSetName(p))
      Parameter_setName(n, Parameter_getName(p));
  }
}

static void copySpecies(Model_t *m, Model_t *r)
{
  for (unsigned i = 0; i < Model_getNumSpecies(m); i++) {
    Species_t *s = Model_getSpecies(m, i);
    Species_t *n = Model_createSpecies(r);
    Species_setId(n, Species_getId(s));
    if (Species_isSetCompartment(s))
      Species_setCompartment(n, Species_getCompartment(s));
    if (Species_isSetSubstanceUnits(s))
      Species_setSubstanceUnits(n, Species_getSubstanceUnits(s));
    Species_setBoundaryCondition(n, Species_getBoundaryCondition(s));
    if (Species_isSetCharge(s))
      Species_setCharge(n, Species_getCharge(s));
    Species_setConstant(n, Species_getConstant(s));
    Species_setHasOnlySubstanceUnits(n, Species_getHasOnlySubstanceUnits(s));
    if (Species_isSetSpatialSizeUnits(s))
      Species_setSpatialSizeUnits(n, Species_getSpatialSizeUnits(s));
    /* Every quantity of the reduced model is a concentration. */
    Species_setInitialConcentration(n, initialConcentration(m, s));
    if (Species_isSetName(s))
      Species_setName(n, Species_getName(s));
  }
}

static void copyFunctionDefinitions(Model_t *m, Model_t *r)
{
  for (unsigned i = 0; i < Model_getNumFunctionDefinitions(m); i++) {
    FunctionDefinition_t *f = Model_getFunctionDefinition(m, i);
    FunctionDefinition_t *n = Model_createFunctionDefinition(r);
    FunctionDefinition_setId(n, FunctionDefinition_getId(f));
    if (FunctionDefinition_isSetMath(f))
      Reduce_setMathAndFree(n, FunctionDefinition_setMath,
                            Reduce_copyMath(FunctionDefinition_getMath(f)));
  }
}

/* New model with the source's id, name and quantities. */
Model_t *Reduce_copyInits(Model_t *m)
{
  Model_t *r = Model_create(SBase_getLevel((SBase_t *)m), SBase_getVersion((SBase_t *)m));
  if (!r)
    return nullptr;
  if (Model_isSetId(m))
    Model_setId(r, Model_getId(m));
  if (Model_isSetName(m))
    Model_setName(r, Model_getName(m));
  copyCompartments(m, r);
  copyParameters(m, r);
  copySpecies(m, r);
  copyFunctionDefinitions(m, r);
  return r;
}

/* The reactions whose rate is a quantity of the reduced model: every
 * reaction with a rate law in Level 3; in older models only those whose
 * id some formula uses as a value (their layout stays as it was). */
std::vector<Reaction_t *> Reduce_reactionsUsedAsValues(Model_t *m)
{
  bool all = SBase_getLevel((SBase_t *)m) > 2;
  std::set<std::string> used;
  if (!all)
    Reduce_forEachMath(m,
                       [&used](SBase *, const ASTNode *math) { Reduce_collectNames(math, used); });
  std::vector<Reaction_t *> out;
  for (unsigned i = 0; i < Model_getNumReactions(m); i++) {
    Reaction_t *rc = Model_getReaction(m, i);
    if (!Reaction_isSetId(rc) || !(all || used.count(Reaction_getId(rc))))
      continue;
    KineticLaw_t *kl = Reaction_isSetKineticLaw(rc) ? Reaction_getKineticLaw(rc) : nullptr;
    if (kl && KineticLaw_isSetMath(kl))
      out.push_back(rc);
  }
  return out;
}

/* The species references of a Level 3 model that carry an id: each is a
 * quantity (its stoichiometry) that formulas may read and rules, initial
 * assignments and events may set. */
std::vector<SpeciesReference_t *> Reduce_referencesWithIds(Model_t *m)
{
  std::vector<SpeciesReference_t *> out;
  if (SBase_getLevel((SBase_t *)m) < 3)
    return out;
  for (unsigned i = 0; i < Model_getNumReactions(m); i++) {
    Reaction_t *rc = Model_getReaction(m, i);
    for (int products = 0; products < 2; products++) {
      unsigned n = products ? Reaction_getNumProducts(rc) : Reaction_getNumReactants(rc);
      for (unsigned k = 0; k < n; k++) {
        SpeciesReference_t *ref =
            products ? Reaction_getProduct(rc, k) : Reaction_getReactant(rc, k);
        if (SpeciesReference_isSetId(ref))
          out.push_back(ref);
      }
    }
  }
  return out;
}

/* Stoichiometries with ids and reaction rates used as values become
 * parameters of the reduced model, so that they have slots. */
void Reduce_addQuantityParameters(ReduceRecord *rec)
{
  Model_t *m = rec->source, *r = rec->reduced;
  for (SpeciesReference_t *ref : Reduce_referencesWithIds(m)) {
    Parameter_t *n = Model_createParameter(r);
    Parameter_setId(n, SpeciesReference_getId(ref));
    Parameter_setValue(n, SpeciesReference_isSetStoichiometry(ref)
                              ? SpeciesReference_getStoichiometry(ref)
                              : std::numeric_limits<double>::quiet_NaN());
    Parameter_setConstant(n, SpeciesReference_getConstant(ref));
  }
  for (Reaction_t *rc : Reduce_reactionsUsedAsValues(m)) {
    Parameter_t *n = Model_createParameter(r);
    Parameter_setId(n, Reaction_getId(rc));
    Parameter_setValue(n, 0);
    Parameter_setConstant(n, 0);
  }
}
