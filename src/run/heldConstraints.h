/*
 * heldConstraints.h - the constraints that hold at every instant, kept for
 * the moments the state jumps (an event, a value the caller sets): the
 * equilibria of fast reactions and the algebraic rules integrated through
 * their rates of change.  Internal to the library.
 *
 * Between jumps the reduced ODEs keep the state on them; a jump moves it
 * off, and it is moved back: a fast reaction runs along its stoichiometry
 * until its rate law is 0 (the totals it conserves stay), a rule's
 * variables go to the root next to their values by Newton's method.
 */
#ifndef VORSTEL_HELDCONSTRAINTS_H
#define VORSTEL_HELDCONSTRAINTS_H

#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/odeModel.h"

#define VORSTEL_HIDDEN __attribute__((visibility("hidden")))

/* The constraints as the reduction found them, formulas of plain names
 * (owned by the record: HeldFormulas_clear). */
struct HeldFormulas {
  std::vector<std::string> fluxes;    /* the flux quantity of each fast reaction */
  std::vector<ASTNode_t *> rates;     /* its rate law, held at 0 */
  std::vector<std::string> variables; /* the variable of each differentiated rule */
  std::vector<ASTNode_t *> rules;     /* the rule, 0 = rules[i] */
  std::vector<int> numbers;           /* its number among the model's rules */
};

VORSTEL_HIDDEN void HeldFormulas_clear(HeldFormulas *h);

/* Model_reduceToOdes, also handing the held constraints to *held (null
 * for none wanted). */
VORSTEL_HIDDEN Model_t *Model_reduceToOdesHolding(Model_t *m, HeldFormulas *held);

/* The constraints bound to the slots of om, or null when there are none
 * (or memory runs out: then a jump is not moved back). */
VORSTEL_HIDDEN struct vorstelHeld *Held_create(odeModel_t *om, const HeldFormulas &formulas);

VORSTEL_HIDDEN void Held_free(struct vorstelHeld *h);

/* Moves the data's state back onto the model's constraints after a jump
 * and recomputes the assigned variables; nothing for a model without
 * any.  Returns 0, with error 10002 naming the rule, when a rule's Newton
 * solve does not converge (the state is then left off it), else 1. */
VORSTEL_HIDDEN int Held_restore(cvodeData_t *data);

#endif
