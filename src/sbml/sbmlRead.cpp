/*
 * sbmlRead.cpp - the library's one reader of SBML documents, from a file
 * or a text: the nesting scan, libsbml's parse, XML Schema validation
 * (libsbml 5 no longer does it; libxml2 does it here), the questions
 * libsbml's checks would not survive, the formula-size check, libsbml's
 * consistency checks as the options ask, Level 1 conversion and comp
 * flattening.  Everything found reaches the caller through the error log.
 * May use libsbml, libxml2, the base layer and this folder.
 */
#include "vorstel/sbmlRead.h"

#include <stdio.h>
#include <string.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <sbml/SBMLTypes.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "vorstel/sbml.h"
#include "vorstel/solverError.h"
#include "sbml/compFlatten.h"
#include "sbml/formulaSize.h"
#include "sbml/sbmlPrecheck.h"
#include "sbml/sbmlReadInt.h"
#include "sbml/xmlScan.h"

namespace {

struct Finding {
  errorType_t type;
  int code;
  std::string text;
};

/* What is read, and how messages call it. */
struct Source {
  const char *file;  // the file's name, or null for a text
  const char *text;  // the text, when there is no file
  std::string name;  // after "SBML " in messages: "file 'm.xml'", "standard input"
  std::string where; // the formula-size check's prefix: the file's name, or name
};

/* ---- XML Schema validation ---- */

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

/* Validates the source against schemaFile, appending each violation to
 * found.  False when the schema file cannot be read or is not a schema. */
bool validate(const std::string &schemaFile, const Source &s, std::vector<Finding> *found)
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
    if (s.file)
      result = xmlSchemaValidateFile(validator, s.file, 0);
    else if (xmlDocPtr doc = xmlReadMemory(s.text, (int)strlen(s.text), nullptr, nullptr, 0)) {
      result = xmlSchemaValidateDoc(validator, doc);
      xmlFreeDoc(doc);
    }
    xmlSchemaFreeValidCtxt(validator);
  }
  xmlSchemaFree(schema);
  /* A failure the validator gave no reason for must still fail the read. */
  if (result != 0 && found->size() == before)
    found->push_back({ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                      "Schema validation of '" + s.where + "' against '" + schemaFile +
                          "' could not be completed"});
  return true;
}

/* Schema findings for a document libsbml read without errors; nothing when
 * the reader has no schemas or none fits the document. */
void checkSchema(SBMLReader_t *reader, SBMLDocument_t *d, const Source &s,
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
  else if (!validate(schemaFile, s, found))
    found->push_back({WARNING_ERROR_TYPE, SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH,
                      "Schema file '" + schemaFile +
                          "' could not be read; the SBML document was read "
                          "without schema validation"});
}

/* ---- messages ---- */

/* libsbml's messages start with a general explanation and end with the
 * sentence about this model's element; both are kept, on one line. */
std::string oneLine(std::string s)
{
  for (char &c : s)
    if (c == '\n' || c == '\r')
      c = ' ';
  std::string out;
  for (char c : s)
    if (!(c == ' ' && !out.empty() && out.back() == ' '))
      out += c;
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

bool documentFailed(SBMLDocument_t *d, int messages)
{
  for (unsigned int i = 0; i < SBMLDocument_getNumErrors(d); i++)
    if (SbmlRead_severity(SBMLDocument_getError(d, i), messages) != WARNING_ERROR_TYPE)
      return true;
  return false;
}

void storeDocument(SBMLDocument_t *d, errorType_t type, int messages)
{
  for (unsigned int i = 0; i < SBMLDocument_getNumErrors(d); i++) {
    const SBMLError_t *e = SBMLDocument_getError(d, i);
    if (SbmlRead_severity(e, messages) == type)
      SbmlRead_storeMessage(type, e, messages);
  }
}

void storeFindings(const std::vector<Finding> &found, errorType_t type)
{
  for (const Finding &f : found)
    if (f.type == type)
      SolverError_error(type, f.code, "%s", f.text.c_str());
}

bool logHasErrors()
{
  return SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE);
}

/* ---- the reader ---- */

/* The documents libsbml's checks would never finish, or end the process
 * on, each as a refusal; SBML_READ_MESSAGES_SHORT asks no further once
 * one refuses. */
void precheck(const Model *m, const Source &s, bool named, std::vector<Finding> *found)
{
  std::string head = named ? "SBML " + s.name + " could not be checked: " : "";
  auto refuse = [&](const std::string &why) {
    found->push_back({ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL, head + why});
    return !named;
  };
  std::string reaction = selfReferringReactionRule(m);
  if (!reaction.empty() &&
      refuse("the assignment rule for reaction '" + reaction + "' refers to the reaction itself"))
    return;
  std::string event = loopingTrigger(m);
  if (!event.empty() &&
      refuse("the trigger of event '" + event + "' calls a function that calls itself"))
    return;
  std::string chain = longCallChain(m);
  if (!chain.empty())
    refuse("function '" + chain + "' starts a chain of more than " + std::to_string(maxCallChain) +
           " functions calling one another" + (named ? "" : "; the model is not checked"));
}

/* Runs libsbml's consistency checks with the units and modelling-practice
 * checks the options ask for and the model survives. */
void checkConsistency(SBMLDocument_t *d, const sbmlReadOptions_t &o)
{
  Model *m = d->getModel();
  /* such a model goes without the units check rather than crash, or take
   * minutes over functions that inline to large formulas */
  bool units = o.units && !(m && unitsCheckWouldCrash(m)) &&
               !(o.formulaSize && !FormulaSize_modelWithin(SBMLDocument_getModel(d),
                                                           FORMULA_SIZE_UNITS_CHECK_LIMIT));
  bool practice = o.modellingPractice == SBML_READ_WITH_UNITS ? units : o.modellingPractice != 0;
  d->setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, units);
  d->setConsistencyChecks(LIBSBML_CAT_MODELING_PRACTICE, practice);
  d->checkConsistency();
}

using DocPtr = std::unique_ptr<SBMLDocument_t, void (*)(SBMLDocument_t *)>;

SBMLDocument_t *read(const Source &s, const sbmlReadOptions_t &o, sbmlReadOrigin_t *origin)
{
  const bool named = o.messages != SBML_READ_MESSAGES_SHORT;
  if (s.file ? XmlScan_refuseDeepFile(s.file) : XmlScan_refuseDeepText(s.text, s.name.c_str()))
    return nullptr;
  SBMLReader_t *reader;
  if (o.schema) {
    if (o.notices) {
      fprintf(stderr, "Validating SBML.\n");
      fprintf(stderr, "This can take a while for SBML level 2.\n");
    }
    reader = newSBMLReader(o.schemaPath, o.schema11, o.schema12, o.schema21);
  } else {
    reader = SBMLReader_create();
  }
  if (!reader)
    return nullptr;
  /* libsbml may throw while it reads (a version it does not know for some
   * element); the reader must not be lost then */
  std::unique_ptr<SBMLReader_t, void (*)(SBMLReader_t *)> readerOwner(reader, SBMLReader_free);
  DocPtr d(s.file ? SBMLReader_readSBML(reader, s.file)
                  : SBMLReader_readSBMLFromString(reader, s.text),
           SBMLDocument_free);
  std::vector<Finding> found;
  if (d && !documentFailed(d.get(), o.messages))
    checkSchema(reader, d.get(), s, &found);
  readerOwner.reset();
  if (!d) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL, "%s",
                      named ? ("SBML " + s.name + " could not be read").c_str()
                            : "could not be read");
    return nullptr;
  }

  const bool failed = documentFailed(d.get(), o.messages);
  Model_t *m = SBMLDocument_getModel(d.get());
  if (!failed && o.requireModel && !m)
    found.push_back({ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                     named ? "SBML " + s.name + " has no <model>" : "the document has no <model>"});
  else if (!failed)
    precheck(m, s, named, &found);
  bool refused = false;
  for (const Finding &f : found)
    refused = refused || f.type != WARNING_ERROR_TYPE;
  /* the units check inlines function definitions as well: one that grows
   * exponentially must be refused before it */
  if (!failed && !refused && o.formulaSize && !FormulaSize_modelFits(m, s.where.c_str()))
    refused = true;
  bool checked = !failed && !refused && o.consistency;
  if (checked)
    checkConsistency(d.get(), o);

  /* a short report holds libsbml's messages only when they say why the
   * document could not be read or what the checks asked for found */
  bool keepDocument = named || failed || checked;
  if (keepDocument)
    storeDocument(d.get(), WARNING_ERROR_TYPE, o.messages);
  storeFindings(found, WARNING_ERROR_TYPE);
  storeFindings(found, ERROR_ERROR_TYPE);
  if (keepDocument) {
    storeDocument(d.get(), ERROR_ERROR_TYPE, o.messages);
    storeDocument(d.get(), FATAL_ERROR_TYPE, o.messages);
  }
  if (logHasErrors())
    return nullptr;

  sbmlReadOrigin_t written = {SBMLDocument_getLevel(d.get()), SBMLDocument_getVersion(d.get())};
  if (written.level != 1) {
    if (o.flattenComp && !CompFlatten_document(d.get(), ("SBML " + s.name).c_str()))
      return nullptr;
    if (origin)
      *origin = written;
    return d.release();
  }

  DocPtr converted(convertModel(d.get()), SBMLDocument_free);
  d.reset();
  /* Everything after reading relies on Level 2: a conversion that did not
   * produce it is a failure, not a document. */
  if (!converted || SBMLDocument_getLevel(converted.get()) != 2 ||
      (o.requireModel && !SBMLDocument_getModel(converted.get()))) {
    if (named)
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "SBML %s could not be converted from level 1 to level 2", s.name.c_str());
    else
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "could not be converted from SBML Level 1 to Level 2");
    return nullptr;
  }
  if (o.notices)
    fprintf(stderr, "SBML converted from level 1 to level 2.\n");
  if (origin)
    *origin = written;
  return converted.release();
}

/* The reader behind both entry points: C++ failures become log entries. */
SBMLDocument_t *readGuarded(const Source &s, const sbmlReadOptions_t *o, sbmlReadOrigin_t *origin)
{
  sbmlReadOptions_t defaults;
  if (!o) {
    SbmlRead_defaults(&defaults);
    o = &defaults;
  }
  try {
    return read(s, *o, origin);
  } catch (const std::bad_alloc &) {
    SbmlRead_outOfMemory();
  } catch (...) {
    if (o->messages == SBML_READ_MESSAGES_SHORT)
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL, "could not be read");
    else
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "SBML %s could not be read", s.name.c_str());
  }
  return nullptr;
}

} // namespace

void SbmlRead_outOfMemory(void)
{
  SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE,
                    "No more memory avaliable");
}

errorType_t SbmlRead_severity(const SBMLError_t *e, int messages)
{
  if (XMLError_isFatal(e))
    return FATAL_ERROR_TYPE;
  if (XMLError_isError(e))
    return ERROR_ERROR_TYPE;
  if (messages == SBML_READ_MESSAGES_SHORT || XMLError_isWarning(e) || XMLError_isInfo(e))
    return WARNING_ERROR_TYPE;
  return ERROR_ERROR_TYPE;
}

void SbmlRead_storeMessage(errorType_t type, const SBMLError_t *e, int messages)
{
  if (messages != SBML_READ_MESSAGES_SHORT) {
    const char *text = XMLError_getMessage(e);
    SolverError_error(type, (int)XMLError_getErrorId(e), "%s", text ? text : "");
    return;
  }
  std::string text = oneLine(e->getMessage());
  if (e->getLine() > 0)
    SolverError_error(type, (int)e->getErrorId(), "line %u: %s", e->getLine(), text.c_str());
  else
    SolverError_error(type, (int)e->getErrorId(), "%s", text.c_str());
}

extern "C" {

void SbmlRead_defaults(sbmlReadOptions_t *o)
{
  if (!o)
    return;
  *o = sbmlReadOptions_t();
  o->consistency = 1;
  o->units = 1;
  o->modellingPractice = 1;
  o->formulaSize = 1;
  o->flattenComp = 1;
  o->messages = SBML_READ_MESSAGES_NAMED;
}

SBMLDocument_t *SbmlRead_file(const char *file, const sbmlReadOptions_t *o,
                              sbmlReadOrigin_t *origin)
{
  if (!file) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL, "No SBML file name given");
    return nullptr;
  }
  try {
    Source s{file, nullptr, std::string("file '") + file + "'", file};
    return readGuarded(s, o, origin);
  } catch (const std::bad_alloc &) {
    SbmlRead_outOfMemory();
  }
  return nullptr;
}

SBMLDocument_t *SbmlRead_text(const char *text, const char *name, const sbmlReadOptions_t *o,
                              sbmlReadOrigin_t *origin)
{
  if (!text) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL, "No SBML text given");
    return nullptr;
  }
  try {
    std::string n = name ? name : "text";
    Source s{nullptr, text, n, n};
    return readGuarded(s, o, origin);
  } catch (const std::bad_alloc &) {
    SbmlRead_outOfMemory();
  }
  return nullptr;
}

} // extern "C"
