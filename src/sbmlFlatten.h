/*
 * sbmlFlatten.h - comp documents a caller read itself, made plain.
 *
 * A file is flattened when the library reads it; a document handed in
 * ready-made is the caller's and stays as it is, so the model is built from
 * a flattened copy.  Internal to the library.
 */
#ifndef VORSTEL_SBMLFLATTEN_H
#define VORSTEL_SBMLFLATTEN_H

#include <sbml/SBMLTypes.h>

/* A copy of d with its comp model flattened into one plain model, owned by
 * the caller; null, with the reasons logged, when it cannot be flattened or
 * memory runs out.  d is only read. */
__attribute__((visibility("hidden"))) SBMLDocument_t *
Sbml_compFlattenedCopy(const SBMLDocument_t *d);

#endif
