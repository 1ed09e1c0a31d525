/*
 * sbml.cpp - the older entry points of reading SBML: parseModel, which is
 * the reader of sbmlRead.cpp with its default options, the reader that
 * knows the schema files, and Level 1 conversion.
 * Everything found reaches the caller through the error log.  May use
 * libsbml, the base layer and this folder.
 */
#include "vorstel/sbml.h"

#include <stdlib.h>

#include <sbml/SBMLTypes.h>

#include <memory>
#include <new>
#include <string>

#include "vorstel/sbmlRead.h"
#include "vorstel/solverError.h"
#include "vorstel/util.h"
#include "sbml/sbmlReadInt.h"
#include "sbml/xmlScan.h"

extern "C" {

SBMLDocument_t *parseModel(const char *file, int printMessage, int validate, const char *schemaPath,
                           const char *schema11FileName, const char *schema12FileName,
                           const char *schema21FileName)
{
  sbmlReadOptions_t o;
  SbmlRead_defaults(&o);
  o.schema = validate;
  o.schemaPath = schemaPath;
  o.schema11 = schema11FileName;
  o.schema12 = schema12FileName;
  o.schema21 = schema21FileName;
  o.notices = printMessage;
  return SbmlRead_file(file, &o, nullptr);
}

SBMLReader_t *newSBMLReader(const char *schemaPath, const char *schema11, const char *schema12,
                            const char *schema21)
{
  const char *names[3] = {schema11, schema12, schema21};
  try {
    std::unique_ptr<SchemaReader> reader(new SchemaReader());
    for (int i = 0; i < 3; i++) {
      if (!names[i])
        continue;
      char *joined = concat(schemaPath, names[i]);
      try {
        reader->schemaFile[i] = joined;
      } catch (...) {
        free(joined);
        throw;
      }
      free(joined);
    }
    return reader.release();
  } catch (const std::bad_alloc &) {
    SbmlRead_outOfMemory();
  }
  return nullptr;
}

SBMLDocument_t *convertModel(SBMLDocument_t *d1)
{
  if (!d1)
    return nullptr;
  try {
    SBMLDocument_setLevelAndVersionNonStrict(d1, 2, 1);
    char *text = writeSBMLToString(d1);
    if (!text || XmlScan_refuseDeepText(text, "text converted to level 2")) {
      free(text);
      return nullptr;
    }
    SBMLDocument_t *d2 = readSBMLFromString(text);
    free(text);
    return d2;
  } catch (const std::bad_alloc &) {
    SbmlRead_outOfMemory();
  }
  return nullptr;
}

} // extern "C"
