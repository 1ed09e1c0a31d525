/*
 * odeConstruct.cpp - reduction of an SBML model to rate rules, assignment
 * rules and events.
 *
 * The reduced model is a fresh libsbml model of the source's level and
 * version.  libsbml copies whatever its setters are given, so every formula
 * built here is released right after it has been handed over.
 */
#include "vorstel/odeConstruct.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "formulaSize.h"
#include "reactionIndex.h"

namespace {

/* Hands a formula we own to a libsbml setter, which copies it. */
template <class T, class Setter>
void setMathAndFree(T *object, Setter setter, ASTNode_t *math)
{
  setter(object, math);
  ASTNode_free(math);
}

/* copyAST turns the time symbol into a plain name with the symbol's own
 * text (SBML lets a model write it as "t", or even as the id of one of its
 * parameters); evaluation knows the time by the name "time" only.  So the
 * copy's time nodes are renamed, walking source and copy in step (copyAST
 * keeps the tree's shape). */
void nameTimeSymbols(const ASTNode_t *source, ASTNode_t *copy)
{
  if (ASTNode_getType(source) == AST_NAME_TIME) {
    ASTNode_setName(copy, "time");
    return;
  }
  unsigned n = ASTNode_getNumChildren(source);
  if (n != ASTNode_getNumChildren(copy))
    return;
  for (unsigned i = 0; i < n; i++)
    nameTimeSymbols(ASTNode_getChild(source, i), ASTNode_getChild(copy, i));
}

/* An independent copy of a model formula, time symbol named "time". */
ASTNode_t *copyMath(const ASTNode_t *math)
{
  ASTNode_t *copy = copyAST(math);
  if (copy)
    nameTimeSymbols(math, copy);
  return copy;
}

bool isRuleOfType(Rule_t *r, int typeCode) { return SBase_getTypeCode((SBase_t *)r) == typeCode; }

/* Rate or assignment rule that names its variable and has math. */
bool isCompleteRule(Rule_t *r, int typeCode)
{
  return isRuleOfType(r, typeCode) && Rule_isSetMath(r) && Rule_isSetVariable(r);
}

/* The initial concentration a species has in the reduced model. */
double initialConcentration(Model_t *m, Species_t *s)
{
  if (Species_isSetInitialConcentration(s))
    return Species_getInitialConcentration(s);
  Compartment_t *c = Model_getCompartmentById(m, Species_getCompartment(s));
  double size = c ? Compartment_getSize(c) : 1.0;
  return Species_getInitialAmount(s) / size;
}

void copyCompartments(Model_t *m, Model_t *r)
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

void copyParameters(Model_t *m, Model_t *r)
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

void copySpecies(Model_t *m, Model_t *r)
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

void copyFunctionDefinitions(Model_t *m, Model_t *r)
{
  for (unsigned i = 0; i < Model_getNumFunctionDefinitions(m); i++) {
    FunctionDefinition_t *f = Model_getFunctionDefinition(m, i);
    FunctionDefinition_t *n = Model_createFunctionDefinition(r);
    FunctionDefinition_setId(n, FunctionDefinition_getId(f));
    if (FunctionDefinition_isSetMath(f))
      setMathAndFree(n, FunctionDefinition_setMath, copyMath(FunctionDefinition_getMath(f)));
  }
}

/* New model with the source's id, name and quantities. */
Model_t *Model_copyInits(Model_t *m)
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

/* Adds a rule of the given kind; variable may be null (algebraic). */
void addRule(Model_t *r, int typeCode, const char *variable, ASTNode_t *math)
{
  Rule_t *n = typeCode == SBML_RATE_RULE         ? Model_createRateRule(r)
              : typeCode == SBML_ASSIGNMENT_RULE ? Model_createAssignmentRule(r)
                                                 : Model_createAlgebraicRule(r);
  if (variable)
    Rule_setVariable(n, variable);
  setMathAndFree(n, Rule_setMath, math);
}

void Model_copyOdes(Model_t *m, Model_t *r)
{
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (isCompleteRule(rl, SBML_RATE_RULE))
      addRule(r, SBML_RATE_RULE, Rule_getVariable(rl), copyMath(Rule_getMath(rl)));
  }
}

/* True when a rate or assignment rule of m governs the id. */
bool isRuleVariable(Model_t *m, const char *id)
{
  int indexed = ReactionIndex_isRuleVariable(m, id);
  if (indexed >= 0)
    return indexed == 1;
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if ((isRuleOfType(rl, SBML_RATE_RULE) || isRuleOfType(rl, SBML_ASSIGNMENT_RULE)) &&
        Rule_isSetVariable(rl) && strcmp(Rule_getVariable(rl), id) == 0)
      return true;
  }
  return false;
}

/* Rate rules for the reacting species; returns how many failed. */
int Model_createOdes(Model_t *m, Model_t *r)
{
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
    if (isRuleVariable(m, Species_getId(s)) || Species_getConstant(s) ||
        Species_getBoundaryCondition(s))
      continue;
    ASTNode_t *ode = Species_odeFromReactions(s, m);
    if (ode) {
      addRule(r, SBML_RATE_RULE, Species_getId(s), ode);
    } else {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_COULD_NOT_BE_CONSTRUCTED_FOR_SPECIES,
                        "ODE could not be constructed for species %s", Species_getId(s));
      failed++;
    }
  }
  return failed;
}

void copyEvent(Event_t *e, Model_t *r)
{
  Event_t *n = Model_createEvent(r);
  const Trigger_t *t = Event_getTrigger(e);
  if (t && Trigger_isSetMath(t))
    setMathAndFree(Event_createTrigger(n), Trigger_setMath, copyMath(Trigger_getMath(t)));
  if (Event_isSetId(e))
    Event_setId(n, Event_getId(e));
  if (Event_isSetTimeUnits(e))
    Event_setTimeUnits(n, Event_getTimeUnits(e));
  if (Event_isSetName(e))
    Event_setName(n, Event_getName(e));
  const Delay_t *d = Event_getDelay(e);
  if (d && Delay_isSetMath(d))
    setMathAndFree(Event_createDelay(n), Delay_setMath, copyMath(Delay_getMath(d)));
  for (unsigned i = 0; i < Event_getNumEventAssignments(e); i++) {
    EventAssignment_t *a = Event_getEventAssignment(e, i);
    EventAssignment_t *na = Event_createEventAssignment(n);
    if (EventAssignment_isSetVariable(a))
      EventAssignment_setVariable(na, EventAssignment_getVariable(a));
    if (EventAssignment_isSetMath(a))
      setMathAndFree(na, EventAssignment_setMath, copyMath(EventAssignment_getMath(a)));
  }
}

void Model_copyEvents(Model_t *m, Model_t *r)
{
  for (unsigned i = 0; i < Model_getNumEvents(m); i++) {
    copyEvent(Model_getEvent(m, i), r);
    if (i == 0)
      SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_EVENTS,
                        "The model contains events. The Vorstel implementation of events is "
                        "not fully SBML conformant. Results will depend on the simulation "
                        "duration and the number of output steps.");
  }
}

int Model_copyAlgebraicRules(Model_t *m, Model_t *r)
{
  int copied = 0;
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (!isRuleOfType(rl, SBML_ALGEBRAIC_RULE) || !Rule_isSetMath(rl))
      continue;
    addRule(r, SBML_ALGEBRAIC_RULE, nullptr, copyMath(Rule_getMath(rl)));
    if (copied++ == 0)
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES,
                        "The model contains Algebraic Rules. Vorstel is unable to solve "
                        "models of this type.");
  }
  return copied;
}

void Model_copyAssignmentRules(Model_t *m, Model_t *r)
{
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (isCompleteRule(rl, SBML_ASSIGNMENT_RULE))
      addRule(r, SBML_ASSIGNMENT_RULE, Rule_getVariable(rl), copyMath(Rule_getMath(rl)));
  }
}

/* A copy of math with the calls of one function expanded. */
ASTNode_t *expanded(const ASTNode_t *math, FunctionDefinition_t *f)
{
  ASTNode_t *copy = copyMath(math);
  AST_replaceFunctionDefinition(copy, FunctionDefinition_getId(f), FunctionDefinition_getMath(f));
  return copy;
}

/* True when math has a node that AST_replaceFunctionDefinition would take
 * for a call of f: expanding into a formula without one only copies it,
 * and copying every formula for every definition made the expansion
 * quadratic in the model's size. */
bool callsFunction(const ASTNode_t *math, FunctionDefinition_t *f)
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
bool callsAny(const ASTNode_t *math, const std::set<std::string> &ids)
{
  if (!math)
    return false;
  if (ASTNode_getType(math) == AST_FUNCTION && ASTNode_getName(math) &&
      ids.count(ASTNode_getName(math)))
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++)
    if (callsAny(ASTNode_getChild(math, i), ids))
      return true;
  return false;
}

void collectCalls(const ASTNode_t *math, std::set<std::string> &ids)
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
std::set<std::string> expandableFunctions(Model_t *r)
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
std::string expansionState(Model_t *r)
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

bool expansionPending(Model_t *r, const std::set<std::string> &ids)
{
  for (unsigned j = 0; j < Model_getNumRules(r); j++)
    if (callsAny(Rule_getMath(Model_getRule(r, j)), ids))
      return true;
  for (unsigned j = 0; j < Model_getNumEvents(r); j++) {
    Event_t *e = Model_getEvent(r, j);
    for (unsigned k = 0; k < Event_getNumEventAssignments(e); k++)
      if (callsAny(EventAssignment_getMath(Event_getEventAssignment(e, k)), ids))
        return true;
    Trigger_t *t = Event_getTrigger(e);
    if (t && callsAny(Trigger_getMath(t), ids))
      return true;
  }
  return false;
}

/* One application of each definition (of the set, or of all when the set
 * is null), in model order, to rules, event assignments and triggers;
 * delays are left alone. */
void expandOnce(Model_t *r, const std::set<std::string> *only)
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
        setMathAndFree(rl, Rule_setMath, expanded(Rule_getMath(rl), f));
    }
    for (unsigned j = 0; j < Model_getNumEvents(r); j++) {
      Event_t *e = Model_getEvent(r, j);
      for (unsigned k = 0; k < Event_getNumEventAssignments(e); k++) {
        EventAssignment_t *a = Event_getEventAssignment(e, k);
        if (EventAssignment_isSetMath(a) && callsFunction(EventAssignment_getMath(a), f))
          setMathAndFree(a, EventAssignment_setMath, expanded(EventAssignment_getMath(a), f));
      }
      Trigger_t *t = Event_getTrigger(e);
      if (t && Trigger_isSetMath(t) && callsFunction(Trigger_getMath(t), f))
        setMathAndFree(t, Trigger_setMath, expanded(Trigger_getMath(t), f));
    }
  }
}

/* One application per definition leaves calls behind: a call nested in
 * the arguments of a call of the same function, and a call that a body
 * brings in of a function defined before it (the only order SBML allows).
 * Both would be evaluated as undefined functions, so the applications are
 * repeated until no call of a non-recursive definition is left, or a pass
 * changes nothing (a call with too few arguments stays as it is). */
void ODE_replaceFunctionDefinitions(Model_t *r)
{
  expandOnce(r, nullptr);
  std::set<std::string> expandable = expandableFunctions(r);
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

ASTNode_t *operatorNode(char op, ASTNode_t *left, ASTNode_t *right)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setCharacter(n, op);
  ASTNode_addChild(n, left);
  if (right)
    ASTNode_addChild(n, right);
  return n;
}

/* The stoichiometry factor of a reference, or null when it is a plain 1
 * and alwaysFactor is false.  A NaN stoichiometry counts as not 1. */
ASTNode_t *stoichiometryFactor(SpeciesReference_t *ref, bool alwaysFactor)
{
  if (SpeciesReference_isSetStoichiometryMath(ref)) {
    const StoichiometryMath_t *sm = SpeciesReference_getStoichiometryMath(ref);
    if (StoichiometryMath_isSetMath(sm))
      return copyMath(StoichiometryMath_getMath(sm));
  }
  double st = SpeciesReference_getStoichiometry(ref);
  if (!alwaysFactor && st == 1.0)
    return nullptr;
  ASTNode_t *n = ASTNode_create();
  ASTNode_setReal(n, st);
  return n;
}

/* The term one reference contributes: factor x rate law, local parameters
 * inserted as values (they take precedence over global ids). */
ASTNode_t *referenceTerm(SpeciesReference_t *ref, KineticLaw_t *kl, bool alwaysFactor)
{
  ASTNode_t *rate = copyMath(KineticLaw_getMath(kl));
  ASTNode_t *factor = stoichiometryFactor(ref, alwaysFactor);
  ASTNode_t *term = factor ? operatorNode('*', factor, rate) : rate;
  AST_replaceNameByParameters(term, KineticLaw_getListOfParameters(kl));
  return term;
}

/* Adds the terms of the references to s in one list of a reaction. */
void addTerms(Species_t *s, Reaction_t *rc, KineticLaw_t *kl, bool products, ASTNode_t **sum,
              int *errors)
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
    ASTNode_t *term = referenceTerm(ref, kl, products);
    if (products)
      *sum = *sum ? operatorNode('+', *sum, term) : term;
    else
      *sum = *sum ? operatorNode('-', *sum, term) : operatorNode('-', term, nullptr);
  }
}

} // namespace

extern "C" {

ASTNode_t *Species_odeFromReactions(Species_t *s, Model_t *m)
{
  ASTNode_t *sum = nullptr;
  int errors = 0;
  for (Reaction_t *rc : ReactionIndex_reactionsOf(s, m)) {
    KineticLaw_t *kl = Reaction_isSetKineticLaw(rc) ? Reaction_getKineticLaw(rc) : nullptr;
    /* A kinetic law without math cannot give a rate either. */
    if (kl && !KineticLaw_isSetMath(kl))
      kl = nullptr;
    addTerms(s, rc, kl, false, &sum, &errors);
    addTerms(s, rc, kl, true, &sum, &errors);
  }
  ASTNode_t *ode;
  if (sum) {
    ASTNode_t *c = ASTNode_create();
    ASTNode_setName(c, Species_getCompartment(s));
    ode = operatorNode('/', sum, c);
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

Model_t *Model_reduceToOdes(Model_t *m)
{
  if (!m)
    return nullptr;
  Model_t *r = Model_copyInits(m);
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
  Model_copyOdes(m, r);
  if (Model_createOdes(m, r) > 0)
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                      "ODE model could not be constructed");
  Model_copyEvents(m, r);
  Model_copyAlgebraicRules(m, r);
  Model_copyAssignmentRules(m, r);
  ODE_replaceFunctionDefinitions(r);
  return r;
}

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
