/*
 * bench_scale - how the passes grow with the size of a model: a chain
 * S0 -> S1 -> ... -> Sn-1 of first-order reactions (rate k Si, k = 1,
 * S0 = 1 at the start) of 2,000 and 20,000 species, written as an SBML file
 * and then read (parseModel, with libsbml's consistency check), reduced
 * (Model_reduceToOdes), numbered (ODEModel_create), given its symbolic
 * Jacobian, made an integrator instance and integrated to t = 10.
 *
 * Every run checks its answer: S1(10) = 10 e^-10 (k t e^-kt).  The dense
 * symbolic Jacobian (one formula per entry) and the dense linear solver of
 * BDF with Newton iteration (an n x n matrix and its LU factorization) are
 * measured up to 2,000 species: at 20,000 the matrix alone would take 3.2 GB
 * and the symbolic Jacobian some 200 GB.  The Adams method with functional
 * iteration needs no matrix and runs at both sizes.
 *
 * The counter peak_MB is the process's peak resident memory so far; run one
 * benchmark per process for the peak of one pass, e.g.
 *   build/bench/bench_scale --benchmark_filter='Load/20000/'
 */
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <string>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeConstruct.h"
#include "vorstel/odeModel.h"
#include "vorstel/sbml.h"
#include "vorstel/solverError.h"

namespace {

/* The chain's SBML text. */
std::string chainText(int n)
{
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" level=\"2\" "
                  "version=\"4\">\n<model id=\"chain\">\n"
                  "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>\n"
                  "<listOfSpecies>\n";
  for (int i = 0; i < n; i++)
    s += "<species id=\"S" + std::to_string(i) + "\" compartment=\"c\" initialConcentration=\"" +
         (i == 0 ? "1" : "0") + "\"/>\n";
  s += "</listOfSpecies>\n<listOfParameters><parameter id=\"k\" value=\"1\"/></listOfParameters>\n"
       "<listOfReactions>\n";
  for (int i = 0; i + 1 < n; i++) {
    std::string a = "S" + std::to_string(i), b = "S" + std::to_string(i + 1);
    s += "<reaction id=\"R" + std::to_string(i) +
         "\" reversible=\"false\"><listOfReactants><speciesReference species=\"" + a +
         "\"/></listOfReactants><listOfProducts><speciesReference species=\"" + b +
         "\"/></listOfProducts><kineticLaw><math "
         "xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><times/><ci>k</ci><ci>" +
         a + "</ci></apply></math></kineticLaw></reaction>\n";
  }
  return s + "</listOfReactions>\n</model>\n</sbml>\n";
}

/* The chain's file, written once per size and removed at exit. */
const char *chainFile(int n)
{
  static std::map<int, std::string> files;
  auto it = files.find(n);
  if (it != files.end())
    return it->second.c_str();
  char name[] = "/tmp/vorstel_chain_XXXXXX";
  int fd = mkstemp(name);
  FILE *f = fdopen(fd, "w");
  fputs(chainText(n).c_str(), f);
  fclose(f);
  static bool registered = false;
  if (!registered) {
    registered = true;
    atexit([] {
      for (auto &kv : files)
        remove(kv.second.c_str());
    });
  }
  return (files[n] = name).c_str();
}

double peakMB()
{
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

SBMLDocument_t *read(int n)
{
  SolverError_clear();
  return parseModel(chainFile(n), 0, 0, NULL, NULL, NULL, NULL);
}

/* The document, read and checked once per size (reading 20,000 species
 * takes seconds) and kept; null with the reason skipped. */
SBMLDocument_t *load(benchmark::State &state, int n)
{
  static std::map<int, SBMLDocument_t *> docs;
  auto it = docs.find(n);
  SBMLDocument_t *d = it != docs.end() ? it->second : (docs[n] = read(n));
  SolverError_clear();
  if (!d)
    state.SkipWithError("the chain could not be read");
  return d;
}

void finish(benchmark::State &state, int n)
{
  state.counters["species"] = n;
  state.counters["peak_MB"] = peakMB();
}

void BM_Load(benchmark::State &state)
{
  int n = (int)state.range(0);
  chainFile(n);
  for (auto _ : state) {
    SBMLDocument_t *d = read(n);
    if (!d)
      state.SkipWithError("the chain could not be read");
    SBMLDocument_free(d);
  }
  finish(state, n);
}

void BM_Reduce(benchmark::State &state)
{
  int n = (int)state.range(0);
  SBMLDocument_t *d = load(state, n);
  for (auto _ : state) {
    Model_t *r = d ? Model_reduceToOdes(SBMLDocument_getModel(d)) : NULL;
    if (!r || Model_getNumRules(r) != (unsigned)n)
      state.SkipWithError("the chain was not reduced to one ODE a species");
    Model_free(r);
  }
  finish(state, n);
}

void BM_OdeModel(benchmark::State &state)
{
  int n = (int)state.range(0);
  SBMLDocument_t *d = load(state, n);
  for (auto _ : state) {
    odeModel_t *om = d ? ODEModel_createFromSBML2(d) : NULL;
    if (!om || om->neq != n)
      state.SkipWithError("no ODE model of the chain");
    ODEModel_free(om);
  }
  finish(state, n);
}

void BM_Jacobian(benchmark::State &state)
{
  int n = (int)state.range(0);
  SBMLDocument_t *d = load(state, n);
  for (auto _ : state) {
    state.PauseTiming();
    odeModel_t *om = d ? ODEModel_createFromSBML2(d) : NULL;
    state.ResumeTiming();
    if (!om || !ODEModel_constructJacobian(om))
      state.SkipWithError("no Jacobian of the chain");
    state.PauseTiming();
    ODEModel_free(om);
    state.ResumeTiming();
  }
  finish(state, n);
}

/* Settings for t = 10 in 10 steps: Adams with functional iteration (no
 * matrix), or BDF with Newton iteration on CVODES' difference-quotient
 * dense Jacobian. */
cvodeSettings_t *settings(bool adams)
{
  cvodeSettings_t *set = CvodeSettings_createWithTime(10, 10);
  CvodeSettings_setJacobian(set, 0);
  if (adams) {
    CvodeSettings_setMethod(set, 1, 12);
    CvodeSettings_setIterMethod(set, 1);
  }
  return set;
}

void BM_Instance(benchmark::State &state)
{
  int n = (int)state.range(0);
  SBMLDocument_t *d = load(state, n);
  odeModel_t *om = d ? ODEModel_createFromSBML2(d) : NULL;
  cvodeSettings_t *set = settings(true);
  for (auto _ : state) {
    integratorInstance_t *e = om ? IntegratorInstance_create(om, set) : NULL;
    if (!e)
      state.SkipWithError("no integrator instance for the chain");
    IntegratorInstance_free(e);
  }
  CvodeSettings_free(set);
  ODEModel_free(om);
  finish(state, n);
}

void integrate(benchmark::State &state, bool adams)
{
  int n = (int)state.range(0);
  SBMLDocument_t *d = load(state, n);
  odeModel_t *om = d ? ODEModel_createFromSBML2(d) : NULL;
  cvodeSettings_t *set = settings(adams);
  for (auto _ : state) {
    state.PauseTiming();
    integratorInstance_t *e = om ? IntegratorInstance_create(om, set) : NULL;
    state.ResumeTiming();
    if (!e || IntegratorInstance_integrate(e) != 0) {
      state.SkipWithError("the chain could not be integrated");
    } else {
      double s1 = e->data->value[1], exact = 10 * exp(-10.0);
      if (fabs(s1 - exact) > 1e-3 * exact)
        state.SkipWithError("S1(10) differs from 10 e^-10");
    }
    state.PauseTiming();
    IntegratorInstance_free(e);
    state.ResumeTiming();
  }
  CvodeSettings_free(set);
  ODEModel_free(om);
  finish(state, n);
}

void BM_IntegrateAdams(benchmark::State &state) { integrate(state, true); }
void BM_IntegrateBdfDense(benchmark::State &state) { integrate(state, false); }

} // namespace

BENCHMARK(BM_Load)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reduce)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OdeModel)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Jacobian)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Instance)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IntegrateAdams)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IntegrateBdfDense)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
