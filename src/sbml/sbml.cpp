/*
 * sbml.cpp - reading, validating and converting SBML documents.
 *
 * libsbml reads the file and checks consistency; XML Schema validation,
 * which libsbml 5 no longer does, is done here with libxml2.  Everything
 * found reaches the caller through the error log.
 */
#include "vorstel/sbml.h"

#include <stdio.h>
#include <stdlib.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <sbml/SBMLTypes.h>
#include <sbml/conversion/ConversionProperties.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "vorstel/solverError.h"
#include "vorstel/util.h"
#include "sbml/compFlatten.h"

#include "sbml/formulaSize.h"
#include "sbml/sbmlPrecheck.h"
#include "sbml/xmlScan.h"

namespace {

/* A reader that also knows the schema files; its virtual destructor lets
 * SBMLReader_free release it like any reader. */
struct SchemaReader : public SBMLReader {
  std::string schemaFile[3]; // L1V1, L1V2, L2V1; empty: none given
};

struct Finding {
  errorType_t type;
  int code;
  std::string text;
};

/* Index of the schema for a level and version, or -1 when there is none. */
int schemaIndex(unsigned int level, unsigned int version)
{
  if (level == 1 && (version == 1 || version == 2))
    return (int)version - 1;
  if (level == 2 && version == 1)
    return 2;
  return -1;
}

void collectFinding(void *userData, xmlErrorPtr error)
{
  if (!userData || !error)
    return;
  std::string text = error->message ? error->message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  errorType_t type = error->level == XML_ERR_WARNING ? WARNING_ERROR_TYPE : ERROR_ERROR_TYPE;
  static_cast<std::vector<Finding> *>(userData)->push_back({type, error->code, text});
}

void ignoreGeneric(void *, const char *, ...) {}

/* Keeps libxml2 from printing anything of its own while it is alive: the
 * parser underneath the schema tools reports through the global handlers,
 * which are restored afterwards because libsbml shares the library. */
class QuietLibxml {
public:
  QuietLibxml()
      : generic_(xmlGenericError), genericContext_(xmlGenericErrorContext),
        structured_(xmlStructuredError), structuredContext_(xmlStructuredErrorContext)
  {
    xmlSetGenericErrorFunc(nullptr, ignoreGeneric);
    xmlSetStructuredErrorFunc(&ignored_, collectFinding);
  }
  ~QuietLibxml()
  {
    xmlSetGenericErrorFunc(genericContext_, generic_);
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
  }
  QuietLibxml(const QuietLibxml &) = delete;
  QuietLibxml &operator=(const QuietLibxml &) = delete;

private:
  xmlGenericErrorFunc generic_;
  void *genericContext_;
  xmlStructuredErrorFunc structured_;
  void *structuredContext_;
  std::vector<Finding> ignored_;
};

/* Validates file against schemaFile, appending each violation to found.
 * False when the schema file cannot be read or is not a schema. */
bool validateFile(const std::string &schemaFile, const char *file, std::vector<Finding> *found)
{
  QuietLibxml quiet;
  std::vector<Finding> schemaProblems;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(schemaFile.c_str());
  if (!parser)
    return false;
  xmlSchemaSetParserStructuredErrors(parser, collectFinding, &schemaProblems);
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (!schema)
    return false;

  size_t before = found->size();
  int result = -1;
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  if (validator) {
    xmlSchemaSetValidStructuredErrors(validator, collectFinding, found);
    result = xmlSchemaValidateFile(validator, file, 0);
    xmlSchemaFreeValidCtxt(validator);
  }
  xmlSchemaFree(schema);
  /* A failure the validator gave no reason for must still fail the read. */
  if (result != 0 && found->size() == before)
    found->push_back({ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                      "Schema validation of '" + std::string(file) + "' against '" + schemaFile +
                          "' could not be completed"});
  return true;
}

/* Schema findings for a document libsbml read without errors; nothing when
 * the reader has no schemas or none fits the document. */
void checkSchema(SBMLReader_t *reader, SBMLDocument_t *d, const char *file,
                 std::vector<Finding> *found)
{
  const SchemaReader *sr = dynamic_cast<const SchemaReader *>(reader);
  if (!sr)
    return;
  int i = schemaIndex(SBMLDocument_getLevel(d), SBMLDocument_getVersion(d));
  if (i < 0)
    return;
  const std::string &schemaFile = sr->schemaFile[i];
  if (schemaFile.empty())
    found->push_back({WARNING_ERROR_TYPE, SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH,
                      "No schema file given for SBML level " + std::to_string(i < 2 ? 1 : 2) +
                          " version " + std::to_string(i < 2 ? i + 1 : 1) +
                          "; the SBML document was read without schema validation"});
  else if (!validateFile(schemaFile, file, found))
    found->push_back({WARNING_ERROR_TYPE, SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH,
                      "Schema file '" + schemaFile +
                          "' could not be read; the SBML document was read "
                          "without schema validation"});
}

/* libsbml 5 reports info, warning, error and fatal severities publicly;
 * information only informs, like a warning, so nothing is lost. */
errorType_t severityOf(const SBMLError_t *pm)
{
  if (XMLError_isFatal(pm))
    return FATAL_ERROR_TYPE;
  if (XMLError_isError(pm))
    return ERROR_ERROR_TYPE;
  if (XMLError_isWarning(pm) || XMLError_isInfo(pm))
    return WARNING_ERROR_TYPE;
  return ERROR_ERROR_TYPE; // an unknown severity must not pass silently
}

bool documentFailed(SBMLDocument_t *d)
{
  for (unsigned int i = 0; i < SBMLDocument_getNumErrors(d); i++)
    if (severityOf(SBMLDocument_getError(d, i)) != WARNING_ERROR_TYPE)
      return true;
  return false;
}

/* The text is libsbml's message, recorded as it is, never as a format. */
void storeSBMLError(errorType_t type, const SBMLError_t *pm)
{
  const char *text = XMLError_getMessage(pm);
  SolverError_error(type, (int)XMLError_getErrorId(pm), "%s", text ? text : "");
}

void storeDocumentErrors(SBMLDocument_t *d, errorType_t type)
{
  for (unsigned int i = 0; i < SBMLDocument_getNumErrors(d); i++) {
    const SBMLError_t *pm = SBMLDocument_getError(d, i);
    if (severityOf(pm) == type)
      storeSBMLError(type, pm);
  }
}

void storeFindings(const std::vector<Finding> &found, errorType_t type)
{
  for (const Finding &f : found)
    if (f.type == type)
      SolverError_error(type, f.code, "%s", f.text.c_str());
}

void outOfMemory()
{
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE,
                    "No more memory avaliable");
}

/* A comp document read from a file is flattened; false, with the reasons
 * logged and the document released, when it cannot be. */
bool flattened(SBMLDocument_t *d, const char *file)
{
  if (flattenComp(d, ("SBML file '" + std::string(file) + "'").c_str()))
    return true;
  SBMLDocument_free(d);
  return false;
}

SBMLDocument_t *readModel(const char *file, int printMessage, int validate, const char *schemaPath,
                          const char *schema11FileName, const char *schema12FileName,
                          const char *schema21FileName)
{
  if (XmlScan_refuseDeepFile(file))
    return nullptr;
  SBMLReader_t *reader;
  if (validate) {
    if (printMessage) {
      fprintf(stderr, "Validating SBML.\n");
      fprintf(stderr, "This can take a while for SBML level 2.\n");
    }
    reader = newSBMLReader(schemaPath, schema11FileName, schema12FileName, schema21FileName);
  } else {
    reader = SBMLReader_create();
  }
  if (!reader)
    return nullptr;
  /* libsbml may throw while it reads (a version it does not know for some
   * element); the reader must not be lost then */
  std::unique_ptr<SBMLReader_t, void (*)(SBMLReader_t *)> readerOwner(reader, SBMLReader_free);
  SBMLDocument_t *d = SBMLReader_readSBML(reader, file);
  std::vector<Finding> found;
  if (d && !documentFailed(d))
    checkSchema(reader, d, file, &found);
  readerOwner.reset();
  if (!d) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                      "SBML file '%s' could not be read", file);
    return nullptr;
  }

  if (!documentFailed(d)) {
    std::string reaction = selfReferringReactionRule(d->getModel());
    if (!reaction.empty())
      found.push_back({ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                       "SBML file '" + std::string(file) +
                           "' could not be checked: the assignment rule for reaction '" + reaction +
                           "' refers to the reaction itself"});
    std::string event = loopingTrigger(d->getModel());
    if (!event.empty())
      found.push_back({ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                       "SBML file '" + std::string(file) +
                           "' could not be checked: the trigger of event '" + event +
                           "' calls a function that calls itself"});
    std::string chain = longCallChain(d->getModel());
    if (!chain.empty())
      found.push_back({ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                       "SBML file '" + std::string(file) + "' could not be checked: function '" +
                           chain + "' starts a chain of more than " + std::to_string(maxCallChain) +
                           " functions calling one another"});
  }
  bool refused = false;
  for (const Finding &f : found)
    refused = refused || f.type != WARNING_ERROR_TYPE;
  /* the units check inlines function definitions as well: one that grows
   * exponentially must be refused before it */
  if (!documentFailed(d) && !refused && !FormulaSize_modelFits(SBMLDocument_getModel(d), file))
    refused = true;
  if (!documentFailed(d) && !refused) {
    /* such a document goes without the units check rather than crash,
     * or take minutes over functions that inline to large formulas */
    if (unitsCheckWouldCrash(d->getModel()) ||
        !FormulaSize_modelWithin(SBMLDocument_getModel(d), FORMULA_SIZE_UNITS_CHECK_LIMIT))
      SBMLDocument_setConsistencyChecks(d, LIBSBML_CAT_UNITS_CONSISTENCY, 0);
    SBMLDocument_checkConsistency(d);
  }

  storeDocumentErrors(d, WARNING_ERROR_TYPE);
  storeFindings(found, WARNING_ERROR_TYPE);
  storeFindings(found, ERROR_ERROR_TYPE);
  storeDocumentErrors(d, ERROR_ERROR_TYPE);
  storeDocumentErrors(d, FATAL_ERROR_TYPE);

  if (SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE)) {
    SBMLDocument_free(d);
    return nullptr;
  }
  if (SBMLDocument_getLevel(d) != 1)
    return flattened(d, file) ? d : nullptr;

  SBMLDocument_t *converted = convertModel(d);
  SBMLDocument_free(d);
  /* Everything after reading relies on Level 2: a conversion that did not
   * produce it is a failure, not a document. */
  if (!converted || SBMLDocument_getLevel(converted) != 2) {
    SBMLDocument_free(converted);
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                      "SBML file '%s' could not be converted from level 1 to level 2", file);
    return nullptr;
  }
  if (printMessage)
    fprintf(stderr, "SBML converted from level 1 to level 2.\n");
  return converted;
}

} // namespace

extern "C" {

SBMLDocument_t *parseModel(const char *file, int printMessage, int validate, const char *schemaPath,
                           const char *schema11FileName, const char *schema12FileName,
                           const char *schema21FileName)
{
  if (!file) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL, "No SBML file name given");
    return nullptr;
  }
  try {
    return readModel(file, printMessage, validate, schemaPath, schema11FileName, schema12FileName,
                     schema21FileName);
  } catch (const std::bad_alloc &) {
    outOfMemory();
  } catch (...) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                      "SBML file '%s' could not be read", file);
  }
  return nullptr;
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
    outOfMemory();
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
    outOfMemory();
  }
  return nullptr;
}

} // extern "C"

/* Whether libsbml's flattening, which renames and writes every formula,
 * would crash on this one: an empty <math/> leaves a node of unknown type
 * without a name, an empty <lambda/> a function without body. */
static bool unflattenableMath(const ASTNode *n)
{
  if (n == nullptr)
    return false;
  ASTNodeType_t type = n->getType();
  if (type == AST_UNKNOWN || (type == AST_LAMBDA && n->getNumChildren() == 0) ||
      (n->isName() && n->getName() == nullptr))
    return true;
  for (unsigned i = 0; i < n->getNumChildren(); i++)
    if (unflattenableMath(n->getChild(i)))
      return true;
  return false;
}

bool flattenComp(SBMLDocument_t *d, const char *what)
{
  if (!d->isPackageEnabled("comp"))
    return true;
  /* a document read without libsbml's checks may hold formulas those
   * checks refuse, and on which the flattening itself crashes */
  std::unique_ptr<List> all(d->getAllElements());
  for (ListIterator it = all->begin(); it != all->end(); ++it) {
    const SBase *e = static_cast<const SBase *>(*it);
    if (unflattenableMath(e->getMath())) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "%s: its comp model could not be flattened: the %s %s has no formula "
                        "libsbml can read",
                        what, e->getElementName().c_str(),
                        e->isSetId() ? e->getId().c_str() : "without id");
      return false;
    }
  }
  ConversionProperties props;
  props.addOption("flatten comp", true);
  props.addOption("leavePorts", false);
  props.addOption("performValidation", false);
  unsigned before = d->getNumErrors();
  int rc = d->convert(props);
  if (rc == LIBSBML_OPERATION_SUCCESS && !d->isPackageEnabled("comp"))
    return true;
  for (unsigned i = before; i < d->getNumErrors(); i++)
    if (severityOf(d->getError(i)) != WARNING_ERROR_TYPE)
      storeSBMLError(ERROR_ERROR_TYPE, d->getError(i));
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                    "%s: its comp model could not be flattened", what);
  return false;
}
