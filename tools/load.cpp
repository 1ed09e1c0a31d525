/*
 * load.cpp - reading the model for the vorstel command: the file or
 * standard input as text, given to the library's reader with the
 * command's options (libsbml's checks without the unit checks unless asked
 * for, messages on one line each), the values given with --set, and the
 * messages, each naming the source.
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

#include "vorstel/sbmlRead.h"
#include "vorstel/solverError.h"
#include "tool.h"

namespace {

bool readAll(FILE *in, std::string *text)
{
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    text->append(buf, n);
  return !ferror(in);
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
  sbmlReadOptions_t options;
  SbmlRead_defaults(&options);
  /* libsbml's general and MathML checks grow with the square of the
   * model's size (12 s and 3 s at 20,000 reactions, against 0.06 s at
   * 2,000): a modeller who knows the file may skip them; the unit checks
   * are most of the rest of the load time and mostly noise to a modeller */
  options.consistency = validate;
  options.units = checkUnits;
  options.modellingPractice = SBML_READ_WITH_UNITS;
  options.formulaSize = 0; // the reduction refuses such formulas itself
  options.requireModel = 1;
  options.flattenComp = 0; // the summary and the columns read the model as written
  options.messages = SBML_READ_MESSAGES_SHORT;
  std::string what = path == "-" ? "standard input" : "file '" + path + "'";
  sbmlReadOrigin_t origin;
  SBMLDocument *d = SbmlRead_text(text.c_str(), what.c_str(), &options, &origin);
  if (d && written)
    *written =
        "SBML Level " + std::to_string(origin.level) + " Version " + std::to_string(origin.version);
  return d;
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
