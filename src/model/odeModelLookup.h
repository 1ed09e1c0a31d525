/*
 * odeModelLookup.h - finding a slot of the value vector by name without
 * allocating: the event code must apply its assignments also while a
 * fatal entry in the log makes every allocation fail.  Internal to the
 * library.
 */
#ifndef VORSTEL_ODEMODELLOOKUP_H
#define VORSTEL_ODEMODELLOOKUP_H

#include "base/internal.h"
#include "vorstel/odeModel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills *vi for the slot named id (the first of that name) and returns 1;
 * 0, with nothing logged, for a name that is no slot. */
VORSTEL_INTERNAL int ODEModel_findVariableIndex(odeModel_t *om, const char *id,
                                                variableIndex_t *vi);

#ifdef __cplusplus
}
#endif

#endif
