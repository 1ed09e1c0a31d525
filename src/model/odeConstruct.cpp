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
#include <initializer_list>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sbml/extension/SBasePlugin.h>

#include "model/algebraic.h"
#include "model/heldConstraints.h"
#include "vorstel/modelSimplify.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "formula/formulaEval.h"
#include "sbml/formulaSize.h"
#include "model/reactionIndex.h"

namespace {

/* The value libsbml and the SBML Level 3 Version 1 text give the symbol. */
const double AVOGADRO = 6.02214179e23;

/* Hands a formula we own to a libsbml setter, which copies it. */
template <class T, class Setter>
void setMathAndFree(T *object, Setter setter, ASTNode_t *math)
{
  setter(object, math);
  ASTNode_free(math);
}

void notConstructed(const char *format, const char *what, const char *id)
{
  std::string text = std::string("ODE model could not be constructed: ") + format;
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED, text.c_str(),
                    what, id);
}

/* The name the time symbol gets in the reduced model.  Evaluation takes
 * "time", "Time" and "TIME" for the time unless a slot has that name, so
 * the first of them that is no id of the model being reduced; null when
 * all three are.  Set for the length of one reduction (TimeNameScope). */
thread_local const char *timeName = "time";
/* Set when a time symbol was met while timeName was null: it became the
 * start time 0, which is right only in an initial value. */
thread_local bool timeUnnamed = false;

/* copyAST turns the time symbol into a plain name with the symbol's own
 * text (SBML lets a model write it as "t", or even as the id of one of its
 * parameters).  So the copy's time nodes are renamed, walking source and
 * copy in step (copyAST keeps the tree's shape). */
void nameTimeSymbols(const ASTNode_t *source, ASTNode_t *copy)
{
  if (ASTNode_getType(source) == AST_NAME_TIME) {
    if (timeName) {
      ASTNode_setName(copy, timeName);
    } else {
      ASTNode_setReal(copy, 0);
      timeUnnamed = true;
    }
    return;
  }
  /* Avogadro's number is a constant of the formula, not a variable. */
  if (ASTNode_getType(source) == AST_NAME_AVOGADRO) {
    ASTNode_setReal(copy, AVOGADRO);
    return;
  }
  unsigned n = ASTNode_getNumChildren(source);
  if (n != ASTNode_getNumChildren(copy))
    return;
  for (unsigned i = 0; i < n; i++)
    nameTimeSymbols(ASTNode_getChild(source, i), ASTNode_getChild(copy, i));
}

ASTNode_t *node(ASTNodeType_t type, std::initializer_list<ASTNode_t *> children)
{
  ASTNode_t *n = ASTNode_createWithType(type);
  for (ASTNode_t *c : children)
    ASTNode_addChild(n, c);
  return n;
}

bool isLevel3Version2Function(ASTNodeType_t t)
{
  return t == AST_FUNCTION_MAX || t == AST_FUNCTION_MIN || t == AST_FUNCTION_QUOTIENT ||
         t == AST_FUNCTION_REM || t == AST_LOGICAL_IMPLIES;
}

bool hasLevel3Version2Function(const ASTNode_t *f)
{
  if (!f)
    return false;
  if (isLevel3Version2Function(ASTNode_getType(f)))
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (hasLevel3Version2Function(ASTNode_getChild(f, i)))
      return true;
  return false;
}

/* A new tree in which the functions SBML Level 3 Version 2 added are
 * written with the older ones, which evaluation, differentiation and
 * simplification know: max(a, b) = piecewise(a, a >= b, b), min likewise,
 * quotient(a, b) = a/b rounded toward 0, rem(a, b) = a - b quotient(a, b),
 * implies(a, b) = not a or b. */
ASTNode_t *lowered(const ASTNode_t *f)
{
  if (ASTNode_getNumChildren(f) == 0)
    return copyAST(f);
  ASTNodeType_t t = ASTNode_getType(f);
  std::vector<ASTNode_t *> c;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    c.push_back(lowered(ASTNode_getChild(f, i)));
  if (!isLevel3Version2Function(t)) {
    ASTNode_t *n = ASTNode_createWithType(t);
    if (t == AST_FUNCTION)
      ASTNode_setName(n, ASTNode_getName(f));
    for (ASTNode_t *k : c)
      ASTNode_addChild(n, k);
    return n;
  }
  if (t == AST_FUNCTION_MAX || t == AST_FUNCTION_MIN) {
    ASTNode_t *m = c[0];
    for (size_t i = 1; i < c.size(); i++)
      m = node(AST_FUNCTION_PIECEWISE,
               {m,
                node(t == AST_FUNCTION_MAX ? AST_RELATIONAL_GEQ : AST_RELATIONAL_LEQ,
                     {copyAST(m), c[i]}),
                copyAST(c[i])});
    return m;
  }
  if (t == AST_LOGICAL_IMPLIES && c.size() == 2)
    return node(AST_LOGICAL_OR, {node(AST_LOGICAL_NOT, {c[0]}), c[1]});
  if (c.size() == 2) {
    auto quotient = [](ASTNode_t *a, ASTNode_t *b) {
      ASTNode_t *q = node(AST_DIVIDE, {a, b});
      ASTNode_t *zero = ASTNode_create();
      ASTNode_setInteger(zero, 0);
      return node(AST_FUNCTION_PIECEWISE,
                  {node(AST_FUNCTION_FLOOR, {q}), node(AST_RELATIONAL_GEQ, {copyAST(q), zero}),
                   node(AST_FUNCTION_CEILING, {copyAST(q)})});
    };
    if (t == AST_FUNCTION_QUOTIENT)
      return quotient(c[0], c[1]);
    return node(AST_MINUS, {c[0], node(AST_TIMES, {c[1], quotient(copyAST(c[0]), copyAST(c[1]))})});
  }
  /* a call of the wrong arity stays as it is, unknown to evaluation */
  ASTNode_t *n = ASTNode_createWithType(t);
  for (ASTNode_t *k : c)
    ASTNode_addChild(n, k);
  return n;
}

/* An independent copy of a model formula, time symbol named timeName,
 * Avogadro's number as a number and Level 3 Version 2 functions written
 * with older ones. */
ASTNode_t *copyMath(const ASTNode_t *math)
{
  ASTNode_t *copy = copyAST(math);
  if (copy)
    nameTimeSymbols(math, copy);
  if (copy && hasLevel3Version2Function(copy)) {
    ASTNode_t *low = lowered(copy);
    ASTNode_free(copy);
    copy = low;
  }
  return copy;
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

bool isRuleOfType(Rule_t *r, int typeCode) { return SBase_getTypeCode((SBase_t *)r) == typeCode; }

/* Rate or assignment rule that names its variable and has math. */
bool isCompleteRule(Rule_t *r, int typeCode)
{
  return isRuleOfType(r, typeCode) && Rule_isSetMath(r) && Rule_isSetVariable(r);
}

bool isLevel1OrLevel2Version1(Model_t *m)
{
  unsigned level = SBase_getLevel((SBase_t *)m);
  return level < 2 || (level == 2 && SBase_getVersion((SBase_t *)m) == 1);
}

/* A compartment of no dimensions that has no size (before Level 3 it
 * never has one). */
bool isSizeless(Compartment_t *c)
{
  return Compartment_getSpatialDimensionsAsDouble(c) == 0 &&
         (SBase_getLevel((SBase_t *)c) < 3 || !Compartment_isSetSize(c) ||
          std::isnan(Compartment_getSize(c)));
}

/* A species whose symbol stands for its amount: it has only substance
 * units, or it lives in a compartment of no dimensions, where there is no
 * concentration. */
bool amountValued(Model_t *m, Species_t *s)
{
  if (Species_getHasOnlySubstanceUnits(s))
    return true;
  Compartment_t *c = Model_getCompartmentById(m, Species_getCompartment(s));
  return c && isSizeless(c);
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

/* True when a rule of the given kind has the id as its variable. */
bool isRuleOfVariable(Model_t *m, const char *id, int typeCode)
{
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (isRuleOfType(rl, typeCode) && Rule_isSetVariable(rl) &&
        strcmp(Rule_getVariable(rl), id) == 0)
      return true;
  }
  return false;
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

/* A compartment whose size changes continuously: a rate or assignment
 * rule governs it. */
bool isChangingCompartment(Model_t *m, const char *id)
{
  return id && Model_getCompartmentById(m, id) && isRuleVariable(m, id);
}

ASTNode_t *nameNode(const char *name)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setName(n, name);
  return n;
}

/* d[S]/dt = (rates)/V - [S] (dV/dt)/V for a concentration in a compartment
 * of changing size: the amount is what the reactions change.  dV/dt is
 * left as rateOf(V), which the reduction later replaces by the formula of
 * the size's rate of change. */
ASTNode_t *withDilution(Model_t *m, Species_t *s, ASTNode_t *ode)
{
  const char *c = Species_getCompartment(s);
  if (amountValued(m, s) || !isChangingCompartment(m, c))
    return ode;
  ASTNode_t *rate = ASTNode_createWithType(AST_FUNCTION_RATE_OF);
  ASTNode_addChild(rate, nameNode(c));
  ASTNode_t *dilution =
      operatorNode('/', operatorNode('*', nameNode(Species_getId(s)), rate), nameNode(c));
  return operatorNode('-', ode, dilution);
}

/* Rate rules for the reacting species, except those an algebraic rule
 * determines; returns how many failed. */
int Model_createOdes(Model_t *m, Model_t *r, const std::set<std::string> &algebraic)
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
    if (isRuleVariable(m, Species_getId(s)) || algebraic.count(Species_getId(s)))
      continue;
    if (Species_getConstant(s) || Species_getBoundaryCondition(s)) {
      /* the reactions leave its amount alone, but a concentration still
       * follows the size of its compartment (from Level 2 Version 2; in
       * older models such a species stays a constant of the model) */
      if (!isLevel1OrLevel2Version1(m) && !amountValued(m, s) &&
          isChangingCompartment(m, Species_getCompartment(s))) {
        ASTNode_t *zero = ASTNode_create();
        ASTNode_setInteger(zero, 0);
        addRule(r, SBML_RATE_RULE, Species_getId(s), withDilution(m, s, zero));
      }
      continue;
    }
    ASTNode_t *ode = Species_odeFromReactions(s, m);
    if (ode) {
      addRule(r, SBML_RATE_RULE, Species_getId(s), withDilution(m, s, ode));
    } else {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_COULD_NOT_BE_CONSTRUCTED_FOR_SPECIES,
                        "ODE could not be constructed for species %s", Species_getId(s));
      failed++;
    }
  }
  return failed;
}

/* The Level 3 attributes of an event (persistence, which values the
 * assignments use, the trigger's value before the start, priority) are
 * carried over for the engine that applies events. */
void copyEventLevel3(Event_t *e, Event_t *n)
{
  if (SBase_getLevel((SBase_t *)e) < 3)
    return;
  if (Event_isSetUseValuesFromTriggerTime(e))
    Event_setUseValuesFromTriggerTime(n, Event_getUseValuesFromTriggerTime(e));
  const Trigger_t *t = Event_getTrigger(e);
  Trigger_t *nt = Event_getTrigger(n);
  if (t && nt) {
    if (Trigger_isSetPersistent(t))
      Trigger_setPersistent(nt, Trigger_getPersistent(t));
    if (Trigger_isSetInitialValue(t))
      Trigger_setInitialValue(nt, Trigger_getInitialValue(t));
  }
  const Priority_t *p = Event_getPriority(e);
  if (p && Priority_isSetMath(p)) {
    Priority_t *np = Event_createPriority(n);
    setMathAndFree(np, Priority_setMath, copyMath(Priority_getMath(p)));
  }
}

bool assignsVariable(Event_t *e, const char *id)
{
  for (unsigned i = 0; i < Event_getNumEventAssignments(e); i++) {
    EventAssignment_t *a = Event_getEventAssignment(e, i);
    if (EventAssignment_isSetVariable(a) && strcmp(EventAssignment_getVariable(a), id) == 0)
      return true;
  }
  return false;
}

/* An event that sets a compartment's size keeps the amounts of the
 * species inside, constant ones too (from Level 2 Version 2, as a rule
 * that changes the size does): each concentration the event does not set
 * itself becomes [S] * V / V', with V' the size's new value.  These assignments
 * come first so that an engine applying assignments one after the other
 * still reads the size before the event. */
/* An event whose assignments take their values at the trigger time but
 * are applied after a delay (before Level 2 Version 4 always so).  Level
 * 1 and Level 2 Version 1 models are left out: they are simulated with
 * their delays playing no part unless events are located exactly. */
bool delayedWithTriggerTimeValues(Model_t *m, Event_t *e)
{
  const Delay_t *d = Event_getDelay(e);
  return !isLevel1OrLevel2Version1(m) && d && Delay_isSetMath(d) &&
         Event_getUseValuesFromTriggerTime(e);
}

/* True when the concentration of s may change while a delayed event
 * waits: reactions or a rate rule move it (its rate of change in the
 * reduced model r is not the number 0), or another event sets it or its
 * compartment. */
bool concentrationMayChange(Model_t *m, Model_t *r, Event_t *e, Species_t *s)
{
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (!isCompleteRule(rl, SBML_RATE_RULE) || strcmp(Rule_getVariable(rl), Species_getId(s)) != 0)
      continue;
    const ASTNode_t *f = Rule_getMath(rl);
    if (!((ASTNode_isInteger(f) || ASTNode_isReal(f)) && ASTNode_getReal(f) == 0))
      return true;
  }
  for (unsigned i = 0; i < Model_getNumEvents(m); i++) {
    Event_t *other = Model_getEvent(m, i);
    if (other != e && (assignsVariable(other, Species_getId(s)) ||
                       assignsVariable(other, Species_getCompartment(s))))
      return true;
  }
  return false;
}

void addRescalings(Event_t *e, Model_t *m, Model_t *r, Event_t *n)
{
  for (unsigned i = 0; i < Event_getNumEventAssignments(e); i++) {
    EventAssignment_t *a = Event_getEventAssignment(e, i);
    if (!EventAssignment_isSetVariable(a) || !EventAssignment_isSetMath(a))
      continue;
    const char *c = EventAssignment_getVariable(a);
    if (!Model_getCompartmentById(m, c))
      continue;
    for (unsigned k = 0; k < Model_getNumSpecies(m); k++) {
      Species_t *s = Model_getSpecies(m, k);
      if (!Species_isSetId(s) || !Species_isSetCompartment(s) ||
          strcmp(Species_getCompartment(s), c) != 0 || amountValued(m, s) ||
          (Species_getConstant(s) && isLevel1OrLevel2Version1(m)) ||
          isRuleOfVariable(m, Species_getId(s), SBML_ASSIGNMENT_RULE) ||
          assignsVariable(e, Species_getId(s)))
        continue;
      /* the rescaling needs the concentration when the event is applied,
       * but is evaluated with the values of the trigger time */
      if (delayedWithTriggerTimeValues(m, e) && concentrationMayChange(m, r, e, s))
        notConstructed("%s %s resizes a compartment after its delay with values from its trigger "
                       "time while a concentration inside changes, which is not simulated",
                       "event", Event_isSetId(e) ? Event_getId(e) : "");
      EventAssignment_t *na = Event_createEventAssignment(n);
      EventAssignment_setVariable(na, Species_getId(s));
      ASTNode_t *scaled =
          operatorNode('/', operatorNode('*', nameNode(Species_getId(s)), nameNode(c)),
                       copyMath(EventAssignment_getMath(a)));
      setMathAndFree(na, EventAssignment_setMath, scaled);
    }
  }
}

void copyEvent(Event_t *e, Model_t *m, Model_t *r)
{
  Event_t *n = Model_createEvent(r);
  const Trigger_t *t = Event_getTrigger(e);
  if (t && Trigger_isSetMath(t)) {
    setMathAndFree(Event_createTrigger(n), Trigger_setMath, copyMath(Trigger_getMath(t)));
  } else if (SBase_getLevel((SBase_t *)e) >= 3) {
    /* a Level 3 event without a trigger formula never fires; it stays,
     * as false, so that the events keep their positions */
    setMathAndFree(Event_createTrigger(n), Trigger_setMath,
                   ASTNode_createWithType(AST_CONSTANT_FALSE));
  }
  if (Event_isSetId(e))
    Event_setId(n, Event_getId(e));
  if (Event_isSetTimeUnits(e))
    Event_setTimeUnits(n, Event_getTimeUnits(e));
  if (Event_isSetName(e))
    Event_setName(n, Event_getName(e));
  const Delay_t *d = Event_getDelay(e);
  if (d && Delay_isSetMath(d))
    setMathAndFree(Event_createDelay(n), Delay_setMath, copyMath(Delay_getMath(d)));
  copyEventLevel3(e, n);
  addRescalings(e, m, r, n);
  for (unsigned i = 0; i < Event_getNumEventAssignments(e); i++) {
    EventAssignment_t *a = Event_getEventAssignment(e, i);
    /* a Level 3 assignment without math assigns nothing */
    if (SBase_getLevel((SBase_t *)e) >= 3 && !EventAssignment_isSetMath(a))
      continue;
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
    copyEvent(Model_getEvent(m, i), m, r);
    if (i == 0)
      SolverError_error(WARNING_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_EVENTS,
                        "The model contains events. The Vorstel implementation of events is "
                        "not fully SBML conformant. Results will depend on the simulation "
                        "duration and the number of output steps.");
  }
}

/* The algebraic rules that could not be solved (and were refused) are
 * carried over as they are; solved ones became assignment rules. */
int Model_copyAlgebraicRules(Model_t *m, Model_t *r, bool solved)
{
  int copied = 0;
  for (unsigned i = 0; i < Model_getNumRules(m) && !solved; i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (!isRuleOfType(rl, SBML_ALGEBRAIC_RULE) || !Rule_isSetMath(rl))
      continue;
    addRule(r, SBML_ALGEBRAIC_RULE, nullptr, copyMath(Rule_getMath(rl)));
    copied++;
  }
  return copied;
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

/* The stoichiometry factor of a reference, or null when it is a plain 1
 * and alwaysFactor is false.  A NaN stoichiometry counts as not 1.  A
 * Level 3 reference with an id is a quantity of its own (rules, initial
 * assignments and events may change it): its factor is its name. */
ASTNode_t *stoichiometryFactor(SpeciesReference_t *ref, bool alwaysFactor)
{
  if (SpeciesReference_isSetStoichiometryMath(ref)) {
    const StoichiometryMath_t *sm = SpeciesReference_getStoichiometryMath(ref);
    if (StoichiometryMath_isSetMath(sm))
      return copyMath(StoichiometryMath_getMath(sm));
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
void insertLocalParameters(ASTNode_t *term, KineticLaw_t *kl)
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
ASTNode_t *referenceTerm(SpeciesReference_t *ref, KineticLaw_t *kl, bool alwaysFactor)
{
  ASTNode_t *rate = copyMath(KineticLaw_getMath(kl));
  /* the rate law's local parameters shadow global ids, not the ids of
   * the stoichiometry */
  insertLocalParameters(rate, kl);
  ASTNode_t *factor = stoichiometryFactor(ref, alwaysFactor);
  return factor ? operatorNode('*', factor, rate) : rate;
}

bool isFast(Reaction_t *rc) { return Reaction_isSetFast(rc) && Reaction_getFast(rc); }

/* The quantity of the reduced model that carries the flux of a fast
 * reaction: "fast_<id>_flux", made unique among the model's ids. */
std::string fluxName(Model_t *m, Reaction_t *rc)
{
  std::string name =
      std::string("fast_") + (Reaction_isSetId(rc) ? Reaction_getId(rc) : "") + "_flux";
  while (static_cast<Model *>(m)->getElementBySId(name) != nullptr)
    name += "_";
  return name;
}

/* Adds the terms of the references to s in one list of a reaction.  A
 * fast reaction contributes its flux instead of its rate law, which is
 * held at 0. */
void addTerms(Model_t *m, Species_t *s, Reaction_t *rc, KineticLaw_t *kl, bool products,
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
    if (isFast(rc)) {
      ASTNode_t *factor = stoichiometryFactor(ref, products);
      ASTNode_t *flux = nameNode(fluxName(m, rc).c_str());
      term = factor ? operatorNode('*', factor, flux) : flux;
    } else {
      term = referenceTerm(ref, kl, products);
    }
    if (products)
      *sum = *sum ? operatorNode('+', *sum, term) : term;
    else
      *sum = *sum ? operatorNode('-', *sum, term) : operatorNode('-', term, nullptr);
  }
}

/* The conversion factor of a Level 3 species (its own, else the
 * model's), or null. */
const char *conversionFactor(Species_t *s, Model_t *m)
{
  if (SBase_getLevel((SBase_t *)s) < 3)
    return nullptr;
  if (Species_isSetConversionFactor(s))
    return Species_getConversionFactor(s);
  if (Model_isSetConversionFactor(m))
    return Model_getConversionFactor(m);
  return nullptr;
}

/* ---- Level 3 quantities, rule order, rates of change, initial values ---- */

void collectNames(const ASTNode_t *math, std::set<std::string> &names)
{
  if (!math)
    return;
  if (ASTNode_getType(math) == AST_NAME && ASTNode_getName(math))
    names.insert(ASTNode_getName(math));
  for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++)
    collectNames(ASTNode_getChild(math, i), names);
}

/* Every formula of a model (rules, kinetic laws, stoichiometries, events,
 * initial assignments, function bodies...), through libsbml's list of
 * all its elements. */
template <class F>
void forEachMath(Model_t *m, F f)
{
  std::unique_ptr<List> all(static_cast<Model *>(m)->getAllElements());
  if (!all)
    return;
  /* walked, not indexed: List::get(i) walks from the head */
  for (ListIterator it = all->begin(); it != all->end(); ++it) {
    SBase *e = static_cast<SBase *>(*it);
    if (const ASTNode *math = e->getMath())
      f(e, math);
    /* libsbml's list leaves out a reference's stoichiometryMath */
    if (SpeciesReference *ref = dynamic_cast<SpeciesReference *>(e))
      if (ref->isSetStoichiometryMath()) {
        StoichiometryMath *sm = ref->getStoichiometryMath();
        if (const ASTNode *math = sm->getMath())
          f(sm, math);
      }
  }
}

/* The reactions whose rate is a quantity of the reduced model: every
 * reaction with a rate law in Level 3; in older models only those whose
 * id some formula uses as a value (their layout stays as it was). */
std::vector<Reaction_t *> reactionsUsedAsValues(Model_t *m)
{
  bool all = SBase_getLevel((SBase_t *)m) > 2;
  std::set<std::string> used;
  if (!all)
    forEachMath(m, [&used](SBase *, const ASTNode *math) { collectNames(math, used); });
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
std::vector<SpeciesReference_t *> referencesWithIds(Model_t *m)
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
void addQuantityParameters(Model_t *m, Model_t *r)
{
  for (SpeciesReference_t *ref : referencesWithIds(m)) {
    Parameter_t *n = Model_createParameter(r);
    Parameter_setId(n, SpeciesReference_getId(ref));
    Parameter_setValue(n, SpeciesReference_isSetStoichiometry(ref)
                              ? SpeciesReference_getStoichiometry(ref)
                              : std::numeric_limits<double>::quiet_NaN());
    Parameter_setConstant(n, SpeciesReference_getConstant(ref));
  }
  for (Reaction_t *rc : reactionsUsedAsValues(m)) {
    Parameter_t *n = Model_createParameter(r);
    Parameter_setId(n, Reaction_getId(rc));
    Parameter_setValue(n, 0);
    Parameter_setConstant(n, 0);
  }
}

/* The rate of a reaction as a formula, local parameters inserted; null
 * when it has none. */
ASTNode_t *reactionRate(Reaction_t *rc)
{
  KineticLaw_t *kl = Reaction_isSetKineticLaw(rc) ? Reaction_getKineticLaw(rc) : nullptr;
  if (!kl || !KineticLaw_isSetMath(kl))
    return nullptr;
  ASTNode_t *rate = copyMath(KineticLaw_getMath(kl));
  insertLocalParameters(rate, kl);
  return rate;
}

struct Definition {
  std::string variable;
  ASTNode_t *math; /* owned */
};

/* Orders definitions so that each comes after those whose variables its
 * formula reads; among independent ones the given order stays.  False,
 * with the variable of one definition on the cycle, when there is none. */
bool sortDefinitions(std::vector<Definition> &defs, std::string *onCycle)
{
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < defs.size(); i++)
    position[defs[i].variable] = i;
  std::vector<std::set<size_t>> deps(defs.size());
  for (size_t i = 0; i < defs.size(); i++) {
    std::set<std::string> names;
    collectNames(defs[i].math, names);
    for (const std::string &n : names) {
      auto it = position.find(n);
      if (it != position.end())
        deps[i].insert(it->second);
    }
  }
  std::vector<Definition> sorted;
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
void Model_copyAssignmentRules(Model_t *m, Model_t *r, std::vector<Definition> &solved)
{
  std::vector<Definition> defs;
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (isCompleteRule(rl, SBML_ASSIGNMENT_RULE))
      defs.push_back({Rule_getVariable(rl), copyMath(Rule_getMath(rl))});
  }
  for (Reaction_t *rc : reactionsUsedAsValues(m))
    if (ASTNode_t *rate = reactionRate(rc))
      defs.push_back({Reaction_getId(rc), rate});
  defs.insert(defs.end(), solved.begin(), solved.end());
  solved.clear();
  std::string cycle;
  if (!sortDefinitions(defs, &cycle))
    notConstructed("the %s %s is defined through itself", "assignment rule for", cycle.c_str());
  for (Definition &d : defs)
    addRule(r, SBML_ASSIGNMENT_RULE, d.variable.c_str(), d.math);
}

bool hasNodeType(const ASTNode_t *math, ASTNodeType_t type)
{
  if (!math)
    return false;
  if (ASTNode_getType(math) == type)
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++)
    if (hasNodeType(ASTNode_getChild(math, i), type))
      return true;
  return false;
}

/* What the engine cannot simulate correctly is refused here, naming the
 * construct and the element: SBML Level 3
 * packages that change the mathematics (comp is flattened when the file
 * is read). */
void refuseUnsupported(Model_t *m)
{
  SBMLDocument *d = static_cast<Model *>(m)->getSBMLDocument();
  for (unsigned i = 0; d && i < d->getNumPlugins(); i++) {
    std::string pkg = d->getPlugin(i)->getPackageName();
    if (pkg == "layout" || pkg == "render" || pkg == "groups" || pkg == "l3v2extendedmath" ||
        pkg == "core" || !d->isPackageEnabled(pkg))
      continue;
    notConstructed("%s %s is not simulated", "the SBML Level 3 package", pkg.c_str());
  }
}

/* ---- rates of change ---- */

class RateOfChange {
public:
  explicit RateOfChange(Model_t *r) : r_(r)
  {
    for (unsigned i = 0; i < Model_getNumRules(r); i++) {
      Rule_t *rl = Model_getRule(r, i);
      if (!Rule_isSetVariable(rl) || !Rule_isSetMath(rl))
        continue;
      if (isRuleOfType(rl, SBML_RATE_RULE))
        rate_[Rule_getVariable(rl)] = rl;
      else if (isRuleOfType(rl, SBML_ASSIGNMENT_RULE))
        assigned_[Rule_getVariable(rl)] = rl;
    }
  }

  /* A copy of math in which every rateOf(x) is the formula of x's rate of
   * change; null only for null. */
  ASTNode_t *resolve(const ASTNode_t *math, int depth = 0)
  {
    if (!math)
      return nullptr;
    if (ASTNode_getType(math) == AST_FUNCTION_RATE_OF) {
      const ASTNode_t *x = ASTNode_getChild(math, 0);
      if (!x || !ASTNode_isName(x) || !ASTNode_getName(x)) {
        fail("rateOf", "without a variable");
        return real(0);
      }
      ASTNode_t *d = derivative(ASTNode_getName(x), depth + 1);
      /* a delayed rate of change may look back before the start (time 0),
       * where the state rests: there it is 0 */
      if (delayed_ > 0 && timeName)
        d = node(AST_FUNCTION_PIECEWISE,
                 {d, node(AST_RELATIONAL_GEQ, {nameNode(timeName), real(0)}), real(0)});
      return d;
    }
    if (ASTNode_getNumChildren(math) == 0)
      return copyAST(math);
    ASTNode_t *n = ASTNode_create();
    ASTNode_setType(n, ASTNode_getType(math));
    if (ASTNode_getType(math) == AST_FUNCTION)
      ASTNode_setName(n, ASTNode_getName(math));
    bool delay = ASTNode_getType(math) == AST_FUNCTION_DELAY;
    for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++) {
      /* the delayed formula, not the delay itself */
      delayed_ += delay && i == 0;
      ASTNode_addChild(n, resolve(ASTNode_getChild(math, i), depth));
      delayed_ -= delay && i == 0;
    }
    return n;
  }

  /* The formula of d(name)/dt: a rate rule's math, the chain rule through
   * an assignment rule, 1 for the time, 0 for a quantity that only events
   * change. */
  ASTNode_t *derivative(const std::string &name, int depth)
  {
    /* once refused, the model is not made: nothing more to resolve */
    if (failed_)
      return real(0);
    if (depth > 32 || active_.count(name)) {
      fail("rateOf", (name + " depends on its own rate of change").c_str());
      return real(0);
    }
    /* each rate is derived once: rules that read each other would
     * otherwise derive the same rate again along every path */
    std::pair<std::string, bool> key(name, delayed_ > 0);
    auto known = derived_.find(key);
    if (known != derived_.end())
      return copyAST(known->second);
    active_.insert(name);
    ASTNode_t *d = derivedOnce(name, depth);
    active_.erase(name);
    derived_[key] = copyAST(d);
    return d;
  }

  ~RateOfChange()
  {
    for (auto &entry : derived_)
      ASTNode_free(entry.second);
  }
  RateOfChange(const RateOfChange &) = delete;
  RateOfChange &operator=(const RateOfChange &) = delete;

private:
  ASTNode_t *derivedOnce(const std::string &name, int depth)
  {
    auto rr = rate_.find(name);
    if (rr != rate_.end())
      return resolve(Rule_getMath(rr->second), depth);
    auto ar = assigned_.find(name);
    if (ar == assigned_.end())
      return real(timeName && name == timeName ? 1 : 0);
    ASTNode_t *f = resolve(Rule_getMath(ar->second), depth);
    std::set<std::string> names;
    collectNames(f, names);
    ASTNode_t *sum = real(0);
    for (const std::string &x : names) {
      if (!rate_.count(x) && !assigned_.count(x) && !(timeName && x == timeName))
        continue;
      ASTNode_t *partial = differentiateAST(f, (char *)x.c_str());
      std::set<std::string> failed;
      collectNames(partial, failed);
      if (failed.count("differentiation_failed"))
        fail("rateOf", ("the rule for " + name + " cannot be differentiated").c_str());
      sum = operatorNode('+', sum, operatorNode('*', partial, derivative(x, depth + 1)));
    }
    ASTNode_free(f);
    ASTNode_t *simple = simplifyAST(sum);
    ASTNode_free(sum);
    return simple;
  }

  static ASTNode_t *real(double v)
  {
    ASTNode_t *n = ASTNode_create();
    ASTNode_setReal(n, v);
    return n;
  }
  void fail(const char *what, const char *why)
  {
    if (!failed_)
      notConstructed("%s %s", what, why);
    failed_ = true;
  }
  Model_t *r_;
  std::map<std::string, Rule_t *> rate_, assigned_;
  bool failed_ = false;
  int delayed_ = 0;                                             /* inside the formula of a delay */
  std::set<std::string> active_;                                /* the rates being derived */
  std::map<std::pair<std::string, bool>, ASTNode_t *> derived_; /* owned */
};

/* Replaces rateOf in every formula of the reduced model. */
void resolveRatesOf(Model_t *r)
{
  bool any = false;
  forEachMath(r, [&any](SBase *, const ASTNode *math) {
    any = any || hasNodeType(math, AST_FUNCTION_RATE_OF);
  });
  if (!any)
    return;
  RateOfChange roc(r);
  /* the rules are rewritten after all formulas are resolved, so every
   * resolution reads the rules as they came */
  std::vector<std::pair<Rule_t *, ASTNode_t *>> rules;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (Rule_isSetMath(rl) && hasNodeType(Rule_getMath(rl), AST_FUNCTION_RATE_OF))
      rules.push_back({rl, roc.resolve(Rule_getMath(rl))});
  }
  for (unsigned j = 0; j < Model_getNumEvents(r); j++) {
    Event_t *e = Model_getEvent(r, j);
    for (unsigned k = 0; k < Event_getNumEventAssignments(e); k++) {
      EventAssignment_t *a = Event_getEventAssignment(e, k);
      if (EventAssignment_isSetMath(a) &&
          hasNodeType(EventAssignment_getMath(a), AST_FUNCTION_RATE_OF))
        setMathAndFree(a, EventAssignment_setMath, roc.resolve(EventAssignment_getMath(a)));
    }
    Trigger_t *t = Event_getTrigger(e);
    if (t && Trigger_isSetMath(t) && hasNodeType(Trigger_getMath(t), AST_FUNCTION_RATE_OF))
      setMathAndFree(t, Trigger_setMath, roc.resolve(Trigger_getMath(t)));
    Delay_t *d = Event_getDelay(e);
    if (d && Delay_isSetMath(d) && hasNodeType(Delay_getMath(d), AST_FUNCTION_RATE_OF))
      setMathAndFree(d, Delay_setMath, roc.resolve(Delay_getMath(d)));
    Priority_t *p = Event_getPriority(e);
    if (p && Priority_isSetMath(p) && hasNodeType(Priority_getMath(p), AST_FUNCTION_RATE_OF))
      setMathAndFree(p, Priority_setMath, roc.resolve(Priority_getMath(p)));
  }
  for (auto &rm : rules)
    setMathAndFree(rm.first, Rule_setMath, rm.second);
}

/* ---- initial values ---- */

/* Expands the calls of the reduced model's function definitions in a
 * formula, until none that can be expanded is left. */
void expandCalls(ASTNode_t *math, Model_t *r, const std::set<std::string> &expandable)
{
  for (int pass = 0; pass < 64 && callsAny(math, expandable); pass++)
    for (unsigned i = 0; i < Model_getNumFunctionDefinitions(r); i++) {
      FunctionDefinition_t *f = Model_getFunctionDefinition(r, i);
      if (FunctionDefinition_isSetMath(f) && FunctionDefinition_isSetId(f))
        AST_replaceFunctionDefinition(math, FunctionDefinition_getId(f),
                                      FunctionDefinition_getMath(f));
    }
}

/* ---- algebraic rules ---- */

/* True for a species whose amount the reactions change: a reactant or
 * product of one, and no boundary species. */
bool isReacting(Model_t *m, Species_t *s)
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

bool isEventVariable(Model_t *m, const char *id)
{
  for (unsigned i = 0; i < Model_getNumEvents(m); i++)
    if (assignsVariable(Model_getEvent(m, i), id))
      return true;
  return false;
}

/* The quantities an algebraic rule may determine: those that are not
 * constant, governed by no rate or assignment rule, and no species the
 * reactions change.  Where a rule could determine several, the choice
 * falls on the likeliest: first those without a value of their own, then
 * those that neither an initial assignment nor an event sets; model order
 * otherwise. */
std::vector<std::string> algebraicCandidates(Model_t *m)
{
  std::vector<std::string> rank[3];
  auto add = [&](const char *id, bool constant, bool valued) {
    if (!id || constant || isRuleVariable(m, id))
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
  for (SpeciesReference_t *ref : referencesWithIds(m))
    add(SpeciesReference_getId(ref), SpeciesReference_getConstant(ref),
        SpeciesReference_isSetStoichiometry(ref));
  std::vector<std::string> out;
  for (auto &r : rank)
    out.insert(out.end(), r.begin(), r.end());
  return out;
}

std::vector<std::string> unchangingIds(Model_t *m);

std::set<std::string> names(const ASTNode_t *f)
{
  std::set<std::string> out;
  collectNames(f, out);
  return out;
}

/* Solves the algebraic rules of m for the quantities they determine, each
 * solution a definition for an assignment rule.  Rules that are not all
 * linear in their variables are differentiated instead: each variable then
 * gets a definition of its rate of change in *rates, and its rule (calls
 * expanded) goes into *held, its number in *heldNumbers, for the start to
 * be solved.  False, with
 * error 10002 naming the rule, when the rules can be handled neither way. */
bool solveAlgebraicRules(Model_t *m, Model_t *r, std::vector<Definition> *out,
                         std::vector<Definition> *rates, std::vector<Definition> *held,
                         std::vector<int> *heldNumbers)
{
  std::vector<ASTNode_t *> owned;
  std::vector<size_t> ruleNumber;
  std::set<std::string> expandable = expandableFunctions(r);
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *rl = Model_getRule(m, i);
    if (!isRuleOfType(rl, SBML_ALGEBRAIC_RULE) || !Rule_isSetMath(rl))
      continue;
    ASTNode_t *math = copyMath(Rule_getMath(rl));
    expandCalls(math, r, expandable);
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
      if (isCompleteRule(rl, SBML_ASSIGNMENT_RULE)) {
        ASTNode_t *f = copyMath(Rule_getMath(rl));
        expandCalls(f, r, expandable);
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
    if (Algebraic_differentiated(rules, candidates, unchangingIds(m), &derivatives, &which,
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

/* ---- fast reactions ---- */

std::vector<Reaction_t *> fastReactions(Model_t *m)
{
  std::vector<Reaction_t *> out;
  for (unsigned i = 0; i < Model_getNumReactions(m); i++) {
    Reaction_t *rc = Model_getReaction(m, i);
    KineticLaw_t *kl = Reaction_isSetKineticLaw(rc) ? Reaction_getKineticLaw(rc) : nullptr;
    if (isFast(rc) && kl && KineticLaw_isSetMath(kl))
      out.push_back(rc);
  }
  return out;
}

/* A fast reaction's rate law, local parameters inserted and calls
 * expanded. */
ASTNode_t *expandedRate(Reaction_t *rc, Model_t *r, const std::set<std::string> &expandable)
{
  ASTNode_t *rate = reactionRate(rc);
  expandCalls(rate, r, expandable);
  return rate;
}

/* The ids whose values never change continuously: constant quantities,
 * and boundary species no rule governs. */
std::vector<std::string> unchangingIds(Model_t *m)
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
    if (Species_isSetId(s) && (Species_getConstant(s) || (Species_getBoundaryCondition(s) &&
                                                          !isRuleVariable(m, Species_getId(s)))))
      out.push_back(Species_getId(s));
  }
  return out;
}

/* Fast reactions are at rapid equilibrium: their rate laws stay 0, and
 * their fluxes (quantities of the reduced model that the species' rate
 * rules read) are whatever keeps them there.  Each flux becomes a
 * definition for an assignment rule.  False, with error 10003, when the
 * equilibrium cannot be solved for. */
bool resolveFastReactions(Model_t *m, Model_t *r, std::vector<Definition> *out, HeldFormulas *held)
{
  std::vector<Reaction_t *> fast = fastReactions(m);
  if (fast.empty())
    return true;
  std::set<std::string> expandable = expandableFunctions(r);
  std::vector<ASTNode_t *> owned;
  std::vector<std::string> fluxes;
  for (Reaction_t *rc : fast) {
    fluxes.push_back(fluxName(m, rc));
    Parameter_t *p = Model_createParameter(r);
    Parameter_setId(p, fluxes.back().c_str());
    Parameter_setValue(p, 0);
    Parameter_setConstant(p, 0);
    owned.push_back(expandedRate(rc, r, expandable));
  }
  std::set<std::string> fluxSet(fluxes.begin(), fluxes.end());
  std::vector<std::string> species;
  std::vector<const ASTNode_t *> odes;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (!isCompleteRule(rl, SBML_RATE_RULE) || !Model_getSpeciesById(r, Rule_getVariable(rl)))
      continue;
    std::set<std::string> names;
    collectNames(Rule_getMath(rl), names);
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
  bool ok = Algebraic_fastFluxes(rates, fluxes, species, odes, unchangingIds(m), &solved, &why);
  for (size_t j = 0; j < owned.size(); j++)
    if (held && ok) {
      held->fluxes.push_back(fluxes[j]);
      held->rates.push_back(owned[j]);
    } else {
      ASTNode_free(owned[j]);
    }
  if (!ok) {
    notConstructed("%s %s", "the fast reactions cannot be held at equilibrium:", why.c_str());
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
template <class Eval>
void startAtEquilibrium(Model_t *m, Model_t *r, std::vector<double> &values,
                        const std::map<std::string, size_t> &slot, Eval eval)
{
  std::vector<Reaction_t *> fast = fastReactions(m);
  if (fast.empty())
    return;
  std::set<std::string> expandable = expandableFunctions(r);
  std::vector<size_t> fluxSlots;
  for (Reaction_t *rc : fast) {
    auto it = slot.find(fluxName(m, rc));
    if (it == slot.end())
      return;
    fluxSlots.push_back(it->second);
  }
  /* per reaction: the species slots it moves and by how much per extent */
  std::vector<std::vector<std::pair<size_t, double>>> moves(fast.size());
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (!isCompleteRule(rl, SBML_RATE_RULE) || !Model_getSpeciesById(r, Rule_getVariable(rl)))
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
      ASTNode_t *rate = expandedRate(fast[j], r, expandable);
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

/* The values of the reduced model's quantities at the start: attribute
 * values, then the initial assignments and assignment rules together in
 * the order of their dependencies, and every species' value in the unit
 * its symbol stands for (the amount from a concentration or the other way
 * round by the compartment's actual initial size).  The results are stored
 * in the reduced model, which holds the start of the time course from
 * then on. */
/* Moves the start values of the variables of the differentiated
 * algebraic rules onto the rules, by Newton's method from the values they
 * have; the root next to them.  False, with error 10002, when it does not
 * converge. */
template <class Eval>
bool startOnRules(const std::vector<Definition> &held, const std::vector<int> &numbers,
                  std::vector<double> &values, const std::map<std::string, size_t> &slot, Eval eval)
{
  size_t n = held.size();
  std::vector<size_t> at;
  for (const Definition &h : held) {
    auto it = slot.find(h.variable);
    if (it == slot.end())
      return true;
    at.push_back(it->second);
  }
  std::vector<ASTNode_t *> partial(n * n);
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < n; j++)
      partial[i * n + j] = differentiateAST(held[i].math, (char *)held[j].variable.c_str());
  std::vector<double> x(n);
  for (size_t j = 0; j < n; j++)
    x[j] = std::isfinite(values[at[j]]) ? values[at[j]] : 1.0;
  auto load = [&](const double *v) {
    for (size_t j = 0; j < n; j++)
      values[at[j]] = v[j];
  };
  bool ok = Algebraic_newton(
      n,
      [&](const double *v, double *f) {
        load(v);
        for (size_t i = 0; i < n; i++)
          f[i] = eval(held[i].math);
        return true;
      },
      [&](const double *v, double *J) {
        load(v);
        for (size_t k = 0; k < n * n; k++)
          J[k] = partial[k] ? eval(partial[k]) : NAN;
        return true;
      },
      x.data(), 1e-13);
  for (ASTNode_t *p : partial)
    ASTNode_free(p);
  if (ok) {
    load(x.data());
    return true;
  }
  char *f = SBML_formulaToString(held[0].math);
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES,
                    "The algebraic rule %d of the model has no solution next to the start "
                    "values: Newton's method for 0 = %s%s does not converge",
                    numbers.empty() ? 0 : numbers[0], f ? f : "",
                    n > 1 ? " and the rules it shares variables with" : "");
  free(f);
  return false;
}

void computeInitialValues(Model_t *m, Model_t *r, const std::vector<Definition> &held,
                          const std::vector<int> &heldNumbers)
{
  /* a refused model is not evaluated: its formulas may hold what cannot be */
  if (SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE))
    return;
  std::vector<std::string> names;
  std::vector<double> values;
  std::map<std::string, size_t> slot;
  auto add = [&](const char *id, double v) {
    if (!id || slot.count(id))
      return;
    slot[id] = names.size();
    names.push_back(id);
    values.push_back(v);
  };
  for (unsigned i = 0; i < Model_getNumCompartments(r); i++) {
    Compartment_t *c = Model_getCompartment(r, i);
    add(Compartment_getId(c), Compartment_isSetSize(c) ? Compartment_getSize(c)
                                                       : std::numeric_limits<double>::quiet_NaN());
  }
  for (unsigned i = 0; i < Model_getNumParameters(r); i++) {
    Parameter_t *p = Model_getParameter(r, i);
    add(Parameter_getId(p), Parameter_getValue(p));
  }

  std::vector<Definition> defs;
  std::set<std::string> defined;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (isCompleteRule(rl, SBML_ASSIGNMENT_RULE) && defined.insert(Rule_getVariable(rl)).second)
      defs.push_back({Rule_getVariable(rl), copyAST(Rule_getMath(rl))});
  }
  RateOfChange roc(r);
  std::set<std::string> expandable = expandableFunctions(r);
  for (unsigned i = 0; i < Model_getNumInitialAssignments(m); i++) {
    InitialAssignment_t *ia = Model_getInitialAssignment(m, i);
    if (!InitialAssignment_isSetSymbol(ia) || !InitialAssignment_isSetMath(ia) ||
        !defined.insert(InitialAssignment_getSymbol(ia)).second)
      continue;
    ASTNode_t *math = copyMath(InitialAssignment_getMath(ia));
    expandCalls(math, r, expandable);
    ASTNode_t *resolved = roc.resolve(math);
    ASTNode_free(math);
    defs.push_back({InitialAssignment_getSymbol(ia), resolved});
  }

  /* species: the attribute value, converted through the compartment's
   * size, which may itself be defined by a rule or initial assignment */
  for (unsigned i = 0; i < Model_getNumSpecies(m); i++) {
    Species_t *s = Model_getSpecies(m, i);
    if (!Species_isSetId(s))
      continue;
    const char *id = Species_getId(s);
    bool amount = amountValued(m, s);
    bool hasAmount = Species_isSetInitialAmount(s), hasConc = Species_isSetInitialConcentration(s);
    double v =
        hasAmount ? Species_getInitialAmount(s)
        : hasConc
            ? Species_getInitialConcentration(s)
            : (SBase_getLevel((SBase_t *)m) < 3 ? 0.0 : std::numeric_limits<double>::quiet_NaN());
    add(id, v);
    if (defined.count(id) || !Species_isSetCompartment(s) || !(hasAmount || hasConc) ||
        hasAmount == amount)
      continue;
    /* v is an amount wanted as a concentration, or the other way round */
    Compartment_t *c = Model_getCompartmentById(m, Species_getCompartment(s));
    if (!c || isSizeless(c))
      continue;
    ASTNode_t *value = ASTNode_create();
    ASTNode_setReal(value, v);
    defs.push_back(
        {id, operatorNode(amount ? '*' : '/', value, nameNode(Species_getCompartment(s)))});
    defined.insert(id);
  }
  std::string cycle;
  if (!sortDefinitions(defs, &cycle))
    notConstructed("the %s %s is defined through itself", "initial value of", cycle.c_str());

  /* evaluation reads plain names through the model's slot names */
  std::vector<char *> cnames;
  for (std::string &n : names)
    cnames.push_back(&n[0]);
  formulaContext_t cx = {};
  cx.value = values.data();
  cx.nvalues = (int)names.size();
  cx.time = 0.0;
  cx.names = cnames.data();
  cx.external = FormulaEval_registered();
  std::set<std::string> solvedLater;
  for (const Definition &h : held)
    solvedLater.insert(h.variable);
  /* all in the order of their dependencies; during the Newton solve of
   * the held rules, all but their variables again at every iterate */
  auto define = [&](bool all) {
    for (Definition &d : defs) {
      auto it = slot.find(d.variable);
      if (it != slot.end() && cycle.empty() && (all || !solvedLater.count(d.variable))) {
        /* bound to slots first, so that a quantity named like the time is
         * read as the quantity */
        ASTNode_t *bound = indexAST(d.math, cx.nvalues, cnames.data());
        values[it->second] = FormulaEval_evaluate(bound, &cx);
        ASTNode_free(bound);
      }
    }
  };
  define(true);
  auto evaluate = [&](const ASTNode_t *f) {
    ASTNode_t *bound = indexAST(f, cx.nvalues, cnames.data());
    double v = FormulaEval_evaluate(bound, &cx);
    ASTNode_free(bound);
    return v;
  };
  bool started =
      !cycle.empty() || startOnRules(held, heldNumbers, values, slot, [&](const ASTNode_t *f) {
        define(false);
        return evaluate(f);
      });
  if (started && !held.empty())
    define(false);
  for (Definition &d : defs)
    ASTNode_free(d.math);
  if (!started)
    return;
  if (cycle.empty())
    startAtEquilibrium(m, r, values, slot, evaluate);

  auto valueOf = [&](const char *id, double *v) {
    auto it = id ? slot.find(id) : slot.end();
    if (it == slot.end())
      return false;
    *v = values[it->second];
    return true;
  };
  double v;
  for (unsigned i = 0; i < Model_getNumCompartments(r); i++) {
    Compartment_t *c = Model_getCompartment(r, i);
    if (valueOf(Compartment_getId(c), &v) && (!std::isnan(v) || Compartment_isSetSize(c)))
      Compartment_setSize(c, v);
  }
  for (unsigned i = 0; i < Model_getNumParameters(r); i++) {
    Parameter_t *p = Model_getParameter(r, i);
    if (valueOf(Parameter_getId(p), &v))
      Parameter_setValue(p, v);
  }
  for (unsigned i = 0; i < Model_getNumSpecies(r); i++) {
    Species_t *s = Model_getSpecies(r, i);
    if (!valueOf(Species_getId(s), &v))
      continue;
    /* Every species of the reduced model holds a concentration, the
     * amount of one whose symbol is its amount divided by the size;
     * where there is no size to divide by (no dimensions, 0, not a
     * number) it holds the amount. */
    if (!amountValued(r, s)) {
      Species_setInitialConcentration(s, v);
      continue;
    }
    Compartment_t *c = Model_getCompartmentById(r, Species_getCompartment(s));
    double size = c ? Compartment_getSize(c) : NAN;
    if (c && !isSizeless(c) && std::isfinite(size) && size != 0)
      Species_setInitialConcentration(s, v / size);
    else
      Species_setInitialAmount(s, v);
  }
}

/* Chooses the time symbol's name for the reduction of m and restores the
 * previous one afterwards. */
class TimeNameScope {
public:
  explicit TimeNameScope(Model_t *m) : saved_(timeName), savedUnnamed_(timeUnnamed)
  {
    std::set<std::string> ids;
    auto add = [&ids](const char *id) {
      if (id)
        ids.insert(id);
    };
    for (unsigned i = 0; i < Model_getNumCompartments(m); i++)
      add(Compartment_getId(Model_getCompartment(m, i)));
    for (unsigned i = 0; i < Model_getNumSpecies(m); i++)
      add(Species_getId(Model_getSpecies(m, i)));
    for (unsigned i = 0; i < Model_getNumParameters(m); i++)
      add(Parameter_getId(Model_getParameter(m, i)));
    for (unsigned i = 0; i < Model_getNumReactions(m); i++)
      add(Reaction_getId(Model_getReaction(m, i)));
    for (SpeciesReference_t *ref : referencesWithIds(m))
      add(SpeciesReference_getId(ref));
    timeName = nullptr;
    for (const char *name : {"time", "Time", "TIME"})
      if (!ids.count(name)) {
        timeName = name;
        break;
      }
    timeUnnamed = false;
  }
  ~TimeNameScope()
  {
    timeName = saved_;
    timeUnnamed = savedUnnamed_;
  }
  TimeNameScope(const TimeNameScope &) = delete;
  TimeNameScope &operator=(const TimeNameScope &) = delete;

private:
  const char *saved_;
  bool savedUnnamed_;
};

} // namespace

extern "C" {

ASTNode_t *Species_odeFromReactions(Species_t *s, Model_t *m)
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
      sum = operatorNode('*', f, sum);
    }
    /* the rates change the amount; the concentration is amount / size */
    if (amountValued(m, s)) {
      ode = sum;
    } else {
      ASTNode_t *c = ASTNode_create();
      ASTNode_setName(c, Species_getCompartment(s));
      ode = operatorNode('/', sum, c);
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

Model_t *Model_reduceToOdes(Model_t *m) { return Model_reduceToOdesHolding(m, nullptr); }

} // extern "C"

Model_t *Model_reduceToOdesHolding(Model_t *m, HeldFormulas *held)
{
  if (!m)
    return nullptr;
  TimeNameScope timeScope(m);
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
  refuseUnsupported(m);
  addQuantityParameters(m, r);
  std::vector<Definition> algebraic;
  std::vector<Definition> differentiated, rules;
  std::vector<int> ruleNumbers;
  bool solved = solveAlgebraicRules(m, r, &algebraic, &differentiated, &rules, &ruleNumbers);
  std::set<std::string> determined;
  for (const Definition &d : algebraic)
    determined.insert(d.variable);
  for (const Definition &d : differentiated)
    determined.insert(d.variable);
  Model_copyOdes(m, r);
  if (Model_createOdes(m, r, determined) > 0)
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                      "ODE model could not be constructed");
  for (Definition &d : differentiated)
    addRule(r, SBML_RATE_RULE, d.variable.c_str(), d.math);
  resolveFastReactions(m, r, &algebraic, held);
  Model_copyEvents(m, r);
  Model_copyAlgebraicRules(m, r, solved);
  Model_copyAssignmentRules(m, r, algebraic);
  ODE_replaceFunctionDefinitions(r);
  resolveRatesOf(r);
  /* (in an initial value the time symbol is the start, 0, whatever its
   * name) */
  if (timeUnnamed)
    notConstructed("%s %s",
                   "the time symbol has no name:", "time, Time and TIME are all ids of the model");
  computeInitialValues(m, r, rules, ruleNumbers);
  for (size_t i = 0; i < rules.size(); i++)
    if (held) {
      held->variables.push_back(rules[i].variable);
      held->rules.push_back(rules[i].math);
      held->numbers.push_back(ruleNumbers[i]);
    } else {
      ASTNode_free(rules[i].math);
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
