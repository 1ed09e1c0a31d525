/*
 * heldRestore.cpp - fast equilibria and differentiated algebraic rules
 * re-established after a jump of the state.
 */
#include "run/heldRestore.h"

#include <cmath>
#include <vector>

#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "model/algebraic.h"
#include "model/heldConstraints.h"

namespace {

// Formulas run in index order and each result is written at once, so a formula that reads another
// assigned variable sees its new value only when that one has a lower index.
void assign(cvodeData_t *data)
{
  odeModel_t *om = data->model;
  for (int k = 0; k < om->nass; k++)
    data->value[om->neq + k] = evaluateAST(om->assignment[k], data);
}

/* Each fast reaction in turn runs to its equilibrium; a few sweeps settle
 * reactions that share species. */
void restoreEquilibria(vorstelHeld *h, cvodeData_t *data)
{
  odeModel_t *om = data->model;
  double *value = data->value;
  size_t n = h->rates.size();
  if (n == 0)
    return;
  /* what one unit of each flux does to the ODE variables */
  std::vector<std::vector<std::pair<int, double>>> moves(n);
  // The flux slots serve as probes below, so their values are kept here and put back before the
  // sweeps.
  std::vector<double> saved(n);
  for (size_t j = 0; j < n; j++)
    saved[j] = value[h->fluxSlots[j]];
  for (int i = 0; i < om->neq; i++) {
    for (size_t j = 0; j < n; j++)
      value[h->fluxSlots[j]] = 0;
    // With all fluxes at 0 this is the part no flux drives; setting one flux to 1 and subtracting
    // it leaves that flux's coefficient. For 2*v1 - v2 + 3 the base is 3, v1 = 1 gives 5, so c =
    // 2. This holds for right-hand sides linear in the fluxes.
    double base = evaluateAST(om->ode[i], data);
    for (size_t j = 0; j < n; j++) {
      value[h->fluxSlots[j]] = 1;
      double c = evaluateAST(om->ode[i], data) - base;
      value[h->fluxSlots[j]] = 0;
      if (c != 0 && std::isfinite(c))
        moves[j].push_back({i, c});
    }
  }
  for (size_t j = 0; j < n; j++)
    value[h->fluxSlots[j]] = saved[j];
  for (int sweep = 0; sweep < 8; sweep++) {
    bool moved = false;
    for (size_t j = 0; j < n; j++) {
      if (moves[j].empty())
        continue;
      std::vector<double> start;
      double scale = 0;
      for (auto &mv : moves[j]) {
        start.push_back(value[mv.first]);
        scale = std::fmax(scale, std::fabs(value[mv.first]));
      }
      // Each trial is set from start, not from the previous trial, so calls in any order do not
      // add up. With A = 3, B = 1 and coefficients -1 and 1, xi = 0.5 gives 2.5 and 1.5, the total
      // still 4.
      auto g = [&](double xi) {
        for (size_t k = 0; k < moves[j].size(); k++)
          value[moves[j][k].first] = start[k] + moves[j][k].second * xi;
        assign(data);
        return evaluateAST(h->rates[j], data);
      };
      // The call stands left of || so that it runs even when an earlier reaction has already
      // moved.
      moved = Algebraic_runToZero(g, scale) || moved;
    }
    if (!moved)
      break;
  }
}

bool restoreRules(vorstelHeld *h, cvodeData_t *data)
{
  size_t n = h->rules.size();
  if (n == 0)
    return true;
  double *value = data->value;
  std::vector<double> x(n);
  for (size_t j = 0; j < n; j++)
    x[j] = value[h->variableSlots[j]];
  auto load = [&](const double *v) {
    for (size_t j = 0; j < n; j++)
      value[h->variableSlots[j]] = v[j];
    assign(data);
  };
  bool ok = Algebraic_newton(
      n,
      [&](const double *v, double *f) {
        load(v);
        for (size_t i = 0; i < n; i++)
          f[i] = evaluateAST(h->rules[i], data);
        return true;
      },
      [&](const double *v, double *J) {
        load(v);
        // A missing derivative becomes NAN, since 0 would claim that the rule does not depend on
        // the variable.
        for (size_t k = 0; k < n * n; k++)
          J[k] = h->partial[k] ? evaluateAST(h->partial[k], data) : NAN;
        return true;
      },
      x.data(), 1e-13);
  // The slots hold whichever point was evaluated last, so the solution is loaded explicitly.
  if (ok) {
    load(x.data());
    return true;
  }
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES,
                    "The algebraic rule %d of the model has no solution at time %g after the "
                    "state jumped: Newton's method for 0 = %s does not converge",
                    h->numbers[0], (double)data->currenttime,
                    h->ruleTexts[0] ? h->ruleTexts[0] : "");
  return false;
}

} // namespace

int Held_restore(cvodeData_t *data)
{
  odeModel_t *om = data ? data->model : nullptr;
  vorstelHeld *h = om ? om->held : nullptr;
  if (!h)
    return 1;
  /* the rules first: a fast rate law may read their variables */
  int ok = restoreRules(h, data);
  // Runs even when the rules failed; ok still carries that failure to the caller.
  restoreEquilibria(h, data);
  assign(data);
  return ok;
}
