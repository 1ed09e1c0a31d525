/*
 * testcase.cpp - runs one case of the SBML Test Suite: reads its settings,
 * simulates the case's model from its file of the highest SBML Level and
 * Version over the case's time course and compares every tabulated
 * variable with the expected results, each species in the unit (amount or
 * concentration) the settings ask for.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"
#include "tool.h"

namespace {

struct CaseSettings {
  double start = 0, duration = 0, absolute = 0, relative = 0;
  int steps = 0;
  std::vector<std::string> variables, amounts, concentrations;
};

std::string trim(const std::string &s)
{
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<std::string> splitList(const std::string &s, char sep)
{
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, sep))
    if (!trim(item).empty())
      out.push_back(trim(item));
  return out;
}

bool readSettings(const std::string &path, CaseSettings *cs)
{
  std::ifstream in(path);
  if (!in)
    return false;
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    std::string key = trim(line.substr(0, colon)), val = trim(line.substr(colon + 1));
    if (key == "start")
      cs->start = atof(val.c_str());
    else if (key == "duration")
      cs->duration = atof(val.c_str());
    else if (key == "steps")
      cs->steps = atoi(val.c_str());
    else if (key == "absolute")
      cs->absolute = atof(val.c_str());
    else if (key == "relative")
      cs->relative = atof(val.c_str());
    else if (key == "variables")
      cs->variables = splitList(val, ',');
    else if (key == "amount")
      cs->amounts = splitList(val, ',');
    else if (key == "concentration")
      cs->concentrations = splitList(val, ',');
  }
  return cs->steps > 0 && cs->duration > 0;
}

/* Expected results: header names and one row of numbers per time point. */
bool readResults(const std::string &path, std::vector<std::string> *header,
                 std::vector<std::vector<double>> *rows)
{
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line))
    return false;
  *header = splitList(line, ',');
  while (std::getline(in, line)) {
    if (trim(line).empty())
      continue;
    std::vector<double> row;
    for (const std::string &cell : splitList(line, ','))
      row.push_back(strtod(cell.c_str(), nullptr));
    rows->push_back(row);
  }
  return true;
}

std::string caseId(const std::string &dir)
{
  std::string d = dir;
  while (!d.empty() && d.back() == '/')
    d.pop_back();
  size_t slash = d.find_last_of('/');
  return slash == std::string::npos ? d : d.substr(slash + 1);
}

/* The first line of the error log's errors, for a verdict line. */
std::string firstLogLine()
{
  for (int t = FATAL_ERROR_TYPE; t <= ERROR_ERROR_TYPE; t++)
    if (SolverError_getNum((errorType_t)t) > 0) {
      std::string m = SolverError_getMessage((errorType_t)t, 0);
      size_t nl = m.find('\n');
      return std::to_string(SolverError_getCode((errorType_t)t, 0)) + " " +
             (nl == std::string::npos ? m : m.substr(0, nl));
    }
  return "";
}

bool readable(const std::string &path)
{
  std::ifstream in(path);
  return (bool)in;
}

/* The case's model file of the highest Level and Version, or the Level 2
 * Version 1 name (unreadable: the reading says so) when there is none. */
std::string modelFile(const std::string &prefix)
{
  static const char *const versions[] = {"l3v2", "l3v1", "l2v5", "l2v4", "l2v3",
                                         "l2v2", "l2v1", "l1v2", "l1v1"};
  for (const char *v : versions) {
    std::string path = prefix + "-sbml-" + v + ".xml";
    if (readable(path))
      return path;
  }
  return prefix + "-sbml-l2v1.xml";
}

bool listed(const std::vector<std::string> &list, const std::string &name)
{
  for (const std::string &a : list)
    if (a == name)
      return true;
  return false;
}

int verdict(const std::string &id, bool pass, const std::string &why)
{
  printf("%s %s%s%s\n", id.c_str(), pass ? "pass" : "fail", why.empty() ? "" : ": ", why.c_str());
  return pass ? 1 : 0;
}

} // namespace

int runTestCase(const std::string &dir, const RunOptions &base, int verbose)
{
  std::string id = caseId(dir), prefix = dir + "/" + id;
  CaseSettings cs;
  if (!readSettings(prefix + "-settings.txt", &cs))
    return verdict(id, false, "no readable settings");
  std::vector<std::string> header;
  std::vector<std::vector<double>> expected;
  if (!readResults(prefix + "-results.csv", &header, &expected))
    return verdict(id, false, "no readable results");
  if (cs.start != 0)
    return verdict(id, false, "runs always start at time 0");
  /* a variable the case lists but its table leaves out would go unchecked */
  for (const std::string &v : cs.variables)
    if (!listed(header, v))
      return verdict(id, false, "variable " + v + " is not in the expected results");

  SolverError_clear();
  std::string model = modelFile(prefix);
  {
    size_t slash = model.find_last_of('/');
    fprintf(stderr, "%s: %s\n", id.c_str(),
            (slash == std::string::npos ? model : model.substr(slash + 1)).c_str());
  }
  std::unique_ptr<odeModel_t, void (*)(odeModel_t *)> om(
      ODEModel_createFromFile((char *)model.c_str()), ODEModel_free);
  if (!om) {
    std::string why = "model refused: " + firstLogLine();
    SolverError_clear();
    return verdict(id, false, why);
  }
  /* the case's time course from 0 with the command line's tolerances and
   * methods; its events fire when triggered, and nothing halts the run */
  cvodeSettingsOptions_t so = settingsOptions(base);
  so.startTime = 0;
  so.endTime = cs.duration;
  so.steps = cs.steps;
  so.times = nullptr;
  so.ntimes = 0;
  so.haltOnEvent = 0;
  so.steadyState = 0;
  so.sensitivity = 0;
  so.sensMethod = 0;
  so.locateEvents = 1;
  std::unique_ptr<cvodeSettings_t, void (*)(cvodeSettings_t *)> set(
      CvodeSettings_createFromOptions(&so), CvodeSettings_free);
  /* a duration or step count the settings refuse (infinite, too small to
   * step by, too many steps) fails the case with the reason */
  if (!set) {
    std::string why = "settings refused: " + firstLogLine();
    SolverError_clear();
    return verdict(id, false, why);
  }
  std::unique_ptr<integratorInstance_t, void (*)(integratorInstance_t *)> ii(
      IntegratorInstance_create(om.get(), set.get()), IntegratorInstance_free);
  if (!ii) {
    std::string why = "integrator refused: " + firstLogLine();
    SolverError_clear();
    return verdict(id, false, why);
  }
  int code = IntegratorInstance_integrate(ii.get());
  if (code != 0) {
    std::string why =
        "integration stopped with code " + std::to_string(code) + ": " + firstLogLine();
    SolverError_clear();
    return verdict(id, false, why);
  }
  std::unique_ptr<cvodeResults_t, void (*)(cvodeResults_t *)> res(
      IntegratorInstance_createResults(ii.get()), CvodeResults_free);
  SolverError_clear();
  if (!res || CvodeResults_getNout(res.get()) != (int)expected.size())
    return verdict(id, false, "wrong number of time points");

  Model_t *src = om->m;
  std::string first, every;
  for (size_t col = 1; col < header.size(); col++) {
    const std::string &name = header[col];
    variableIndex_t *vi = ODEModel_getVariableIndex(om.get(), (char *)name.c_str());
    if (!vi) {
      SolverError_clear();
      return verdict(id, false, "variable " + name + " is not in the model");
    }
    /* The slot of a species holds its amount when it has only substance
     * units, else its concentration; the table may want the other one:
     * amount = concentration x size of the compartment at that time. */
    int convert = 0; /* 1: multiply by the size, -1: divide by it */
    variableIndex_t *ci = nullptr;
    Species_t *sp = Model_getSpeciesById(src, name.c_str());
    if (sp) {
      bool amountSlot = Species_getHasOnlySubstanceUnits(sp);
      if (listed(cs.amounts, name) && !amountSlot)
        convert = 1;
      else if (listed(cs.concentrations, name) && amountSlot)
        convert = -1;
      Compartment_t *c = Model_getCompartmentById(src, Species_getCompartment(sp));
      /* a compartment of no dimensions and no size has no concentrations */
      if (!c || (Compartment_getSpatialDimensionsAsDouble(c) == 0 &&
                 (SBase_getLevel((SBase_t *)c) < 3 || !Compartment_isSetSize(c))))
        convert = 0;
      if (convert)
        ci = ODEModel_getVariableIndex(om.get(), (char *)Species_getCompartment(sp));
    }
    bool columnDiffers = false;
    for (size_t k = 0; k < expected.size(); k++) {
      double u = CvodeResults_getValue(res.get(), vi, (int)k);
      if (ci && convert > 0)
        u *= CvodeResults_getValue(res.get(), ci, (int)k);
      else if (ci)
        u /= CvodeResults_getValue(res.get(), ci, (int)k);
      double c = col < expected[k].size() ? expected[k][col] : NAN;
      bool ok = fabs(c - u) <= cs.absolute + cs.relative * fabs(c) || (isnan(c) && isnan(u)) ||
                (isinf(c) && c == u);
      if (!ok && !columnDiffers) {
        columnDiffers = true;
        char buf[200];
        /* the simulated time: a malformed row of the expected results
         * may have no time cell */
        snprintf(buf, sizeof buf, "%s at t=%g: expected %.10g, got %.10g", name.c_str(),
                 CvodeResults_getTime(res.get(), (int)k), c, u);
        if (first.empty())
          first = buf;
        every += (every.empty() ? "" : "; ") + std::string(buf);
      }
    }
    VariableIndex_free(vi);
    if (ci)
      VariableIndex_free(ci);
  }
  SolverError_clear();
  if (!first.empty())
    return verdict(id, false, verbose ? every : "values differ (" + first + ")");
  return verdict(id, true, "");
}
