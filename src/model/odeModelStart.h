/*
 * odeModelStart.h - what a new integration of an ODE model starts from:
 * the start value of every slot, read from the reduced model once when
 * the ODE model is built and again whenever an integration record is
 * created for it, and the number of its events.  The run layer reads
 * these instead of the reduced model.  Internal to the library.
 */
#ifndef VORSTEL_ODEMODELSTART_H
#define VORSTEL_ODEMODELSTART_H

#include "base/internal.h"
#include "vorstel/odeModel.h"

/* The start values of the nvalues slots (neq + nass + nconst) of a model
 * (om->initial, owned by it). */
struct odeModelStart {
  int nvalues;
  double *value;        /* the slot's start value where known[i] */
  unsigned char *known; /* 1 where the reduced model has a quantity of the slot's id */
};

#ifdef __cplusplus
extern "C" {
#endif

/* (Re)reads om->initial from the reduced model om->simple: a species'
 * initial amount when it is set, else its initial concentration, times
 * its compartment's size when it has only substance units; a
 * compartment's size; a parameter's value.  The first of an id wins, a
 * species before a compartment before a parameter.  Read at every
 * creation of an integration record, since a caller may change the
 * reduced model (ODEModel_getModel) after the ODE model was built.
 * Returns 1; 0 when memory runs out (fatal entry in the log; om->initial
 * stays null). */
VORSTEL_INTERNAL int OdeModelStart_read(odeModel_t *om);

/* value[i] = the start value of slot i (0 .. nvalues - 1) for every slot
 * the reduced model had a quantity for when last read; the other slots
 * keep what they hold.  Nothing when om->initial is null. */
VORSTEL_INTERNAL void OdeModelStart_copy(const odeModel_t *om, double *value, int nvalues);

/* Releases a record of start values.  Null is accepted. */
VORSTEL_INTERNAL void OdeModelStart_free(struct odeModelStart *start);

/* The number of events of the reduced model. */
VORSTEL_INTERNAL int OdeModelStart_numEvents(const odeModel_t *om);

#ifdef __cplusplus
}
#endif

#endif
