/*
 * odeModelWrite.h - writing values back into the source SBML model of an
 * ODE model, for the run's write-back of its final values.  Internal to
 * the library.
 */
#ifndef VORSTEL_ODEMODELWRITE_H
#define VORSTEL_ODEMODELWRITE_H

#include "base/internal.h"
#include "vorstel/odeModel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the quantity named id of the source model om->m to value: a
 * species' initial concentration, else a compartment's size, else a
 * parameter's value (the first of those the id names).  Returns 1; 0,
 * with nothing changed or logged, when id names none of them. */
VORSTEL_INTERNAL int ODEModel_writeSourceValue(odeModel_t *om, const char *id, double value);

#ifdef __cplusplus
}
#endif

#endif
