/*
 * bench_models - the library's integration against the same CVODES set-up
 * driving a hand-written, compiled right-hand side and Jacobian, on models
 * generated here: chains of 10, 100 and 1000 species (mass action and
 * Michaelis-Menten), densely coupled models of 30 and 100 species, an
 * enzyme network and a glycolysis-like model with function definitions and
 * assignment rules.  Also the cost per formula node of the right-hand side
 * through the tree evaluator and through the compiled formula program, and
 * the set-up of a model against libsbml's reading of the same document,
 * and forward sensitivities from formulas against difference quotients and
 * against the state-only run (chains of 10, 30, 100 species, p = n + 1).
 *
 * At the end a table gives, per model, the ratio library / compiled of the
 * integration, the steps both took, the largest relative difference of the
 * final states, and the nanoseconds per node of both evaluators; a second
 * table the sensitivity runs.
 *
 * Run: build/bench/bench_models [--benchmark_filter=...]
 */
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sbml/SBMLTypes.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "vorstel/cvodeSolver.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "run/compiledFormulas.h"
#include "formula/formulaProgram.h"

namespace {

/* ------------------------------------------------------------ models */

/* A generated model: its SBML text, its hand-written right-hand side and
 * Jacobian over the species in document order, its start values. */
struct Case {
  // Serves as the key of the outcome and node-count maps and as the last part of each benchmark
  // name, so no two cases may share a name.
  std::string name;
  std::string sbml;
  // Number of species, and so of equations. BM_Library skips a case whose loaded model has another
  // number of equations, because the final states are compared index by index.
  int n = 0;
  // Start values in the order in which the species are written to the document. The compiled
  // functions index y in that order too.
  std::vector<double> y0;
  // The builders capture by value, so a case still works after its builder has returned and after
  // it has been copied into a list.
  std::function<void(const double *, double *)> rhs;
  std::function<void(const double *, SUNMatrix)> jac; /* J zeroed before */
  // End time and number of outputs go to the library's settings and also drive the compiled run,
  // so both stop at the same points.
  double tend = 10.0;
  int nout = 10;
  int iterations = 0; /* 0: let the library choose */
};

// Seventeen significant digits bring a double back exactly when it is parsed again. The constants
// in the document therefore equal those the compiled functions use, and differences in the final
// states don't come from rounded text.
std::string num(double v)
{
  char b[40];
  snprintf(b, sizeof b, "%.17g", v);
  return b;
}

/* SBML Level 2 Version 4 text assembled from parts. */
struct Doc {
  std::string functions, species, params, rules, reactions;

  // The order of the calls fixes the document order of the species, so it has to follow the
  // indices used by y0, rhs and jac.
  void speciesOf(const std::string &id, double init)
  {
    species +=
        "<species id='" + id + "' compartment='cell' initialConcentration='" + num(init) + "'/>\n";
  }
  // Pass constant = false for a parameter that an assignment rule sets. SBML doesn't allow a rule
  // to change a constant one.
  void param(const std::string &id, double v, bool constant = true)
  {
    params += "<parameter id='" + id + "' value='" + num(v) + "' constant='" +
              (constant ? "true" : "false") + "'/>\n";
  }
  /* reactants and products as (species, stoichiometry); the rate law in
   * MathML content markup */
  void reaction(const std::string &id, const std::vector<std::pair<std::string, int>> &in,
                const std::vector<std::pair<std::string, int>> &out, const std::string &math)
  {
    reactions += "<reaction id='" + id + "' reversible='false'>\n";
    // An empty side writes no list element at all, because SBML Level 2 has no empty lists. An
    // inflow thus has only products and a drain only reactants.
    auto list = [&](const char *tag, const std::vector<std::pair<std::string, int>> &l) {
      if (l.empty())
        return;
      reactions += std::string("<") + tag + ">";
      for (const auto &s : l)
        reactions += "<speciesReference species='" + s.first + "' stoichiometry='" +
                     std::to_string(s.second) + "'/>";
      reactions += std::string("</") + tag + ">\n";
    };
    list("listOfReactants", in);
    list("listOfProducts", out);
    reactions += "<kineticLaw><math xmlns='http://www.w3.org/1998/Math/MathML'>" + math +
                 "</math></kineticLaw>\n</reaction>\n";
  }
  // The parts may be filled in any order. Here they are put into the sequence the SBML Level 2
  // schema prescribes, and optional lists without content are left out.
  std::string text() const
  {
    std::string s = "<?xml version='1.0' encoding='UTF-8'?>\n"
                    "<sbml xmlns='http://www.sbml.org/sbml/level2/version4' level='2' "
                    "version='4'>\n<model id='generated'>\n";
    if (!functions.empty())
      s += "<listOfFunctionDefinitions>\n" + functions + "</listOfFunctionDefinitions>\n";
    // With a compartment of size 1, amounts and concentrations have the same value, so the
    // hand-written right-hand sides need no division by a volume.
    s += "<listOfCompartments><compartment id='cell' size='1'/></listOfCompartments>\n";
    s += "<listOfSpecies>\n" + species + "</listOfSpecies>\n";
    if (!params.empty())
      s += "<listOfParameters>\n" + params + "</listOfParameters>\n";
    if (!rules.empty())
      s += "<listOfRules>\n" + rules + "</listOfRules>\n";
    s += "<listOfReactions>\n" + reactions + "</listOfReactions>\n</model>\n</sbml>\n";
    return s;
  }
};

std::string ci(const std::string &id) { return "<ci>" + id + "</ci>"; }
std::string cn(double v) { return "<cn>" + num(v) + "</cn>"; }
// The operator becomes an empty MathML element at the head of the apply, so op has to be a MathML
// element name such as times or divide. The arguments must already be markup.
std::string apply(const char *op, const std::vector<std::string> &args)
{
  std::string s = std::string("<apply><") + op + "/>";
  for (const std::string &a : args)
    s += a;
  return s + "</apply>";
}
// Unlike apply, the head is a ci element, which is how MathML in SBML calls a function definition.
// Arguments are matched to the definition by position.
std::string call(const std::string &f, const std::vector<std::string> &args)
{
  std::string s = "<apply>" + ci(f);
  for (const std::string &a : args)
    s += a;
  return s + "</apply>";
}

// Adds to the entry instead of overwriting it, since several reactions may contribute to the same
// one. In the dense model each diagonal entry collects n - 1 terms. The matrix therefore has to be
// zero before the first call.
void set(SUNMatrix J, int i, int j, double v) { SM_ELEMENT_D(J, i, j) += v; }

/* S0 -> S1 -> ... -> S(n-1) ->, each step k_i * S_i, or with
 * Michaelis-Menten kinetics V_i * S_i / (K_i + S_i); a constant inflow. */
Case chain(int n, bool mm)
{
  Case c;
  c.name = std::string(mm ? "chainMM" : "chainMA") + std::to_string(n);
  c.n = n;
  Doc d;
  std::vector<double> k(n), K(n);
  double in = 0.5;
  // The inflow is a parameter like the rate constants. A mass-action chain so has n + 1 constants,
  // which is the p of the sensitivity runs.
  d.param("vin", in);
  for (int i = 0; i < n; i++) {
    // Constants repeat with periods 7 and 5 so that neighbouring steps differ but every run builds
    // the same model. For i = 8, k is 1.0 + 0.25 * 1 = 1.25 and K is 0.5 + 0.125 * 3 = 0.875.
    k[i] = 1.0 + 0.25 * (i % 7);
    K[i] = 0.5 + 0.125 * (i % 5);
    std::string s = "S" + std::to_string(i);
    double init = i == 0 ? 1.0 : 0.01 * (i % 3);
    c.y0.push_back(init);
    d.speciesOf(s, init);
    d.param("k" + std::to_string(i), k[i]);
    if (mm)
      d.param("K" + std::to_string(i), K[i]);
  }
  d.reaction("inflow", {}, {{"S0", 1}}, ci("vin"));
  for (int i = 0; i < n; i++) {
    std::string s = "S" + std::to_string(i), ki = "k" + std::to_string(i);
    std::string rate = mm ? apply("divide", {apply("times", {ci(ki), ci(s)}),
                                             apply("plus", {ci("K" + std::to_string(i)), ci(s)})})
                          : apply("times", {ci(ki), ci(s)});
    std::vector<std::pair<std::string, int>> out;
    // The last step has no product, so what the inflow brings in leaves the chain at its end.
    if (i + 1 < n)
      out.push_back({"S" + std::to_string(i + 1), 1});
    d.reaction("R" + std::to_string(i), {{s, 1}}, out, rate);
  }
  c.sbml = d.text();
  // The same rate as the formula written into the document. k, K and mm are captured by value, and
  // the two functions below hold their own copies of this one.
  auto v = [=](int i, const double *y) { return mm ? k[i] * y[i] / (K[i] + y[i]) : k[i] * y[i]; };
  // Derivative of v by its own species. With k = 1, K = 0.5 and y = 0.5 the Michaelis-Menten rate
  // is 0.5 and its slope is 0.5 / 1 = 0.5; for mass action the slope is k itself.
  auto dv = [=](int i, const double *y) {
    return mm ? k[i] * K[i] / ((K[i] + y[i]) * (K[i] + y[i])) : k[i];
  };
  c.rhs = [=](const double *y, double *dy) {
    // The first species has no predecessor and is fed by the inflow. At the start, with S0 = 1 and
    // k0 = 1, this gives 0.5 - 1 = -0.5.
    dy[0] = in - v(0, y);
    for (int i = 1; i < n; i++)
      dy[i] = v(i - 1, y) - v(i, y);
  };
  // Species i acts only on its own equation and on the next one, so column i gets a diagonal entry
  // and one below it. The last column has the diagonal entry alone.
  c.jac = [=](const double *y, SUNMatrix J) {
    for (int i = 0; i < n; i++) {
      set(J, i, i, -dv(i, y));
      if (i + 1 < n)
        set(J, i + 1, i, dv(i, y));
    }
  };
  // The long chains run a single iteration, as the dense solver works there on a matrix of 1000 x
  // 1000 entries. Zero leaves the number to the benchmark library.
  c.iterations = n >= 1000 ? 1 : 0;
  return c;
}

/* Every pair i < j exchanges: S_i -> S_j at kf * S_i / (1 + S_j) - kr * S_j,
 * so that every right-hand side mentions every species. */
Case dense(int n)
{
  Case c;
  c.name = "dense" + std::to_string(n);
  c.n = n;
  c.tend = 2.0;
  Doc d;
  for (int i = 0; i < n; i++) {
    double init = 1.0 + 0.1 * (i % 4);
    c.y0.push_back(init);
    d.speciesOf("S" + std::to_string(i), init);
  }
  // One exchange with its constants. The compiled functions walk a list of these instead of
  // looking up names.
  struct Pair {
    int i, j;
    double kf, kr;
  };
  std::vector<Pair> pairs;
  // Visiting only j > i gives n * (n - 1) / 2 reactions, that is 435 for 30 species and 4950 for
  // 100, each with two parameters of its own.
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      // The constants are derived from the indices, so they vary between pairs but not between
      // runs. For i = 0 and j = 1, kf is 0.1 + 0.01 * 2 = 0.12 and kr is 0.05 + 0.01 * 1 = 0.06.
      Pair p{i, j, 0.1 + 0.01 * ((i + 2 * j) % 9), 0.05 + 0.01 * ((3 * i + j) % 7)};
      pairs.push_back(p);
      std::string id = std::to_string(i) + "_" + std::to_string(j);
      d.param("kf" + id, p.kf);
      d.param("kr" + id, p.kr);
      std::string si = ci("S" + std::to_string(i)), sj = ci("S" + std::to_string(j));
      d.reaction("R" + id, {{"S" + std::to_string(i), 1}}, {{"S" + std::to_string(j), 1}},
                 apply("minus", {apply("divide", {apply("times", {ci("kf" + id), si}),
                                                  apply("plus", {cn(1), sj})}),
                                 apply("times", {ci("kr" + id), sj})}));
    }
  c.sbml = d.text();
  c.rhs = [=](const double *y, double *dy) {
    // The loop over the pairs only adds to and subtracts from dy, so it has to start from zero
    // here.
    for (int i = 0; i < n; i++)
      dy[i] = 0.0;
    for (const Pair &p : pairs) {
      // Net flow from S_i to S_j, which may be negative. For the pair 0, 1 at the start, 0.12 *
      // 1.0 / 2.1 - 0.06 * 1.1 is about -0.009, so S0 gains and S1 loses that amount.
      double v = p.kf * y[p.i] / (1.0 + y[p.j]) - p.kr * y[p.j];
      dy[p.i] -= v;
      dy[p.j] += v;
    }
  };
  c.jac = [=](const double *y, SUNMatrix J) {
    for (const Pair &p : pairs) {
      // Partial derivatives of the pair's net flow by S_i and by S_j. The flow leaves row i and
      // enters row j, hence the opposite signs below; each column sums to zero because the
      // exchange conserves the total.
      double di = p.kf / (1.0 + y[p.j]);
      double dj = -p.kf * y[p.i] / ((1.0 + y[p.j]) * (1.0 + y[p.j])) - p.kr;
      set(J, p.i, p.i, -di);
      set(J, p.i, p.j, -dj);
      set(J, p.j, p.i, di);
      set(J, p.j, p.j, dj);
    }
  };
  c.iterations = n >= 100 ? 2 : 0;
  return c;
}

/* m enzymes in a pathway S_0 -> ... -> S_m, each step E + S <-> C -> E + S',
 * by elementary mass action; species S_0..S_m, E_0..E_(m-1), C_0..C_(m-1). */
Case enzymes(int m)
{
  Case c;
  c.name = "enzyme" + std::to_string(m);
  // There are m + 1 pathway species, m enzymes and m complexes. For m = 10 that makes 31.
  int n = 3 * m + 1;
  c.n = n;
  Doc d;
  // These map a pathway, enzyme or complex number to its place in the state vector. For m = 10 the
  // S take 0 to 10, the E 11 to 20 and the C 21 to 30. Names, start values, right-hand side and
  // Jacobian all go through them.
  auto S = [](int i) { return i; };
  auto E = [m](int i) { return m + 1 + i; };
  auto C = [m](int i) { return 2 * m + 1 + i; };
  std::vector<std::string> id(n);
  for (int i = 0; i <= m; i++)
    id[S(i)] = "S" + std::to_string(i);
  for (int i = 0; i < m; i++) {
    id[E(i)] = "E" + std::to_string(i);
    id[C(i)] = "C" + std::to_string(i);
  }
  // Complexes and later pathway species start empty. Only the first substrate and the free enzymes
  // have a start value.
  c.y0.assign(n, 0.0);
  c.y0[S(0)] = 2.0;
  for (int i = 0; i < m; i++)
    c.y0[E(i)] = 0.5 + 0.05 * i;
  // Writing the species in index order makes the document order agree with the positions that S, E
  // and C compute.
  for (int i = 0; i < n; i++)
    d.speciesOf(id[i], c.y0[i]);
  std::vector<double> kon(m), koff(m), kcat(m);
  const double kin = 0.3, kout = 0.8;
  d.param("kin", kin);
  d.param("kout", kout);
  d.reaction("in", {}, {{id[S(0)], 1}}, ci("kin"));
  d.reaction("out", {{id[S(m)], 1}}, {}, apply("times", {ci("kout"), ci(id[S(m)])}));
  for (int i = 0; i < m; i++) {
    kon[i] = 5.0 + i % 3;
    koff[i] = 1.0 + 0.5 * (i % 2);
    kcat[i] = 2.0 + 0.25 * (i % 4);
    std::string s = std::to_string(i);
    d.param("kon" + s, kon[i]);
    d.param("koff" + s, koff[i]);
    d.param("kcat" + s, kcat[i]);
    // Binding uses up a free enzyme, and both unbinding and catalysis give it back. E_i + C_i thus
    // stays constant, which the compiled right-hand side reflects: the terms for E_i and C_i
    // cancel.
    d.reaction("bind" + s, {{id[E(i)], 1}, {id[S(i)], 1}}, {{id[C(i)], 1}},
               apply("times", {ci("kon" + s), ci(id[E(i)]), ci(id[S(i)])}));
    d.reaction("unbind" + s, {{id[C(i)], 1}}, {{id[E(i)], 1}, {id[S(i)], 1}},
               apply("times", {ci("koff" + s), ci(id[C(i)])}));
    d.reaction("cat" + s, {{id[C(i)], 1}}, {{id[E(i)], 1}, {id[S(i + 1)], 1}},
               apply("times", {ci("kcat" + s), ci(id[C(i)])}));
  }
  c.sbml = d.text();
  c.rhs = [=](const double *y, double *dy) {
    for (int i = 0; i < n; i++)
      dy[i] = 0.0;
    dy[S(0)] += kin;
    dy[S(m)] -= kout * y[S(m)];
    for (int i = 0; i < m; i++) {
      // Rates of binding, unbinding and catalysis for step i, each computed once because it enters
      // several equations.
      double b = kon[i] * y[E(i)] * y[S(i)], u = koff[i] * y[C(i)], k = kcat[i] * y[C(i)];
      dy[E(i)] += -b + u + k;
      dy[S(i)] += -b + u;
      dy[C(i)] += b - u - k;
      // S(i + 1) is the product of this step and the substrate of the next, so its derivative is
      // put together over two passes. Plain assignment would lose one of the parts.
      dy[S(i + 1)] += k;
    }
  };
  c.jac = [=](const double *y, SUNMatrix J) {
    set(J, S(m), S(m), -kout);
    for (int i = 0; i < m; i++) {
      // Derivatives of the binding rate kon * E * S: by the enzyme it is kon * S, by the substrate
      // kon * E. Unbinding and catalysis are linear in the complex, so their constants serve
      // directly.
      double bE = kon[i] * y[S(i)], bS = kon[i] * y[E(i)];
      /* rows E, S, C against columns E, S, C */
      set(J, E(i), E(i), -bE);
      set(J, E(i), S(i), -bS);
      set(J, E(i), C(i), koff[i] + kcat[i]);
      set(J, S(i), E(i), -bE);
      set(J, S(i), S(i), -bS);
      set(J, S(i), C(i), koff[i]);
      set(J, C(i), E(i), bE);
      set(J, C(i), S(i), bS);
      set(J, C(i), C(i), -koff[i] - kcat[i]);
      set(J, S(i + 1), C(i), kcat[i]);
    }
  };
  return c;
}

/* A number with a derivative, for the Jacobian of the glycolysis model by
 * forward differentiation of its hand-written right-hand side. */
struct Dual {
  // The value, and its derivative by the one variable that was seeded with 1.
  double v, d;
};
Dual operator+(Dual a, Dual b) { return {a.v + b.v, a.d + b.d}; }
Dual operator-(Dual a, Dual b) { return {a.v - b.v, a.d - b.d}; }
// Product rule in the second member; the division below applies the quotient rule in the same way.
Dual operator*(Dual a, Dual b) { return {a.v * b.v, a.d * b.v + a.v * b.d}; }
Dual operator/(Dual a, Dual b) { return {a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v)}; }
Dual operator*(double a, Dual b) { return {a * b.v, a * b.d}; }
Dual operator+(double a, Dual b) { return {a + b.v, b.d}; }
Dual operator-(double a, Dual b) { return {a - b.v, -b.d}; }
Dual operator/(Dual a, double b) { return {a.v / b, a.d / b}; }
Dual operator/(double a, Dual b) { return {a / b.v, -a * b.d / (b.v * b.v)}; }

/* Glycolysis-like: glucose in, hexokinase, isomerase, a cooperative
 * phosphofructokinase inhibited by ATP, aldolase, the lower part and
 * pyruvate kinase stimulated by the energy charge, an ATP drain.  ADP and
 * the energy charge are assignment rules; rates call function
 * definitions. */
struct Glycolysis {
  // The single source of the constants: they are written into the document as parameters and used
  // by the compiled right-hand side, so a change here reaches both.
  double Vin = 1.0, V1 = 5.0, K1g = 0.1, K1a = 0.5, k2f = 10.0, k2r = 8.0, V3 = 8.0, K3 = 0.8,
         K3a = 0.2, Ki3 = 3.0, V4 = 6.0, K4 = 0.4, V5 = 12.0, K5g = 0.3, K5a = 0.4, V6 = 9.0,
         K6p = 0.2, K6a = 0.3, k7 = 1.5, k8 = 2.0, Atot = 4.0;
  // Positions in the state vector, with N as their number, 8. The tables of names and start values
  // in glycolysis() have to keep this order.
  enum { Glc, G6P, F6P, FBP, GAP, PEP, Pyr, ATP, N };

  // This and the next three templates repeat the function definitions of the same names in the
  // document, with the same order of arguments. T is double for the right-hand side and Dual for
  // the Jacobian.
  template <typename T>
  static T mm(T s, double v, double k)
  {
    return v * s / (k + s);
  }
  template <typename T>
  static T mm2(T a, T b, double v, double ka, double kb)
  {
    return v * a * b / ((ka + a) * (kb + b));
  }
  template <typename T>
  static T hill2(T s, double v, double k)
  {
    // Squares are written as products so that the arithmetic operators of Dual are enough and no
    // power function is needed.
    return v * (s * s) / (k * k + s * s);
  }
  template <typename T>
  static T inhib(T i, double ki)
  {
    return 1.0 / (1.0 + i / ki);
  }

  template <typename T>
  void rhs(const T *y, T *dy) const
  {
    // ATP and ADP add up to Atot, so ADP is computed instead of integrated. At the start ATP is
    // 2.5, hence ADP is 1.5 and EC is (2.5 + 0.75) / 4 = 0.8125.
    T ADP = Atot - y[ATP];
    T EC = (y[ATP] + 0.5 * ADP) / Atot;
    T v1 = mm2(y[Glc], y[ATP], V1, K1g, K1a);
    T v2 = k2f * y[G6P] - k2r * y[F6P];
    T v3 = hill2(y[F6P], V3, K3) * (y[ATP] / (K3a + y[ATP])) * inhib(y[ATP], Ki3);
    T v4 = mm(y[FBP], V4, K4);
    T v5 = mm2(y[GAP], ADP, V5, K5g, K5a);
    T v6 = mm2(y[PEP], ADP, V6, K6p, K6a) * (1.0 + EC);
    T v7 = k7 * y[Pyr];
    T v8 = k8 * y[ATP];
    dy[Glc] = Vin - v1;
    dy[G6P] = v1 - v2;
    dy[F6P] = v2 - v3;
    dy[FBP] = v3 - v4;
    // One FBP yields two GAP, which matches the stoichiometry of 2 given to reaction v4 in the
    // document.
    dy[GAP] = 2.0 * v4 - v5;
    dy[PEP] = v5 - v6;
    dy[Pyr] = v6 - v7;
    dy[ATP] = (v5 + v6) - ((v1 + v3) + v8);
  }
};

Case glycolysis()
{
  Glycolysis g;
  Case c;
  c.name = "glycolysis";
  c.n = Glycolysis::N;
  c.tend = 20.0;
  c.nout = 20;
  Doc d;
  // Wraps a body into a MathML lambda with one bvar for each argument. The order of the bvars is
  // the order in which call() has to pass the values.
  auto lambda = [](const std::vector<std::string> &args, const std::string &body) {
    std::string s = "<math xmlns='http://www.w3.org/1998/Math/MathML'><lambda>";
    for (const std::string &a : args)
      s += "<bvar>" + ci(a) + "</bvar>";
    return s + body + "</lambda></math>";
  };
  d.functions += "<functionDefinition id='mm'>" +
                 lambda({"s", "v", "k"}, apply("divide", {apply("times", {ci("v"), ci("s")}),
                                                          apply("plus", {ci("k"), ci("s")})})) +
                 "</functionDefinition>\n";
  d.functions += "<functionDefinition id='mm2'>" +
                 lambda({"a", "b", "v", "ka", "kb"},
                        apply("divide", {apply("times", {ci("v"), ci("a"), ci("b")}),
                                         apply("times", {apply("plus", {ci("ka"), ci("a")}),
                                                         apply("plus", {ci("kb"), ci("b")})})})) +
                 "</functionDefinition>\n";
  d.functions +=
      "<functionDefinition id='hill2'>" +
      lambda({"s", "v", "k"},
             apply("divide", {apply("times", {ci("v"), apply("times", {ci("s"), ci("s")})}),
                              apply("plus", {apply("times", {ci("k"), ci("k")}),
                                             apply("times", {ci("s"), ci("s")})})})) +
      "</functionDefinition>\n";
  d.functions +=
      "<functionDefinition id='inhib'>" +
      lambda(
          {"i", "ki"},
          apply("divide", {cn(1), apply("plus", {cn(1), apply("divide", {ci("i"), ci("ki")})})})) +
      "</functionDefinition>\n";
  const char *names[] = {"Glc", "G6P", "F6P", "FBP", "GAP", "PEP", "Pyr", "ATP"};
  double init[] = {0.5, 0.3, 0.2, 0.1, 0.1, 0.05, 0.1, 2.5};
  for (int i = 0; i < Glycolysis::N; i++) {
    d.speciesOf(names[i], init[i]);
    c.y0.push_back(init[i]);
  }
  std::pair<const char *, double> ps[] = {
      {"Vin", g.Vin},  {"V1", g.V1},   {"K1g", g.K1g}, {"K1a", g.K1a}, {"k2f", g.k2f},
      {"k2r", g.k2r},  {"V3", g.V3},   {"K3", g.K3},   {"K3a", g.K3a}, {"Ki3", g.Ki3},
      {"V4", g.V4},    {"K4", g.K4},   {"V5", g.V5},   {"K5g", g.K5g}, {"K5a", g.K5a},
      {"V6", g.V6},    {"K6p", g.K6p}, {"K6a", g.K6a}, {"k7", g.k7},   {"k8", g.k8},
      {"Atot", g.Atot}};
  for (const auto &p : ps)
    d.param(p.first, p.second);
  // The two rule variables are parameters, not species, so they don't count among the 8 equations.
  // Their values come from the assignment rules below, where EC depends on ADP.
  d.param("ADP", 0.0, false);
  d.param("EC", 0.0, false);
  d.rules += "<assignmentRule variable='ADP'><math xmlns='http://www.w3.org/1998/Math/MathML'>" +
             apply("minus", {ci("Atot"), ci("ATP")}) + "</math></assignmentRule>\n";
  d.rules += "<assignmentRule variable='EC'><math xmlns='http://www.w3.org/1998/Math/MathML'>" +
             apply("divide",
                   {apply("plus", {ci("ATP"), apply("times", {cn(0.5), ci("ADP")})}), ci("Atot")}) +
             "</math></assignmentRule>\n";
  d.reaction("v0", {}, {{"Glc", 1}}, ci("Vin"));
  d.reaction("v1", {{"Glc", 1}, {"ATP", 1}}, {{"G6P", 1}},
             call("mm2", {ci("Glc"), ci("ATP"), ci("V1"), ci("K1g"), ci("K1a")}));
  d.reaction("v2", {{"G6P", 1}}, {{"F6P", 1}},
             apply("minus", {apply("times", {ci("k2f"), ci("G6P")}),
                             apply("times", {ci("k2r"), ci("F6P")})}));
  d.reaction("v3", {{"F6P", 1}, {"ATP", 1}}, {{"FBP", 1}},
             apply("times", {call("hill2", {ci("F6P"), ci("V3"), ci("K3")}),
                             apply("divide", {ci("ATP"), apply("plus", {ci("K3a"), ci("ATP")})}),
                             call("inhib", {ci("ATP"), ci("Ki3")})}));
  d.reaction("v4", {{"FBP", 1}}, {{"GAP", 2}}, call("mm", {ci("FBP"), ci("V4"), ci("K4")}));
  d.reaction("v5", {{"GAP", 1}}, {{"PEP", 1}, {"ATP", 1}},
             call("mm2", {ci("GAP"), ci("ADP"), ci("V5"), ci("K5g"), ci("K5a")}));
  d.reaction("v6", {{"PEP", 1}}, {{"Pyr", 1}, {"ATP", 1}},
             apply("times", {call("mm2", {ci("PEP"), ci("ADP"), ci("V6"), ci("K6p"), ci("K6a")}),
                             apply("plus", {cn(1), ci("EC")})}));
  d.reaction("v7", {{"Pyr", 1}}, {}, apply("times", {ci("k7"), ci("Pyr")}));
  d.reaction("v8", {{"ATP", 1}}, {}, apply("times", {ci("k8"), ci("ATP")}));
  c.sbml = d.text();
  // The constants are captured by value, because g is gone when this function returns.
  c.rhs = [g](const double *y, double *dy) { g.rhs(y, dy); };
  // Each pass of the right-hand side gives one column: only x[j] carries the derivative 1, so
  // dx[i].d is the derivative of equation i by species j. Eight passes fill the matrix.
  c.jac = [g](const double *y, SUNMatrix J) {
    Dual x[Glycolysis::N], dx[Glycolysis::N];
    for (int j = 0; j < Glycolysis::N; j++) {
      for (int i = 0; i < Glycolysis::N; i++)
        x[i] = {y[i], i == j ? 1.0 : 0.0};
      g.rhs(x, dx);
      for (int i = 0; i < Glycolysis::N; i++)
        set(J, i, j, dx[i].d);
    }
  };
  return c;
}

// Built once, at the first call, and never changed afterwards. The benchmarks keep pointers to the
// elements, so the list must stay as it is until they have run.
const std::vector<Case> &cases()
{
  static std::vector<Case> all = [] {
    std::vector<Case> v;
    for (int n : {10, 100, 1000})
      v.push_back(chain(n, false));
    for (int n : {10, 100, 1000})
      v.push_back(chain(n, true));
    v.push_back(dense(30));
    v.push_back(dense(100));
    v.push_back(enzymes(10));
    v.push_back(glycolysis());
    return v;
  }();
  return all;
}

/* ------------------------------------------------------ measurements */

struct Outcome {
  long steps = 0;
  std::vector<double> y;
};
// Results by case name, left behind by the benchmarks for the final table. The benchmark library
// may call a function several times to find its iteration count; the last call's values remain.
std::map<std::string, Outcome> libraryOutcome, compiledOutcome;
// Formula nodes in all right-hand sides of a case, by which the table divides the time of one
// evaluation.
std::map<std::string, double> nodesOf;

/* The library's model, read without libsbml's consistency checks. */
struct Loaded {
  SBMLDocument_t *doc = nullptr;
  odeModel_t *om = nullptr;
  // Released in the reverse order of creation: the model first, then the document it was made
  // from.
  ~Loaded()
  {
    ODEModel_free(om);
    SBMLDocument_free(doc);
  }
};

// Never returns null, but the pointers inside may be null when reading or conversion fails.
// Callers therefore test om before they use it.
std::unique_ptr<Loaded> load(const Case &c)
{
  auto l = std::make_unique<Loaded>();
  l->doc = readSBMLFromString(c.sbml.c_str());
  l->om = l->doc ? ODEModel_createFromSBML2(l->doc) : nullptr;
  return l;
}

/* The library's integration; linearSolver 1 is the dense solver the
 * compiled limit below uses too, 0 the library's own choice (KLU for the
 * long chains), which has no dense counterpart to compare with. */
void BM_Library(benchmark::State &st, const Case *c, int linearSolver)
{
  SolverError_clear();
  std::unique_ptr<Loaded> l = load(*c);
  cvodeSettings_t *set = CvodeSettings_createWithTime(c->tend, c->nout);
  CvodeSettings_setLinearSolver(set, linearSolver);
  integratorInstance_t *engine = l->om ? IntegratorInstance_create(l->om, set) : nullptr;
  if (!engine || ODEModel_getNeq(l->om) != c->n) {
    st.SkipWithError("cannot prepare the model");
  } else {
    for (auto _ : st) {
      // The reset puts the instance back to its start and isn't part of the measurement, just as
      // the compiled run leaves its set-up out.
      st.PauseTiming();
      IntegratorInstance_reset(engine);
      st.ResumeTiming();
      if (IntegratorInstance_integrate(engine) != 0) {
        st.SkipWithError("integration failed");
        break;
      }
    }
    // Taken after the loop, so the steps and the final state are those of the last run.
    Outcome o;
    CVodeGetNumSteps(engine->solver->cvode_mem, &o.steps);
    for (int i = 0; i < c->n; i++)
      o.y.push_back(engine->data->value[i]);
    // The run with the library's own solver choice has the same case name. Storing it too would
    // replace the outcome that the table sets against the compiled dense run.
    if (linearSolver == 1)
      libraryOutcome[c->name] = o;
    st.counters["steps"] = (double)o.steps;
  }
  // The instance goes before the settings and the model it was created from; the model follows
  // when l leaves scope.
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}

/* The compiled limit: the library's CVODES set-up (BDF, Newton, dense
 * matrix and solver, its tolerances and step limit, output by output). */
struct Compiled {
  const Case *c;
  // CVODES hands back the user pointer set by CVodeSetUserData, here the Compiled object.
  // Returning 0 reports success.
  static int f(realtype, N_Vector y, N_Vector ydot, void *u)
  {
    static_cast<Compiled *>(u)->c->rhs(NV_DATA_S(y), NV_DATA_S(ydot));
    return 0;
  }
  static int jac(realtype, N_Vector y, N_Vector, SUNMatrix J, void *u, N_Vector, N_Vector, N_Vector)
  {
    // The case's Jacobian only adds to entries, so whatever the matrix still held would be mixed
    // into the new values.
    SUNMatZero(J);
    static_cast<Compiled *>(u)->c->jac(NV_DATA_S(y), J);
    return 0;
  }
};

void BM_Compiled(benchmark::State &st, const Case *c)
{
  cvodeSettings_t *set = CvodeSettings_createWithTime(c->tend, c->nout);
  Compiled user{c};
  SUNContext ctx;
  SUNContext_Create(NULL, &ctx);
  Outcome o;
  for (auto _ : st) {
    // Every iteration builds a fresh CVODES problem from the start values with the timer stopped;
    // only the loop over the outputs is timed.
    st.PauseTiming();
    N_Vector y = N_VNew_Serial(c->n, ctx), abstol = N_VNew_Serial(c->n, ctx);
    for (int i = 0; i < c->n; i++) {
      NV_Ith_S(y, i) = c->y0[i];
      NV_Ith_S(abstol, i) = CvodeSettings_getError(set);
    }
    void *mem = CVodeCreate(CV_BDF, ctx);
    CVodeInit(mem, Compiled::f, 0.0, y);
    CVodeSVtolerances(mem, CvodeSettings_getRError(set), abstol);
    CVodeSetUserData(mem, &user);
    SUNMatrix J = SUNDenseMatrix(c->n, c->n, ctx);
    SUNLinearSolver LS = SUNLinSol_Dense(y, J, ctx);
    CVodeSetLinearSolver(mem, LS, J);
    CVodeSetJacFn(mem, Compiled::jac);
    CVodeSetMaxNumSteps(mem, CvodeSettings_getMxstep(set));
    st.ResumeTiming();
    double t = 0.0;
    bool ok = true;
    // Outputs count from 1, since time 0 is the start state. The loop ends at the first failure.
    for (int k = 1; k <= c->nout && ok; k++) {
      double tout = CvodeSettings_getTime(set, k);
      // CVODES reports failures as negative values. The derivative of order 0 is the solution
      // itself, interpolated at tout.
      ok = CVode(mem, tout, y, &t, CV_NORMAL) >= 0 && CVodeGetDky(mem, tout, 0, y) >= 0;
    }
    // SkipWithError stops the timer by itself, so it is paused here only after a good run. The
    // clean-up below then runs untimed in both cases.
    if (ok)
      st.PauseTiming();
    else
      st.SkipWithError("integration failed");
    CVodeGetNumSteps(mem, &o.steps);
    // Copied before y is destroyed; the table needs the final state after this function has
    // returned.
    o.y.assign(NV_DATA_S(y), NV_DATA_S(y) + c->n);
    SUNLinSolFree(LS);
    SUNMatDestroy(J);
    CVodeFree(&mem);
    N_VDestroy(y);
    N_VDestroy(abstol);
    if (!ok)
      break;
    // The next pass begins with PauseTiming, which expects a running timer. After a failure the
    // loop has been left before this point.
    st.ResumeTiming();
  }
  compiledOutcome[c->name] = o;
  st.counters["steps"] = (double)o.steps;
  SUNContext_Free(&ctx);
  CvodeSettings_free(set);
}

// Counts the node itself and all nodes below it; a missing formula counts 0. Vmax * S0 as a
// product of two names has 3 nodes.
int countNodes(const ASTNode_t *f)
{
  if (!f)
    return 0;
  int n = 1;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    n += countNodes(ASTNode_getChild(f, i));
  return n;
}

/* One right-hand side of the prepared model (constants folded, names bound,
 * as f sees it) through the tree evaluator or the formula program. */
void BM_RightHandSide(benchmark::State &st, const Case *c, bool program)
{
  SolverError_clear();
  std::unique_ptr<Loaded> l = load(*c);
  cvodeSettings_t *set = CvodeSettings_createWithTime(c->tend, c->nout);
  integratorInstance_t *engine = l->om ? IntegratorInstance_create(l->om, set) : nullptr;
  if (!engine) {
    st.SkipWithError("cannot prepare the model");
  } else {
    cvodeData_t *data = engine->data;
    int neq = l->om->neq, nodes = 0;
    for (int i = 0; i < neq; i++)
      nodes += countNodes(data->ode[i]);
    nodesOf[c->name] = nodes;
    std::vector<double> out(neq);
    // The program is compiled for the tree variant as well, so that both variants report its size
    // and skip the same models.
    formulaProgram_t *p =
        FormulaProgram_compileShared(data->ode, nullptr, neq, data->nvalues, l->om->names, nullptr);
    if (!p) {
      st.SkipWithError("not compiled");
    } else {
      for (auto _ : st) {
        if (program) {
          FormulaProgram_run(p, data->value, (double)data->currenttime, out.data());
        } else {
          for (int i = 0; i < neq; i++)
            out[i] = evaluateAST(data->ode[i], data);
        }
        // Makes the compiler treat the results in out as used, so it can't drop the evaluations.
        benchmark::ClobberMemory();
      }
      // A rate turned upside down: time per node instead of nodes per time. With 100 nodes, 1000
      // iterations in 1 ms come to 10 ns a node.
      st.counters["ns_per_node"] =
          benchmark::Counter((double)nodes * (double)st.iterations(),
                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
      st.counters["nodes"] = nodes;
      st.counters["instructions"] = FormulaProgram_size(p);
      FormulaProgram_free(p);
    }
  }
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}

/* Compiling the right-hand sides, which an instance does at every start
 * of its CVODES problem, and the Jacobian's entries, which the model does
 * once for all its instances. */
void BM_Compile(benchmark::State &st, const Case *c, bool model)
{
  SolverError_clear();
  std::unique_ptr<Loaded> l = load(*c);
  cvodeSettings_t *set = CvodeSettings_createWithTime(c->tend, c->nout);
  integratorInstance_t *engine = l->om ? IntegratorInstance_create(l->om, set) : nullptr;
  if (!engine || !l->om->jacobian) {
    st.SkipWithError("cannot prepare the model");
  } else {
    int instructions = 0;
    for (auto _ : st) {
      if (model) {
        // Drops the Jacobian program the model keeps, so that each iteration compiles it anew. The
        // result stays with the model and isn't freed here, unlike the instance's formulas further
        // down.
        ModelPrograms_dropJacobian(l->om);
        const struct odePrograms *p = ModelPrograms_build(l->om, 1, 0);
        if (!p || !p->jacobian) {
          st.SkipWithError("not compiled");
          break;
        }
        instructions = FormulaProgram_size(p->jacobian);
        continue;
      }
      struct compiledFormulas *cf = CompiledFormulas_build(engine->data, 1, 1, 0);
      if (!cf || !cf->ode) {
        st.SkipWithError("not compiled");
        // The result may exist without a program for the right-hand sides, so it is freed on this
        // path too.
        CompiledFormulas_free(cf);
        break;
      }
      instructions = FormulaProgram_size(cf->ode);
      CompiledFormulas_free(cf);
    }
    st.counters["instructions"] = instructions;
  }
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}

/* A reset of an instance that has run, as a parameter scan or repeated
 * runs do it between runs: with the same constants (same), or with one
 * constant changed before each (which folds and compiles the right-hand
 * sides again; the model's programs stay). */
void BM_Reset(benchmark::State &st, const Case *c, bool same)
{
  SolverError_clear();
  std::unique_ptr<Loaded> l = load(*c);
  cvodeSettings_t *set = CvodeSettings_createWithTime(c->tend, c->nout);
  CvodeSettings_setLinearSolver(set, 1);
  integratorInstance_t *engine = l->om ? IntegratorInstance_create(l->om, set) : nullptr;
  // The first constant of the model is the one varied. The index object is owned here and freed at
  // the end.
  variableIndex_t *k =
      l->om && ODEModel_getNumConstants(l->om) > 0 ? ODEModel_getConstantIndex(l->om, 0) : nullptr;
  // One integration before the loop, so that the resets measured are those of an instance that has
  // run.
  if (!engine || !k || IntegratorInstance_integrate(engine) != 0) {
    st.SkipWithError("cannot prepare the model");
  } else {
    double base = IntegratorInstance_getVariableValue(engine, k);
    int round = 0;
    for (auto _ : st) {
      if (!IntegratorInstance_reset(engine)) {
        st.SkipWithError("reset failed");
        break;
      }
      // The new value is set after the reset and is met by the next one. The factor runs through
      // 1.001 to 1.006 and then 1.000, so successive values differ, and starting from base each
      // time keeps them from drifting.
      if (!same)
        IntegratorInstance_setVariableValue(engine, k, base * (1.0 + 1e-3 * (++round % 7)));
    }
  }
  VariableIndex_free(k);
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}

/* Set-up of the 1000-species chain against libsbml reading its text. */
void BM_Read(benchmark::State &st, const Case *c)
{
  for (auto _ : st) {
    SBMLDocument_t *d = readSBMLFromString(c->sbml.c_str());
    benchmark::DoNotOptimize(d);
    SBMLDocument_free(d);
  }
}

void BM_Setup(benchmark::State &st, const Case *c)
{
  cvodeSettings_t *set = CvodeSettings_createWithTime(c->tend, c->nout);
  for (auto _ : st) {
    // Reading the document and freeing everything are left out of the time. What remains is
    // conversion to a model, derivation of the Jacobian and creation of the instance.
    st.PauseTiming();
    SBMLDocument_t *d = readSBMLFromString(c->sbml.c_str());
    st.ResumeTiming();
    odeModel_t *om = ODEModel_createFromSBML2(d);
    ODEModel_constructJacobian(om);
    integratorInstance_t *engine = IntegratorInstance_create(om, set);
    st.PauseTiming();
    IntegratorInstance_free(engine);
    ODEModel_free(om);
    SBMLDocument_free(d);
    st.ResumeTiming();
  }
  CvodeSettings_free(set);
  SolverError_clear();
}

/* Forward sensitivities of a chain with respect to all its constants
 * (p = n + 1): from the formula matrices, by difference quotients (the
 * symbolic Jacobian off), and the state-only run. */
enum SensKind { SENS_FORMULA, SENS_QUOTIENTS, SENS_NONE };

void BM_Sensitivity(benchmark::State &st, const Case *c, SensKind kind)
{
  SolverError_clear();
  std::unique_ptr<Loaded> l = load(*c);
  cvodeSettings_t *set = CvodeSettings_createWithTime(c->tend, c->nout);
  /* tolerances that difference quotients can meet */
  CvodeSettings_setErrors(set, 1e-12, 1e-8, 100000);
  CvodeSettings_setSensitivity(set, kind != SENS_NONE);
  // Only the quotient variant turns the symbolic Jacobian off. The state-only run keeps it, so it
  // differs from the formula variant just in the sensitivities.
  CvodeSettings_setJacobian(set, kind != SENS_QUOTIENTS);
  integratorInstance_t *engine = l->om ? IntegratorInstance_create(l->om, set) : nullptr;
  if (!engine) {
    st.SkipWithError("cannot prepare the model");
  } else {
    for (auto _ : st) {
      st.PauseTiming();
      IntegratorInstance_reset(engine);
      st.ResumeTiming();
      if (IntegratorInstance_integrate(engine) != 0) {
        st.SkipWithError("integration failed");
        break;
      }
    }
    st.counters["parameters"] = ODEModel_getNsens(l->om);
    long steps = 0;
    CVodeGetNumSteps(engine->solver->cvode_mem, &steps);
    st.counters["steps"] = (double)steps;
  }
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}

// Kept alive like cases(), because the benchmarks hold pointers into it. Only mass-action chains
// are used, as the Michaelis-Menten ones have n further constants.
const std::vector<Case> &sensCases()
{
  static std::vector<Case> all = [] {
    std::vector<Case> v;
    for (int n : {10, 30, 100})
      v.push_back(chain(n, false));
    return v;
  }();
  return all;
}

/* Keeps each run's time per iteration for the table at the end. */
class Table : public benchmark::ConsoleReporter {
public:
  // Real time per iteration in nanoseconds, whatever unit the console shows, by benchmark name.
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run> &runs) override
  {
    // The base class still prints the usual console lines.
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (!r.error_occurred && r.iterations > 0) {
        /* fixed iteration counts add "/iterations:N" to the name */
        std::string name = r.benchmark_name();
        // If the suffix is absent, find returns npos and the whole name is kept.
        // "sens/state/chainMA10/iterations:30" becomes "sens/state/chainMA10", the name printTable
        // looks up.
        name = name.substr(0, name.find("/iterations:"));
        ns[name] = r.real_accumulated_time * 1e9 / (double)r.iterations;
      }
  }
};

// The names given here are looked up again by printTable, so a prefix changed in one place has to
// be changed in the other.
void registerAll()
{
  for (const Case &c : cases()) {
    std::vector<benchmark::internal::Benchmark *> runs;
    runs.push_back(
        benchmark::RegisterBenchmark(("integrate/library/" + c.name).c_str(), BM_Library, &c, 1));
    runs.push_back(
        benchmark::RegisterBenchmark(("integrate/compiled/" + c.name).c_str(), BM_Compiled, &c));
    // Small cases get no run with the library's own solver choice; the table leaves its line out
    // for them.
    if (c.n >= 100)
      runs.push_back(benchmark::RegisterBenchmark(("integrate/library-auto/" + c.name).c_str(),
                                                  BM_Library, &c, 0));
    for (auto *b : runs) {
      b->Unit(benchmark::kMillisecond);
      if (c.iterations)
        b->Iterations(c.iterations);
    }
    benchmark::RegisterBenchmark(("rhs/tree/" + c.name).c_str(), BM_RightHandSide, &c, false);
    benchmark::RegisterBenchmark(("rhs/program/" + c.name).c_str(), BM_RightHandSide, &c, true);
    benchmark::RegisterBenchmark(("compile/rhs/" + c.name).c_str(), BM_Compile, &c, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("compile/jacobian/" + c.name).c_str(), BM_Compile, &c, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("reset/same/" + c.name).c_str(), BM_Reset, &c, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("reset/changed/" + c.name).c_str(), BM_Reset, &c, false)
        ->Unit(benchmark::kMicrosecond);
  }
  for (const Case &c : sensCases()) {
    benchmark::RegisterBenchmark(("sens/formula/" + c.name).c_str(), BM_Sensitivity, &c,
                                 SENS_FORMULA)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark(("sens/quotients/" + c.name).c_str(), BM_Sensitivity, &c,
                                 SENS_QUOTIENTS)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(c.n >= 100 ? 1 : 3);
    /* a state-only run takes a few milliseconds: one of them alone makes
     * a ratio that moves by a third from run to run */
    benchmark::RegisterBenchmark(("sens/state/" + c.name).c_str(), BM_Sensitivity, &c, SENS_NONE)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
  }
  // Static because the benchmarks run after this function has returned and still use the pointer
  // to it.
  static const Case big = chain(1000, false);
  benchmark::RegisterBenchmark("setup/read/chainMA1000", BM_Read, &big)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("setup/library/chainMA1000", BM_Setup, &big)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
}

void printTable(const Table &t)
{
  // A benchmark that was filtered out or skipped has no entry and yields NAN. This carries through
  // the ratios, so a partial run still prints its table.
  auto get = [&](const std::string &k) {
    auto it = t.ns.find(k);
    return it == t.ns.end() ? NAN : it->second;
  };
  printf("\n%-12s %10s %10s %7s %8s %8s %9s %9s %9s\n", "model", "library", "compiled", "ratio",
         "steps", "steps", "max.rel", "tree", "program");
  printf("%-12s %10s %10s %7s %8s %8s %9s %9s %9s\n", "", "ms", "ms", "", "library", "compiled",
         "diff", "ns/node", "ns/node");
  double logSum = 0.0, worst = 0.0;
  int count = 0;
  for (const Case &c : cases()) {
    double lib = get("integrate/library/" + c.name), cmp = get("integrate/compiled/" + c.name);
    double ratio = lib / cmp;
    if (isfinite(ratio)) {
      // Summing logarithms gives the geometric mean, in which ratios of 2 and 0.5 balance to 1.
      // Cases without both times are left out of the sum and the count.
      logSum += log(ratio);
      worst = ratio > worst ? ratio : worst;
      count++;
    }
    const Outcome &a = libraryOutcome[c.name], &b = compiledOutcome[c.name];
    double diff = 0.0;
    // An outcome that was never stored is empty, so the loop doesn't run and the difference stays
    // 0.
    for (size_t i = 0; i < a.y.size() && i < b.y.size(); i++) {
      // Relative to the compiled value, with 1e-12 as the smallest divisor so that a state at zero
      // doesn't divide by zero. 1.001 against 1.000 gives 1e-3.
      double d = fabs(a.y[i] - b.y[i]) / fmax(fabs(b.y[i]), 1e-12);
      diff = d > diff ? d : diff;
    }
    double nodes = nodesOf[c.name];
    printf("%-12s %10.3f %10.3f %7.3f %8ld %8ld %9.1e %9.2f %9.2f\n", c.name.c_str(), lib / 1e6,
           cmp / 1e6, ratio, a.steps, b.steps, diff, get("rhs/tree/" + c.name) / nodes,
           get("rhs/program/" + c.name) / nodes);
  }
  if (count)
    printf("geometric mean of the ratios %.3f, worst %.3f (both with the dense solver)\n",
           exp(logSum / count), worst);
  for (const Case &c : cases()) {
    double autoChoice = get("integrate/library-auto/" + c.name);
    if (isfinite(autoChoice))
      printf("%-12s with the library's choice of linear solver %.3f ms: %.3f of the dense "
             "compiled limit\n",
             c.name.c_str(), autoChoice / 1e6, autoChoice / get("integrate/compiled/" + c.name));
  }
  printf("\n%-12s %5s %10s %10s %10s %12s %12s\n", "model", "p", "formula", "quotients", "state",
         "formula/", "formula/");
  printf("%-12s %5s %10s %10s %10s %12s %12s\n", "", "", "ms", "ms", "ms", "state", "quotients");
  for (const Case &c : sensCases()) {
    double fo = get("sens/formula/" + c.name), dq = get("sens/quotients/" + c.name),
           so = get("sens/state/" + c.name);
    printf("%-12s %5d %10.3f %10.3f %10.3f %12.2f %12.2f\n", c.name.c_str(), c.n + 1, fo / 1e6,
           dq / 1e6, so / 1e6, fo / so, fo / dq);
  }
  double read = get("setup/read/chainMA1000"), setup = get("setup/library/chainMA1000");
  if (isfinite(read) && isfinite(setup))
    printf("set-up of chainMA1000 %.1f ms, libsbml's reading %.1f ms: %.2f times\n", setup / 1e6,
           read / 1e6, setup / read);
}

} // namespace

int main(int argc, char **argv)
{
  // Registration has to come before the run, which applies the filter to the benchmarks known by
  // then.
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // Used as the console reporter of the run, so the times are complete when printTable reads them
  // afterwards.
  Table table;
  benchmark::RunSpecifiedBenchmarks(&table);
  printTable(table);
  benchmark::Shutdown();
  return 0;
}
