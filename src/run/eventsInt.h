/*
 * eventsInt.h - the insides of the located events, shared by the files of
 * the events module and by no one else: the event state (struct
 * vorstelEvents), its relations, compiled events and queue, and the
 * functions the module's files call in one another.  Internal to the
 * library; the module's interface is events.h.
 *
 * The module's files, each with one job:
 *   events.cpp            the interface: start of a run, the instant
 *   eventsCompile.cpp     events and relations bound to the slots, compiled
 *   eventsEval.cpp        values and truths with the time in double
 *                         precision; the root functions
 *   eventsQueue.cpp       triggers compared, executions scheduled, ordered
 *                         and executed
 *   eventsSwitches.cpp    relations at and between their switches: zero
 *                         crossings at a (re)start, held right-hand sides
 *   eventsWithoutOdes.cpp the output step of a model without ODE variables,
 *                         with its own root search in time
 */
#ifndef VORSTEL_EVENTSINT_H
#define VORSTEL_EVENTSINT_H

#include <deque>
#include <random>
#include <string>
#include <vector>

#include <sbml/math/ASTNode.h>
#include <sbml/math/FormulaFormatter.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"

#include "base/internal.h"
#include "formula/formulaProgram.h"
#include "run/events.h"

/* A located relation: the root function is lhs - rhs. */
struct EventsRelation {
  const ASTNode_t *node;
  const ASTNode_t *lhs;
  const ASTNode_t *rhs;
  /* set while the instant of a located crossing is handled: the value
   * the relation takes just after the crossing (at the root itself the
   * difference may be exactly 0, and the comparison would say nothing);
   * 2 for a difference that is 0 where the run (re)starts and moves away
   * from it, which CVODES does not report */
  int located;
  int after;
  /* a relation of a right-hand side: the node of the data's formula
   * that stands for it, a number held at the relation's truth between
   * located crossings, so that no step straddles the switch; the relation
   * itself lives on as a copy the root function evaluates (owned) */
  ASTNode_t *placeholder;
  ASTNode_t *copy;
  /* lhs - rhs compiled (owned), or null: then the trees are evaluated */
  formulaProgram_t *program = nullptr;
  bool compiled = false; /* compiling was tried */
  /* with placeholder: the number the compiled right-hand sides read for
   * it, set together with the placeholder (in the events' cells) */
  double *cell = nullptr;
};

/* One assignment of an event, bound to the slots. */
struct EventsAssignment {
  std::string variable;
  int slot; /* -1: no slot of that name */
  ASTNode_t *math;
};

/* An event bound to the slots, with the attributes the run needs. */
struct EventsCompiledEvent {
  ASTNode_t *trigger = nullptr;
  ASTNode_t *delay = nullptr;
  ASTNode_t *priority = nullptr;
  bool persistent = true;
  bool initialValue = true;
  bool valuesFromTriggerTime = true;
  std::vector<EventsAssignment> assignments;
  bool state = false; /* the trigger's value at the last comparison */
  /* compiled (owned by the event state), or null where a formula does not
   * compile: the assignments' values in their order, the delay, the
   * priority */
  formulaProgram_t *values = nullptr;
  formulaProgram_t *delayProgram = nullptr;
  formulaProgram_t *priorityProgram = nullptr;
};

/* One scheduled execution of an event: due at time, with the values of
 * its assignments when they come from the trigger time. */
struct EventsPending {
  double time;
  int event;
  long seq; /* order of scheduling, for ties without priorities */
  bool hasValues;
  std::vector<double> values;
};

/* The event state of one run, hung on the data (data->events). */
struct vorstelEvents {
  std::vector<EventsCompiledEvent> events;
  std::vector<EventsRelation> relations; /* triggers' first, then the rules' */
  size_t triggerRelations = 0;           /* the triggers' relations come first */
  size_t fixedRelations = 0; /* then the assignment rules'; then the right-hand sides' */
  std::vector<ASTNode_t *> owned;
  /* every relation's difference into the root functions' vector, except
   * for the relations in treeRoots, which are evaluated apart */
  formulaProgram_t *roots = nullptr;
  std::vector<size_t> treeRoots;
  /* the held truths of the right-hand sides' relations: stable addresses
   * the compiled right-hand sides read */
  std::deque<double> cells;
  std::vector<EventsPending> queue;
  std::mt19937 random;
  long seq = 0;
  double now = 0;                 /* time seen by the evaluations below */
  bool haltAtStart = false;       /* an event executed at the start, HaltOnEvent set */
  bool sensitivityWarned = false; /* the uncorrected sensitivities were reported */
  bool valuesChanged = false;     /* set by the caller between steps */

  ~vorstelEvents()
  {
    for (ASTNode_t *n : owned)
      ASTNode_free(n);
    dropRightHandSides();
    for (EventsRelation &r : relations)
      FormulaProgram_free(r.program);
    FormulaProgram_free(roots);
    for (EventsCompiledEvent &c : events) {
      FormulaProgram_free(c.values);
      FormulaProgram_free(c.delayProgram);
      FormulaProgram_free(c.priorityProgram);
    }
  }

  /* forgets the relations of right-hand sides that are being replaced */
  void dropRightHandSides()
  {
    for (size_t k = fixedRelations; k < relations.size(); k++) {
      ASTNode_free(relations[k].copy);
      FormulaProgram_free(relations[k].program);
    }
    if (relations.size() > fixedRelations)
      relations.resize(fixedRelations);
    cells.clear();
    rootsAsTrees();
  }

  /* every root function evaluated from the trees (until compiled again) */
  void rootsAsTrees()
  {
    FormulaProgram_free(roots);
    roots = nullptr;
    treeRoots.resize(relations.size());
    for (size_t k = 0; k < relations.size(); k++)
      treeRoots[k] = k;
  }

  int relationOf(const ASTNode_t *n) const
  {
    for (size_t k = 0; k < relations.size(); k++)
      if (relations[k].node == n)
        return (int)k;
    return -1;
  }
};

/* ---------------------------------------------------------------- compiling */

/* Every binary relation of the formula n becomes a located relation of
 * ev (once; the relations point into n, which must outlive them). */
VORSTEL_INTERNAL void EventsCompile_collectRelations(vorstelEvents *ev, const ASTNode_t *n);

/* Binds event i of the reduced model to the slots and appends it to ev;
 * the attributes the reduction drops come from the source model's event
 * at the same position.  false for an event without a trigger formula
 * (error logged), a trigger that cannot be bound, or a fatal entry in the
 * log. */
VORSTEL_INTERNAL bool EventsCompile_event(vorstelEvents *ev, odeModel_t *om, unsigned i);

/* Compiles every relation's difference not compiled yet, each alone (for
 * its truth) and all in one program (the root functions); a relation
 * that does not compile (a delay, a name without a slot) stays with the
 * trees. */
VORSTEL_INTERNAL void EventsCompile_relations(vorstelEvents *ev, cvodeData_t *data);

/* Compiles the events' assignments, delays and priorities; what does not
 * compile stays with the trees. */
VORSTEL_INTERNAL void EventsCompile_eventFormulas(vorstelEvents *ev, cvodeData_t *data);

/* Whether a right-hand side or an assignment rule of om holds a relation
 * to locate. */
VORSTEL_INTERNAL bool EventsCompile_rulesHaveRelations(odeModel_t *om);

/* --------------------------------------------------------------- evaluation */

/* Whether t is one of the six relations (eq, neq, gt, geq, lt, leq). */
VORSTEL_INTERNAL bool EventsEval_isRelation(ASTNodeType_t t);

/* Whether s names the time (time, Time or TIME); s may be null. */
VORSTEL_INTERNAL bool EventsEval_isTimeName(const char *s);

/* A formula's value with the time in double precision (ev->now): the
 * value vector keeps the time in single precision, which would put a root
 * of time - 3.3 off by up to 1e-7.  Sums, products and the like of the
 * time are evaluated here; everything else by the formula engine. */
VORSTEL_INTERNAL double EventsEval_value(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n);

/* lhs - rhs of a relation now: compiled, with the time in double
 * precision, or from the trees. */
VORSTEL_INTERNAL double EventsEval_difference(vorstelEvents *ev, cvodeData_t *data,
                                              const EventsRelation &r);

/* A formula's value, from its program p when it has one (p may be null). */
VORSTEL_INTERNAL double EventsEval_valueOf(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n,
                                           const formulaProgram_t *p);

/* The values of an event's assignments, in their order, appended to out. */
VORSTEL_INTERNAL void EventsEval_assignmentValues(vorstelEvents *ev, cvodeData_t *data,
                                                  const EventsCompiledEvent &c,
                                                  std::vector<double> &out);

/* The truth of the relation n now.  At the instant of its located
 * crossing a difference of exactly 0 takes the side the crossing went
 * to. */
VORSTEL_INTERNAL bool EventsEval_relationTruth(vorstelEvents *ev, cvodeData_t *data,
                                               const ASTNode_t *n);

/* The truth of a trigger (and, or, xor, not, relations, piecewise); any
 * other formula is true when it is not 0 (NaN included). */
VORSTEL_INTERNAL bool EventsEval_truth(vorstelEvents *ev, cvodeData_t *data, const ASTNode_t *n);

/* The assigned variables into the data's value vector, with the time in
 * double precision as above: a rule such as y = 2 * time must not move a
 * root of y - 2.5 by the rounding of the time.  The compiled rules where
 * the data has them. */
VORSTEL_INTERNAL void EventsEval_rules(vorstelEvents *ev, odeModel_t *om, cvodeData_t *data);

/* The root functions at the state the data holds now, one per relation
 * into gout; a difference that is not a number counts as 1. */
VORSTEL_INTERNAL void EventsEval_roots(vorstelEvents *ev, cvodeData_t *data, double *gout);

/* ---------------------------------------------------------------- the queue */

/* Whether an execution scheduled at when is due at t, up to the rounding
 * of the times. */
VORSTEL_INTERNAL bool EventsQueue_due(double when, double t);

/* Executes everything due at t, highest priority first, comparing the
 * triggers before and after each execution; *changed collects the
 * EVENTS_CHANGED bits.  Returns the number of executions (at most 100000,
 * with an error logged when events keep firing without time advancing). */
VORSTEL_INTERNAL int EventsQueue_runInstant(vorstelEvents *ev, odeModel_t *om,
                                            const cvodeSettings_t *opt, cvodeData_t *data, double t,
                                            int *changed);

/* ------------------------------------------------------------- the switches */

/* 1 when nothing but the time and numbers decide the formula: a switch
 * of the right-hand side there happens at a time no parameter moves, and
 * the sensitivities need no correction for it. */
VORSTEL_INTERNAL bool EventsSwitches_onlyTime(const ASTNode_t *n);

/* The value a right-hand side's relation is held at from t on: its
 * present truth, or, when it is exactly at its switch, the truth a moment
 * later (CVODES reports no root for a function leaving 0 where it
 * starts, so the held value would never switch). */
VORSTEL_INTERNAL bool EventsSwitches_heldTruth(vorstelEvents *ev, cvodeData_t *data,
                                               const EventsRelation &r, double t);

/* The value a right-hand side's relation located at its switch is held
 * at: truth, unless the state it makes move crosses straight back (held
 * false, x > 0 with dx/dt = +1 below makes x positive at once), then the
 * other value.  When neither holds, the state would slide along the
 * switch, which no held value follows: CVODES would carry the wrong side
 * on without a root to stop it, so the run fails instead (error logged). */
VORSTEL_INTERNAL bool EventsSwitches_settledTruth(vorstelEvents *ev, cvodeData_t *data,
                                                  const EventsRelation &r, double t, bool truth);

/* A trigger's relation that is exactly 0 where the run starts or
 * restarts is one CVODES watches only once it has moved away from 0, and
 * it reports no root then: a trigger such as time > 0, or x > 5 just after
 * an event set x to 5, would never fire.  Such relations take the value
 * they have a moment later, and the events that makes true execute now.
 * Returns the number of executions. */
VORSTEL_INTERNAL int EventsSwitches_runZeroCrossings(vorstelEvents *ev, odeModel_t *om,
                                                     const cvodeSettings_t *opt, cvodeData_t *data,
                                                     double t, int *changed);

#endif
