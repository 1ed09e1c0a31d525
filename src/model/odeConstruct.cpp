/*
 * odeConstruct.cpp - the reduction of an SBML model to rate rules,
 * assignment rules and events, run as passes over one record
 * (model/reduceInt.h, one reduce*.cpp file per pass), and reading and
 * setting the value behind an id.
 */
#include "vorstel/odeConstruct.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sbml/extension/SBasePlugin.h>

#include "vorstel/solverError.h"

#include "model/heldConstraints.h"
#include "model/reduceInt.h"
#include "sbml/formulaSize.h"

/* What the engine cannot simulate correctly is refused here, naming the
 * construct and the element: SBML Level 3
 * packages that change the mathematics (comp is flattened when the file
 * is read). */
static void refuseUnsupported(Model_t *m)
{
  SBMLDocument *d = static_cast<Model *>(m)->getSBMLDocument();
  for (unsigned i = 0; d && i < d->getNumPlugins(); i++) {
    std::string pkg = d->getPlugin(i)->getPackageName();
    if (pkg == "layout" || pkg == "render" || pkg == "groups" || pkg == "l3v2extendedmath" ||
        pkg == "core" || !d->isPackageEnabled(pkg))
      continue;
    Reduce_notConstructed("%s %s is not simulated", "the SBML Level 3 package", pkg.c_str());
  }
}

extern "C" {

ASTNode_t *Species_odeFromReactions(Species_t *s, Model_t *m) { return Reduce_speciesOde(s, m); }

Model_t *Model_reduceToOdes(Model_t *m) { return OdeConstruct_reduceHolding(m, nullptr); }

} // extern "C"

Model_t *OdeConstruct_reduceHolding(Model_t *m, HeldFormulas *held)
{
  if (!m)
    return nullptr;
  ReduceTimeNameScope timeScope(m);
  ReduceRecord rec;
  rec.source = m;
  rec.held = held;
  rec.reduced = Reduce_copyInits(m);
  Model_t *r = rec.reduced;
  /* a model built in code has not been through parseModel's check */
  if (r && !FormulaSize_modelFits(m, nullptr)) {
    Model_free(r);
    return nullptr;
  }
  /* libsbml makes no model of a level and version it does not know */
  if (!r) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                      "ODE model could not be constructed");
    return nullptr;
  }
  refuseUnsupported(m);
  Reduce_addQuantityParameters(&rec);
  Reduce_solveAlgebraicRules(&rec);
  std::set<std::string> determined;
  for (const ReduceDefinition &d : rec.assigned)
    determined.insert(d.variable);
  for (const ReduceDefinition &d : rec.differentiated)
    determined.insert(d.variable);
  Reduce_copyRateRules(&rec);
  if (Reduce_createSpeciesOdes(&rec, determined) > 0)
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                      "ODE model could not be constructed");
  for (ReduceDefinition &d : rec.differentiated)
    Reduce_addRule(r, SBML_RATE_RULE, d.variable.c_str(), d.math);
  rec.differentiated.clear();
  Reduce_resolveFastReactions(&rec);
  Reduce_copyEvents(&rec);
  Reduce_copyAlgebraicRules(&rec);
  Reduce_copyAssignmentRules(&rec);
  Reduce_expandFunctionDefinitions(r);
  Reduce_resolveRatesOf(&rec);
  /* (in an initial value the time symbol is the start, 0, whatever its
   * name) */
  if (Reduce_timeUnnamed())
    Reduce_notConstructed(
        "%s %s", "the time symbol has no name:", "time, Time and TIME are all ids of the model");
  Reduce_computeInitialValues(&rec);
  for (size_t i = 0; i < rec.heldRules.size(); i++)
    if (held) {
      held->variables.push_back(rec.heldRules[i].variable);
      held->rules.push_back(rec.heldRules[i].math);
      held->numbers.push_back(rec.heldNumbers[i]);
    } else {
      ASTNode_free(rec.heldRules[i].math);
    }
  return r;
}

extern "C" {

double Model_getValueById(Model_t *m, const char *id)
{
  Parameter_t *p = Model_getParameterById(m, id);
  if (p && Parameter_isSetValue(p))
    return Parameter_getValue(p);
  Compartment_t *c = Model_getCompartmentById(m, id);
  if (c && Compartment_isSetSize(c))
    return Compartment_getSize(c);
  Species_t *s = Model_getSpeciesById(m, id);
  if (s) {
    if (Species_isSetInitialConcentration(s))
      return Species_getInitialConcentration(s);
    if (Species_isSetInitialAmount(s)) {
      Compartment_t *sc = Model_getCompartmentById(m, Species_getCompartment(s));
      return Species_getInitialAmount(s) / (sc ? Compartment_getSize(sc) : 1.0);
    }
  }
  fprintf(stderr, "Value for %s not found!", id);
  fprintf(stderr, "Defaults to 0. Please check model!");
  return 0;
}

int Model_setValue(Model_t *m, const char *id, const char *rid, double value)
{
  Reaction_t *rc = rid ? Model_getReactionById(m, rid) : nullptr;
  if (rc && Reaction_isSetKineticLaw(rc)) {
    KineticLaw_t *kl = Reaction_getKineticLaw(rc);
    for (unsigned i = 0; i < KineticLaw_getNumParameters(kl); i++) {
      Parameter_t *p = KineticLaw_getParameter(kl, i);
      /* A model built in code may hold a local parameter without an id;
       * it matches nothing. */
      if (Parameter_isSetId(p) && strcmp(Parameter_getId(p), id) == 0) {
        Parameter_setValue(p, value);
        return 1;
      }
    }
  }
  if (Compartment_t *c = Model_getCompartmentById(m, id)) {
    Compartment_setSize(c, value);
    return 1;
  }
  if (Species_t *s = Model_getSpeciesById(m, id)) {
    if (Species_isSetInitialAmount(s))
      Species_setInitialAmount(s, value);
    else
      Species_setInitialConcentration(s, value);
    return 1;
  }
  if (Parameter_t *p = Model_getParameterById(m, id)) {
    Parameter_setValue(p, value);
    return 1;
  }
  return 0;
}

} // extern "C"
