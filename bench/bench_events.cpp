/*
 * bench_events - a model whose events are located (settings' LocateEvents):
 * the 100-species mass-action chain S0 -> S1 -> ... -> S99 ->, dosed again
 * whenever S0 falls below 0.3 (S0 += 1, about 30 times over [0, 50]), and
 * one rate law with a switch (R50 runs at half its rate while S0 is at
 * most 0.5), so that CVODES watches two relations and the right-hand side
 * holds one of them between located switches.  The same model without the
 * switch (dose_only) has a symbolic Jacobian, and a compiled right-hand
 * side in any case; with 99 alarms more (watched: S_i > 10 records the
 * time, never true) its root function has 100 relations.
 *
 * Measured: the whole run (without its reset), one call of the root
 * function and one of the right-hand side at the final state; the lines at
 * the end give the root function's share of the run (the calls the run
 * made times the cost of one call).
 *
 * Run: build/bench/bench_events [--benchmark_filter=...]
 */
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"

#include "run/cvodeCallbacks.h"
#include "run/events.h"

namespace {

const int kSpecies = 100;
const double kEnd = 50;

std::string num(double v)
{
  char b[40];
  snprintf(b, sizeof b, "%.17g", v);
  return b;
}

std::string ci(const std::string &id) { return "<ci>" + id + "</ci>"; }

std::string apply(const char *op, const std::string &a, const std::string &b)
{
  return std::string("<apply><") + op + "/>" + a + b + "</apply>";
}

/* the three models measured */
enum Variant { DOSE_ONLY, SWITCH, WATCHED };
const char *const kVariantName[] = {"", " with a rate-law switch", " watched by 99 more events"};

std::string model(Variant v)
{
  std::string species, params, reactions, watch;
  for (int i = 0; i < kSpecies; i++) {
    std::string s = "S" + std::to_string(i), k = "k" + std::to_string(i);
    double init = i == 0 ? 1.0 : 0.01 * (i % 3);
    species +=
        "<species id='" + s + "' compartment='cell' initialConcentration='" + num(init) + "'/>\n";
    params += "<parameter id='" + k + "' value='" + num(1.0 + 0.25 * (i % 7)) + "'/>\n";
    std::string rate = apply("times", ci(k), ci(s));
    if (i == 50 && v == SWITCH)
      rate = "<piecewise><piece>" + rate + apply("gt", ci("S0"), "<cn>0.5</cn>") +
             "</piece><otherwise>" + apply("times", "<cn>0.5</cn>", rate) +
             "</otherwise></piecewise>";
    reactions += "<reaction id='R" + std::to_string(i) + "' reversible='false'>";
    reactions += "<listOfReactants><speciesReference species='" + s + "'/></listOfReactants>";
    if (i + 1 < kSpecies)
      reactions += "<listOfProducts><speciesReference species='S" + std::to_string(i + 1) +
                   "'/></listOfProducts>";
    reactions += "<kineticLaw><math xmlns='http://www.w3.org/1998/Math/MathML'>" + rate +
                 "</math></kineticLaw></reaction>\n";
    if (v == WATCHED && i > 0) {
      /* an alarm that never goes off: only its root function costs */
      params += "<parameter id='alarm" + std::to_string(i) + "' value='0' constant='false'/>\n";
      watch += "<event><trigger><math xmlns='http://www.w3.org/1998/Math/MathML'>" +
               apply("gt", ci(s), "<cn>10</cn>") +
               "</math></trigger><listOfEventAssignments><eventAssignment variable='alarm" +
               std::to_string(i) +
               "'><math xmlns='http://www.w3.org/1998/Math/MathML'><csymbol encoding='text' "
               "definitionURL='http://www.sbml.org/sbml/symbols/time'>t</csymbol></math>"
               "</eventAssignment></listOfEventAssignments></event>\n";
    }
  }
  std::string dose = "<event id='dose'><trigger><math xmlns='http://www.w3.org/1998/Math/MathML'>" +
                     apply("lt", ci("S0"), "<cn>0.3</cn>") +
                     "</math></trigger><listOfEventAssignments><eventAssignment variable='S0'>"
                     "<math xmlns='http://www.w3.org/1998/Math/MathML'>" +
                     apply("plus", ci("S0"), "<cn>1</cn>") +
                     "</math></eventAssignment>"
                     "</listOfEventAssignments></event>\n";
  return "<?xml version='1.0' encoding='UTF-8'?>\n"
         "<sbml xmlns='http://www.sbml.org/sbml/level2/version4' level='2' version='4'>\n"
         "<model id='dosedChain'>\n"
         "<listOfCompartments><compartment id='cell' size='1'/></listOfCompartments>\n"
         "<listOfSpecies>\n" +
         species + "</listOfSpecies>\n<listOfParameters>\n" + params +
         "</listOfParameters>\n<listOfReactions>\n" + reactions +
         "</listOfReactions>\n<listOfEvents>\n" + dose + watch +
         "</listOfEvents>\n</model>\n</sbml>\n";
}

/* A located run of the model, reset before each use. */
struct Run {
  SBMLDocument_t *doc = nullptr;
  odeModel_t *om = nullptr;
  cvodeSettings_t *set = nullptr;
  integratorInstance_t *engine = nullptr;
  explicit Run(Variant v)
  {
    std::string text = model(v);
    doc = readSBMLFromString(text.c_str());
    om = doc ? ODEModel_createFromSBML2(doc) : nullptr;
    set = CvodeSettings_createWithTime(kEnd, 50);
    CvodeSettings_setLocateEvents(set, 1);
    engine = om ? IntegratorInstance_create(om, set) : nullptr;
  }
  ~Run()
  {
    IntegratorInstance_free(engine);
    CvodeSettings_free(set);
    ODEModel_free(om);
    SBMLDocument_free(doc);
  }
  void reset()
  {
    IntegratorInstance_reset(engine);
    /* the same root function, counted: CVODES' own counts start again at
     * every restart after an event */
    CVodeRootInit(engine->solver->cvode_mem, Events_numRoots(engine->data->events), counted);
  }
  bool integrate()
  {
    reset();
    return IntegratorInstance_integrate(engine) == 0;
  }
  static long rootCalls;
  static int counted(realtype t, N_Vector y, realtype *gout, void *data)
  {
    rootCalls++;
    return Events_rootFunction(t, y, gout, data);
  }
};

long Run::rootCalls = 0;

struct Figures {
  double runNs = 0, rootNs = 0, rhsNs = 0;
  long rootCalls = 0;
  double s0 = 0, s99 = 0;
} figures[3]; /* by variant */

void BM_EventsRun(benchmark::State &st, Variant v)
{
  SolverError_clear();
  Run r(v);
  Figures &figures = ::figures[v];
  if (r.engine == nullptr || ODEModel_getNeq(r.om) != kSpecies) {
    st.SkipWithError("cannot prepare the model");
    return;
  }
  double total = 0;
  long runs = 0;
  for (auto _ : st) {
    st.PauseTiming();
    r.reset();
    Run::rootCalls = 0;
    st.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    if (IntegratorInstance_integrate(r.engine) != 0) {
      SolverError_dump();
      st.SkipWithError("integration failed");
      return;
    }
    total +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    runs++;
  }
  figures.runNs = total / (double)runs;
  figures.rootCalls = Run::rootCalls;
  figures.s0 = r.engine->data->value[0];
  figures.s99 = r.engine->data->value[kSpecies - 1];
  st.counters["root_calls"] = (double)figures.rootCalls;
  SolverError_clear();
}

/* One call of the root function or of the right-hand side at the final
 * state of a run. */
void BM_EventsCall(benchmark::State &st, Variant v, bool root)
{
  SolverError_clear();
  Run r(v);
  Figures &figures = ::figures[v];
  if (r.engine == nullptr || !r.integrate()) {
    st.SkipWithError("cannot run the model");
    return;
  }
  cvodeData_t *data = r.engine->data;
  N_Vector y = r.engine->solver->y;
  N_Vector out = N_VClone(y);
  int nroots = Events_numRoots(data->events);
  std::vector<double> gout((size_t)nroots + 1);
  double t = r.engine->solver->t;
  double total = 0;
  long calls = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; i++) {
      if (root)
        Events_rootFunction(t, y, gout.data(), data);
      else
        CvodeCallbacks_rightHandSide(t, y, out, data);
    }
    total +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    calls += 100;
    benchmark::DoNotOptimize(gout[0]);
  }
  (root ? figures.rootNs : figures.rhsNs) = total / (double)calls;
  st.counters["roots"] = nroots;
  N_VDestroy(out);
  SolverError_clear();
}

} // namespace

BENCHMARK_CAPTURE(BM_EventsRun, switch, SWITCH)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EventsCall, switch_root, SWITCH, true);
BENCHMARK_CAPTURE(BM_EventsCall, switch_rhs, SWITCH, false);
BENCHMARK_CAPTURE(BM_EventsRun, dose_only, DOSE_ONLY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EventsCall, dose_only_root, DOSE_ONLY, true);
BENCHMARK_CAPTURE(BM_EventsCall, dose_only_rhs, DOSE_ONLY, false);
BENCHMARK_CAPTURE(BM_EventsRun, watched, WATCHED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EventsCall, watched_root, WATCHED, true);
BENCHMARK_CAPTURE(BM_EventsCall, watched_rhs, WATCHED, false);

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (Variant v : {SWITCH, DOSE_ONLY, WATCHED}) {
    const Figures &f = figures[v];
    if (!(f.runNs > 0 && f.rootNs > 0 && f.rhsNs > 0))
      continue;
    double root = f.rootCalls * f.rootNs;
    printf("\ndosed chain of %d species%s, events located, [0, %g]\n", kSpecies, kVariantName[v],
           kEnd);
    printf("  run %.3f ms, S0(end) %.6g, S99(end) %.6g\n", f.runNs / 1e6, f.s0, f.s99);
    printf("  root function: %ld calls x %.0f ns = %.3f ms (%.1f%% of the run)\n", f.rootCalls,
           f.rootNs, root / 1e6, 100 * root / f.runNs);
    printf("  right-hand side: %.0f ns a call\n", f.rhsNs);
  }
  return 0;
}
