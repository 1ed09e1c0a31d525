/*
 * reduceInt.h - the passes of the reduction to ODEs and the record they
 * share.  odeConstruct.cpp runs the passes in order over one record; each
 * reduce*.cpp file is one pass, or the building blocks several passes use:
 *
 *   reduceFormulas.cpp      formula copies (time symbol named, newer functions lowered), new nodes
 *   reduceCopy.cpp          the reduced model's first form: quantities, function definitions
 *   reduceRules.cpp         rate, assignment and unsolved algebraic rules carried over, in order
 *   reduceSpecies.cpp       each reacting species' rate rule from its reactions
 *   reduceCompartments.cpp  what a changing compartment size does to the concentrations inside
 *   reduceEvents.cpp        events carried over
 *   reduceAlgebraic.cpp     algebraic rules solved, or differentiated into rate rules
 *   reduceFast.cpp          fast reactions held at equilibrium
 *   reduceFunctions.cpp     calls of function definitions expanded
 *   reduceRates.cpp         rateOf replaced by the formula of the rate it names
 *   reduceInitialValues.cpp the start values computed into the reduced model
 *
 * The reduced model is a libsbml model, and libsbml copies whatever its
 * setters are given: a formula built here is released right after it has
 * been handed over.  Every pass may use the formula layer, the error log
 * and model/algebraic.h.  Internal to the library (C++).
 */
#ifndef VORSTEL_REDUCEINT_H
#define VORSTEL_REDUCEINT_H

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "base/internal.h"
#include "model/heldConstraints.h"

/* A quantity's defining formula on the way to a rule or an initial value. */
struct ReduceDefinition {
  std::string variable;
  ASTNode_t *math; /* owned */
};

/* What the passes of one reduction share.  The formulas of the vectors
 * are owned by the record until a pass hands them on. */
struct ReduceRecord {
  Model_t *source;    /* the model being reduced, only read */
  Model_t *reduced;   /* the reduced model being built */
  HeldFormulas *held; /* receives the held constraints; null for none wanted */
  /* the solved algebraic rules and the fast fluxes, for assignment rules */
  std::vector<ReduceDefinition> assigned;
  /* the rates of change of the variables of differentiated algebraic rules */
  std::vector<ReduceDefinition> differentiated;
  /* those rules (0 = math, calls expanded), their numbers among the rules */
  std::vector<ReduceDefinition> heldRules;
  std::vector<int> heldNumbers;
  /* whether every algebraic rule was solved or differentiated */
  bool algebraicSolved = false;
};

/* ---- reduceFormulas.cpp ---- */

/* Hands a formula we own to a libsbml setter, which copies it. */
template <class T, class Setter>
void Reduce_setMathAndFree(T *object, Setter setter, ASTNode_t *math)
{
  setter(object, math);
  ASTNode_free(math);
}

/* Logs error 10003 "ODE model could not be constructed: " + format. */
VORSTEL_INTERNAL void Reduce_notConstructed(const char *format, const char *what, const char *id);

/* The name the time symbol gets in the reduced model during the current
 * reduction (ReduceTimeNameScope), null when every candidate is an id;
 * whether a time symbol met while it was null became the start time 0. */
VORSTEL_INTERNAL const char *Reduce_timeName();
VORSTEL_INTERNAL bool Reduce_timeUnnamed();

/* Chooses the time symbol's name for the reduction of m and restores the
 * previous one afterwards. */
class ReduceTimeNameScope {
public:
  explicit ReduceTimeNameScope(Model_t *m);
  ~ReduceTimeNameScope();
  ReduceTimeNameScope(const ReduceTimeNameScope &) = delete;
  ReduceTimeNameScope &operator=(const ReduceTimeNameScope &) = delete;

private:
  const char *saved_;
  bool savedUnnamed_;
};

/* An independent copy of a model formula (owned by the caller), time
 * symbol named Reduce_timeName(), Avogadro's number as a number and Level
 * 3 Version 2 functions written with older ones; null for null. */
VORSTEL_INTERNAL ASTNode_t *Reduce_copyMath(const ASTNode_t *math);

/* New nodes, owned by the caller; the children are taken over.  An
 * operator node with a null right has one child. */
VORSTEL_INTERNAL ASTNode_t *Reduce_node(ASTNodeType_t type,
                                        std::initializer_list<ASTNode_t *> children);
VORSTEL_INTERNAL ASTNode_t *Reduce_operatorNode(char op, ASTNode_t *left, ASTNode_t *right);
VORSTEL_INTERNAL ASTNode_t *Reduce_nameNode(const char *name);

/* Adds the plain names math reads to names. */
VORSTEL_INTERNAL void Reduce_collectNames(const ASTNode_t *math, std::set<std::string> &names);

/* True when math has a node of the type. */
VORSTEL_INTERNAL bool Reduce_hasNodeType(const ASTNode_t *math, ASTNodeType_t type);

/* Calls f(element, math) for every formula of a model (rules, kinetic
 * laws, stoichiometries, events, initial assignments, function bodies...),
 * through libsbml's list of all its elements. */
template <class F>
void Reduce_forEachMath(Model_t *m, F f)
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

/* ---- reduceCopy.cpp ---- */

/* A new model (owned by the caller) with the source's level, version, id,
 * name, compartments, parameters, species (initial concentrations) and
 * function definitions; null when libsbml makes no model of that level
 * and version. */
VORSTEL_INTERNAL Model_t *Reduce_copyInits(Model_t *m);

/* Stoichiometries with ids and reaction rates used as values become
 * parameters of the reduced model, so that they have slots. */
VORSTEL_INTERNAL void Reduce_addQuantityParameters(ReduceRecord *rec);

/* The reactions whose rate is a quantity of the reduced model: every
 * reaction with a rate law in Level 3; before, those a formula reads. */
VORSTEL_INTERNAL std::vector<Reaction_t *> Reduce_reactionsUsedAsValues(Model_t *m);

/* The species references of a Level 3 model that carry an id. */
VORSTEL_INTERNAL std::vector<SpeciesReference_t *> Reduce_referencesWithIds(Model_t *m);

/* ---- reduceRules.cpp ---- */

/* True when r is a rule of the kind typeCode (SBML_RATE_RULE ...). */
VORSTEL_INTERNAL bool Reduce_isRuleOfType(Rule_t *r, int typeCode);
/* A rate or assignment rule (typeCode) that names its variable and has math. */
VORSTEL_INTERNAL bool Reduce_isCompleteRule(Rule_t *r, int typeCode);
/* True when a rule of the given kind of m has the id as its variable. */
VORSTEL_INTERNAL bool Reduce_isRuleOfVariable(Model_t *m, const char *id, int typeCode);
/* True when a rate or assignment rule of m governs the id. */
VORSTEL_INTERNAL bool Reduce_isRuleVariable(Model_t *m, const char *id);

/* Adds a rule of the given kind to r, taking math over; variable may be
 * null (algebraic). */
VORSTEL_INTERNAL void Reduce_addRule(Model_t *r, int typeCode, const char *variable,
                                     ASTNode_t *math);

/* Orders definitions so that each comes after those whose variables its
 * formula reads; among independent ones the given order stays.  False,
 * with the variable of one definition on the cycle, when there is none
 * (every formula is still in defs). */
VORSTEL_INTERNAL bool Reduce_sortDefinitions(std::vector<ReduceDefinition> &defs,
                                             std::string *onCycle);

/* The source's rate rules, carried over. */
VORSTEL_INTERNAL void Reduce_copyRateRules(ReduceRecord *rec);
/* The algebraic rules, carried over when they could not be solved;
 * returns how many. */
VORSTEL_INTERNAL int Reduce_copyAlgebraicRules(ReduceRecord *rec);
/* The assignment rules, one per reaction rate used as a value, and
 * rec->assigned (taken over), ordered by what they read; error 10003 for
 * a definition through itself. */
VORSTEL_INTERNAL void Reduce_copyAssignmentRules(ReduceRecord *rec);

/* ---- reduceSpecies.cpp ---- */

/* A species whose symbol stands for its amount: it has only substance
 * units, or it lives in a compartment of no dimensions. */
VORSTEL_INTERNAL bool Reduce_amountValued(Model_t *m, Species_t *s);

/* The stoichiometry factor of a reference (owned by the caller), or null
 * when it is a plain 1 and alwaysFactor is false. */
VORSTEL_INTERNAL ASTNode_t *Reduce_stoichiometryFactor(SpeciesReference_t *ref, bool alwaysFactor);

/* Inserts the values of a kinetic law's local parameters into a formula. */
VORSTEL_INTERNAL void Reduce_insertLocalParameters(ASTNode_t *term, KineticLaw_t *kl);

/* The rate of a reaction as a new formula, local parameters inserted;
 * null when it has none. */
VORSTEL_INTERNAL ASTNode_t *Reduce_reactionRate(Reaction_t *rc);

/* Species_odeFromReactions. */
VORSTEL_INTERNAL ASTNode_t *Reduce_speciesOde(Species_t *s, Model_t *m);

/* Rate rules for the reacting species, except those a rule governs or
 * determined names; returns how many failed (error 10000 for each). */
VORSTEL_INTERNAL int Reduce_createSpeciesOdes(ReduceRecord *rec,
                                              const std::set<std::string> &determined);

/* ---- reduceCompartments.cpp ---- */

/* True before Level 2 Version 2, where a concentration does not follow
 * its compartment's size. */
VORSTEL_INTERNAL bool Reduce_isLevel1OrLevel2Version1(Model_t *m);
/* A compartment of no dimensions that has no size. */
VORSTEL_INTERNAL bool Reduce_isSizeless(Compartment_t *c);
/* A compartment whose size a rate or assignment rule governs. */
VORSTEL_INTERNAL bool Reduce_isChangingCompartment(Model_t *m, const char *id);
/* ode (taken over) with the dilution term of s's changing compartment. */
VORSTEL_INTERNAL ASTNode_t *Reduce_withDilution(Model_t *m, Species_t *s, ASTNode_t *ode);
/* The concentration rescalings of the source event e that resizes a
 * compartment, added to its copy n; error 10003 where they cannot be. */
VORSTEL_INTERNAL void Reduce_addRescalings(Event_t *e, Model_t *m, Model_t *r, Event_t *n);

/* ---- reduceEvents.cpp ---- */

/* True when an assignment of e sets id. */
VORSTEL_INTERNAL bool Reduce_assignsVariable(Event_t *e, const char *id);
/* The source's events, carried over; warning 10001 when there are any. */
VORSTEL_INTERNAL void Reduce_copyEvents(ReduceRecord *rec);

/* ---- reduceAlgebraic.cpp ---- */

/* Solves the source's algebraic rules into rec->assigned, or
 * differentiates them into rec->differentiated and rec->heldRules; sets
 * rec->algebraicSolved.  False, with error 10002, when neither works. */
VORSTEL_INTERNAL bool Reduce_solveAlgebraicRules(ReduceRecord *rec);

/* The ids whose values never change continuously. */
VORSTEL_INTERNAL std::vector<std::string> Reduce_unchangingIds(Model_t *m);

/* ---- reduceFast.cpp ---- */

/* True for a reaction marked fast. */
VORSTEL_INTERNAL bool Reduce_isFast(Reaction_t *rc);
/* "fast_<id>_flux", made unique among the model's ids. */
VORSTEL_INTERNAL std::string Reduce_fluxName(Model_t *m, Reaction_t *rc);
/* The fast reactions of m that have a rate law. */
VORSTEL_INTERNAL std::vector<Reaction_t *> Reduce_fastReactions(Model_t *m);
/* A fast reaction's rate law (new), local parameters inserted and calls expanded. */
VORSTEL_INTERNAL ASTNode_t *Reduce_expandedRate(Reaction_t *rc, Model_t *r,
                                                const std::set<std::string> &expandable);
/* The fluxes of the fast reactions as definitions in rec->assigned, their
 * rate laws to rec->held; false, with error 10003, when the equilibrium
 * cannot be solved for. */
VORSTEL_INTERNAL bool Reduce_resolveFastReactions(ReduceRecord *rec);
/* Moves the start values onto the equilibrium of every fast reaction. */
VORSTEL_INTERNAL void
Reduce_startAtEquilibrium(Model_t *m, Model_t *r, std::vector<double> &values,
                          const std::map<std::string, size_t> &slot,
                          const std::function<double(const ASTNode_t *)> &eval);

/* ---- reduceFunctions.cpp ---- */

/* True when math calls a function definition of the set. */
VORSTEL_INTERNAL bool Reduce_callsAny(const ASTNode_t *math, const std::set<std::string> &ids);
/* Ids of the function definitions of r whose expansion comes to an end. */
VORSTEL_INTERNAL std::set<std::string> Reduce_expandableFunctions(Model_t *r);
/* Expands the calls of r's function definitions in math. */
VORSTEL_INTERNAL void Reduce_expandCalls(ASTNode_t *math, Model_t *r,
                                         const std::set<std::string> &expandable);
/* Expands every call in the rules, event assignments and triggers of r. */
VORSTEL_INTERNAL void Reduce_expandFunctionDefinitions(Model_t *r);

/* ---- reduceRates.cpp ---- */

/* The rates of change of the quantities of a reduced model, as formulas. */
class ReduceRateOfChange {
public:
  explicit ReduceRateOfChange(Model_t *r);
  ~ReduceRateOfChange();
  ReduceRateOfChange(const ReduceRateOfChange &) = delete;
  ReduceRateOfChange &operator=(const ReduceRateOfChange &) = delete;

  /* A copy of math (owned by the caller) in which every rateOf(x) is the
   * formula of x's rate of change; null only for null. */
  ASTNode_t *resolve(const ASTNode_t *math, int depth = 0);
  /* The formula of d(name)/dt, owned by the caller. */
  ASTNode_t *derivative(const std::string &name, int depth);

private:
  ASTNode_t *derivedOnce(const std::string &name, int depth);
  static ASTNode_t *real(double v);
  void fail(const char *what, const char *why);
  Model_t *r_;
  std::map<std::string, Rule_t *> rate_, assigned_;
  bool failed_ = false;
  int delayed_ = 0;                                             /* inside the formula of a delay */
  std::set<std::string> active_;                                /* the rates being derived */
  std::map<std::pair<std::string, bool>, ASTNode_t *> derived_; /* owned */
};

/* Replaces rateOf in every formula of the reduced model. */
VORSTEL_INTERNAL void Reduce_resolveRatesOf(ReduceRecord *rec);

/* ---- reduceInitialValues.cpp ---- */

/* Computes the start values into the reduced model; nothing when the log
 * already holds an error. */
VORSTEL_INTERNAL void Reduce_computeInitialValues(ReduceRecord *rec);

#endif
