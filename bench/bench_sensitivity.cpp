/*
 * bench_sensitivity - forward sensitivities and set-up on generated chains.
 *
 * A chain of n species A1 -> A2 -> ... -> An -> (nothing), reaction i at
 * rate k_i * A_i, has n + 1 constants (the n rate constants and the
 * compartment), all of them sensitivity parameters.  For n = 10, 30 and 100
 * a whole run (instance creation and integration) is timed state only, with
 * formula sensitivities (symbolic Jacobian and parametric matrix) and with
 * CVODES' difference quotients; the table after the benchmarks gives
 * formula / state-only (at most p + 1 = n + 2 is the goal) and
 * formula / difference quotients (below 1 is the goal).
 *
 * Set-up of a 1000-species chain: the ODE model (reduction and indexing),
 * its Jacobian and one integrator instance, against libsbml's reading of
 * the same text.
 *
 * Run: build/bench/bench_sensitivity [--benchmark_filter=...]
 */
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"

namespace {

/* The chain of n species as SBML Level 2 Version 4 text. */
std::string chain(int n)
{
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" level=\"2\" "
                  "version=\"4\"><model id=\"chain\">\n"
                  "<listOfCompartments><compartment id=\"c\" size=\"1\"/>"
                  "</listOfCompartments>\n<listOfSpecies>\n";
  for (int i = 1; i <= n; i++)
    s += "<species id=\"A" + std::to_string(i) + "\" compartment=\"c\" initialConcentration=\"" +
         (i == 1 ? "1" : "0") + "\"/>\n";
  s += "</listOfSpecies>\n<listOfParameters>\n";
  for (int i = 1; i <= n; i++)
    s += "<parameter id=\"k" + std::to_string(i) + "\" value=\"" + std::to_string(1.0 + 0.01 * i) +
         "\"/>\n";
  s += "</listOfParameters>\n<listOfReactions>\n";
  for (int i = 1; i <= n; i++) {
    std::string a = "A" + std::to_string(i), k = "k" + std::to_string(i);
    s += "<reaction id=\"r" + std::to_string(i) +
         "\" reversible=\"false\">"
         "<listOfReactants><speciesReference species=\"" +
         a + "\"/></listOfReactants>";
    if (i < n)
      s += "<listOfProducts><speciesReference species=\"A" + std::to_string(i + 1) +
           "\"/></listOfProducts>";
    s += "<kineticLaw><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><times/>"
         "<ci>" +
         k + "</ci><ci>" + a + "</ci></apply></math></kineticLaw></reaction>\n";
  }
  s += "</listOfReactions>\n</model></sbml>\n";
  return s;
}

/* A chain's document and ODE model, kept for all iterations. */
struct Chain {
  SBMLDocument_t *doc = nullptr;
  odeModel_t *om = nullptr;
  explicit Chain(int n)
  {
    std::string text = chain(n);
    doc = readSBMLFromString(text.c_str());
    SolverError_clear();
    om = ODEModel_createFromSBML2(doc);
  }
  ~Chain()
  {
    ODEModel_free(om);
    SBMLDocument_free(doc);
  }
};

enum Variant { STATE_ONLY, FORMULAS, QUOTIENTS };

/* One run of the chain to time 10 with 50 output steps. */
void BM_Run(benchmark::State &state, int n, Variant v)
{
  /* a model per variant: a run without the Jacobian must not take it away
   * from the others */
  Chain c(n);
  if (c.om == nullptr) {
    state.SkipWithError("the chain could not be built");
    return;
  }
  cvodeSettings_t *opt = CvodeSettings_createWith(10.0, 50, 1e-10, 1e-8, 100000, v != QUOTIENTS, 0,
                                                  0, 0, 1, v != STATE_ONLY, 0);
  for (auto _ : state) {
    SolverError_clear();
    integratorInstance_t *ii = IntegratorInstance_create(c.om, opt);
    if (ii == nullptr || IntegratorInstance_integrate(ii) != 0) {
      state.SkipWithError("the run failed");
      IntegratorInstance_free(ii);
      break;
    }
    benchmark::DoNotOptimize(IntegratorInstance_getTime(ii));
    IntegratorInstance_free(ii);
  }
  CvodeSettings_free(opt);
}

/* libsbml reading the 1000-species chain. */
void BM_Read(benchmark::State &state)
{
  std::string text = chain(1000);
  for (auto _ : state) {
    SBMLDocument_t *d = readSBMLFromString(text.c_str());
    benchmark::DoNotOptimize(d);
    state.PauseTiming();
    SBMLDocument_free(d);
    state.ResumeTiming();
  }
}

/* Reduction, Jacobian and one instance of the 1000-species chain. */
void BM_Setup(benchmark::State &state)
{
  std::string text = chain(1000);
  SBMLDocument_t *d = readSBMLFromString(text.c_str());
  cvodeSettings_t *opt =
      CvodeSettings_createWith(10.0, 50, 1e-10, 1e-8, 100000, 1, 0, 0, 0, 1, 0, 0);
  for (auto _ : state) {
    SolverError_clear();
    odeModel_t *om = ODEModel_createFromSBML2(d);
    int built = om != nullptr && ODEModel_constructJacobian(om);
    integratorInstance_t *ii = built ? IntegratorInstance_create(om, opt) : nullptr;
    if (ii == nullptr) {
      state.SkipWithError("the set-up failed");
      ODEModel_free(om);
      break;
    }
    state.PauseTiming();
    IntegratorInstance_free(ii);
    ODEModel_free(om);
    state.ResumeTiming();
  }
  CvodeSettings_free(opt);
  SBMLDocument_free(d);
}

/* Keeps every benchmark's real time per iteration, in nanoseconds. */
class Collector : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> time;
  void ReportRuns(const std::vector<Run> &runs) override
  {
    for (const Run &r : runs)
      if (!r.error_occurred)
        time[r.benchmark_name()] =
            r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  double get(const std::string &name) const
  {
    auto it = time.find(name);
    return it == time.end() ? NAN : it->second;
  }
};

const int SIZES[] = {10, 30, 100};

} // namespace

int main(int argc, char **argv)
{
  for (int n : SIZES) {
    std::string s = std::to_string(n);
    benchmark::RegisterBenchmark(("sens/state/chain" + s).c_str(), BM_Run, n, STATE_ONLY)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("sens/formulas/chain" + s).c_str(), BM_Run, n, FORMULAS)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("sens/quotients/chain" + s).c_str(), BM_Run, n, QUOTIENTS)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("setup/read/chain1000", BM_Read)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("setup/library/chain1000", BM_Setup)->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  printf("\n%-8s %4s %12s %12s %12s %14s %14s\n", "chain", "p", "state ms", "formulas ms",
         "quotients ms", "formulas/state", "formulas/quot");
  for (int n : SIZES) {
    std::string s = std::to_string(n);
    double st = collector.get("sens/state/chain" + s),
           fo = collector.get("sens/formulas/chain" + s),
           qu = collector.get("sens/quotients/chain" + s);
    if (isnan(st) && isnan(fo) && isnan(qu))
      continue;
    printf("%-8d %4d %12.3f %12.3f %12.3f %8.2f (p+1 %d) %14.2f\n", n, n + 1, st / 1e6, fo / 1e6,
           qu / 1e6, fo / st, n + 2, fo / qu);
  }
  double read = collector.get("setup/read/chain1000"),
         setup = collector.get("setup/library/chain1000");
  if (!isnan(read) && !isnan(setup))
    printf("set-up of chain1000 %.1f ms, libsbml's reading %.1f ms: %.2f times\n", setup / 1e6,
           read / 1e6, setup / read);
  benchmark::Shutdown();
  return 0;
}
