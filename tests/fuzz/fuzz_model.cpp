/*
 * fuzz_model - mutates SBML files and drives every mutant down the road to
 * a simulation: reading (from a file, with libsbml's checks, and from
 * memory, without them), reduction to ODEs, initial values, the Jacobian
 * and parametric matrices, the determinant, and a short integration with
 * and without sensitivities and Jacobian.
 *
 *   fuzz_model DATA_DIR SHARED_DIR [ROUNDS [SEED [FIRST]]]
 *
 * Every round draws its own generator state from SEED and its number, so
 * round FIRST can be repeated alone (ROUNDS 1) to look at one finding;
 * with a file name ending in .xml instead of ROUNDS, that file is run
 * unchanged, a few times with different choices of settings.
 * Seeds are the SBML files of DATA_DIR and the Level 2 Version 1 and
 * Level 1 Version 2 files of SHARED_DIR/sbml-test-cases (when present).
 * Sanitizer reports end the program on their own; a broken promise of the
 * library (a refusal without a reason in the log, a failed run reported
 * as complete, a Jacobian or parametric entry that is not the derivative
 * of its right-hand side) ends it with status 1.  The mutant being run is kept in a
 * file named at the start, so that a crash leaves its input behind.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/sbml.h"
#include "vorstel/solverError.h"

namespace {

/* The ctest run takes about 2 s under the sanitizers. */
const long DEFAULT_ROUNDS = 220;
const unsigned long DEFAULT_SEED = 20261231;
/* A mutant that has not finished after this long hangs. */
const unsigned HANG_SECONDS = 60;

std::mt19937_64 rng;
std::string mutantFile;
long currentRound = -1;

size_t pick(size_t n) { return n ? (size_t)(rng() % n) : 0; }
bool chance(int percent) { return (int)pick(100) < percent; }
template <class T>
const T &oneOf(const std::vector<T> &v)
{
  return v[pick(v.size())];
}

long skipped = 0;
/* how far the mutants came, for tuning the mutations */
enum {
  FROM_FILE,
  FROM_MEMORY,
  INSTANCE,
  COMPLETED,
  WITH_EVENTS,
  WITH_SENSITIVITY,
  DERIVATIVES,
  LOCATED
};
long reached[LOCATED + 1];

void fail(const char *what)
{
  fprintf(stderr, "fuzz_model: round %ld: %s (mutant in %s)\n", currentRound, what,
          mutantFile.c_str());
  SolverError_dump();
  /* keep the input that broke the promise */
  std::string keep = mutantFile + ".fail";
  {
    std::ifstream in(mutantFile, std::ios::binary);
    std::ofstream out(keep, std::ios::binary);
    out << in.rdbuf();
  }
  fprintf(stderr, "fuzz_model: kept as %s\n", keep.c_str());
  fflush(stdout);
  /* what is still alive here is no leak */
  _exit(1);
}

void onAlarm(int)
{
  const char msg[] = "fuzz_model: a mutant hangs; its text is in the mutant file\n";
  ssize_t ignored = write(2, msg, sizeof msg - 1);
  (void)ignored;
  abort();
}

int errorsInLog()
{
  return SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE);
}

int entriesInLog() { return errorsInLog() + SolverError_getNum(WARNING_ERROR_TYPE); }

/* ------------------------------------------------------------ seeds */

bool endsWith(const std::string &s, const std::string &tail)
{
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> listDir(const std::string &dir)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> loadSeeds(const std::string &data, const std::string &shared)
{
  std::vector<std::string> seeds;
  for (const std::string &n : listDir(data))
    if (endsWith(n, ".xml"))
      seeds.push_back(readFile(data + "/" + n));
  std::string cases = shared + "/sbml-test-cases";
  for (const std::string &c : listDir(cases))
    for (const std::string &n : listDir(cases + "/" + c))
      if (endsWith(n, "-sbml-l2v1.xml") || endsWith(n, "-sbml-l1v2.xml"))
        seeds.push_back(readFile(cases + "/" + c + "/" + n));
  return seeds;
}

/* ------------------------------------------------------- XML helpers */

struct Span {
  size_t begin, end;
};

/* Start positions of the start tags <name ...> (name exactly). */
std::vector<size_t> startTags(const std::string &x, const std::string &name)
{
  std::vector<size_t> at;
  std::string open = "<" + name;
  for (size_t p = x.find(open); p != std::string::npos; p = x.find(open, p + 1)) {
    char c = p + open.size() < x.size() ? x[p + open.size()] : '\0';
    if (c == ' ' || c == '>' || c == '/' || c == '\n' || c == '\t' || c == '\r')
      at.push_back(p);
  }
  return at;
}

/* The element starting at p, through its end tag; false when it does not
 * end in the text. */
bool elementAt(const std::string &x, size_t p, Span *s)
{
  size_t nameEnd = x.find_first_of(" />\n\t\r", p + 1);
  if (nameEnd == std::string::npos)
    return false;
  std::string name = x.substr(p + 1, nameEnd - p - 1);
  size_t gt = x.find('>', p);
  if (gt == std::string::npos)
    return false;
  if (x[gt - 1] == '/') {
    *s = {p, gt + 1};
    return true;
  }
  int depth = 1;
  size_t q = gt + 1;
  std::string open = "<" + name, close = "</" + name + ">";
  while (depth > 0) {
    size_t o = x.find(open, q), c = x.find(close, q);
    if (c == std::string::npos)
      return false;
    if (o != std::string::npos && o < c) {
      char after = o + open.size() < x.size() ? x[o + open.size()] : '\0';
      size_t og = x.find('>', o);
      bool selfClosing = og != std::string::npos && x[og - 1] == '/';
      if ((after == ' ' || after == '>' || after == '/' || after == '\n') && !selfClosing)
        depth++;
      q = o + open.size();
    } else {
      depth--;
      q = c + close.size();
    }
  }
  *s = {p, q};
  return true;
}

/* All elements of one of the names, as spans. */
std::vector<Span> elements(const std::string &x, const std::vector<std::string> &names)
{
  std::vector<Span> spans;
  for (const std::string &n : names)
    for (size_t p : startTags(x, n)) {
      Span s;
      if (elementAt(x, p, &s))
        spans.push_back(s);
    }
  return spans;
}

struct Attr {
  size_t begin, end;           // whole ` name="value"`
  size_t valueBegin, valueEnd; // the value
};

std::vector<Attr> attributes(const std::string &x, const std::string &name)
{
  std::vector<Attr> found;
  std::string key = name + "=\"";
  for (size_t p = x.find(key); p != std::string::npos; p = x.find(key, p + 1)) {
    if (p == 0 || !isspace((unsigned char)x[p - 1]))
      continue;
    size_t vb = p + key.size();
    size_t ve = x.find('"', vb);
    if (ve == std::string::npos)
      continue;
    found.push_back({p - 1, ve + 1, vb, ve});
  }
  return found;
}

std::vector<std::string> idsOf(const std::string &x)
{
  std::set<std::string> ids;
  for (const Attr &a : attributes(x, "id"))
    ids.insert(x.substr(a.valueBegin, a.valueEnd - a.valueBegin));
  return std::vector<std::string>(ids.begin(), ids.end());
}

std::string someId(const std::string &x)
{
  std::vector<std::string> ids = idsOf(x);
  static const std::vector<std::string> odd = {
      "time", "t", "nosuch", "pi", "differentiation_failed", "d_x", "delay", "f", "g", "x"};
  if (ids.empty() || chance(20))
    return oneOf(odd);
  return oneOf(ids);
}

std::string functionId(const std::string &x)
{
  std::vector<std::string> ids;
  for (size_t p : startTags(x, "functionDefinition")) {
    size_t gt = x.find('>', p);
    std::string tag = x.substr(p, gt - p);
    size_t i = tag.find(" id=\"");
    if (i != std::string::npos) {
      size_t e = tag.find('"', i + 5);
      ids.push_back(tag.substr(i + 5, e - i - 5));
    }
  }
  if (ids.empty() || chance(25))
    return chance(50) ? "f" : "undefinedFunction";
  return oneOf(ids);
}

const char MATHML[] = "http://www.w3.org/1998/Math/MathML";

std::string ci(const std::string &id) { return "<ci>" + id + "</ci>"; }
std::string cn(const std::string &v) { return "<cn>" + v + "</cn>"; }

std::string number()
{
  static const std::vector<std::string> numbers = {
      "0",      "-1", "1",   "1e308", "-1e308", "NaN", "INF",        "-INF",
      "1e-320", "2",  "1e9", "-1e9",  "0.5",    "3.5", "2147483648", "-2147483649",
      "1e400",  "-0", "170", "171",   "1e-300", "7"};
  return oneOf(numbers);
}

/* A formula for the text x: mostly odd, sometimes ordinary. */
std::string formula(const std::string &x, int depth = 0)
{
  std::string a = depth < 3 && chance(50) ? formula(x, depth + 1) : ci(someId(x));
  std::string b = depth < 3 && chance(30) ? formula(x, depth + 1) : cn(number());
  std::string f = functionId(x);
  const std::string ts = "<csymbol encoding=\"text\" "
                         "definitionURL=\"http://www.sbml.org/sbml/symbols/time\">t</csymbol>";
  std::vector<std::string> forms = {
      "<apply><plus/></apply>",
      "<apply><times/></apply>",
      "<apply><minus/></apply>",
      "<apply><divide/>" + a + "</apply>",
      "<apply><divide/>" + a + b + cn("3") + "</apply>",
      "<apply><minus/>" + a + b + cn("1") + "</apply>",
      "<apply><power/>" + a + "</apply>",
      "<apply><power/>" + a + b + "</apply>",
      "<apply><root/>" + a + "</apply>",
      "<apply><root/><degree>" + cn("0") + "</degree>" + a + "</apply>",
      "<apply><log/><logbase>" + cn(number()) + "</logbase>" + a + "</apply>",
      "<apply><log/></apply>",
      "<apply><ln/>" + a + b + "</apply>",
      "<apply><exp/>" + a + "</apply>",
      "<apply><factorial/>" + cn(number()) + "</apply>",
      "<apply><factorial/>" + a + "</apply>",
      "<apply><factorial/></apply>",
      "<apply><abs/></apply>",
      "<apply><floor/>" + a + b + "</apply>",
      "<apply><arccosh/>" + a + "</apply>",
      "<apply><arcsec/>" + a + "</apply>",
      "<apply><arccoth/>" + cn("1") + "</apply>",
      "<apply><tan/>" + a + "</apply>",
      "<apply><and/></apply>",
      "<apply><or/>" + a + "</apply>",
      "<apply><xor/>" + a + b + a + "</apply>",
      "<apply><not/></apply>",
      "<apply><not/>" + a + b + "</apply>",
      "<apply><eq/></apply>",
      "<apply><lt/>" + a + "</apply>",
      "<apply><geq/>" + a + b + cn("0") + "</apply>",
      "<apply><neq/>" + a + b + "</apply>",
      "<piecewise><piece>" + a + "<apply><lt/>" + b + cn("0") + "</apply></piece></piecewise>",
      "<piecewise/>",
      "<piecewise><otherwise>" + a + "</otherwise></piecewise>",
      "<piecewise><piece>" + a + "</piece></piecewise>",
      "<piecewise><piece>" + a + b + "</piece><otherwise>" + b + "</otherwise></piecewise>",
      "<apply>" + ci(f) + "</apply>",
      "<apply>" + ci(f) + a + "</apply>",
      "<apply>" + ci(f) + a + b + cn("1") + cn("2") + "</apply>",
      "<apply>" + ci("undefinedFunction") + a + "</apply>",
      /* a quantity called as a function, a function used as a quantity */
      "<apply>" + ci(someId(x)) + a + "</apply>",
      "<apply>" + ci(someId(x)) + "</apply>",
      ci(f),
      "<apply><csymbol encoding=\"text\" "
      "definitionURL=\"http://www.sbml.org/sbml/symbols/delay\">delay</csymbol>" +
          a + b + "</apply>",
      "<apply><csymbol encoding=\"text\" "
      "definitionURL=\"http://www.sbml.org/sbml/symbols/delay\">delay</csymbol></apply>",
      "<csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/nothing\">u"
      "</csymbol>",
      "<apply><csymbol encoding=\"text\" "
      "definitionURL=\"http://www.sbml.org/sbml/symbols/nothing\">u</csymbol>" +
          a + "</apply>",
      ts,
      "<apply><times/>" + ts + a + "</apply>",
      "<cn type=\"rational\">1<sep/>0</cn>",
      "<cn type=\"e-notation\">1<sep/>400</cn>",
      "<cn type=\"integer\">2147483647</cn>",
      "<cn type=\"integer\">-2147483648</cn>",
      "<exponentiale/>",
      "<notanumber/>",
      "<infinity/>",
      "<pi/>",
      "<true/>",
      "<false/>",
      /* Level 3 symbols and operators, in a document relabelled or not */
      "<csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/avogadro\">"
      "N</csymbol>",
      "<apply><csymbol encoding=\"text\" "
      "definitionURL=\"http://www.sbml.org/sbml/symbols/rateOf\">rateOf</csymbol>" +
          a + "</apply>",
      "<apply><max/>" + a + b + "</apply>",
      "<apply><min/></apply>",
      "<apply><quotient/>" + a + b + "</apply>",
      "<apply><rem/>" + a + cn("0") + "</apply>",
      "<apply><implies/>" + a + b + "</apply>",
      "<lambda><bvar>" + ci("x") + "</bvar>" + a + "</lambda>",
      "<apply><lambda><bvar>" + ci("x") + "</bvar>" + ci("x") + "</lambda>" + a + "</apply>",
      "<apply><plus/>" + a + b + "</apply>",
      "<apply><times/>" + a + b + "</apply>",
      "<apply><divide/>" + a + cn("0") + "</apply>",
      "<apply><power/>" + a + cn(number()) + "</apply>",
      ci(someId(x)),
      cn(number()),
  };
  return oneOf(forms);
}

std::string mathOf(const std::string &body)
{
  return std::string("<math xmlns=\"") + MATHML + "\">" + body + "</math>";
}

/* A function definition that is odd in one way or another. */
std::string functionDefinition(const std::string &x)
{
  std::string id = chance(50) ? "f" : chance(50) ? "g" : functionId(x);
  std::string other = chance(50) ? (id == "f" ? "g" : "f") : functionId(x);
  std::vector<std::string> bodies = {
      /* recursive */
      "<lambda><bvar>" + ci("x") + "</bvar><apply>" + ci(id) + ci("x") + "</apply></lambda>",
      /* calls another, possibly calling back */
      "<lambda><bvar>" + ci("x") + "</bvar><apply><plus/><apply>" + ci(other) + ci("x") +
          "</apply>" + cn("1") + "</apply></lambda>",
      /* more parameters than its calls give */
      "<lambda><bvar>" + ci("x") + "</bvar><bvar>" + ci("y") + "</bvar><bvar>" + ci("z") +
          "</bvar><apply><times/>" + ci("x") + ci("y") + ci("z") + "</apply></lambda>",
      /* no parameters */
      "<lambda>" + cn("2") + "</lambda>",
      /* no body */
      "<lambda><bvar>" + ci("x") + "</bvar></lambda>",
      "<lambda/>",
      /* not a lambda */
      formula(x),
      /* a body with names of the model */
      "<lambda><bvar>" + ci("x") + "</bvar>" + formula(x) + "</lambda>",
      /* the parameter named like a model quantity */
      "<lambda><bvar>" + ci(someId(x)) + "</bvar><apply><times/>" + ci(someId(x)) + cn("2") +
          "</apply></lambda>",
      /* a call of itself with two arguments, doubling at every level */
      "<lambda><bvar>" + ci("x") + "</bvar><apply><plus/><apply>" + ci(other) + ci("x") + ci("x") +
          "</apply><apply>" + ci(other) + ci("x") + "</apply></apply></lambda>",
  };
  return "<functionDefinition id=\"" + id + "\">" + mathOf(oneOf(bodies)) + "</functionDefinition>";
}

std::string rule(const std::string &x)
{
  std::string v = someId(x);
  std::vector<std::string> rules = {
      "<assignmentRule variable=\"" + v + "\">" + mathOf(formula(x)) + "</assignmentRule>",
      "<assignmentRule variable=\"" + v + "\">" + mathOf(ci(v)) + "</assignmentRule>",
      "<rateRule variable=\"" + v + "\">" + mathOf(formula(x)) + "</rateRule>",
      "<rateRule variable=\"" + v + "\">" + mathOf(cn(number())) + "</rateRule>",
      "<algebraicRule>" + mathOf(formula(x)) + "</algebraicRule>",
      "<assignmentRule variable=\"" + v + "\"/>",
      "<rateRule>" + mathOf(cn("1")) + "</rateRule>",
      "<assignmentRule variable=\"" + v + "\"><math xmlns=\"" + MATHML + "\"/></assignmentRule>",
      "<parameterRule name=\"" + v + "\" formula=\"" + v + " + 1\"/>",
      "<speciesConcentrationRule species=\"" + v + "\" formula=\"2*" + v + "\" type=\"rate\"/>",
      "<compartmentVolumeRule compartment=\"" + v + "\" formula=\"1/0\"/>",
  };
  return oneOf(rules);
}

std::string event(const std::string &x)
{
  std::string v = someId(x);
  std::string trig = chance(50) ? mathOf("<apply><gt/><csymbol encoding=\"text\" "
                                         "definitionURL=\"http://www.sbml.org/sbml/symbols/"
                                         "time\">t</csymbol>" +
                                         cn(chance(50) ? "0.5" : number()) + "</apply>")
                                : mathOf(formula(x));
  std::vector<std::string> assignments = {
      "",
      "<listOfEventAssignments/>",
      "<listOfEventAssignments><eventAssignment variable=\"" + v + "\"/></listOfEventAssignments>",
      "<listOfEventAssignments><eventAssignment>" + mathOf(cn("1")) +
          "</eventAssignment></listOfEventAssignments>",
      "<listOfEventAssignments><eventAssignment variable=\"" + v + "\">" + mathOf(formula(x)) +
          "</eventAssignment><eventAssignment variable=\"" + someId(x) + "\">" +
          mathOf(cn(number())) + "</eventAssignment></listOfEventAssignments>",
      "<listOfEventAssignments><eventAssignment variable=\"" + v + "\"><math xmlns=\"" + MATHML +
          "\"/></eventAssignment></listOfEventAssignments>",
  };
  std::vector<std::string> triggers = {"<trigger>" + trig + "</trigger>", "", "<trigger/>",
                                       "<trigger><math xmlns=\"" + std::string(MATHML) +
                                           "\"/></trigger>"};
  std::string delay = chance(20) ? "<delay>" + mathOf(cn(number())) + "</delay>" : "";
  return "<event" + std::string(chance(50) ? " id=\"ev\"" : "") + ">" + oneOf(triggers) + delay +
         oneOf(assignments) + "</event>";
}

std::string reaction(const std::string &x)
{
  std::string s1 = someId(x), s2 = someId(x);
  std::string st = chance(50) ? " stoichiometry=\"" + number() + "\"" : "";
  std::string sm =
      chance(20) ? "<stoichiometryMath>" + mathOf(formula(x)) + "</stoichiometryMath>" : "";
  std::string ref1 = "<speciesReference species=\"" + s1 + "\"" + st +
                     (sm.empty() ? "/>" : ">" + sm + "</speciesReference>");
  std::string ref2 = "<speciesReference species=\"" + s2 + "\"/>";
  std::string law;
  switch (pick(4)) {
  case 0: law = ""; break;
  case 1: law = "<kineticLaw/>"; break;
  case 2:
    law = "<kineticLaw>" + mathOf(formula(x)) + "<listOfParameters><parameter id=\"" + someId(x) +
          "\" value=\"" + number() + "\"/></listOfParameters></kineticLaw>";
    break;
  default: law = "<kineticLaw>" + mathOf(formula(x)) + "</kineticLaw>";
  }
  return "<reaction id=\"r" + std::to_string(pick(3)) + "\"><listOfReactants>" + ref1 +
         (chance(30) ? ref1 : "") + "</listOfReactants><listOfProducts>" +
         (chance(70) ? ref2 : "") + (chance(20) ? ref1 : "") + "</listOfProducts>" + law +
         "</reaction>";
}

/* Inserts item into the list element (made when missing, before the first
 * of the later lists or before the end of the model). */
void insertIntoList(std::string &x, const std::string &list, const std::vector<std::string> &later,
                    const std::string &item)
{
  std::vector<size_t> at = startTags(x, list);
  if (!at.empty()) {
    size_t gt = x.find('>', at[0]);
    if (x[gt - 1] == '/') {
      x.replace(at[0], gt + 1 - at[0], "<" + list + ">" + item + "</" + list + ">");
    } else {
      x.insert(gt + 1, item);
    }
    return;
  }
  size_t where = std::string::npos;
  for (const std::string &l : later) {
    std::vector<size_t> a = startTags(x, l);
    if (!a.empty() && a[0] < where)
      where = a[0];
  }
  if (where == std::string::npos) {
    if (list == "listOfFunctionDefinitions") {
      std::vector<size_t> m = startTags(x, "model");
      if (!m.empty())
        where = x.find('>', m[0]) + 1;
    }
    if (where == std::string::npos || where == 0)
      where = x.find("</model>");
  }
  if (where == std::string::npos)
    return;
  x.insert(where, "<" + list + ">" + item + "</" + list + ">");
}

const std::vector<std::string> MODEL_PARTS = {"compartment",
                                              "species",
                                              "parameter",
                                              "reaction",
                                              "rateRule",
                                              "assignmentRule",
                                              "algebraicRule",
                                              "event",
                                              "eventAssignment",
                                              "speciesReference",
                                              "modifierSpeciesReference",
                                              "functionDefinition",
                                              "kineticLaw",
                                              "trigger",
                                              "delay",
                                              "listOfReactants",
                                              "listOfProducts",
                                              "listOfRules",
                                              "listOfEvents",
                                              "listOfSpecies",
                                              "listOfParameters",
                                              "listOfCompartments",
                                              "listOfReactions",
                                              "listOfFunctionDefinitions",
                                              "listOfEventAssignments",
                                              "stoichiometryMath",
                                              "parameterRule",
                                              "speciesConcentrationRule",
                                              "compartmentVolumeRule",
                                              "specie",
                                              "specieReference"};

const std::vector<std::string> MATH_PARTS = {"apply",     "ci",    "cn",        "csymbol",
                                             "piecewise", "piece", "otherwise", "lambda",
                                             "bvar",      "math",  "logbase",   "degree"};

const std::vector<std::string> ATTRIBUTES = {"id",
                                             "compartment",
                                             "species",
                                             "variable",
                                             "name",
                                             "value",
                                             "size",
                                             "initialConcentration",
                                             "initialAmount",
                                             "stoichiometry",
                                             "constant",
                                             "boundaryCondition",
                                             "reversible",
                                             "definitionURL",
                                             "encoding",
                                             "type",
                                             "level",
                                             "version",
                                             "xmlns",
                                             "spatialDimensions",
                                             "units",
                                             "outside",
                                             "metaid",
                                             "volume",
                                             "specie",
                                             "formula",
                                             "fast"};

const std::vector<std::string> NUMERIC_ATTRIBUTES = {
    "value",         "size",          "initialConcentration",
    "initialAmount", "stoichiometry", "spatialDimensions",
    "volume",        "charge",        "denominator"};

void mutate(std::string &x)
{
  switch (pick(18)) {
  case 0: { /* a number in an attribute */
    std::vector<Attr> all;
    for (const std::string &a : NUMERIC_ATTRIBUTES) {
      std::vector<Attr> v = attributes(x, a);
      all.insert(all.end(), v.begin(), v.end());
    }
    if (!all.empty()) {
      const Attr &a = oneOf(all);
      x.replace(a.valueBegin, a.valueEnd - a.valueBegin, number());
    }
    break;
  }
  case 1: { /* a number in a formula */
    std::vector<Span> cns = elements(x, {"cn"});
    if (!cns.empty()) {
      Span s = oneOf(cns);
      x.replace(s.begin, s.end - s.begin, chance(80) ? cn(number()) : formula(x));
    }
    break;
  }
  case 2: { /* an attribute removed */
    std::vector<Attr> v = attributes(x, oneOf(ATTRIBUTES));
    if (!v.empty()) {
      Attr a = oneOf(v);
      x.erase(a.begin, a.end - a.begin);
    }
    break;
  }
  case 3: { /* a reference or id set to another id */
    static const std::vector<std::string> refs = {"id",       "species", "compartment",
                                                  "variable", "outside", "name"};
    std::vector<Attr> v = attributes(x, oneOf(refs));
    if (!v.empty()) {
      Attr a = oneOf(v);
      x.replace(a.valueBegin, a.valueEnd - a.valueBegin, someId(x));
    }
    break;
  }
  case 4: { /* two ids swapped */
    std::vector<Attr> v = attributes(x, "id");
    if (v.size() >= 2) {
      size_t i = pick(v.size()), j = pick(v.size());
      if (i > j)
        std::swap(i, j);
      if (i != j) {
        std::string a = x.substr(v[i].valueBegin, v[i].valueEnd - v[i].valueBegin);
        std::string b = x.substr(v[j].valueBegin, v[j].valueEnd - v[j].valueBegin);
        x.replace(v[j].valueBegin, v[j].valueEnd - v[j].valueBegin, a);
        x.replace(v[i].valueBegin, v[i].valueEnd - v[i].valueBegin, b);
      }
    }
    break;
  }
  case 5:
  case 6: { /* a math subtree replaced or deleted */
    std::vector<Span> v = elements(x, MATH_PARTS);
    if (!v.empty()) {
      Span s = oneOf(v);
      bool isMath = x.compare(s.begin, 5, "<math") == 0;
      std::string by = chance(20) ? "" : isMath ? mathOf(formula(x)) : formula(x);
      if (isMath && chance(30))
        by = std::string("<math xmlns=\"") + MATHML + "\"/>";
      x.replace(s.begin, s.end - s.begin, by);
    }
    break;
  }
  case 7: { /* a name in a formula changed */
    std::vector<Span> v = elements(x, {"ci"});
    if (!v.empty()) {
      Span s = oneOf(v);
      x.replace(s.begin, s.end - s.begin, ci(someId(x)));
    }
    break;
  }
  case 8: { /* an element duplicated */
    std::vector<Span> v = elements(x, {oneOf(MODEL_PARTS)});
    if (!v.empty()) {
      Span s = oneOf(v);
      x.insert(s.end, x.substr(s.begin, s.end - s.begin));
    }
    break;
  }
  case 9: { /* an element deleted */
    std::vector<Span> v = elements(x, {oneOf(MODEL_PARTS)});
    if (!v.empty()) {
      Span s = oneOf(v);
      x.erase(s.begin, s.end - s.begin);
    }
    break;
  }
  case 10: /* truncated */
    if (chance(30) && !x.empty())
      x.resize(pick(x.size()));
    break;
  case 11:
    insertIntoList(x, "listOfFunctionDefinitions", {"listOfUnitDefinitions", "listOfCompartments"},
                   functionDefinition(x));
    break;
  case 12: insertIntoList(x, "listOfRules", {"listOfReactions", "listOfEvents"}, rule(x)); break;
  case 13: insertIntoList(x, "listOfEvents", {}, event(x)); break;
  case 14: insertIntoList(x, "listOfReactions", {"listOfEvents"}, reaction(x)); break;
  case 15: { /* a stoichiometry */
    std::vector<Span> v = elements(x, {"speciesReference", "specieReference"});
    if (!v.empty()) {
      Span s = oneOf(v);
      size_t gt = x.find('>', s.begin);
      size_t at = x[gt - 1] == '/' ? gt - 1 : gt;
      static const std::vector<std::string> st = {"-1",  "0",   "1e308", "-1e308", "NaN",
                                                  "INF", "1e9", "-2.5",  "1e-320"};
      std::string attr = " stoichiometry=\"" + oneOf(st) + "\"";
      if (x.substr(s.begin, gt - s.begin).find("stoichiometry=") == std::string::npos)
        x.insert(at, attr);
    }
    break;
  }
  case 16: { /* the document labelled with another level and version */
    static const std::vector<std::pair<int, int>> known = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3},
                                                           {2, 4}, {2, 5}, {3, 1}, {3, 2}};
    std::vector<size_t> at = startTags(x, "sbml");
    if (at.empty())
      break;
    size_t gt = x.find('>', at[0]);
    if (gt == std::string::npos)
      break;
    std::pair<int, int> lv = oneOf(known);
    std::string tag = "<sbml xmlns=\"" +
                      SBMLNamespaces::getSBMLNamespaceURI((unsigned)lv.first, (unsigned)lv.second) +
                      "\" level=\"" + std::to_string(lv.first) + "\" version=\"" +
                      std::to_string(lv.second) + "\"" + (x[gt - 1] == '/' ? "/>" : ">");
    x.replace(at[0], gt + 1 - at[0], tag);
    break;
  }
  default: { /* a few bytes */
    if (x.empty())
      break;
    size_t p = pick(x.size());
    switch (pick(3)) {
    case 0: x[p] = (char)(pick(95) + 32); break;
    case 1: x.erase(p, 1 + pick(8)); break;
    default: {
      size_t len = std::min(x.size() - p, (size_t)(1 + pick(64)));
      x.insert(pick(x.size()), x.substr(p, len));
    }
    }
  }
  }
}

/* ----------------------------------------------------------- driving */

void checkModel(odeModel_t *om)
{
  if (om->neq < 0 || om->nass < 0 || om->nconst < 0 || om->nalg != 0)
    fail("odd counts");
  int n = ODEModel_getNumValues(om);
  for (int i = 0; i < n; i++) {
    if (!om->names[i])
      fail("slot without a name");
    /* the first slot of a name is found; ODE and assigned names are unique */
    variableIndex_t *vi = ODEModel_getVariableIndex(om, om->names[i]);
    if (!vi || vi->index > i || (i < om->neq + om->nass && vi->index != i))
      fail("lookup does not find the slot of a name");
    VariableIndex_free(vi);
  }
  for (int i = 0; i < om->neq; i++)
    if (!om->ode[i])
      fail("ODE without formula");
  for (int i = 0; i < om->nass; i++)
    if (!om->assignment[i])
      fail("assignment without formula");
}

bool mentionsFailure(const ASTNode_t *f)
{
  if (!f)
    return false;
  if (ASTNode_isName(f) && ASTNode_getName(f) &&
      strcmp(ASTNode_getName(f), "differentiation_failed") == 0)
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (mentionsFailure(ASTNode_getChild(f, i)))
      return true;
  return false;
}

void matrices(odeModel_t *om)
{
  int usable = ODEModel_constructJacobian(om);
  bool failed = false;
  for (int i = 0; i < om->neq; i++)
    for (int k = 0; k < om->neq; k++) {
      ASTNode_t *e = ODEModel_getJacobianIJEntry(om, i, k);
      if (!e)
        fail("Jacobian entry missing");
      failed = failed || mentionsFailure(e);
    }
  if (usable != !failed)
    fail("Jacobian flag does not tell whether differentiation failed");
  if (om->neq <= 4) {
    ASTNode_t *det = ODEModel_constructDeterminant(om);
    if (usable && om->neq > 0 && !det)
      fail("no determinant of a usable Jacobian");
    ASTNode_free(det);
  }
  int sens = ODEModel_constructSensitivity(om);
  failed = false;
  for (int i = 0; i < om->neq; i++)
    for (int j = 0; j < om->nsens; j++) {
      ASTNode_t *e = ODEModel_getSensIJEntry(om, i, j);
      if (!e)
        fail("parametric entry missing");
      failed = failed || mentionsFailure(e);
    }
  if (sens != !failed)
    fail("parametric flag does not tell whether differentiation failed");
  if (chance(50))
    ODEModel_freeSensitivity(om);
}

/* Central difference of formula f by slot k at the data's values. */
/* The assigned variables from the other values: passes in rule order,
 * as many as there are rules, so that rules naming later rules settle;
 * false when they do not (a cycle). */
bool settleAssignments(odeModel_t *om, cvodeData_t *data)
{
  for (int pass = 0; pass < om->nass; pass++)
    for (int k = 0; k < om->nass; k++)
      data->value[om->neq + k] = evaluateAST(om->assignment[k], data);
  for (int k = 0; k < om->nass; k++) {
    double v = evaluateAST(om->assignment[k], data);
    double w = data->value[om->neq + k];
    if (!(v == w || (std::isnan(v) && std::isnan(w))))
      return false;
  }
  return true;
}

/* NaN when the assigned variables do not settle there. */
double valueAt(ASTNode_t *f, odeModel_t *om, cvodeData_t *data, int k, double x)
{
  data->value[k] = x;
  if (!settleAssignments(om, data))
    return NAN;
  return evaluateAST(f, data);
}

double difference(ASTNode_t *f, odeModel_t *om, cvodeData_t *data, int k, double h)
{
  double x = data->value[k];
  double up = valueAt(f, om, data, k, x + h);
  double down = valueAt(f, om, data, k, x - h);
  data->value[k] = x;
  settleAssignments(om, data);
  return (up - down) / (2 * h);
}

/* Steps, kinks and calls have no derivative everywhere (or none that a
 * difference quotient can confirm). */
bool smooth(const ASTNode_t *f)
{
  switch (ASTNode_getType(f)) {
  case AST_FUNCTION_FLOOR:
  case AST_FUNCTION_CEILING:
  case AST_FUNCTION_PIECEWISE:
  case AST_FUNCTION_ABS:
  case AST_FUNCTION_FACTORIAL:
  case AST_FUNCTION_DELAY:
  case AST_FUNCTION:
  case AST_UNKNOWN: return false;
  default: break;
  }
  if (ASTNode_isRelational(f) || ASTNode_isLogical(f))
    return false;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (!smooth(ASTNode_getChild(f, i)))
      return false;
  return true;
}

/* An entry of a usable matrix is the derivative: where two differences of
 * the right-hand side (with the assigned variables recomputed) agree with
 * each other, the entry agrees with them. */
void compareDerivatives(odeModel_t *om, cvodeData_t *data, ASTNode_t ***a, int cols,
                        const int *slot)
{
  for (int i = 0; i < om->neq; i++)
    for (int j = 0; j < cols && smooth(om->ode[i]); j++) {
      int k = slot ? slot[j] : j;
      double x = data->value[k];
      /* a step of the value's own size, which stays a normal number */
      if (x != 0 && std::fabs(x) < 1e-150)
        continue;
      double h = x != 0 ? 1e-5 * std::fabs(x) : 1e-5;
      double d1 = difference(om->ode[i], om, data, k, h);
      double d2 = difference(om->ode[i], om, data, k, h / 10);
      double e = evaluateAST(a[i][j], data);
      double f = evaluateAST(om->ode[i], data);
      double scale = std::max({1.0, std::fabs(d1), std::fabs(d2), std::fabs(e)});
      /* a right-hand side far larger than its change swallows it */
      bool precise = std::isfinite(f) && 1e-15 * std::fabs(f) / (h / 10) < 1e-6 * scale;
      if (!precise || !std::isfinite(d1) || !std::isfinite(d2) || !std::isfinite(e) ||
          std::fabs(d1 - d2) > 1e-6 * scale || scale > 1e6)
        continue;
      reached[DERIVATIVES]++;
      if (std::fabs(e - d2) > 1e-3 * scale) {
        char *fs = SBML_formulaToString(om->ode[i]), *es = SBML_formulaToString(a[i][j]);
        char what[600];
        snprintf(
            what, sizeof what,
            "matrix entry (%d, %d) is %g, the difference quotient %g (by %s at %g: d/d %s = %s)", i,
            j, e, d2, om->names[k], x, fs, es);
        free(fs);
        free(es);
        fail(what);
      }
    }
}

/* Initial values and every formula of the model evaluated on them. */
void evaluate(odeModel_t *om)
{
  cvodeData_t *data = CvodeData_create(om);
  if (!data) {
    if (!errorsInLog())
      fail("no data and no reason");
    return;
  }
  for (int i = 0; i < om->neq; i++)
    evaluateAST(om->ode[i], data);
  for (int i = 0; i < om->nass; i++)
    evaluateAST(om->assignment[i], data);
  if (om->jacob)
    for (int i = 0; i < om->neq; i++)
      for (int k = 0; k < om->neq; k++)
        evaluateAST(om->jacob[i][k], data);
  if (om->jacob_sens)
    for (int i = 0; i < om->neq; i++)
      for (int j = 0; j < om->nsens; j++)
        evaluateAST(om->jacob_sens[i][j], data);
  /* two quantities of one id (libsbml's checks refuse them in a file) give
   * one name two slots, and a derivative by that name belongs to both */
  std::set<std::string> names(om->names, om->names + ODEModel_getNumValues(om));
  bool distinct = (int)names.size() == ODEModel_getNumValues(om);
  bool smoothRules = true;
  for (int k = 0; k < om->nass; k++)
    smoothRules = smoothRules && smooth(om->assignment[k]);
  if (distinct && smoothRules && settleAssignments(om, data) &&
      !SolverError_getNum(FATAL_ERROR_TYPE)) {
    if (om->jacob && om->jacobian)
      compareDerivatives(om, data, om->jacob, om->neq, nullptr);
    if (om->jacob_sens && om->sensitivity)
      compareDerivatives(om, data, om->jacob_sens, om->nsens, om->index_sens);
  }
  CvodeData_free(data);
}

void simulate(odeModel_t *om)
{
  cvodeSettings_t *opt = CvodeSettings_createWithTime(1, 5);
  if (!opt) {
    /* a fatal entry left by the model's formulas refuses all new records */
    if (!SolverError_getNum(FATAL_ERROR_TYPE))
      fail("no settings and no reason");
    return;
  }
  CvodeSettings_setErrors(opt, 1e-9, 1e-4, chance(50) ? 50 : 500);
  CvodeSettings_setJacobian(opt, chance(50));
  CvodeSettings_setSensitivity(opt, chance(40));
  CvodeSettings_setSensMethod(opt, (int)pick(3));
  CvodeSettings_setMethod(opt, (int)pick(2), 5);
  CvodeSettings_setIterMethod(opt, chance(20));
  CvodeSettings_setHaltOnEvent(opt, chance(20));
  CvodeSettings_setSteadyState(opt, chance(20));
  CvodeSettings_setStoreResults(opt, chance(80));
  /* drawn last, so that a seed's other choices stay what they were */
  CvodeSettings_setLocateEvents(opt, chance(50));
  int errorsBefore = errorsInLog();
  integratorInstance_t *ii = IntegratorInstance_create(om, opt);
  if (ii) {
    reached[INSTANCE]++;
    reached[WITH_EVENTS] += Model_getNumEvents(om->simple) > 0;
    reached[LOCATED] += Model_getNumEvents(om->simple) > 0 && opt->LocateEvents;
    reached[WITH_SENSITIVITY] += opt->Sensitivity;
  }
  if (!ii) {
    /* CVODES has no sensitivity problem without parameters; its set-up
     * failures go to standard error only */
    bool noParameters = opt->Sensitivity && om->nconst == 0;
    if (errorsInLog() == errorsBefore && !noParameters)
      fail("no integrator instance and no reason");
    CvodeSettings_free(opt);
    return;
  }
  for (int run = 0; run < (chance(15) ? 2 : 1); run++) {
    if (run > 0 && !IntegratorInstance_reset(ii))
      break;
    int entriesBefore = entriesInLog();
    int code = 0;
    if (chance(50)) {
      code = IntegratorInstance_integrate(ii);
    } else {
      while (!IntegratorInstance_timeCourseCompleted(ii))
        if (!IntegratorInstance_integrateOneStep(ii)) {
          code = -1;
          break;
        }
    }
    reached[COMPLETED] += code == 0;
    if (code == 0 && !IntegratorInstance_timeCourseCompleted(ii))
      fail("a run reported as complete stopped before its end");
    if (code == 0 && std::fabs(IntegratorInstance_getTime(ii) - 1.0) > 1e-9)
      fail("a completed run ends at the wrong time");
    /* an event located at the start time halts the run when the instance
     * is made or reset, which logs it then */
    bool haltedAtStart =
        code != 0 && opt->HaltOnEvent && opt->LocateEvents && IntegratorInstance_getTime(ii) == 0 &&
        SolverError_getLastCode(ERROR_ERROR_TYPE) == SOLVER_ERROR_EVENT_TRIGGER_FIRED;
    if (code != 0 && entriesInLog() == entriesBefore && !haltedAtStart)
      fail("a run stopped without a reason in the log");
    cvodeResults_t *r = IntegratorInstance_createResults(ii);
    if (r) {
      if (r->nout < 0 || r->nout > 5)
        fail("stored results out of range");
      if (code == 0 && r->nout != 5)
        fail("a completed run stored fewer points than it has output times");
      for (int k = 1; k <= r->nout; k++)
        if (!(r->time[k] >= r->time[k - 1]))
          fail("stored times go backwards");
      CvodeResults_free(r);
    }
    if (code != 0)
      break;
  }
  IntegratorInstance_free(ii);
  CvodeSettings_free(opt);
}

void drive(odeModel_t *om)
{
  checkModel(om);
  if (chance(70))
    matrices(om);
  /* the simulation first: evaluation may log fatal entries, which end
   * all further work */
  simulate(om);
  evaluate(om);
}

/* Counts and slot names of a model. */
std::string layout(odeModel_t *om)
{
  std::string s = std::to_string(om->neq) + " " + std::to_string(om->nass) + " " +
                  std::to_string(om->nconst) + ":";
  for (int i = 0; i < ODEModel_getNumValues(om); i++)
    s += std::string(" ") + om->names[i];
  return s;
}

/* A Level 2 document of the text as libsbml reads it, without checks. */
SBMLDocument_t *documentOf(const std::string &text)
{
  SBMLDocument_t *d = nullptr;
  /* libsbml's reader throws on some levels and versions it does not know
   * (parseModel catches that; here we are the caller) */
  try {
    d = readSBMLFromString(text.c_str());
  } catch (...) {
    return nullptr;
  }
  if (d && SBMLDocument_getLevel(d) == 1 && SBMLDocument_getModel(d)) {
    SBMLDocument_t *c = convertModel(d);
    SBMLDocument_free(d);
    d = c;
  }
  return d;
}

/* libsbml's reader throws from the middle of some elements of a document
 * whose level and version it does not know, and loses what it had read; it
 * also loses documents without a level or version, or whose namespace is
 * not that of their level and version.  parseModel survives both, but the
 * leaks would hide ours, so such mutants are not run. */
bool libsbmlReadsCleanly(const std::string &x)
{
  std::vector<size_t> at = startTags(x, "sbml");
  if (at.empty())
    return true;
  size_t gt = x.find('>', at[0]);
  std::string tag = x.substr(at[0], gt == std::string::npos ? std::string::npos : gt - at[0]);
  auto value = [&tag](const char *name, std::string *v) {
    std::string key = std::string(" ") + name + "=\"";
    size_t p = tag.find(key);
    if (p == std::string::npos)
      return false;
    p += key.size();
    size_t e = tag.find('"', p);
    *v = tag.substr(p, e == std::string::npos ? std::string::npos : e - p);
    return true;
  };
  auto number = [&value](const char *name) {
    std::string v;
    if (!value(name, &v))
      return -1;
    if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos)
      return -2;
    return atoi(v.c_str());
  };
  int level = number("level"), version = number("version");
  bool known = (level == 1 && version >= 1 && version <= 2) ||
               (level == 2 && version >= 1 && version <= 5) ||
               (level == 3 && version >= 1 && version <= 2);
  std::string ns;
  return known && value("xmlns", &ns) &&
         ns == SBMLNamespaces::getSBMLNamespaceURI((unsigned)level, (unsigned)version);
}

void runMutant(const std::string &text)
{
  if (!libsbmlReadsCleanly(text)) {
    skipped++;
    return;
  }
  {
    std::ofstream out(mutantFile, std::ios::binary | std::ios::trunc);
    out << text;
  }
  /* through the file, with libsbml's checks */
  std::string fromFile;
  if (chance(35)) {
    SolverError_clear();
    odeModel_t *om = ODEModel_createFromFile(mutantFile.c_str());
    if (!om && !errorsInLog())
      fail("file refused without an error in the log");
    if (om && errorsInLog())
      fail("model from file although the log holds errors");
    if (om) {
      reached[FROM_FILE]++;
      fromFile = layout(om);
      drive(om);
    }
    ODEModel_free(om);
    SolverError_clear();
  }
  /* from memory, without them */
  SolverError_clear();
  SBMLDocument_t *d = documentOf(text);
  if (d && SBMLDocument_getModel(d)) {
    odeModel_t *om = ODEModel_createFromSBML2(d);
    if (!om && !errorsInLog())
      fail("document refused without an error in the log");
    /* the checks of the file refuse models, they change none */
    if (!fromFile.empty() && (!om || layout(om) != fromFile))
      fail("the file's model and the same document's differ");
    if (om) {
      reached[FROM_MEMORY]++;
      drive(om);
    }
    ODEModel_free(om);
  }
  SBMLDocument_free(d);
  SolverError_clear();
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: %s DATA_DIR SHARED_DIR [ROUNDS [SEED [FIRST]]]\n", argv[0]);
    return 2;
  }
  if (argc > 3 && endsWith(argv[3], ".xml")) {
    /* a kept mutant, run once more as it is, with every choice drawn */
    std::string text = readFile(argv[3]);
    mutantFile = std::string(argv[3]) + ".run";
    for (unsigned long s = 0; s < 8; s++) {
      currentRound = (long)s;
      rng.seed(s);
      runMutant(text);
    }
    unlink(mutantFile.c_str());
    return 0;
  }
  long rounds = argc > 3 ? atol(argv[3]) : DEFAULT_ROUNDS;
  unsigned long seed = argc > 4 ? strtoul(argv[4], nullptr, 10) : DEFAULT_SEED;
  long first = argc > 5 ? atol(argv[5]) : 0;
  std::vector<std::string> seeds = loadSeeds(argv[1], argv[2]);
  if (seeds.empty()) {
    fprintf(stderr, "fuzz_model: no seed files in %s\n", argv[1]);
    return 2;
  }
  mutantFile = "/tmp/fuzz_model_" + std::to_string(getpid()) + ".xml";
  printf("fuzz_model: %zu seeds, %ld rounds, seed %lu, mutant file %s\n", seeds.size(), rounds,
         seed, mutantFile.c_str());
  fflush(stdout);
  signal(SIGALRM, onAlarm);
  for (long r = first; r < first + rounds; r++) {
    currentRound = r;
    rng.seed(seed * 1000003ULL + (unsigned long long)r);
    std::string text = oneOf(seeds);
    /* now and then many changes at once */
    int n = 1 + (int)pick(chance(20) ? 10 : 4);
    for (int i = 0; i < n; i++)
      mutate(text);
    alarm(HANG_SECONDS);
    runMutant(text);
    alarm(0);
  }
  unlink(mutantFile.c_str());
  printf("fuzz_model: %ld rounds clean; models from files %ld, from memory %ld; instances %ld "
         "(%ld with events, %ld of them located, %ld with sensitivities), completed runs %ld; "
         "derivatives compared %ld; %ld mutants skipped (libsbml would leak them)\n",
         rounds, reached[FROM_FILE], reached[FROM_MEMORY], reached[INSTANCE], reached[WITH_EVENTS],
         reached[LOCATED], reached[WITH_SENSITIVITY], reached[COMPLETED], reached[DERIVATIVES],
         skipped);
  return 0;
}
