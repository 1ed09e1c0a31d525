/*
 * bench_evaluate - cost of evaluating typical formulas: rate laws over
 * slot-bound names (the integrator's case), the same over plain names that
 * are searched, event triggers, external function calls, and the whole
 * right-hand side and Jacobian of small example models as CVODES calls them.
 *
 * Run: build/bench/bench_evaluate [--benchmark_filter=...]
 */
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <sbml/math/ASTNode.h>
#include <sbml/math/L3Parser.h>

#include "vorstel/cvodeSolver.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"
#include "run/cvodeCallbacks.h"

namespace {

/* A hand-made state of nslots values named S0, S1, ...; Vmax and Km are the
 * last two slots so that a name search has to walk the whole list. */
struct State {
  std::vector<std::string> text;
  std::vector<char *> names;
  std::vector<double> values;
  odeModel_t model{};
  cvodeData_t data{};

  explicit State(int nslots)
  {
    for (int i = 0; i < nslots - 2; i++)
      text.push_back("S" + std::to_string(i));
    text.push_back("Vmax");
    text.push_back("Km");
    for (std::string &s : text)
      names.push_back(&s[0]);
    for (int i = 0; i < nslots; i++)
      values.push_back(1.0 + 0.01 * i);
    model.names = names.data();
    data.model = &model;
    data.nvalues = nslots;
    data.value = values.data();
    data.currenttime = 0.5f;
  }
};

/* Parses a formula and, if asked, binds its names to the state's slots. */
ASTNode_t *formula(const char *text, State &s, bool indexed)
{
  ASTNode_t *parsed = SBML_parseL3Formula(text);
  if (!parsed) {
    fprintf(stderr, "cannot parse %s\n", text);
    return nullptr;
  }
  ASTNode_t *f = indexed ? indexAST(parsed, s.data.nvalues, s.names.data()) : copyAST(parsed);
  ASTNode_free(parsed);
  return f;
}

/* renames gives further slots other names, for formulas that need them. */
void run(benchmark::State &state, const char *text, int nslots, bool indexed,
         std::initializer_list<std::pair<int, const char *>> renames = {})
{
  State s(nslots);
  for (const auto &r : renames) {
    s.text[r.first] = r.second;
    s.names[r.first] = &s.text[r.first][0];
  }
  ASTNode_t *f = formula(text, s, indexed);
  SolverError_clear();
  for (auto _ : state)
    benchmark::DoNotOptimize(evaluateAST(f, &s.data));
  if (SolverError_getNum(FATAL_ERROR_TYPE) || SolverError_getNum(ERROR_ERROR_TYPE))
    state.SkipWithError("evaluation logged a message");
  SolverError_clear();
  ASTNode_free(f);
}

const char *kMichaelisMenten = "Vmax * S0 / (Km + S0)";
const char *kMassAction =
    "S0*S1 - S1*S2 + S2*S3 - S3*S4 + S4*S5 - S5*S6 + S6*S7 - S7*S8 + Vmax*S8 - Km*S0";
const char *kHill = "Vmax * pow(S0, 4) / (pow(Km, 4) + pow(S0, 4)) * exp(-S1 / Km)";
/* The integrator's usual rate law: a compartment times a reversible
 * mass-action term, every name bound to a slot. */
const char *kMassActionRate = "cell * (kf * S0 * S1 * S2 - kr * S3)";
/* A longer formula mixing powers, a Hill term and a piecewise switch. */
const char *kPowersPiecewise =
    "Vmax * S0^2 / (Km^2 + S0^2) - k1 * pow(S1, 1.5) + "
    "piecewise(k2 * S2, S3 > Km, k3 * S4^3, S5 < Vmax, 0) * exp(-S6 / Km)";
const char *kTrigger = "piecewise(S0, (S1 > Km) && (S2 < Vmax), S3)";

void BM_MichaelisMentenIndexed(benchmark::State &st) { run(st, kMichaelisMenten, 20, true); }
void BM_MichaelisMentenByName(benchmark::State &st) { run(st, kMichaelisMenten, 20, false); }
void BM_MassActionIndexed(benchmark::State &st) { run(st, kMassAction, 20, true); }
void BM_MassActionByName(benchmark::State &st) { run(st, kMassAction, 20, false); }
void BM_HillIndexed(benchmark::State &st) { run(st, kHill, 20, true); }
void BM_TriggerIndexed(benchmark::State &st) { run(st, kTrigger, 20, true); }
void BM_TimeByName(benchmark::State &st) { run(st, "time * Vmax", 20, true); }
void BM_MassActionRateIndexed(benchmark::State &st)
{
  run(st, kMassActionRate, 20, true, {{5, "cell"}, {6, "kf"}, {7, "kr"}});
}
void BM_PowersPiecewiseIndexed(benchmark::State &st)
{
  run(st, kPowersPiecewise, 20, true, {{10, "k1"}, {11, "k2"}, {12, "k3"}});
}

/* The right-hand side (and Jacobian) as CVODES calls it, for an example
 * model prepared by an integrator instance: constants folded in, names
 * bound to slots, assignment rules evaluated first. */
void rhs(benchmark::State &st, const char *file, bool jacobian)
{
  SolverError_clear();
  odeModel_t *om = ODEModel_createFromFile(file);
  cvodeSettings_t *set = CvodeSettings_createWithTime(10, 10);
  integratorInstance_t *engine = om && set ? IntegratorInstance_create(om, set) : nullptr;
  if (!engine) {
    st.SkipWithError("cannot prepare the model");
  } else {
    N_Vector y = engine->solver->y;
    N_Vector ydot = N_VClone(y);
    for (auto _ : st) {
      if (jacobian)
        CvodeCallbacks_jacobian(0.5, y, ydot, engine->solver->J, engine->data, nullptr, nullptr,
                                nullptr);
      else
        CvodeCallbacks_rightHandSide(0.5, y, ydot, engine->data);
      benchmark::ClobberMemory();
    }
    N_VDestroy(ydot);
    if (SolverError_getNum(FATAL_ERROR_TYPE) || SolverError_getNum(ERROR_ERROR_TYPE))
      st.SkipWithError("evaluation logged a message");
  }
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  ODEModel_free(om);
  SolverError_clear();
}

void BM_RhsBrusselator(benchmark::State &st)
{
  rhs(st, VORSTEL_EXAMPLES "/brusselator.xml", false);
}
void BM_RhsEnzyme(benchmark::State &st) { rhs(st, VORSTEL_EXAMPLES "/enzyme.xml", false); }
void BM_JacobianBrusselator(benchmark::State &st)
{
  rhs(st, VORSTEL_EXAMPLES "/brusselator.xml", true);
}

double answer(char *, int nargs, double *args) { return nargs ? args[0] : 0.0; }

void BM_ExternalFunction(benchmark::State &st)
{
  setUserDefinedFunction(answer);
  run(st, "f(S0, Km)", 20, true);
  setUserDefinedFunction(nullptr);
}

void BM_ExternalFunctionManyArgs(benchmark::State &st)
{
  setUserDefinedFunction(answer);
  run(st, "f(S0, S1, S2, S3, S4, S5, S6, S7, S8, Km)", 20, true);
  setUserDefinedFunction(nullptr);
}

BENCHMARK(BM_MichaelisMentenIndexed);
BENCHMARK(BM_MichaelisMentenByName);
BENCHMARK(BM_MassActionIndexed);
BENCHMARK(BM_MassActionByName);
BENCHMARK(BM_HillIndexed);
BENCHMARK(BM_TriggerIndexed);
BENCHMARK(BM_TimeByName);
BENCHMARK(BM_MassActionRateIndexed);
BENCHMARK(BM_PowersPiecewiseIndexed);
BENCHMARK(BM_RhsBrusselator);
BENCHMARK(BM_RhsEnzyme);
BENCHMARK(BM_JacobianBrusselator);
BENCHMARK(BM_ExternalFunction);
BENCHMARK(BM_ExternalFunctionManyArgs);

} // namespace

BENCHMARK_MAIN();
