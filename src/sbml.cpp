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
#include "compFlatten.h"

#include "formulaSize.h"
#include "xmlScan.h"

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

/* x^(n/0): libsbml's units check divides by the denominator of a rational
 * exponent and ends the process with a floating-point exception. */
bool hasZeroDenominatorExponent(const ASTNode *n)
{
  if (!n)
    return false;
  ASTNodeType_t t = n->getType();
  if ((t == AST_POWER || t == AST_FUNCTION_POWER) && n->getNumChildren() >= 2) {
    const ASTNode *e = n->getChild(1);
    if (e && e->getType() == AST_RATIONAL && e->getDenominator() == 0)
      return true;
  }
  for (unsigned int i = 0; i < n->getNumChildren(); i++)
    if (hasZeroDenominatorExponent(n->getChild(i)))
      return true;
  return false;
}

/* A Level 1 formula libsbml could not parse leaves its kinetic law or rule
 * without math; with a second kinetic law beside it, the units check
 * releases what it never made and ends the process. */
bool hasUnparsedFormula(const SBase *e)
{
  if (const KineticLaw *k = dynamic_cast<const KineticLaw *>(e))
    return k->isSetFormula() && !k->isSetMath();
  if (const Rule *r = dynamic_cast<const Rule *>(e))
    return r->isSetFormula() && !r->isSetMath();
  return false;
}

bool unitsCheckWouldCrash(SBMLDocument_t *d)
{
  Model *m = d->getModel();
  if (!m)
    return false;
  std::unique_ptr<List> all(m->getAllElements());
  if (!all)
    return false;
  /* by its iterator: List::get(i) walks from the head every time */
  for (ListIterator it = all->begin(); it != all->end(); ++it) {
    const SBase *e = static_cast<SBase *>(*it);
    if (hasZeroDenominatorExponent(e->getMath()) || hasUnparsedFormula(e))
      return true;
  }
  return false;
}

bool mentions(const ASTNode *n, const std::string &name)
{
  if (!n)
    return false;
  if (n->isName() && n->getName() && name == n->getName())
    return true;
  for (unsigned int i = 0; i < n->getNumChildren(); i++)
    if (mentions(n->getChild(i), name))
      return true;
  return false;
}

/* An assignment rule for the id of a reaction without a rate law whose
 * formula names that id: libsbml's check for assignment cycles follows
 * the missing rate law and ends the process.  Such a rule is never valid
 * SBML; the reaction's id, or an empty text. */
std::string selfReferringReactionRule(SBMLDocument_t *d)
{
  Model *m = d->getModel();
  for (unsigned int i = 0; m && i < m->getNumRules(); i++) {
    const Rule *r = m->getRule(i);
    if (r->getTypeCode() != SBML_ASSIGNMENT_RULE || !r->isSetVariable())
      continue;
    const Reaction *rc = m->getReaction(r->getVariable());
    if (rc && !(rc->isSetKineticLaw() && rc->getKineticLaw()->isSetMath()) &&
        mentions(r->getMath(), r->getVariable()))
      return r->getVariable();
  }
  return "";
}

/* libsbml's check that a trigger is a condition follows a call into the
 * called function's body (and into the values of a piecewise); a body
 * that leads back to a function already on the way keeps it there for
 * ever.  Such a function calls itself, which SBML never allows. */
bool conditionCheckLoops(const Model *m, const ASTNode *n, std::set<std::string> *on)
{
  if (!n)
    return false;
  if (n->getType() == AST_FUNCTION_PIECEWISE) {
    for (unsigned int i = 0; i < n->getNumChildren(); i++)
      if (conditionCheckLoops(m, n->getChild(i), on))
        return true;
    return false;
  }
  if (n->getType() != AST_FUNCTION || !n->getName())
    return false;
  const FunctionDefinition *fd = m->getFunctionDefinition(n->getName());
  if (!fd || !fd->isSetMath())
    return false;
  if (!on->insert(n->getName()).second)
    return true;
  bool loops = conditionCheckLoops(m, fd->getBody(), on);
  on->erase(n->getName());
  return loops;
}

/* The longest chain of function definitions calling one another that
 * starts at n (a call back into the chain, a recursion libsbml reports
 * itself, ends it); depth memoizes the definitions measured. */
int callChain(const Model *m, const ASTNode *n, std::map<std::string, int> *depth,
              std::set<std::string> *on)
{
  if (!n)
    return 0;
  int longest = 0;
  for (unsigned int i = 0; i < n->getNumChildren(); i++)
    longest = std::max(longest, callChain(m, n->getChild(i), depth, on));
  if (n->getType() != AST_FUNCTION || !n->getName())
    return longest;
  std::string name = n->getName();
  const FunctionDefinition *fd = m->getFunctionDefinition(name);
  if (!fd || !fd->isSetMath() || on->count(name))
    return longest;
  auto known = depth->find(name);
  if (known == depth->end()) {
    on->insert(name);
    int d = 1 + callChain(m, fd->getBody(), depth, on);
    on->erase(name);
    known = depth->emplace(name, d).first;
  }
  return std::max(longest, known->second);
}

/* libsbml's check for recursive function definitions takes time growing
 * with the fifth power of a chain of definitions calling one another (a
 * chain of 100 took 25 s, of 150 minutes): the id of the first definition
 * that starts a chain longer than maxCallChain, or an empty text. */
const int maxCallChain = 40;

std::string longCallChain(const Model *m)
{
  std::map<std::string, int> depth;
  std::set<std::string> on;
  for (unsigned int i = 0; m && i < m->getNumFunctionDefinitions(); i++) {
    const FunctionDefinition *fd = m->getFunctionDefinition(i);
    if (!fd->isSetId() || !fd->isSetMath())
      continue;
    on.insert(fd->getId());
    int d = 1 + callChain(m, fd->getBody(), &depth, &on);
    on.erase(fd->getId());
    if (d > maxCallChain)
      return fd->getId();
  }
  return "";
}

/* The id of an event whose trigger sends libsbml's check round such a
 * loop (its position when it has no id), or an empty text. */
std::string loopingTrigger(SBMLDocument_t *d)
{
  Model *m = d->getModel();
  for (unsigned int i = 0; m && i < m->getNumEvents(); i++) {
    const Event *e = m->getEvent(i);
    std::set<std::string> on;
    if (e->isSetTrigger() && conditionCheckLoops(m, e->getTrigger()->getMath(), &on))
      return e->isSetId() ? e->getId() : std::to_string(i);
  }
  return "";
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
    std::string reaction = selfReferringReactionRule(d);
    if (!reaction.empty())
      found.push_back({ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                       "SBML file '" + std::string(file) +
                           "' could not be checked: the assignment rule for reaction '" + reaction +
                           "' refers to the reaction itself"});
    std::string event = loopingTrigger(d);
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
    if (unitsCheckWouldCrash(d) ||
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
