/*
 * reduceCompartments.cpp - what a compartment's size means to the
 * concentrations inside: which compartments have none, the dilution term
 * of a concentration whose compartment's size a rule changes, and the
 * rescaling of the concentrations inside when an event sets the size.
 */
#include "model/reduceInt.h"

#include <cmath>
#include <cstring>

bool Reduce_isLevel1OrLevel2Version1(Model_t *m)
{
  unsigned level = SBase_getLevel((SBase_t *)m);
  return level < 2 || (level == 2 && SBase_getVersion((SBase_t *)m) == 1);
}

/* A compartment of no dimensions that has no size (before Level 3 it
 * never has one). */
bool Reduce_isSizeless(Compartment_t *c)
{
  return Compartment_getSpatialDimensionsAsDouble(c) == 0 &&
         (SBase_getLevel((SBase_t *)c) < 3 || !Compartment_isSetSize(c) ||
          std::isnan(Compartment_getSize(c)));
}

/* A compartment whose size changes continuously: a rate or assignment
 * rule governs it. */
bool Reduce_isChangingCompartment(Model_t *m, const char *id)
{
  return id && Model_getCompartmentById(m, id) && Reduce_isRuleVariable(m, id);
}

/* d[S]/dt = (rates)/V - [S] (dV/dt)/V for a concentration in a compartment
 * of changing size: the amount is what the reactions change.  dV/dt is
 * left as rateOf(V), which the reduction later replaces by the formula of
 * the size's rate of change. */
ASTNode_t *Reduce_withDilution(Model_t *m, Species_t *s, ASTNode_t *ode)
{
  const char *c = Species_getCompartment(s);
  if (Reduce_amountValued(m, s) || !Reduce_isChangingCompartment(m, c))
    return ode;
  ASTNode_t *rate = ASTNode_createWithType(AST_FUNCTION_RATE_OF);
  ASTNode_addChild(rate, Reduce_nameNode(c));
  ASTNode_t *dilution = Reduce_operatorNode(
      '/', Reduce_operatorNode('*', Reduce_nameNode(Species_getId(s)), rate), Reduce_nameNode(c));
  return Reduce_operatorNode('-', ode, dilution);
}

/* An event whose assignments take their values at the trigger time but
 * are applied after a delay (before Level 2 Version 4 always so).  Level
 * 1 and Level 2 Version 1 models are left out: they are simulated with
 * their delays playing no part unless events are located exactly. */
static bool delayedWithTriggerTimeValues(Model_t *m, Event_t *e)
{
  const Delay_t *d = Event_getDelay(e);
  return !Reduce_isLevel1OrLevel2Version1(m) && d && Delay_isSetMath(d) &&
         Event_getUseValuesFromTriggerTime(e);
}

/* True when the concentration of s may change while a delayed event
 * waits: reactions or a rate rule move it (its rate of change in the
 * reduced model r is not the number 0), or another event sets it or its
 * compartment. */
static bool concentrationMayChange(Model_t *m, Model_t *r, Event_t *e, Species_t *s)
{
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (!Reduce_isCompleteRule(rl, SBML_RATE_RULE) ||
        strcmp(Rule_getVariable(rl), Species_getId(s)) != 0)
      continue;
    const ASTNode_t *f = Rule_getMath(rl);
    if (!((ASTNode_isInteger(f) || ASTNode_isReal(f)) && ASTNode_getReal(f) == 0))
      return true;
  }
  for (unsigned i = 0; i < Model_getNumEvents(m); i++) {
    Event_t *other = Model_getEvent(m, i);
    if (other != e && (Reduce_assignsVariable(other, Species_getId(s)) ||
                       Reduce_assignsVariable(other, Species_getCompartment(s))))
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

void Reduce_addRescalings(Event_t *e, Model_t *m, Model_t *r, Event_t *n)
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
          strcmp(Species_getCompartment(s), c) != 0 || Reduce_amountValued(m, s) ||
          (Species_getConstant(s) && Reduce_isLevel1OrLevel2Version1(m)) ||
          Reduce_isRuleOfVariable(m, Species_getId(s), SBML_ASSIGNMENT_RULE) ||
          Reduce_assignsVariable(e, Species_getId(s)))
        continue;
      /* the rescaling needs the concentration when the event is applied,
       * but is evaluated with the values of the trigger time */
      if (delayedWithTriggerTimeValues(m, e) && concentrationMayChange(m, r, e, s))
        Reduce_notConstructed(
            "%s %s resizes a compartment after its delay with values from its trigger "
            "time while a concentration inside changes, which is not simulated",
            "event", Event_isSetId(e) ? Event_getId(e) : "");
      EventAssignment_t *na = Event_createEventAssignment(n);
      EventAssignment_setVariable(na, Species_getId(s));
      ASTNode_t *scaled = Reduce_operatorNode(
          '/', Reduce_operatorNode('*', Reduce_nameNode(Species_getId(s)), Reduce_nameNode(c)),
          Reduce_copyMath(EventAssignment_getMath(a)));
      Reduce_setMathAndFree(na, EventAssignment_setMath, scaled);
    }
  }
}
