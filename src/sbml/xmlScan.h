/*
 * xmlScan.h - a streaming look at an XML document before libsbml reads it.
 *
 * libsbml reads nested elements (MathML above all) by recursion on the
 * calling thread's stack: a small crafted file nested a few thousand
 * levels deep overflows it and ends the process.  The scan reads the
 * document once with libxml2's streaming reader, holding one element at a
 * time, and refuses it with an error entry when it is nested deeper than
 * the library reads, or has a MathML element with more arguments than that
 * (libsbml nests the terms of a long sum in pairs).  Internal to the
 * library.
 */
#ifndef VORSTEL_XMLSCAN_H
#define VORSTEL_XMLSCAN_H

#include "base/internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The deepest element nesting the library reads on the calling thread: a
 * fixed limit, lowered on a thread whose free stack is too small for it. */
VORSTEL_INTERNAL int XmlScan_nestingLimit(void);

/* 1 when the SBML file named file is nested deeper than
 * XmlScan_nestingLimit(), or has a MathML element with more arguments,
 * after logging error 10008
 * (SOLVER_ERROR_DOCUMENT_TOO_DEEP) naming the file; 0 otherwise, also for
 * a file that cannot be opened or is no well-formed XML (libsbml's reader
 * reports those). */
VORSTEL_INTERNAL int XmlScan_refuseDeepFile(const char *file);

/* The same for an SBML document held as zero-terminated text; what names
 * the text in the error entry. */
VORSTEL_INTERNAL int XmlScan_refuseDeepText(const char *text, const char *what);

#ifdef __cplusplus
}
#endif

#endif
