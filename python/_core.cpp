/*
 * _core.cpp - the compiled part of the Python package: a loaded ODE model
 * and the runs made from it (time courses, sensitivities, steady states),
 * bound to the library's public C interface.
 *
 * The library keeps one process-wide error log and no locks, so every call
 * into it holds libraryLock, and the GIL is released meanwhile so that other
 * Python threads run on.  Code holding libraryLock never waits for the GIL.
 * Each call clears the log first and turns its error and fatal entries into
 * a LibraryError, which becomes vorstel.Error in Python.
 */
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sbml/SBMLTypes.h>
#include <sbml/math/FormulaFormatter.h>
#include <sundials/sundials_config.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

namespace py = pybind11;

namespace {

std::mutex libraryLock;

/* One entry of the error log: severity (0 fatal, 1 error, 2 warning), code
 * and text. */
struct LogEntry {
  int type;
  int code;
  std::string text;
};

std::vector<LogEntry> readLog()
{
  std::vector<LogEntry> out;
  for (int t = FATAL_ERROR_TYPE; t < NUMBER_OF_ERROR_TYPES; t++)
    for (int i = 0; i < SolverError_getNum((errorType_t)t); i++) {
      const char *m = SolverError_getMessage((errorType_t)t, i);
      std::string text = m ? m : "";
      while (!text.empty() && isspace((unsigned char)text.back()))
        text.pop_back();
      out.push_back({t, (int)SolverError_getCode((errorType_t)t, i), text});
    }
  return out;
}

struct RunData;

/* A failed library call: the first fatal or error entry of the log (or a
 * message of the package's own), with every entry of the log and, for a
 * time course that stopped, the points it reached. */
struct LibraryError {
  int code;
  int type;
  std::string text;
  std::vector<LogEntry> entries;
  std::shared_ptr<RunData> partial;
};

[[noreturn]] void failWith(const std::string &text, int code = 0, int type = ERROR_ERROR_TYPE,
                           std::shared_ptr<RunData> partial = nullptr)
{
  LibraryError e{code, type, text, readLog(), std::move(partial)};
  for (const LogEntry &x : e.entries)
    if (x.type != WARNING_ERROR_TYPE) {
      e.code = x.code;
      e.type = x.type;
      e.text = text.empty() ? x.text : text + ": " + x.text;
      break;
    }
  SolverError_clear();
  throw e;
}

bool logHasErrors()
{
  return SolverError_getNum(FATAL_ERROR_TYPE) > 0 || SolverError_getNum(ERROR_ERROR_TYPE) > 0;
}

/* Warnings of the log as (code, text) pairs; the log is emptied. */
std::vector<std::pair<int, std::string>> takeWarnings()
{
  std::vector<std::pair<int, std::string>> out;
  for (int i = 0; i < SolverError_getNum(WARNING_ERROR_TYPE); i++) {
    const char *m = SolverError_getMessage(WARNING_ERROR_TYPE, i);
    std::string text = m ? m : "";
    while (!text.empty() && isspace((unsigned char)text.back()))
      text.pop_back();
    out.emplace_back((int)SolverError_getCode(WARNING_ERROR_TYPE, i), text);
  }
  SolverError_clear();
  return out;
}

using SettingsPtr = std::unique_ptr<cvodeSettings_t, void (*)(cvodeSettings_t *)>;
using InstancePtr = std::unique_ptr<integratorInstance_t, void (*)(integratorInstance_t *)>;
using ResultsPtr = std::unique_ptr<cvodeResults_t, void (*)(cvodeResults_t *)>;
using IndexPtr = std::unique_ptr<variableIndex_t, void (*)(variableIndex_t *)>;

/* What a run asks of the integrator. */
struct RunOptions {
  double atol = 1e-18;
  double rtol = 1e-10;
  int mxstep = 10000;
  bool adams = false;
  bool functional = false;
  bool jacobian = true;
  bool haltOnEvent = false;
  bool exactEvents = true;
  int sensMethod = 0;
};

/* Settings for output times times[1..] starting at times[0]. */
SettingsPtr makeSettings(const std::vector<double> &times, const RunOptions &o, bool sensitivity)
{
  cvodeSettingsOptions_t so;
  CvodeSettings_defaultOptions(&so);
  so.startTime = times[0];
  so.times = times.data() + 1;
  so.ntimes = (int)times.size() - 1;
  so.absTol = o.atol;
  so.relTol = o.rtol;
  so.mxstep = o.mxstep;
  so.adams = o.adams ? 1 : 0;
  so.functional = o.functional ? 1 : 0;
  so.jacobian = o.jacobian ? 1 : 0;
  so.haltOnEvent = o.haltOnEvent ? 1 : 0;
  so.steadyState = 0;
  so.storeResults = 1;
  so.sensitivity = sensitivity ? 1 : 0;
  so.sensMethod = o.sensMethod;
  so.locateEvents = o.exactEvents ? 1 : 0;
  SettingsPtr set(CvodeSettings_createFromOptions(&so), CvodeSettings_free);
  if (!set || !set->TimePoints)
    failWith("the integrator settings could not be made");
  return set;
}

void checkTimes(const std::vector<double> &times)
{
  if (times.size() < 2)
    throw py::value_error("a run needs a start and at least one output time");
  for (size_t i = 0; i < times.size(); i++) {
    if (!std::isfinite(times[i]))
      throw py::value_error("output times must be finite numbers");
    if (i > 0 && !(times[i] > times[i - 1]))
      throw py::value_error("output times must increase and lie after the start");
  }
}

/* A finished run: every slot at every stored time, how it ended, and the
 * sensitivities when they were asked for. */
struct RunData {
  std::vector<double> time;
  std::vector<double> values; /* npoints x nvalues, row-major */
  std::vector<double> sens;   /* npoints x neq x nsens, row-major */
  int nvalues = 0, neq = 0, nsens = 0;
  int code = 0;
  bool completed = false;
  std::vector<std::pair<int, std::string>> warnings;
};

class LoadedModel {
public:
  explicit LoadedModel(const std::string &path)
  {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(libraryLock);
    SolverError_clear();
    om_ = ODEModel_createFromFile(path.c_str());
    if (!om_ || logHasErrors()) {
      ODEModel_free(om_);
      om_ = nullptr;
      failWith("the model could not be read or reduced to ODEs", SOLVER_ERROR_CANNOT_PARSE_MODEL);
    }
    warnings_ = takeWarnings();
  }
  ~LoadedModel()
  {
    std::lock_guard<std::mutex> lock(libraryLock);
    ODEModel_free(valued_);
    ODEModel_free(om_);
  }
  LoadedModel(const LoadedModel &) = delete;
  LoadedModel &operator=(const LoadedModel &) = delete;

  std::vector<std::string> names() const
  {
    std::vector<std::string> out;
    for (int i = 0; i < ODEModel_getNumValues(om_); i++)
      out.push_back(om_->names[i]);
    return out;
  }
  int neq() const { return om_->neq; }
  int nass() const { return om_->nass; }
  int nconst() const { return om_->nconst; }
  std::vector<std::pair<int, std::string>> loadWarnings() const { return warnings_; }

  /* What each slot is in the source model: (kind, compartment,
   * hasOnlySubstanceUnits) with kind "species", "compartment", "parameter"
   * or "" for an id of none of these. */
  std::vector<py::tuple> describe() const
  {
    std::vector<py::tuple> out;
    Model_t *m = om_->m;
    for (int i = 0; i < ODEModel_getNumValues(om_); i++) {
      const char *id = om_->names[i];
      if (Species_t *s = Model_getSpeciesById(m, id)) {
        const char *c = Species_getCompartment(s);
        out.push_back(
            py::make_tuple("species", c ? c : "", (bool)Species_getHasOnlySubstanceUnits(s)));
      } else if (Model_getCompartmentById(m, id))
        out.push_back(py::make_tuple("compartment", "", false));
      else if (Model_getParameterById(m, id))
        out.push_back(py::make_tuple("parameter", "", false));
      else
        out.push_back(py::make_tuple("", "", false));
    }
    return out;
  }

  /* Ids that an event assignment changes: they change although no rule
   * governs them. */
  std::vector<std::string> eventTargets() const
  {
    std::vector<std::string> out;
    Model_t *m = om_->m;
    for (unsigned i = 0; i < Model_getNumEvents(m); i++) {
      Event_t *e = Model_getEvent(m, i);
      for (unsigned j = 0; j < Event_getNumEventAssignments(e); j++) {
        const char *v = EventAssignment_getVariable(Event_getEventAssignment(e, j));
        if (v)
          out.push_back(v);
      }
    }
    return out;
  }

  /* Reactions of the source model: (id, rate law as infix text). */
  std::vector<std::pair<std::string, std::string>> reactions() const
  {
    std::vector<std::pair<std::string, std::string>> out;
    Model_t *m = om_->m;
    for (unsigned i = 0; i < Model_getNumReactions(m); i++) {
      Reaction_t *r = Model_getReaction(m, i);
      const char *id = Reaction_getId(r);
      std::string law;
      KineticLaw_t *kl = Reaction_getKineticLaw(r);
      if (kl && KineticLaw_getMath(kl)) {
        char *s = SBML_formulaToString(KineticLaw_getMath(kl));
        law = s ? s : "";
        free(s);
      }
      out.emplace_back(id ? id : "", law);
    }
    return out;
  }

  /* The reduced model as (variable, formula) pairs: the right-hand side
   * of each ODE variable, then the formula of each assigned variable. */
  std::vector<std::pair<std::string, std::string>> equations() const
  {
    std::vector<std::pair<std::string, std::string>> out;
    auto text = [](const ASTNode_t *f) {
      char *s = f ? SBML_formulaToString(f) : nullptr;
      std::string t = s ? s : "";
      free(s);
      return t;
    };
    for (int i = 0; i < om_->neq; i++)
      out.emplace_back(om_->names[i], text(om_->ode[i]));
    for (int k = 0; k < om_->nass; k++)
      out.emplace_back(om_->names[om_->neq + k], text(om_->assignment[k]));
    return out;
  }

  /* Every slot at the start time with the overrides applied. */
  py::array_t<double> initialValues(const std::map<std::string, double> &overrides)
  {
    std::vector<double> v;
    {
      py::gil_scoped_release nogil;
      std::lock_guard<std::mutex> lock(libraryLock);
      SolverError_clear();
      RunOptions o;
      SettingsPtr set = makeSettings({0.0, 1.0}, o, false);
      odeModel_t *om = modelFor(overrides);
      InstancePtr ii = createInstance(om, set.get(), overrides, false);
      cvodeData_t *data = IntegratorInstance_getData(ii.get());
      v.assign(data->value, data->value + data->nvalues);
      SolverError_clear();
    }
    return py::array_t<double>((py::ssize_t)v.size(), v.data());
  }

  /* A time course over times (times[0] the start) with the overrides
   * applied: (time, values[point, slot], code, completed, warnings) and,
   * with sensitivity, sens[point, ode variable, constant]. */
  py::tuple simulate(const std::vector<double> &times,
                     const std::map<std::string, double> &overrides, const RunOptions &o,
                     bool sensitivity)
  {
    checkTimes(times);
    RunData r;
    {
      py::gil_scoped_release nogil;
      std::lock_guard<std::mutex> lock(libraryLock);
      r = run(times, overrides, o, sensitivity);
    }
    py::ssize_t np = (py::ssize_t)r.time.size();
    py::array_t<double> t(np, r.time.data());
    py::array_t<double> values({np, (py::ssize_t)r.nvalues}, r.values.data());
    py::object sens = py::none();
    if (sensitivity)
      sens = py::array_t<double>({np, (py::ssize_t)r.neq, (py::ssize_t)r.nsens}, r.sens.data());
    return py::make_tuple(t, values, sens, r.code, r.completed, r.warnings);
  }

  /* Runs over ever longer output intervals from times[0] until every rate
   * of change is within tol: (time reached, values at that time). */
  py::tuple steadyState(const std::map<std::string, double> &overrides, const RunOptions &o,
                        double tol, double maxTime)
  {
    std::vector<double> times{0.0};
    for (double t = 0.01; t < maxTime; t *= 1.5)
      times.push_back(t);
    times.push_back(maxTime);
    double reached = 0;
    std::vector<double> v;
    {
      py::gil_scoped_release nogil;
      std::lock_guard<std::mutex> lock(libraryLock);
      SolverError_clear();
      SettingsPtr set = makeSettings(times, o, false);
      odeModel_t *om = modelFor(overrides);
      InstancePtr ii = createInstance(om, set.get(), overrides, false);
      cvodeData_t *data = IntegratorInstance_getData(ii.get());
      bool found = atRest(om, data, tol);
      while (!found && !IntegratorInstance_timeCourseCompleted(ii.get())) {
        if (!IntegratorInstance_integrateOneStep(ii.get()) || logHasErrors())
          failWith("no steady state: the integration failed");
        found = atRest(om, data, tol);
      }
      if (!found) {
        char buf[120];
        snprintf(buf, sizeof buf, "no steady state was reached by time %g", maxTime);
        failWith(buf, SOLVER_ERROR_INTEGRATION_NOT_SUCCESSFUL);
      }
      reached = IntegratorInstance_getTime(ii.get());
      v.assign(data->value, data->value + data->nvalues);
      SolverError_clear();
    }
    return py::make_tuple(reached, py::array_t<double>((py::ssize_t)v.size(), v.data()));
  }

private:
  odeModel_t *om_ = nullptr;
  std::vector<std::pair<int, std::string>> warnings_;
  /* The model built with the values last set on a source quantity, and
   * those values, so that runs with the same values reduce the model once. */
  odeModel_t *valued_ = nullptr;
  std::map<std::string, double> valuedFor_;

  bool atRest(odeModel_t *om, cvodeData_t *data, double tol) const
  {
    for (int i = 0; i < om->neq; i++) {
      double r = evaluateAST(om->ode[i], data);
      if (!(std::fabs(r) <= tol))
        return false;
    }
    return !logHasErrors();
  }

  /* The slot of id in om, which a run may be given a value for; a name
   * that is no slot is a KeyError, an assigned variable a ValueError. */
  static IndexPtr settableIndex(odeModel_t *om, const std::string &id)
  {
    IndexPtr vi(ODEModel_getVariableIndex(om, id.c_str()), VariableIndex_free);
    if (!vi) {
      SolverError_clear();
      throw py::key_error(id);
    }
    if (vi->type == ASSIGNMENT_VARIABLE) {
      SolverError_clear();
      throw py::value_error(id + " is defined by an assignment rule and cannot be set");
    }
    return vi;
  }

  /* The model a run with the overrides starts from: the loaded one when
   * no override names a compartment, species or parameter of the source
   * model or when nothing but their own slots starts from them
   * (ODEModel_startDependsOnValues), else one reduced from the source with
   * those values written in (ODEModel_createWithValues), so that the
   * initial assignments and other start values that read them are
   * computed from them.  Ids that
   * are slots of the reduced model only (species references, reactions)
   * are set on the instance alone.  A wrong id is refused as the instance
   * would refuse it, before anything is built. */
  odeModel_t *modelFor(const std::map<std::string, double> &overrides)
  {
    std::map<std::string, double> written;
    Model_t *m = om_->m;
    for (const auto &kv : overrides) {
      settableIndex(om_, kv.first);
      const char *id = kv.first.c_str();
      if (Model_getCompartmentById(m, id) || Model_getSpeciesById(m, id) ||
          Model_getParameterById(m, id))
        written.insert(kv);
    }
    if (written.empty())
      return om_;
    std::vector<const char *> ids;
    std::vector<double> values;
    for (const auto &kv : written) {
      ids.push_back(kv.first.c_str());
      values.push_back(kv.second);
    }
    // values that nothing else starts from: the instance's slots suffice,
    // and no reduction is paid for (a scan point of a large model)
    if (!ODEModel_startDependsOnValues(om_, (int)ids.size(), ids.data()))
      return om_;
    if (valued_ && written == valuedFor_)
      return valued_;
    ODEModel_free(valued_);
    valued_ = nullptr;
    valuedFor_.clear();
    odeModel_t *om = ODEModel_createWithValues(m, (int)ids.size(), ids.data(), values.data(), 0);
    if (!om || logHasErrors()) {
      ODEModel_free(om);
      failWith("the model could not be reduced with the values set");
    }
    // the slots must be those the package numbered from the loaded model
    bool same = ODEModel_getNumValues(om) == ODEModel_getNumValues(om_) && om->neq == om_->neq &&
                om->nass == om_->nass && om->nconst == om_->nconst;
    for (int i = 0; same && i < ODEModel_getNumValues(om); i++)
      same = std::string(om->names[i]) == om_->names[i];
    if (!same) {
      ODEModel_free(om);
      failWith("the values set change which quantities the model's ODEs govern");
    }
    takeWarnings(); // given once, when the model was loaded
    valued_ = om;
    valuedFor_ = written;
    return om;
  }

  /* An instance of om at the start of its run with the overrides in its
   * value vector.  The start point of the stored results is written again,
   * with the assigned variables evaluated anew, so that it shows the values
   * the run really starts from. */
  InstancePtr createInstance(odeModel_t *om, cvodeSettings_t *set,
                             const std::map<std::string, double> &overrides, bool sensitivity)
  {
    InstancePtr ii(IntegratorInstance_create(om, set), IntegratorInstance_free);
    if (!ii || logHasErrors()) {
      if (sensitivity && om->nconst == 0)
        failWith("the model has no constants, so it has no sensitivities to compute");
      failWith("the integrator could not be set up");
    }
    if (overrides.empty())
      return ii;
    for (const auto &kv : overrides) {
      IndexPtr vi = settableIndex(om, kv.first);
      IntegratorInstance_setVariableValue(ii.get(), vi.get(), kv.second);
      // difference quotients read the constants from this copy
      cvodeData_t *data = IntegratorInstance_getData(ii.get());
      if (vi->type == CONSTANT && data->p && vi->type_index < data->nsens)
        data->p[vi->type_index] = kv.second;
    }
    cvodeData_t *data = IntegratorInstance_getData(ii.get());
    for (int k = 0; k < om->nass; k++)
      data->value[om->neq + k] = evaluateAST(om->assignment[k], data);
    if (cvodeResults_t *res = ii->results)
      for (int s = 0; s < data->nvalues; s++)
        res->value[s][0] = data->value[s];
    if (logHasErrors())
      failWith("the changed values could not be applied");
    return ii;
  }

  RunData run(const std::vector<double> &times, const std::map<std::string, double> &overrides,
              RunOptions o, bool sensitivity)
  {
    // A convergence failure in the first run is answered once by a second
    // run with the other kind of Jacobian, as the library's own loop does;
    // that loop's rerun would start from the model's values, not ours.
    for (int attempt = 0;; attempt++) {
      SolverError_clear();
      SettingsPtr set = makeSettings(times, o, sensitivity);
      odeModel_t *om = modelFor(overrides);
      InstancePtr ii = createInstance(om, set.get(), overrides, sensitivity);
      int code = 0;
      while (!IntegratorInstance_timeCourseCompleted(ii.get()))
        if (!IntegratorInstance_integrateOneStep(ii.get())) {
          code = logHasErrors() ? SolverError_getLastCode(ERROR_ERROR_TYPE)
                                : SolverError_getLastCode(WARNING_ERROR_TYPE);
          break;
        }
      if (code == -7 && attempt == 0) {
        o.jacobian = !set->UseJacobian;
        continue;
      }
      bool haltedAsAsked = code == SOLVER_ERROR_EVENT_TRIGGER_FIRED && o.haltOnEvent;
      if (!haltedAsAsked && (logHasErrors() || code != 0)) {
        // the points reached before the stop go along with the error
        std::shared_ptr<RunData> partial;
        if (!sensitivity) {
          ResultsPtr res(IntegratorInstance_createResults(ii.get()), CvodeResults_free);
          if (res) {
            partial = std::make_shared<RunData>(collect(res.get(), times, false));
            partial->code = code;
          }
        }
        if (logHasErrors())
          failWith("", code, ERROR_ERROR_TYPE, partial);
        failWith("the integration stopped before the end",
                 code ? code : SOLVER_ERROR_INTEGRATION_NOT_SUCCESSFUL, ERROR_ERROR_TYPE, partial);
      }
      ResultsPtr res(IntegratorInstance_createResults(ii.get()), CvodeResults_free);
      if (!res)
        failWith("no results were stored", SOLVER_ERROR_CVODE_RESULTS_FAILED);
      if (sensitivity && !res->sensitivity)
        failWith("no sensitivities were computed");
      RunData r = collect(res.get(), times, sensitivity);
      r.code = code;
      r.completed = IntegratorInstance_timeCourseCompleted(ii.get()) != 0;
      r.warnings = takeWarnings();
      return r;
    }
  }

  /* The stored points of a run's results, with the sensitivities when
   * asked for. */
  static RunData collect(cvodeResults_t *res, const std::vector<double> &times, bool sensitivity)
  {
    RunData r;
    {
      int np = CvodeResults_getNout(res); // points stored, the start included
      r.nvalues = res->nvalues;
      r.time.assign(res->time, res->time + np);
      r.time[0] = times[0]; // stored in single precision by the library
      r.values.resize((size_t)np * r.nvalues);
      for (int k = 0; k < np; k++)
        for (int s = 0; s < r.nvalues; s++)
          r.values[(size_t)k * r.nvalues + s] = res->value[s][k];
      if (sensitivity) {
        r.neq = res->neq;
        r.nsens = res->nsens;
        r.sens.resize((size_t)np * r.neq * r.nsens);
        for (int k = 0; k < np; k++)
          for (int i = 0; i < r.neq; i++)
            for (int j = 0; j < r.nsens; j++)
              r.sens[((size_t)k * r.neq + i) * r.nsens + j] = res->sensitivity[i][j][k];
      }
    }
    return r;
  }
};

} // namespace

PYBIND11_MODULE(_core, mod)
{
  mod.doc() = "Compiled binding of the Vorstel library (use the vorstel package instead).";
  mod.attr("libsbml_version") = getLibSBMLDottedVersion();
  mod.attr("sundials_version") = SUNDIALS_VERSION;

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p)
        std::rethrow_exception(p);
    } catch (const LibraryError &e) {
      py::list entries;
      for (const LogEntry &x : e.entries)
        entries.append(py::make_tuple(x.type, x.code, x.text));
      py::object cls = py::module_::import("vorstel._errors").attr("Error");
      py::object err = cls(e.text, e.code, e.type, entries);
      if (e.partial) {
        const RunData &r = *e.partial;
        py::ssize_t np = (py::ssize_t)r.time.size();
        py::array_t<double> t(np, r.time.data());
        py::array_t<double> values({np, (py::ssize_t)r.nvalues}, r.values.data());
        err.attr("_partial") = py::make_tuple(t, values);
      }
      PyErr_SetObject(cls.ptr(), err.ptr());
    }
  });

  py::class_<RunOptions>(mod, "RunOptions")
      .def(py::init<>())
      .def_readwrite("atol", &RunOptions::atol)
      .def_readwrite("rtol", &RunOptions::rtol)
      .def_readwrite("mxstep", &RunOptions::mxstep)
      .def_readwrite("adams", &RunOptions::adams)
      .def_readwrite("functional", &RunOptions::functional)
      .def_readwrite("jacobian", &RunOptions::jacobian)
      .def_readwrite("halt_on_event", &RunOptions::haltOnEvent)
      .def_readwrite("exact_events", &RunOptions::exactEvents)
      .def_readwrite("sens_method", &RunOptions::sensMethod);

  py::class_<LoadedModel>(mod, "Model")
      .def(py::init<const std::string &>(), py::arg("path"))
      .def("names", &LoadedModel::names)
      .def_property_readonly("neq", &LoadedModel::neq)
      .def_property_readonly("nass", &LoadedModel::nass)
      .def_property_readonly("nconst", &LoadedModel::nconst)
      .def("load_warnings", &LoadedModel::loadWarnings)
      .def("describe", &LoadedModel::describe)
      .def("reactions", &LoadedModel::reactions)
      .def("event_targets", &LoadedModel::eventTargets)
      .def("equations", &LoadedModel::equations)
      .def("initial_values", &LoadedModel::initialValues, py::arg("overrides"))
      .def("simulate", &LoadedModel::simulate, py::arg("times"), py::arg("overrides"),
           py::arg("options"), py::arg("sensitivity") = false)
      .def("steady_state", &LoadedModel::steadyState, py::arg("overrides"), py::arg("options"),
           py::arg("tol"), py::arg("max_time"));
}
