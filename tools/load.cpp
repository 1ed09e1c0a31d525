/*
 * load.cpp - reading the model for the vorstel command: the file or
 * standard input, libsbml's checks without the unit checks unless asked
 * for (they are most of the load time and mostly noise to a modeller), the
 * values given with --set, and the messages, each naming the source.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <sbml/SBMLTypes.h>

#include "vorstel/sbml.h"
#include "vorstel/solverError.h"
#include "tool.h"
#include "sbml/sbmlPrecheck.h"
#include "sbml/xmlScan.h"

namespace {

bool readAll(FILE *in, std::string *text)
{
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    text->append(buf, n);
  return !ferror(in);
}

errorType_t severityOf(const SBMLError *e)
{
  if (e->isFatal())
    return FATAL_ERROR_TYPE;
  if (e->isError())
    return ERROR_ERROR_TYPE;
  return WARNING_ERROR_TYPE; // warnings and information
}

bool failed(const SBMLDocument *d)
{
  for (unsigned int i = 0; i < d->getNumErrors(); i++)
    if (severityOf(d->getError(i)) != WARNING_ERROR_TYPE)
      return true;
  return false;
}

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

void storeErrors(const SBMLDocument *d)
{
  for (errorType_t t : {WARNING_ERROR_TYPE, ERROR_ERROR_TYPE, FATAL_ERROR_TYPE})
    for (unsigned int i = 0; i < d->getNumErrors(); i++) {
      const SBMLError *e = d->getError(i);
      if (severityOf(e) != t)
        continue;
      std::string text = oneLine(e->getMessage());
      if (e->getLine() > 0)
        SolverError_error(t, (int)e->getErrorId(), "line %u: %s", e->getLine(), text.c_str());
      else
        SolverError_error(t, (int)e->getErrorId(), "%s", text.c_str());
    }
}

/* Runs libsbml's checks; false when the document was refused (the log
 * says why).  Those checks end the process or never return on a few
 * invalid constructs, which are refused first, as the library's own
 * reader does. */
bool check(SBMLDocument *d, bool checkUnits, bool validate)
{
  Model *m = d->getModel();
  if (m) {
    std::string reaction = selfReferringReactionRule(m);
    if (!reaction.empty()) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "the assignment rule for reaction '%s' refers to the reaction itself",
                        reaction.c_str());
      return false;
    }
    std::string event = loopingTrigger(m);
    if (!event.empty()) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "the trigger of event '%s' calls a function that calls itself",
                        event.c_str());
      return false;
    }
    std::string chain = longCallChain(m);
    if (!chain.empty()) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "function '%s' starts a chain of more than %d functions calling one "
                        "another; the model is not checked",
                        chain.c_str(), maxCallChain);
      return false;
    }
  }
  /* libsbml's general and MathML checks grow with the square of the
   * model's size (12 s and 3 s at 20,000 reactions, against 0.06 s at
   * 2,000): a modeller who knows the file may skip them */
  if (!validate)
    return true;
  bool units = checkUnits && !(m && unitsCheckWouldCrash(m));
  d->setConsistencyChecks(LIBSBML_CAT_UNITS_CONSISTENCY, units);
  d->setConsistencyChecks(LIBSBML_CAT_MODELING_PRACTICE, units);
  d->checkConsistency();
  storeErrors(d);
  return !failed(d);
}

} // namespace

std::string sourceName(const std::string &path) { return path == "-" ? "standard input" : path; }

SBMLDocument *readDocument(const std::string &path, bool checkUnits, std::string *why,
                           std::string *written, bool validate)
{
  std::string text;
  if (path == "-") {
    if (!readAll(stdin, &text)) {
      *why = std::string("cannot read standard input: ") + strerror(errno);
      return nullptr;
    }
  } else {
    FILE *in = fopen(path.c_str(), "rb");
    if (!in) {
      *why = "cannot open '" + path + "': " + strerror(errno);
      return nullptr;
    }
    bool ok = readAll(in, &text);
    int err = errno;
    fclose(in);
    if (!ok) {
      *why = "cannot read '" + path + "': " + strerror(err);
      return nullptr;
    }
  }
  // libsbml reads nested elements by recursion: a deep file would end the
  // process instead of being refused
  std::string what = path == "-" ? "standard input" : "file '" + path + "'";
  if (XmlScan_refuseDeepText(text.c_str(), what.c_str()))
    return nullptr;
  try {
    std::unique_ptr<SBMLDocument> d(readSBMLFromString(text.c_str()));
    if (!d) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL, "could not be read");
      return nullptr;
    }
    if (failed(d.get())) {
      storeErrors(d.get());
      return nullptr;
    }
    if (!d->getModel()) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "the document has no <model>");
      return nullptr;
    }
    if (!check(d.get(), checkUnits, validate))
      return nullptr;
    if (written)
      *written = "SBML Level " + std::to_string(d->getLevel()) + " Version " +
                 std::to_string(d->getVersion());
    if (d->getLevel() != 1)
      return d.release();
    std::unique_ptr<SBMLDocument> converted(convertModel(d.get()));
    if (!converted || converted->getLevel() != 2 || !converted->getModel()) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "could not be converted from SBML Level 1 to Level 2");
      return nullptr;
    }
    return converted.release();
  } catch (const std::bad_alloc &) {
    SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE,
                      "No more memory avaliable");
  } catch (...) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL, "could not be read");
  }
  return nullptr;
}

std::string applySettings(Model *m, const CommandOptions &o)
{
  for (const auto &s : o.set) {
    const std::string &id = s.first;
    double v = s.second;
    for (unsigned int i = 0; i < m->getNumRules(); i++) {
      const Rule *r = m->getRule(i);
      if (r->isAssignment() && r->getVariable() == id)
        return "--set " + id + ": '" + id +
               "' is given by an assignment rule at every time; it has no value of its own to set";
    }
    if (Compartment *c = m->getCompartment(id))
      c->setSize(v);
    else if (Species *sp = m->getSpecies(id)) {
      // in the unit its column shows: an amount with --amounts or for a
      // species with only substance units, a concentration otherwise
      if (o.amounts || sp->getHasOnlySubstanceUnits()) {
        sp->unsetInitialConcentration();
        sp->setInitialAmount(v);
      } else {
        sp->unsetInitialAmount();
        sp->setInitialConcentration(v);
      }
    } else if (Parameter *p = m->getParameter(id))
      p->setValue(v);
    else
      return "--set " + id + ": the model has no compartment, species or parameter '" + id + "'";
    // the value given replaces the one the model would compute at the start
    delete m->removeInitialAssignment(id);
  }
  return "";
}

void printLog(const std::string &source, int quiet, int verbose, bool (*hide)(int type, int code))
{
  static const char *label[] = {"fatal error", "error", "warning"};
  for (int t = FATAL_ERROR_TYPE; t <= WARNING_ERROR_TYPE; t++) {
    if (quiet && !verbose && t == WARNING_ERROR_TYPE)
      continue;
    for (int i = 0; i < SolverError_getNum((errorType_t)t); i++) {
      int code = SolverError_getCode((errorType_t)t, i);
      if (!verbose && hide && hide(t, code))
        continue;
      fprintf(stderr, "vorstel: %s: %s %d: %s\n", source.c_str(), label[t], code,
              SolverError_getMessage((errorType_t)t, i));
    }
  }
  SolverError_clear();
}
