/*
 * vorstel - simulate an SBML model from the command line.
 *
 *   vorstel [options] MODEL.xml      time course as CSV on standard output
 *   vorstel --summary MODEL.xml      the model as a modeller reads it
 *   vorstel --test-case DIR...       run SBML Test Suite case folders
 *
 * Messages go to standard error, each naming the model's source.  Exit
 * status: 0 when the run ended as asked, 1 when it did not (or the model
 * could not be read), 2 for a wrong command line.
 */
#include <errno.h>
#include <float.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <sbml/common/libsbml-version.h>
#include <sundials/sundials_config.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"
#include "tool.h"

#ifndef VORSTEL_VERSION
// A build that defines VORSTEL_VERSION itself keeps its own text; without one, --version prints
// this word.
#define VORSTEL_VERSION "unknown"
#endif

namespace {

// Goes to standard output with status 0 for --help, and to standard error with status 2 for an
// unknown option or a missing model argument. The defaults quoted here repeat the initialisers of
// RunOptions in tool.h (end 10, 100 steps, 1e-18, 1e-10, 10000), so a change to one needs the
// other.
const char *usage =
    "usage: vorstel [options] MODEL.xml      (MODEL.xml may be - for standard input)\n"
    "       vorstel --summary MODEL.xml\n"
    "       vorstel --test-case DIR [DIR...]\n"
    "\n"
    "Simulates an SBML model (Level 1 or 2) and writes its time course as CSV: a\n"
    "header line and one row per output time.  The columns are the time and the\n"
    "variables that change (ODE variables, assigned variables and what events\n"
    "change); a species is shown as its concentration, headed [S], or as its\n"
    "amount, headed S (always so for a species with only substance units).\n"
    "\n"
    "Output:\n"
    "      --select ID,...  these columns after the time: species, compartments,\n"
    "                       parameters, assigned variables, reaction ids (rates)\n"
    "      --amounts        species as amounts (concentration x compartment size)\n"
    "  -o, --output FILE    write to FILE: CSV, or tab-separated if it ends in .tsv\n"
    "\n"
    "The run:\n"
    "  -t, --time T         end time (default 10)\n"
    "  -n, --steps N        number of output steps after the start (default 100)\n"
    "      --start T0       start time (default 0)\n"
    "      --times T1,T2,.. these increasing output times after the start, instead\n"
    "                       of -t and -n\n"
    "      --set ID=VALUE   a parameter, compartment size or initial value (of a\n"
    "                       species: a concentration, or an amount as its column\n"
    "                       shows it) for this run; repeatable\n"
    "      --steady-state   find a steady state: one row with the time it was\n"
    "                       reached and its values (exit 1 if none by the end)\n"
    "      --halt-on-event  stop when an event fires\n"
    "      --events-at-outputs  check event triggers at output times only\n"
    "  -s, --sensitivity    forward sensitivities of every ODE variable with respect\n"
    "                       to every constant instead of values: columns dX/dp\n"
    "      --sens-method M  simultaneous (default), staggered or staggered1\n"
    "\n"
    "The integrator:\n"
    "  -a, --abstol A       absolute error tolerance (default 1e-18)\n"
    "  -r, --reltol R       relative error tolerance (default 1e-10)\n"
    "  -m, --mxstep M       most internal steps per output step (default 10000)\n"
    "      --bdf            backward differentiation formulas (default; stiff)\n"
    "      --adams          Adams-Moulton (non-stiff)\n"
    "      --newton         Newton iteration (default)\n"
    "      --functional     functional (fixed-point) iteration\n"
    "      --no-jacobian    CVODES' approximation instead of the symbolic Jacobian\n"
    "\n"
    "The model:\n"
    "      --summary        print compartments, species, parameters, reactions,\n"
    "                       rules, initial assignments, events, the reduced ODEs\n"
    "                       and what the engine could not take, instead of running\n"
    "  -p, --print-model    print only the reduced ODEs and assignments, simplified\n"
    "  -j, --jacobian       with --print-model: the symbolic Jacobian too\n"
    "      --check-units    run libsbml's unit and modelling-practice checks\n"
    "      --no-validate    skip libsbml's consistency checks (large models)\n"
    "      --test-case      the arguments are SBML Test Suite case folders\n"
    "                       (NNNNN-settings.txt, NNNNN-sbml-l2v1.xml,\n"
    "                       NNNNN-results.csv): run each, print pass or fail\n"
    "\n"
    "Messages:\n"
    "  -q, --quiet          errors only\n"
    "  -v, --verbose        every message and the integrator's statistics; with\n"
    "                       --test-case every differing variable\n"
    "      --progress       a progress line on standard error even when it is not\n"
    "                       a terminal (on a terminal it comes for long runs)\n"
    "      --version        the versions of vorstel, libsbml and SUNDIALS\n"
    "  -h, --help           this text\n";

using ModelPtr = std::unique_ptr<odeModel_t, void (*)(odeModel_t *)>;
using DocPtr = std::unique_ptr<SBMLDocument>;

// printLog takes a plain function pointer that gets just a type and a code, so the options reach
// hidden() through this pointer. It points at main's local record and is dereferenced without a
// null test, here and in takeLog, so it has to be set before the log is printed, checked or taken.
const CommandOptions *options = nullptr; // for hidden()

/* Messages left out unless -v: the stops that were asked for, and the
 * first run's failure that a rerun with the other Jacobian answered. */
bool rerunHappened = false;
// Serves as printLog's filter and also decides in logHasErrors what counts as a failure. A code
// added here therefore disappears from the normal output and also stops turning the exit status to
// 1.
bool hidden(int type, int code)
{
  if (code == SOLVER_MESSAGE_STEADYSTATE_FOUND && options->run.steadyState)
    return true;
  if (code == SOLVER_ERROR_EVENT_TRIGGER_FIRED && options->run.haltOnEvent)
    return true;
  // it warns that results depend on the output grid, which located events do not
  if (code == SOLVER_ERROR_THE_MODEL_CONTAINS_EVENTS && options->run.locateEvents)
    return true;
  // Negative codes are CVODES failure flags. Once a rerun has answered them they must not count,
  // or logHasErrors would report a rescued run as failed.
  if (rerunHappened && (code < 0 || code == SOLVER_ERROR_INTEGRATION_NOT_SUCCESSFUL))
    return true;
  // The type is tested too, so the same code logged as an error would still be shown and still
  // fail the run.
  return type == WARNING_ERROR_TYPE && code == SOLVER_ERROR_MODEL_NOT_SIMPLIFIED;
}

/* Errors or fatal entries other than the hidden ones: they make the run a
 * failure even when the integrator reported none. */
bool logHasErrors()
{
  // Walks the types by number, which relies on the fatal and error types being neighbours in that
  // order. Warnings lie outside the range and do not fail a run.
  for (int t = FATAL_ERROR_TYPE; t <= ERROR_ERROR_TYPE; t++)
    for (int i = 0; i < SolverError_getNum((errorType_t)t); i++)
      if (!hidden(t, SolverError_getCode((errorType_t)t, i)))
        return true;
  return false;
}

// Reads the live log, so it gives an answer only before printLog or SolverError_clear has emptied
// it. simulate uses it to learn whether the integrator made a rerun.
bool hasWarning(int code)
{
  for (int i = 0; i < SolverError_getNum(WARNING_ERROR_TYPE); i++)
    if (SolverError_getCode(WARNING_ERROR_TYPE, i) == code)
      return true;
  return false;
}

std::string number(double x)
{
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// Hands the status back so that a caller can report and leave in one statement, as in return
// say(2, why). Status 2 stands for a wrong command line, 1 for a run or model that failed.
int say(int status, const std::string &why)
{
  fprintf(stderr, "vorstel: %s\n", why.c_str());
  return status;
}

// The whole text must be one finite number: an empty text leaves end at s, "10s" leaves end at the
// s, and "inf", "nan" or an overflowing "1e999" fail the isfinite test. *out is overwritten even
// when the answer is false.
bool parseNumber(const char *s, double *out)
{
  char *end = nullptr;
  *out = strtod(s, &end);
  return end != s && *end == '\0' && std::isfinite(*out);
}

bool parseInt(const char *s, int *out)
{
  char *end = nullptr;
  long v = strtol(s, &end, 10);
  // The upper bound keeps the value inside an int before the cast, and it also catches overflow,
  // for which strtol returns LONG_MAX. Zero passes, so callers that need at least 1 test for it
  // themselves; *out keeps its old value on failure.
  if (end == s || *end != '\0' || v < 0 || v > 1000000000L)
    return false;
  *out = (int)v;
  return true;
}

// Drops empty items and removes spaces wherever they stand, so "S1, ,S2," gives S1 and S2. An
// argument without any item gives an empty list, which the callers refuse.
std::vector<std::string> splitList(const char *s)
{
  std::vector<std::string> out;
  std::string item;
  for (const char *p = s;; p++) {
    // The terminating null is treated like a comma, so that the last item is stored before the
    // loop ends.
    if (*p == ',' || *p == '\0') {
      if (!item.empty())
        out.push_back(item);
      item.clear();
      if (!*p)
        break;
    } else if (*p != ' ')
      item += *p;
  }
  return out;
}

// Accepts strictly increasing finite numbers: "1,2,5" passes, "1,2,2" and "1,x" fail. A second
// --times replaces the first because the list is cleared at the start. On failure the items read
// so far stay in the list, which does not matter as main then exits.
bool parseTimes(const char *s, std::vector<double> *times)
{
  times->clear();
  for (const std::string &t : splitList(s)) {
    double x;
    if (!parseNumber(t.c_str(), &x) || (!times->empty() && x <= times->back()))
      return false;
    times->push_back(x);
  }
  return !times->empty();
}

// Cuts at the first equals sign: "k1=0.5" adds the pair k1 and 0.5, while "=3" fails for its empty
// id and "k1=" for its missing number. Whether the model has such an id is found out later, by
// applySettings.
bool parseSet(const char *s, CommandOptions *o)
{
  const char *eq = strchr(s, '=');
  if (!eq || eq == s)
    return false;
  double v;
  if (!parseNumber(eq + 1, &v))
    return false;
  // Appended, not replaced, so repeated --set options are kept in the order given.
  o->set.emplace_back(std::string(s, eq), v);
  return true;
}

/* The output times after the start. */
std::vector<double> outputTimes(const RunOptions &o)
{
  // Explicit times take precedence over the end time and step count.
  if (!o.times.empty())
    return o.times;
  std::vector<double> t;
  // Multiplying before dividing keeps the rounding to the last operation: step 3 of 10 up to time
  // 1 is 3*1/10 = 0.3, whereas 3 times 0.1 would give 0.30000000000000004. From 5 to 10 in 5 steps
  // the points are 6, 7, 8, 9 and 10.
  for (int i = 1; i <= o.steps; i++)
    t.push_back(o.startTime == 0 ? i * o.endTime / o.steps
                                 : o.startTime + i * (o.endTime - o.startTime) / o.steps);
  // Pins the last point to the exact end time whatever the rounding above gave. back() needs a
  // non-empty list, which holds because main refuses fewer than one step.
  t.back() = o.endTime;
  return t;
}

/* Empty when the integrator can take the output times: each after time
 * 0, and each interval a normal double and wider than the two units of
 * rounding of its ends below which CVODES refuses to step.  Otherwise why
 * not, naming the times. */
std::string outputTimesProblem(const RunOptions &o)
{
  // The first interval runs from the start time to the first output time, so the start takes part
  // in the spacing test without being held to the rule that output times are positive.
  double prev = o.startTime;
  for (double t : outputTimes(o)) {
    // A negative --start is accepted by the option parser, so such times can occur: from -10 to 10
    // in 4 steps the points are -5, 0, 5 and 10, and the run is refused at -5.
    if (t <= 0)
      return "output time " + number(t) + " is not after time 0: output times must be positive";
    if (t < DBL_MIN)
      return "output time " + number(t) + " is too close to time 0 to integrate to";
    double gap = t - prev;
    // The limit grows with the size of the times: near 1e6 a gap must exceed 2 * 2.2e-16 * 1e6,
    // about 4.4e-10. The test is written as a negation so that a gap that is not a number is
    // refused as well.
    if (!(gap >= DBL_MIN && gap > 2 * DBL_EPSILON * std::max(std::fabs(t), std::fabs(prev))))
      return "output times " + number(prev) + " and " + number(t) +
             " are too close together to integrate between them (give fewer steps or a longer run)";
    prev = t;
  }
  return "";
}

// Passes the computed points as explicit times even when -t and -n were used, so the integrator
// gets exactly the grid that outputTimesProblem has checked. The caller owns the result and
// releases it with CvodeSettings_free.
cvodeSettings_t *makeSettings(const RunOptions &o)
{
  std::vector<double> times = outputTimes(o);
  cvodeSettingsOptions_t s = settingsOptions(o);
  // Points into the local vector, so s is usable only until this function returns.
  s.times = times.data();
  s.ntimes = (int)times.size();
  return CvodeSettings_createFromOptions(&s);
}

/* A line on standard error that tells how far a long run is. */
class Progress {
public:
  Progress(bool on, double start, double end) : on_(on), start_(start), end_(end)
  {
    // A terminal gets one line rewritten in place, anything else gets separate lines, so that a
    // log file does not fill with carriage returns.
    tty_ = isatty(fileno(stderr));
  }
  void at(double t)
  {
    if (!on_)
      return;
    // The steady clock is not affected by changes to the system time, so the interval test cannot
    // stall or run backwards.
    auto now = std::chrono::steady_clock::now();
    // Truncated to a whole number, and 100 when the run has no length, which avoids a division by
    // zero.
    int percent = end_ > start_ ? (int)(100 * (t - start_) / (end_ - start_)) : 100;
    // a terminal line is rewritten at most ten times a second; elsewhere
    // one line per tenth of the run
    if (tty_ ? now - last_ < std::chrono::milliseconds(100) : percent / 10 == lastPercent_ / 10)
      return;
    last_ = now;
    // Updated only when a line is really printed, so that the next comparison is with the last
    // line shown and not with the last call.
    lastPercent_ = percent;
    fprintf(stderr, "%svorstel: time %g of %g (%d%%)%s", tty_ ? "\r" : "", t, end_, percent,
            tty_ ? "" : "\n");
    fflush(stderr);
    shown_ = true;
  }
  void done()
  {
    // The rewritten terminal line has no newline of its own; without this one the next message
    // would continue on it.
    if (on_ && shown_ && tty_)
      fputc('\n', stderr);
  }

private:
  bool on_, tty_ = false, shown_ = false;
  double start_, end_;
  // Far enough below zero that the first call prints: -100 / 10 is -10, which differs from the
  // tenth 0. With -1 the division would give 0 and the lines for 1% to 9% would be suppressed.
  int lastPercent_ = -100;
  std::chrono::steady_clock::time_point last_{};
};

/* Whether a stopped run ended the way the options asked for.  Code 0
 * counts only with the whole course done: a stop that left no reason in
 * the log must not pass for success. */
bool stoppedAsAsked(int code, bool completed, const RunOptions &o)
{
  if (code == 0)
    return completed;
  if (code == SOLVER_ERROR_EVENT_TRIGGER_FIRED && o.haltOnEvent)
    return true;
  // A steady-state run that reaches the end without finding one has code 0 and passes the first
  // test; simulate reports that case separately.
  if (code == SOLVER_MESSAGE_STEADYSTATE_FOUND && o.steadyState)
    return true;
  return false;
}

/* The time of stored point k: the start as given (the results hold it in
 * single precision), then the times the integrator reached. */
double timeOf(cvodeResults_t *res, int k, double start) { return k == 0 ? start : res->time[k]; }

// Writes the header and the points first to last, both included; a steady-state run passes the
// same index twice to get a single row. The values of a row are gathered in a vector of their own
// because columnValue overwrites the one inside data when it evaluates a rate.
void writeValues(TableWriter *out, const ColumnSet &cols, cvodeResults_t *res, cvodeData_t *data,
                 double start, int first, int last)
{
  std::vector<std::string> names{"time"};
  for (const Column &c : cols.columns)
    names.push_back(c.header);
  out->header(names);
  std::vector<double> values(res->nvalues);
  std::vector<double> row;
  for (int k = first; k <= last; k++) {
    // The results are stored by variable and then by point, while a column reads all the variables
    // at one time.
    for (int s = 0; s < res->nvalues; s++)
      values[s] = res->value[s][k];
    double t = timeOf(res, k, start);
    row.assign(1, t);
    for (const Column &c : cols.columns)
      row.push_back(columnValue(c, values.data(), t, data));
    out->row(row);
  }
}

void writeSensitivities(TableWriter *out, odeModel_t *om, cvodeResults_t *res,
                        const CommandOptions &o)
{
  int neq = res->neq, nsens = res->nsens;
  // The names array lists the ODE variables, then the assigned variables, then the constants. With
  // 3 ODE variables and 2 assignments the first constant is names[5], and sensitivity[i][j]
  // belongs to names[5 + j].
  int first = ODEModel_getNeq(om) + ODEModel_getNumAssignments(om);
  std::vector<int> rows;
  for (int i = 0; i < neq; i++) {
    // Without --select every ODE variable is written. With it, both S1 and the header form [S1]
    // match, and the columns keep the model's order, not that of the option.
    bool chosen = o.select.empty();
    for (const std::string &id : o.select)
      chosen = chosen || id == om->names[i] || id == "[" + std::string(om->names[i]) + "]";
    if (chosen)
      rows.push_back(i);
  }
  std::vector<std::string> names{"time"};
  // The variable is the outer loop and the constant the inner one, here and for the rows below;
  // the two must stay alike or values land under the wrong header. Two variables and three
  // constants give six columns after the time.
  for (int i : rows)
    for (int j = 0; j < nsens; j++)
      names.push_back(std::string("d") + om->names[i] + "/d" + om->names[first + j]);
  out->header(names);
  std::vector<double> row;
  for (int k = 0; k < CvodeResults_getNout(res); k++) {
    row.assign(1, timeOf(res, k, o.run.startTime));
    for (int i : rows)
      for (int j = 0; j < nsens; j++)
        row.push_back(res->sensitivity[i][j][k]);
    out->row(row);
  }
}

bool endsWith(const std::string &s, const char *tail)
{
  // The length is compared first because the sizes are unsigned: for a name shorter than the tail
  // the subtraction would wrap to a huge position. For out.tsv it is 7 - 4 = 3, where the tail
  // starts.
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

/* Moves the log's entries into notes, the most severe first; those a run
 * would hide only with verbose. */
void takeLog(std::vector<std::string> *notes)
{
  // Indexed by the error type itself, so the order of the texts must follow the numbers of the
  // fatal, error and warning types.
  static const char *label[] = {"fatal error", "error", "warning"};
  for (int t = FATAL_ERROR_TYPE; t <= WARNING_ERROR_TYPE; t++)
    for (int i = 0; i < SolverError_getNum((errorType_t)t); i++) {
      if (!options->verbose && hidden(t, SolverError_getCode((errorType_t)t, i)))
        continue;
      std::string note = std::string(label[t]) + " " +
                         std::to_string(SolverError_getCode((errorType_t)t, i)) + ": " +
                         SolverError_getMessage((errorType_t)t, i);
      // the same message for every place it applies says nothing more
      if (std::find(notes->begin(), notes->end(), note) == notes->end())
        notes->push_back(note);
    }
  // Empties the log of the hidden entries too, so a second call, as summary makes, adds only what
  // was logged in between.
  SolverError_clear();
}

/* Reads the model and reduces it; null with the reasons printed.  The
 * document is the source model the columns and the summary read. */
odeModel_t *load(const CommandOptions &o, DocPtr *doc, int *status,
                 std::vector<std::string> *refusal = nullptr, std::string *written = nullptr)
{
  std::string source = sourceName(o.model), why;
  // Drops entries left by earlier work, so that what is printed or taken later concerns this
  // model.
  SolverError_clear();
  // The caller's pointer takes over the document and keeps it even when a later step fails, which
  // lets summary describe a model that the engine refused.
  doc->reset(readDocument(o.model, o.checkUnits, &why, written, o.validate));
  if (!*doc) {
    printLog(source, o.quiet, o.verbose, hidden);
    *status = say(1, why.empty() ? source + ": the model could not be read" : why);
    return nullptr;
  }
  // Has to come before the reduction, which reads the changed values from the source model. A
  // refusal here is status 2, since the command line is at fault and not the model.
  why = applySettings((*doc)->getModel(), o);
  if (!why.empty()) {
    printLog(source, o.quiet, o.verbose, hidden);
    *status = say(2, why);
    return nullptr;
  }
  odeModel_t *om = ODEModel_createFromSBML2(doc->get());
  // With refusal given, the messages move into that list and a null result leaves *status at 0,
  // because a refused model is then something to describe and not a failure to report.
  if (refusal)
    takeLog(refusal);
  if (!om) {
    if (!refusal) {
      printLog(source, o.quiet, o.verbose, hidden);
      *status = say(1, source + ": the model could not be reduced to ODEs");
    }
    return nullptr;
  }
  // Without a refusal list the log still holds any warnings of the reduction; the caller prints
  // them when it suits its own output.
  return om;
}

int summary(const CommandOptions &o)
{
  // Declared before the reduced model so that it is destroyed after it; simulate and printModel
  // keep the same order.
  DocPtr doc;
  int status = 0;
  std::vector<std::string> refusal;
  std::string written;
  ModelPtr om(load(o, &doc, &status, &refusal, &written), ODEModel_free);
  // A null model alone does not end the summary. A missing document means it could not be read,
  // and a status other than 0 with a document means that a --set value was refused.
  if (!doc || status) // unreadable, or a wrong --set
    return status;
  bool runnable = om != nullptr;
  if (om) {
    // Setting up an integrator (without a step) is where the engine meets
    // what it cannot evaluate (delays, say) and the Jacobian entries it
    // cannot differentiate.
    std::unique_ptr<cvodeSettings_t, void (*)(cvodeSettings_t *)> set(makeSettings(o.run),
                                                                      CvodeSettings_free);
    // If the settings themselves were refused there is nothing to create from, and the null result
    // makes the model count as not runnable.
    std::unique_ptr<integratorInstance_t, void (*)(integratorInstance_t *)> ii(
        set ? IntegratorInstance_create(om.get(), set.get()) : nullptr, IntegratorInstance_free);
    runnable = ii != nullptr;
    takeLog(&refusal);
  }
  SolverError_clear();
  printSummary(stdout, sourceName(o.model), written, doc.get(), om.get(), runnable, refusal);
  // The summary is printed in either case; the status tells a script whether the model can be
  // simulated.
  return runnable ? 0 : 1;
}

int printModel(const CommandOptions &o)
{
  DocPtr doc;
  int status = 0;
  ModelPtr om(load(o, &doc, &status), ODEModel_free);
  if (!om)
    return status;
  // Also empties the log, so the later calls print only what building the Jacobian added.
  printLog(sourceName(o.model), o.quiet, o.verbose, hidden);
  int neq = ODEModel_getNeq(om.get()), nass = ODEModel_getNumAssignments(om.get());
  for (int i = 0; i < neq + nass; i++) {
    // One index runs over both kinds, as names does: with 3 ODEs, i = 3 is the first assignment,
    // assignment[0].
    ASTNode_t *f = i < neq ? om->ode[i] : om->assignment[i - neq];
    printf(i < neq ? "d%s/dt = %s\n" : "%s = %s\n", om->names[i], tidyInfix(f).c_str());
  }
  if (!o.printJacobian)
    return 0;
  // A return of 0 with a matrix present means that some entries are missing, which is noted in the
  // heading and is no failure. Only a null matrix ends with status 1.
  int complete = ODEModel_constructJacobian(om.get());
  if (!om->jacob) {
    printLog(sourceName(o.model), o.quiet, o.verbose, hidden);
    return say(1, "the Jacobian matrix could not be built");
  }
  printf("\nJacobian%s:\n",
         complete ? "" : " (incomplete: some entries could not be differentiated)");
  for (int i = 0; i < neq; i++)
    for (int k = 0; k < neq; k++) {
      printf("d(d%s/dt)/d%s = %s\n", om->names[i], om->names[k],
             tidyInfix(ODEModel_getJacobianIJEntry(om.get(), i, k)).c_str());
    }
  printLog(sourceName(o.model), o.quiet, o.verbose, hidden);
  return 0;
}

int simulate(const CommandOptions &o)
{
  const RunOptions &r = o.run;
  std::string source = sourceName(o.model);
  DocPtr doc;
  int status = 0;
  ModelPtr om(load(o, &doc, &status), ODEModel_free);
  if (!om)
    return status;
  // Owns the rate formulas of its columns, so it has to live until the last row is written.
  ColumnSet cols;
  // A sensitivity run takes its columns from writeSensitivities, so the normal choice of columns
  // is skipped and cols stays empty.
  if (!r.sensitivity) {
    std::string why = chooseColumns(om.get(), doc->getModel(), o, &cols);
    if (!why.empty()) {
      printLog(source, o.quiet, o.verbose, hidden);
      return say(2, why);
    }
  }
  // opened before the run, so that a long run does not end in a refusal
  std::unique_ptr<FILE, int (*)(FILE *)> file(nullptr, fclose);
  // For standard output file stays null, and a null unique_ptr does not call fclose, so stdout is
  // left open.
  if (!o.output.empty() && o.output != "-") {
    file.reset(fopen(o.output.c_str(), "w"));
    if (!file)
      return say(1, "cannot write '" + o.output + "': " + strerror(errno));
  }
  // An empty name or "-" does not end in .tsv, so standard output gets commas.
  TableWriter out(file ? file.get() : stdout, endsWith(o.output, ".tsv") ? '\t' : ',');

  std::unique_ptr<cvodeSettings_t, void (*)(cvodeSettings_t *)> set(makeSettings(r),
                                                                    CvodeSettings_free);
  if (!set)
    return say(1, "out of memory");
  std::unique_ptr<integratorInstance_t, void (*)(integratorInstance_t *)> ii(
      IntegratorInstance_create(om.get(), set.get()), IntegratorInstance_free);
  if (!ii) {
    printLog(source, o.quiet, o.verbose, hidden);
    // the log has no entry for this one, only a line about a vector array
    if (r.sensitivity && ODEModel_getNumConstants(om.get()) == 0)
      return say(1, "the model has no constants, so it has no sensitivities to compute");
    return say(1, "the integrator could not be set up");
  }

  std::vector<double> times = outputTimes(r);
  // Progress comes unasked only on a terminal and for runs likely to be long: sensitivities, or at
  // least 1000 output times. --progress overrides both conditions.
  bool longRun = r.sensitivity || times.size() >= 1000;
  Progress progress(o.progress || (longRun && isatty(fileno(stderr))), r.startTime, times.back());
  int code = 0;
  while (!IntegratorInstance_timeCourseCompleted(ii.get())) {
    // A failed step leaves the loop whatever the handler returns. A rerun takes place inside the
    // handler, so the loop must not go on stepping afterwards.
    if (!IntegratorInstance_integrateOneStep(ii.get())) {
      // answers a convergence failure of the first run with a rerun
      code = IntegratorInstance_handleError(ii.get());
      break;
    }
    progress.at(IntegratorInstance_getTime(ii.get()));
  }
  progress.done();
  // Read after the handler, because a rerun may have finished the course that the first run broke
  // off. Code 0 together with a completed course is then a success.
  bool completed = IntegratorInstance_timeCourseCompleted(ii.get());
  bool asAsked = stoppedAsAsked(code, completed, r);
  // a failed rerun shows both runs' failures
  rerunHappened = asAsked && hasWarning(SOLVER_MESSAGE_RERUN_WITH_OR_WO_JACOBIAN);
  double reached = IntegratorInstance_getTime(ii.get());

  // Made for failed runs as well, so the points reached before the failure are still written ahead
  // of the message and status 1.
  std::unique_ptr<cvodeResults_t, void (*)(cvodeResults_t *)> res(
      IntegratorInstance_createResults(ii.get()), CvodeResults_free);
  bool steady = code == SOLVER_MESSAGE_STEADYSTATE_FOUND;
  if (res) {
    // With 100 output steps and the start point there are 101 points, and the last index is 100.
    int last = CvodeResults_getNout(res.get()) - 1; // getNout counts the points
    if (r.sensitivity && res->sensitivity)
      writeSensitivities(&out, om.get(), res.get(), o);
    else if (!r.sensitivity && r.steadyState) {
      // A steady-state run writes the row of the state it found, or nothing at all, not even a
      // header, when it found none.
      if (steady)
        writeValues(&out, cols, res.get(), IntegratorInstance_getData(ii.get()), r.startTime, last,
                    last);
    } else if (!r.sensitivity)
      writeValues(&out, cols, res.get(), IntegratorInstance_getData(ii.get()), r.startTime, 0,
                  last);
  }
  // Must be asked before printLog, which empties the log; afterwards the answer would be false for
  // every run.
  bool errors = logHasErrors();
  printLog(source, o.quiet, o.verbose, hidden);
  if (o.verbose)
    IntegratorInstance_printStatistics(ii.get(), stderr);
  // With code 0 the whole course was done without a steady state, which fails the request. A run
  // stopped by an event under --halt-on-event has a code other than 0 and is let through, as that
  // stop was asked for too.
  if (asAsked && r.steadyState && !steady && !(r.haltOnEvent && code))
    return say(1, "no steady state was found by time " + number(reached));
  if (!asAsked) {
    // Code 0 can reach this branch only when the course is incomplete, so there is no code worth
    // printing.
    if (code == 0)
      fprintf(stderr, "vorstel: integration stopped at time %g before the end\n", reached);
    else
      fprintf(stderr, "vorstel: integration failed at time %g (code %d)\n", reached, code);
    return 1;
  }
  if (errors)
    return say(1, "the run logged errors (above), so its results are not to be trusted");
  if (!res)
    return say(1, "no results were stored");
  if (r.sensitivity && !res->sensitivity)
    return say(1, "no sensitivities were computed (the model has no constants?)");
  return 0;
}

} // namespace

// Parses the options, then goes through the modes in a fixed order. Test cases come first and skip
// the checks of model and times, since the cases bring their own time course; after the checks
// --summary takes precedence over --print-model, and a plain simulation is what remains.
int main(int argc, char **argv)
{
  enum {
    // Starts above the range of a character, so that an option with only a long name cannot
    // collide with a letter such as 't' in the switch.
    OPT_BDF = 256,
    OPT_ADAMS,
    OPT_NEWTON,
    OPT_FUNCTIONAL,
    OPT_NOJAC,
    OPT_HALT,
    OPT_STEADY,
    OPT_TESTCASE,
    OPT_SENSMETHOD,
    OPT_SELECT,
    OPT_AMOUNTS,
    OPT_START,
    OPT_TIMES,
    OPT_SET,
    OPT_SUMMARY,
    OPT_CHECKUNITS,
    OPT_NOVALIDATE,
    OPT_VERSION,
    OPT_PROGRESS,
    OPT_EVENTSATOUTPUTS
  };
  // Long names that have a short form return its letter and share its case below. The row of zeros
  // at the end is what tells getopt_long where the table stops.
  static const struct option longopts[] = {
      {"time", required_argument, nullptr, 't'},
      {"steps", required_argument, nullptr, 'n'},
      {"abstol", required_argument, nullptr, 'a'},
      {"reltol", required_argument, nullptr, 'r'},
      {"mxstep", required_argument, nullptr, 'm'},
      {"bdf", no_argument, nullptr, OPT_BDF},
      {"adams", no_argument, nullptr, OPT_ADAMS},
      {"newton", no_argument, nullptr, OPT_NEWTON},
      {"functional", no_argument, nullptr, OPT_FUNCTIONAL},
      {"no-jacobian", no_argument, nullptr, OPT_NOJAC},
      {"halt-on-event", no_argument, nullptr, OPT_HALT},
      {"steady-state", no_argument, nullptr, OPT_STEADY},
      {"sensitivity", no_argument, nullptr, 's'},
      {"sens-method", required_argument, nullptr, OPT_SENSMETHOD},
      {"print-model", no_argument, nullptr, 'p'},
      {"jacobian", no_argument, nullptr, 'j'},
      {"test-case", no_argument, nullptr, OPT_TESTCASE},
      {"verbose", no_argument, nullptr, 'v'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"output", required_argument, nullptr, 'o'},
      {"select", required_argument, nullptr, OPT_SELECT},
      {"amounts", no_argument, nullptr, OPT_AMOUNTS},
      {"start", required_argument, nullptr, OPT_START},
      {"times", required_argument, nullptr, OPT_TIMES},
      {"set", required_argument, nullptr, OPT_SET},
      {"summary", no_argument, nullptr, OPT_SUMMARY},
      {"check-units", no_argument, nullptr, OPT_CHECKUNITS},
      {"no-validate", no_argument, nullptr, OPT_NOVALIDATE},
      {"version", no_argument, nullptr, OPT_VERSION},
      {"progress", no_argument, nullptr, OPT_PROGRESS},
      {"events-at-outputs", no_argument, nullptr, OPT_EVENTSATOUTPUTS},
      {nullptr, 0, nullptr, 0}};

  CommandOptions o;
  // Set before anything can write to or read the log, as hidden() does not test for null.
  options = &o;
  RunOptions &run = o.run;
  // Remembers whether -t was given, so that a conflict between start and end blames an option the
  // user really typed.
  bool endGiven = false;
  int c, longindex = -1;
  while ((c = getopt_long(argc, argv, "t:n:a:r:m:o:spjvqh", longopts, &longindex)) != -1) {
    bool ok = true;
    const char *form = nullptr; // what a right value looks like, when that helps
    switch (c) {
    case 't':
      // The value goes straight into the record even when it is refused, which is harmless because
      // a refused value ends the program below.
      ok = parseNumber(optarg, &run.endTime) && run.endTime > 0;
      endGiven = true;
      break;
    case 'n': ok = parseInt(optarg, &run.steps) && run.steps > 0; break;
    // A tolerance of zero is accepted here, unlike a step count of zero.
    case 'a': ok = parseNumber(optarg, &run.absTol) && run.absTol >= 0; break;
    case 'r': ok = parseNumber(optarg, &run.relTol) && run.relTol >= 0; break;
    case 'm': ok = parseInt(optarg, &run.mxstep) && run.mxstep > 0; break;
    // This and the next three set plain switches, so the last one given wins: --adams --bdf runs
    // with BDF.
    case OPT_BDF: run.adams = 0; break;
    case OPT_ADAMS: run.adams = 1; break;
    case OPT_NEWTON: run.functional = 0; break;
    case OPT_FUNCTIONAL: run.functional = 1; break;
    case OPT_NOJAC: run.jacobian = 0; break;
    case OPT_HALT: run.haltOnEvent = 1; break;
    case OPT_STEADY: run.steadyState = 1; break;
    case OPT_EVENTSATOUTPUTS: run.locateEvents = 0; break;
    case 's': run.sensitivity = 1; break;
    case OPT_SENSMETHOD:
      if (!strcmp(optarg, "simultaneous"))
        run.sensMethod = 0;
      else if (!strcmp(optarg, "staggered"))
        run.sensMethod = 1;
      else if (!strcmp(optarg, "staggered1"))
        run.sensMethod = 2;
      else
        ok = false;
      break;
    case OPT_START: ok = parseNumber(optarg, &run.startTime); break;
    case OPT_TIMES:
      ok = parseTimes(optarg, &run.times);
      form = "increasing numbers separated by commas";
      break;
    case OPT_SET:
      ok = parseSet(optarg, &o);
      form = "ID=NUMBER";
      break;
    case OPT_SELECT:
      o.select = splitList(optarg);
      ok = !o.select.empty();
      break;
    case OPT_AMOUNTS: o.amounts = 1; break;
    case 'o':
      o.output = optarg;
      // An empty name is refused because simulate reads an empty output as standard output.
      ok = !o.output.empty();
      break;
    case OPT_SUMMARY: o.summary = 1; break;
    case OPT_CHECKUNITS: o.checkUnits = 1; break;
    case OPT_NOVALIDATE: o.validate = 0; break;
    case OPT_PROGRESS: o.progress = 1; break;
    case 'p': o.print = 1; break;
    case 'j': o.printJacobian = 1; break;
    case OPT_TESTCASE: o.testCase = 1; break;
    case 'v': o.verbose = 1; break;
    case 'q': o.quiet = 1; break;
    // Returns at once, so options after -h are not examined; --version does the same.
    case 'h': fputs(usage, stdout); return 0;
    case OPT_VERSION:
      printf("vorstel %s (libsbml %s, SUNDIALS %s)\n", VORSTEL_VERSION, getLibSBMLDottedVersion(),
             SUNDIALS_VERSION);
      return 0;
    // getopt_long has by then printed its own message about the unknown option or the missing
    // value.
    default: fputs(usage, stderr); return 2;
    }
    if (!ok) {
      // named as given: the long name, or the letter (argv may hold only the value)
      if (longindex >= 0)
        fprintf(stderr, "vorstel: invalid value '%s' for option --%s", optarg,
                longopts[longindex].name);
      else
        fprintf(stderr, "vorstel: invalid value '%s' for option -%c", optarg, c);
      // Without a form the format is a bare newline; the surplus argument is evaluated and
      // ignored, which C allows.
      fprintf(stderr, form ? " (give %s)\n" : "\n", form);
      return 2;
    }
    // getopt_long sets the index for long options only. Without this reset, "--start 1 -n x" would
    // blame --start for the bad step count.
    longindex = -1;
  }
  if (optind >= argc) {
    fputs(usage, stderr);
    return 2;
  }
  // The tolerances and methods given on the command line apply to the cases as well, while
  // runTestCase replaces the times, steps and stopping options with its own.
  if (o.testCase) {
    int passed = 0, total = 0;
    for (int i = optind; i < argc; i++, total++)
      passed += runTestCase(argv[i], run, o.verbose);
    printf("tally: %d of %d cases match the expected results\n", passed, total);
    return passed == total ? 0 : 1;
  }
  if (optind + 1 != argc)
    return say(2, "give exactly one model file");
  if (o.checkUnits && !o.validate)
    return say(2, "--check-units and --no-validate exclude each other");
  o.model = argv[optind];
  // Comparing the first time is enough, since parseTimes has made sure that the list increases.
  if (!run.times.empty() && run.times.front() <= run.startTime)
    return say(2, "--times: every output time must come after the start time");
  // For example "--start 20" alone clashes with the default end of 10, and the message then names
  // --start because no -t was given.
  if (run.times.empty() && run.endTime <= run.startTime)
    return say(2, endGiven ? "-t: the end time must come after the start time"
                           : "--start: the start time must come before the end time (-t)");
  // Checked before the model is read, so a bad grid is reported as a wrong command line with
  // status 2 and not as a failed integration.
  std::string timesProblem = outputTimesProblem(run);
  if (!timesProblem.empty())
    return say(2, timesProblem);
  if (o.summary)
    return summary(o);
  if (o.print)
    return printModel(o);
  return simulate(o);
}

cvodeSettingsOptions_t settingsOptions(const RunOptions &o)
{
  cvodeSettingsOptions_t s;
  // Fills in the library's defaults first, so that a field not assigned below has a defined value.
  CvodeSettings_defaultOptions(&s);
  s.startTime = o.startTime;
  s.endTime = o.endTime;
  s.steps = o.steps;
  // Null with a count of 0 leaves the grid to the end time and step count. Both callers overwrite
  // this pair: makeSettings with the computed points, runTestCase with null.
  s.times = o.times.empty() ? nullptr : o.times.data();
  s.ntimes = (int)o.times.size();
  s.absTol = o.absTol;
  s.relTol = o.relTol;
  s.mxstep = o.mxstep;
  s.adams = o.adams;
  s.functional = o.functional;
  s.jacobian = o.jacobian;
  s.haltOnEvent = o.haltOnEvent;
  s.steadyState = o.steadyState;
  s.sensitivity = o.sensitivity;
  s.sensMethod = o.sensMethod;
  s.locateEvents = o.locateEvents;
  // simulate and runTestCase read the values only after the run, through
  // IntegratorInstance_createResults, so the points have to be kept.
  s.storeResults = 1;
  return s;
}
