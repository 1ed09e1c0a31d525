/* tool.h - pieces shared by the vorstel command's source files. */
#ifndef VORSTEL_TOOL_H
#define VORSTEL_TOOL_H

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"

/* What the command line asks of one simulation. */
struct RunOptions {
  double endTime = 10.0;
  int steps = 100;
  double absTol = 1e-18;
  double relTol = 1e-10;
  int mxstep = 10000;
  int adams = 0;      /* 0 BDF, 1 Adams-Moulton */
  int functional = 0; /* 0 Newton, 1 functional iteration */
  int jacobian = 1;
  int haltOnEvent = 0;
  int steadyState = 0;
  int sensitivity = 0;
  int sensMethod = 0;
  double startTime = 0.0;
  std::vector<double> times; /* explicit output times after the start; empty: -t and -n */
  int locateEvents = 1;      /* 1: events at their exact time; 0: checked at output times */
};

/* Everything else the command line says. */
struct CommandOptions {
  RunOptions run;
  std::string model;                               /* path, or "-" for standard input */
  std::string output;                              /* -o FILE; empty: standard output */
  std::vector<std::string> select;                 /* --select ids; empty: the default columns */
  std::vector<std::pair<std::string, double>> set; /* --set ID=VALUE, in the given order */
  int amounts = 0;
  int summary = 0;
  int print = 0;
  int printJacobian = 0;
  int checkUnits = 0;
  int validate = 1; /* 0: --no-validate, libsbml's consistency checks skipped */
  int quiet = 0;
  int verbose = 0;
  int progress = 0; /* 1: forced by --progress */
  int testCase = 0;
};

/* The options record of the library's settings (integratorSettings.h) for
 * these options; times points into o.times, so o must outlive its use.
 * (vorstel.cpp) */
cvodeSettingsOptions_t settingsOptions(const RunOptions &o);

/* Runs one SBML Test Suite case folder; prints one verdict line.
 * Returns 1 when the case passed, 0 when it failed. */
int runTestCase(const std::string &dir, const RunOptions &base, int verbose);

/* ---- load.cpp: reading a model ---- */

/* The name of the model's source in messages: the path, or "standard input". */
std::string sourceName(const std::string &path);

/* Reads path ("-": standard input) into a Level 2 document owned by the
 * caller, or null.  libsbml's messages go into the error log, each with its
 * line; unit and modelling-practice checks run only with checkUnits, and
 * none of libsbml's consistency checks without validate.  A
 * file that cannot be opened gives null and a reason in *why instead.
 * written, when given, receives the Level and Version the file is written
 * in ("SBML Level 1 Version 2"), which a Level 1 model no longer shows. */
SBMLDocument *readDocument(const std::string &path, bool checkUnits, std::string *why,
                           std::string *written = nullptr, bool validate = true);

/* Applies the --set values to the model before it is reduced, through the
 * library's ODEModel_writeValues (so the initial assignments read them).
 * Returns an empty text, or the reason the command line is wrong; the
 * library's entry for that reason is taken out of the log. */
std::string applySettings(Model *m, const CommandOptions &o);

/* Prints the error log to stderr, each line naming the source, and empties
 * it.  Entries for which hide() says true are shown only with verbose. */
void printLog(const std::string &source, int quiet, int verbose, bool (*hide)(int type, int code));

/* ---- columns.cpp: what a row holds and how it is written ---- */

struct Column {
  enum Kind { VALUE, AMOUNT, RATE } kind = VALUE;
  std::string header;
  int slot = -1;             /* VALUE, AMOUNT: the slot */
  int compartment = -1;      /* AMOUNT: slot of the species' compartment */
  ASTNode_t *rate = nullptr; /* RATE: indexed kinetic law, owned by the column set */
};

class ColumnSet {
public:
  ColumnSet() = default;
  ColumnSet(const ColumnSet &) = delete;
  ColumnSet &operator=(const ColumnSet &) = delete;
  ~ColumnSet();
  std::vector<Column> columns;
};

/* Fills cols with the columns the options ask for.  Returns an empty text,
 * or the reason the command line is wrong (an unknown id, say). */
std::string chooseColumns(odeModel_t *om, Model *source, const CommandOptions &o, ColumnSet *cols);

/* The value of a column for one row: values is the value vector of that
 * row; data (whose value vector is overwritten) evaluates reaction rates. */
double columnValue(const Column &c, const double *values, double time, cvodeData_t *data);

/* Writes rows as CSV, or tab-separated when the file name ends in .tsv. */
class TableWriter {
public:
  TableWriter(FILE *f, char sep) : f_(f), sep_(sep) {}
  void header(const std::vector<std::string> &names);
  void row(const std::vector<double> &values);

private:
  FILE *f_;
  char sep_;
};

/* ---- summary.cpp ---- */

/* Prints the model as a modeller reads it.  om is null when the engine
 * refused the model; runnable is false when no integrator could be set up
 * for it.  notes are the engine's messages: why it refused, or what it
 * leaves out or approximates; written is the file's Level and Version. */
void printSummary(FILE *f, const std::string &source, const std::string &written, SBMLDocument *doc,
                  odeModel_t *om, bool runnable, const std::vector<std::string> &notes);

/* The infix text of a formula ("(none)" for null). */
std::string infix(const ASTNode_t *f);
/* The same, simplified for reading: a compartment that every term of a
 * reaction ODE multiplies and the sum divides is cancelled, then the
 * library's simplification removes 0 and 1 operands and the like. */
std::string tidyInfix(const ASTNode_t *f);

#endif
