/*
 * compFlatten.h - a document of the hierarchical model composition
 * package (comp) made one plain model by libsbml's own flattening.
 * Internal to the library.
 */
#ifndef VORSTEL_COMPFLATTEN_H
#define VORSTEL_COMPFLATTEN_H

#include <sbml/SBMLTypes.h>

#include "base/internal.h"

/* Flattens d in place when it uses comp (submodels, deletions and
 * replacements resolved) and returns true, also for a document without
 * comp; false when libsbml cannot flatten it, with its reasons logged as
 * errors and "<what>: its comp model could not be flattened" (10031).
 * The document stays the caller's either way. */
VORSTEL_INTERNAL bool CompFlatten_document(SBMLDocument_t *d, const char *what);

#endif
