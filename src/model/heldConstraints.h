/*
 * heldConstraints.h - the constraints that hold at every instant, kept for
 * the moments the state jumps (an event, a value the caller sets): the
 * equilibria of fast reactions and the algebraic rules integrated through
 * their rates of change.  The reduction finds them; the model binds them to
 * its slots and keeps them; the run moves a jumped state back onto them
 * (run/heldRestore.h).  Internal to the library (C++).
 */
#ifndef VORSTEL_HELDCONSTRAINTS_H
#define VORSTEL_HELDCONSTRAINTS_H

#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "base/internal.h"
#include "vorstel/odeModel.h"

/* The constraints as the reduction found them, formulas of plain names
 * (owned by the record: HeldFormulas_clear). */
struct HeldFormulas {
  std::vector<std::string> fluxes;    /* the flux quantity of each fast reaction */
  std::vector<ASTNode_t *> rates;     /* its rate law, held at 0 */
  std::vector<std::string> variables; /* the variable of each differentiated rule */
  std::vector<ASTNode_t *> rules;     /* the rule, 0 = rules[i] */
  std::vector<int> numbers;           /* its number among the model's rules */
};

VORSTEL_INTERNAL void HeldFormulas_clear(HeldFormulas *h);

/* Model_reduceToOdes (odeConstruct.cpp), also handing the held constraints to *held (null
 * for none wanted). */
VORSTEL_INTERNAL Model_t *OdeConstruct_reduceHolding(Model_t *m, HeldFormulas *held);

/* The constraints bound to the slots of a model (om->held), formulas
 * indexed to its slots and owned by the record. */
struct vorstelHeld {
  std::vector<int> fluxSlots;
  std::vector<ASTNode_t *> rates; /* indexed */
  std::vector<int> variableSlots;
  std::vector<ASTNode_t *> rules;   /* indexed */
  std::vector<ASTNode_t *> partial; /* rules x variables, row-major, indexed */
  std::vector<int> numbers;
  std::vector<char *> ruleTexts;
};

/* The constraints bound to the slots of om, or null when there are none
 * (or memory runs out: then a jump is not moved back). */
VORSTEL_INTERNAL struct vorstelHeld *Held_create(odeModel_t *om, const HeldFormulas &formulas);

/* Releases h with its formulas.  Null is accepted. */
VORSTEL_INTERNAL void Held_free(struct vorstelHeld *h);

#endif
