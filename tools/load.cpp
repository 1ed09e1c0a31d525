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
#include <utility>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "vorstel/odeModel.h"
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
  std::vector<const char *> ids;
  std::vector<double> values;
  for (const auto &s : o.set) {
    ids.push_back(s.first.c_str());
    values.push_back(s.second);
  }
  // in the unit its column shows: an amount with --amounts or for a
  // species with only substance units, a concentration otherwise
  if (ODEModel_writeValues(m, (int)ids.size(), ids.data(), values.data(), o.amounts))
    return "";
  /* The refusal is the command line's fault, said once as such; whatever
   * else the log holds (the reader's warnings) is printed as before. */
  std::string why;
  std::vector<std::pair<std::pair<int, int>, std::string>> rest;
  for (int t = FATAL_ERROR_TYPE; t <= WARNING_ERROR_TYPE; t++)
    for (int i = 0; i < SolverError_getNum((errorType_t)t); i++) {
      int code = SolverError_getCode((errorType_t)t, i);
      const char *text = SolverError_getMessage((errorType_t)t, i);
      if (code == SOLVER_ERROR_VALUE_CANNOT_BE_SET && why.empty())
        why = std::string("--set ") + (text ? text : "");
      else
        rest.push_back({{t, code}, text ? text : ""});
    }
  SolverError_clear();
  for (const auto &r : rest)
    SolverError_error((errorType_t)r.first.first, r.first.second, "%s", r.second.c_str());
  return why.empty() ? "--set: the values could not be written into the model" : why;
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
