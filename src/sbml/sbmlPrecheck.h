/*
 * sbmlPrecheck.h - what a document must not hold for libsbml's checks to
 * survive it: questions asked before libsbml checks a model.  Internal to
 * the library (C++ only); the reader (sbmlRead.cpp) asks them.
 */
#ifndef VORSTEL_SBMLPRECHECK_H
#define VORSTEL_SBMLPRECHECK_H

#include <sbml/SBMLTypes.h>

#include <string>

#include "base/internal.h"

/* Chains of function definitions calling one another longer than this are
 * refused: libsbml's recursion check takes time growing with the fifth
 * power of the chain (100 took 25 s, 150 minutes). */
const int maxCallChain = 40;

/* Whether libsbml's units check would end the process on m: a rational
 * exponent with denominator 0 (it divides by it), or a kinetic law or rule
 * whose Level 1 formula libsbml could not parse (it releases what it never
 * made).  False for a null m. */
VORSTEL_INTERNAL bool unitsCheckWouldCrash(const Model *m);

/* The id of a reaction without rate law whose assignment rule names the
 * reaction itself (libsbml's cycle check follows the missing rate law for
 * ever), or an empty text; also for a null m. */
VORSTEL_INTERNAL std::string selfReferringReactionRule(const Model *m);

/* The id of the first function definition that starts a chain of more
 * than maxCallChain definitions calling one another, or an empty text. */
VORSTEL_INTERNAL std::string longCallChain(const Model *m);

/* The id of an event whose trigger calls a function that calls itself
 * (libsbml's check that the trigger is a condition follows the calls for
 * ever), its position when it has no id, or an empty text. */
VORSTEL_INTERNAL std::string loopingTrigger(const Model *m);

#endif
