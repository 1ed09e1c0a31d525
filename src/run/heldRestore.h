/*
 * heldRestore.h - a jumped state moved back onto the model's held
 * constraints (model/heldConstraints.h): a fast reaction runs along its
 * stoichiometry until its rate law is 0 (the totals it conserves stay), a
 * rule's variables go to the root next to their values by Newton's
 * method.  Between jumps the reduced ODEs keep the state on them.
 * Internal to the library.
 */
#ifndef VORSTEL_HELDRESTORE_H
#define VORSTEL_HELDRESTORE_H

#include "base/internal.h"
#include "vorstel/cvodedata.h"

/* Moves the data's state back onto the model's constraints after a jump
 * and recomputes the assigned variables; nothing for a model without
 * any.  Returns 0, with error 10002 naming the rule, when a rule's Newton
 * solve does not converge (the state is then left off it), else 1. */
VORSTEL_INTERNAL int Held_restore(cvodeData_t *data);

#endif
