/*
 * sbmlReadInt.h - what the reader (sbmlRead.cpp) shares with the older
 * entry points of sbml.cpp: the reader that knows the schema files, and
 * how a libsbml message enters the error log.  Internal to the library
 * (C++ only); may use libsbml and the base layer.
 */
#ifndef VORSTEL_SBMLREADINT_H
#define VORSTEL_SBMLREADINT_H

#include <sbml/SBMLTypes.h>

#include <string>

#include "base/internal.h"
#include "vorstel/solverError.h"

/* A libsbml reader that also knows the schema files; its virtual
 * destructor lets SBMLReader_free release it like any reader.  newSBMLReader
 * makes one, the reader validates with its files. */
struct SchemaReader : public SBMLReader {
  std::string schemaFile[3]; // L1V1, L1V2, L2V1; empty: none given
};

/* The log's severity of a libsbml message under a message style
 * (sbmlReadMessages): information counts as a warning; a severity libsbml
 * does not name publicly is an error for SBML_READ_MESSAGES_NAMED (it must
 * not pass silently) and a warning for SBML_READ_MESSAGES_SHORT. */
VORSTEL_INTERNAL errorType_t SbmlRead_severity(const SBMLError_t *e, int messages);

/* Logs e as an entry of type with libsbml's id as code: its text as it
 * is (never as a format) for SBML_READ_MESSAGES_NAMED, on one line after
 * "line N: " for SBML_READ_MESSAGES_SHORT. */
VORSTEL_INTERNAL void SbmlRead_storeMessage(errorType_t type, const SBMLError_t *e, int messages);

/* Logs exhausted memory: fatal 30000 with the library's text for it. */
VORSTEL_INTERNAL void SbmlRead_outOfMemory(void);

#endif
