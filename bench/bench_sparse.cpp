/*
 * bench_sparse - the cost of a large model at every stage: a chain of n
 * species A1 -> A2 -> ... -> An with mass-action rate k * Ai (k = 1),
 * read from SBML text, reduced to ODEs, its Jacobian built, an instance
 * created and the time course integrated to t = 10.  Each stage's time and
 * the process's peak memory after it are reported as counters; the check
 * compares A1 .. A5 with the closed form t^(m-1) e^(-t) / (m-1)!.
 *
 * BM_Chain runs once per size with the automatic, the dense or the sparse
 * linear solver (solver 0, 1, 2); the dense one only where its n x n
 * matrices fit.  BM_Crossover times instance creation and integration
 * alone, repeated, with either solver on chains and on banded models
 * (every right-hand side mentions `width` neighbours) of a few dozen to a
 * few hundred variables: where the sparse solver starts to win.
 * Run: build/bench/bench_sparse [--benchmark_filter=...]; one benchmark
 * per process gives the peak memory of that one, e.g.
 *   build/bench/bench_sparse --benchmark_filter='BM_Chain/n:20000/' 
 */
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <string>

#include <sbml/SBMLTypes.h>

#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"

namespace {

std::string chainXml(int n)
{
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" level=\"2\" "
                  "version=\"4\"><model id=\"chain\">\n"
                  "<listOfCompartments><compartment id=\"cell\" size=\"1\"/>"
                  "</listOfCompartments>\n<listOfSpecies>\n";
  for (int i = 1; i <= n; i++)
    s += "<species id=\"A" + std::to_string(i) + "\" compartment=\"cell\" initialConcentration=\"" +
         (i == 1 ? "1" : "0") + "\"/>\n";
  s += "</listOfSpecies>\n<listOfParameters><parameter id=\"k\" value=\"1\"/>"
       "</listOfParameters>\n<listOfReactions>\n";
  for (int i = 1; i < n; i++) {
    std::string a = "A" + std::to_string(i), b = "A" + std::to_string(i + 1);
    s += "<reaction id=\"R" + std::to_string(i) + "\" reversible=\"false\"><listOfReactants>" +
         "<speciesReference species=\"" + a + "\"/></listOfReactants><listOfProducts>" +
         "<speciesReference species=\"" + b + "\"/></listOfProducts><kineticLaw><math " +
         "xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><times/><ci>k</ci><ci>" + a +
         "</ci></apply></math></kineticLaw></reaction>\n";
  }
  s += "</listOfReactions>\n</model></sbml>\n";
  return s;
}

double peakMegabytes()
{
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_maxrss / 1024.0;
}

double seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/* Largest deviation of A1 .. A5 at t = 10 from the closed form. */
double chainError(integratorInstance_t *engine, odeModel_t *om)
{
  double worst = 0, t = 10, factorial = 1;
  for (int m = 1; m <= 5; m++) {
    if (m > 1)
      factorial *= m - 1;
    std::string id = "A" + std::to_string(m);
    variableIndex_t *vi = ODEModel_getVariableIndex(om, id.c_str());
    double exact = std::pow(t, m - 1) * std::exp(-t) / factorial;
    worst = std::fmax(worst, std::fabs(IntegratorInstance_getVariableValue(engine, vi) - exact));
    VariableIndex_free(vi);
  }
  return worst;
}

void BM_Chain(benchmark::State &state)
{
  int n = (int)state.range(0);
  int solver = (int)state.range(1);
  std::string xml = chainXml(n);
  for (auto _ : state) {
    SolverError_clear();
    auto start = std::chrono::steady_clock::now();
    auto t = start;
    SBMLDocument_t *d = readSBMLFromString(xml.c_str());
    state.counters["load_s"] = seconds(t);
    state.counters["load_MB"] = peakMegabytes();
    t = std::chrono::steady_clock::now();
    odeModel_t *om = ODEModel_createFromSBML2(d);
    state.counters["reduce_s"] = seconds(t);
    state.counters["reduce_MB"] = peakMegabytes();
    if (!om) {
      state.SkipWithError("the model was refused");
      SBMLDocument_free(d);
      break;
    }
    t = std::chrono::steady_clock::now();
    ODEModel_constructJacobian(om);
    state.counters["jacobian_s"] = seconds(t);
    state.counters["jacobian_MB"] = peakMegabytes();
    cvodeSettings_t *opt = CvodeSettings_createWithTime(10, 10);
    CvodeSettings_setErrors(opt, 1e-10, 1e-8, 100000);
    CvodeSettings_setLinearSolver(opt, solver);
    t = std::chrono::steady_clock::now();
    integratorInstance_t *engine = IntegratorInstance_create(om, opt);
    state.counters["instance_s"] = seconds(t);
    state.counters["instance_MB"] = peakMegabytes();
    t = std::chrono::steady_clock::now();
    int failed = engine ? IntegratorInstance_integrate(engine) : -1;
    state.counters["integrate_s"] = seconds(t);
    state.counters["integrate_MB"] = peakMegabytes();
    state.counters["total_s"] = seconds(start);
    if (failed)
      state.SkipWithError("the integration failed");
    else
      state.counters["error"] = chainError(engine, om);
    state.counters["sparse"] =
        engine && engine->solver->LS && SUNLinSolGetID(engine->solver->LS) == SUNLINEARSOLVER_KLU;
    IntegratorInstance_free(engine);
    CvodeSettings_free(opt);
    ODEModel_free(om);
    SBMLDocument_free(d);
  }
}

/* x_i' = -k (x_i + ... + x_{i+w-1}) / w, indexes modulo n, as SBML. */
std::string bandXml(int n, int width)
{
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" level=\"2\" "
                  "version=\"4\"><model id=\"band\">\n<listOfParameters>"
                  "<parameter id=\"k\" value=\"1\"/>\n";
  for (int i = 0; i < n; i++)
    s += "<parameter id=\"x" + std::to_string(i) + "\" value=\"" + std::to_string(1 + i % 7) +
         "\" constant=\"false\"/>\n";
  s += "</listOfParameters>\n<listOfRules>\n";
  for (int i = 0; i < n; i++) {
    s += "<rateRule variable=\"x" + std::to_string(i) +
         "\"><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><divide/><apply>"
         "<times/><cn>-1</cn><ci>k</ci><apply><plus/>";
    for (int w = 0; w < width; w++)
      s += "<ci>x" + std::to_string((i + w) % n) + "</ci>";
    s += "</apply></apply><cn>" + std::to_string(width) + "</cn></apply></math></rateRule>\n";
  }
  s += "</listOfRules>\n</model></sbml>\n";
  return s;
}

void BM_Crossover(benchmark::State &state)
{
  int n = (int)state.range(0), width = (int)state.range(1), solver = (int)state.range(2);
  std::string xml = width == 0 ? chainXml(n) : bandXml(n, width);
  SolverError_clear();
  SBMLDocument_t *d = readSBMLFromString(xml.c_str());
  odeModel_t *om = ODEModel_createFromSBML2(d);
  cvodeSettings_t *opt = CvodeSettings_createWithTime(10, 10);
  CvodeSettings_setErrors(opt, 1e-10, 1e-8, 100000);
  CvodeSettings_setLinearSolver(opt, solver);
  if (!om || !opt) {
    state.SkipWithError("the model was refused");
  } else {
    for (auto _ : state) {
      integratorInstance_t *engine = IntegratorInstance_create(om, opt);
      if (!engine || IntegratorInstance_integrate(engine) != 0) {
        state.SkipWithError("the integration failed");
        IntegratorInstance_free(engine);
        break;
      }
      IntegratorInstance_free(engine);
      SolverError_clear();
    }
  }
  CvodeSettings_free(opt);
  ODEModel_free(om);
  SBMLDocument_free(d);
}

} // namespace

BENCHMARK(BM_Chain)
    ->ArgNames({"n", "solver"})
    ->Args({2000, 0})
    ->Args({20000, 0})
    ->Args({2000, 1})
    ->Args({2000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Crossover)
    ->ArgNames({"n", "width", "solver"})
    ->ArgsProduct({{10, 25, 50, 100, 200, 400}, {0, 5, 10, 20}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
