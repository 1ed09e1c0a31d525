/*
 * algebraic.cpp - algebraic constraints solved for their variables.
 *
 * A constraint 0 = f that is linear in its variable x is f = a x + b with
 * a = df/dx free of x and b = f at x = 0, so x = -b / a.  Constraints whose
 * variables feed each other (x + y = 2, x - y = 0) are eliminated one after
 * the other, each solution substituted into the rest of its group.
 *
 * Constraints not linear in their variables are differentiated instead:
 * the rates of change of their variables are linear in the derivatives,
 * and the variables follow as solutions of an ODE, moved back onto the
 * constraints by Newton's method wherever the state jumps.
 */
#include "model/algebraic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"

#include "formula/formulaEval.h"

namespace {

bool isNamed(const ASTNode_t *f, const std::string &x)
{
  return ASTNode_getType(f) == AST_NAME && ASTNode_getName(f) && x == ASTNode_getName(f);
}

bool mentions(const ASTNode_t *f, const std::string &x)
{
  if (!f)
    return false;
  if (isNamed(f, x))
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (mentions(ASTNode_getChild(f, i), x))
      return true;
  return false;
}

/* Nodes through which differentiation cannot pass: x inside one of them
 * makes f no formula we can solve for x. */
bool opaque(ASTNodeType_t t)
{
  return t == AST_FUNCTION_PIECEWISE || t == AST_FUNCTION_DELAY || t == AST_FUNCTION ||
         t == AST_LAMBDA || t == AST_FUNCTION_FACTORIAL || t == AST_FUNCTION_RATE_OF ||
         (t >= AST_LOGICAL_AND && t <= AST_LOGICAL_XOR) ||
         (t >= AST_RELATIONAL_EQ && t <= AST_RELATIONAL_NEQ);
}

bool mentionsOpaquely(const ASTNode_t *f, const std::string &x)
{
  if (!f)
    return false;
  if (opaque(ASTNode_getType(f)))
    return mentions(f, x);
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (mentionsOpaquely(ASTNode_getChild(f, i), x))
      return true;
  return false;
}

void collectNames(const ASTNode_t *f, std::set<std::string> *names)
{
  if (ASTNode_getType(f) == AST_NAME && ASTNode_getName(f))
    names->insert(ASTNode_getName(f));
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    collectNames(ASTNode_getChild(f, i), names);
}

/* Calls that evaluation cannot answer without the model (it would log). */
bool hasCall(const ASTNode_t *f)
{
  ASTNodeType_t t = ASTNode_getType(f);
  if (t == AST_FUNCTION || t == AST_FUNCTION_DELAY || t == AST_LAMBDA || t == AST_FUNCTION_RATE_OF)
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (hasCall(ASTNode_getChild(f, i)))
      return true;
  return false;
}

/* f at a made-up point: every name a value of its own. */
double probe(const ASTNode_t *f, int point)
{
  std::set<std::string> names;
  collectNames(f, &names);
  ASTNode_t *g = copyAST(f);
  int k = 0;
  for (const std::string &n : names)
    AST_replaceNameByValue(g, n.c_str(), 0.37 + 0.61 * point + 0.173 * ++k);
  double v = FormulaEval_evaluate(g, nullptr);
  ASTNode_free(g);
  return v;
}

/* A coefficient that is 0 whatever the values: the simplification leaves
 * sums like -1 + 1 or k - k, so it is tried at two points too. */
bool isZero(const ASTNode_t *f) { return !hasCall(f) && probe(f, 0) == 0.0 && probe(f, 1) == 0.0; }

/* x = -b/a for 0 = f = a x + b; null when f is not of that form (x inside
 * a switch, a in which x remains, or a = 0).  *nonlinear tells the last
 * two apart from f not really depending on x. */
ASTNode_t *solveFor(const ASTNode_t *f, const std::string &x, bool *nonlinear)
{
  *nonlinear = false;
  if (!mentions(f, x))
    return nullptr;
  if (mentionsOpaquely(f, x)) {
    *nonlinear = true;
    return nullptr;
  }
  ASTNode_t *a = differentiateAST(const_cast<ASTNode_t *>(f), const_cast<char *>(x.c_str()));
  if (!a)
    return nullptr;
  if (isZero(a)) {
    ASTNode_free(a);
    return nullptr;
  }
  if (mentions(a, x)) {
    *nonlinear = true;
    ASTNode_free(a);
    return nullptr;
  }
  ASTNode_t *b = copyAST(f);
  AST_replaceNameByValue(b, x.c_str(), 0.0);
  ASTNode_t *minusB = ASTNode_createWithType(AST_MINUS);
  ASTNode_addChild(minusB, b);
  ASTNode_t *quotient = ASTNode_createWithType(AST_DIVIDE);
  ASTNode_addChild(quotient, minusB);
  ASTNode_addChild(quotient, a);
  ASTNode_t *simple = simplifyAST(quotient);
  ASTNode_free(quotient);
  return simple;
}

std::string text(const ASTNode_t *f)
{
  char *s = SBML_formulaToString(f);
  std::string out = s ? s : "";
  free(s);
  return out;
}

/* Kuhn's augmenting paths: rule r takes a name of edges[r], displacing
 * its holder when that one can move on. */
bool augment(size_t r, const std::vector<std::vector<size_t>> &edges, std::vector<int> *owner,
             std::vector<bool> *seen)
{
  for (size_t v : edges[r]) {
    if ((*seen)[v])
      continue;
    (*seen)[v] = true;
    if ((*owner)[v] < 0 || augment((size_t)(*owner)[v], edges, owner, seen)) {
      (*owner)[v] = (int)r;
      return true;
    }
  }
  return false;
}

/* A matching of rules to names along edges: match[r] is the name's index,
 * or -1 for a rule that found none. */
std::vector<int> matching(const std::vector<std::vector<size_t>> &edges, size_t nnames)
{
  std::vector<int> owner(nnames, -1), match(edges.size(), -1);
  for (size_t r = 0; r < edges.size(); r++) {
    std::vector<bool> seen(nnames, false);
    augment(r, edges, &owner, &seen);
  }
  for (size_t v = 0; v < nnames; v++)
    if (owner[v] >= 0)
      match[(size_t)owner[v]] = (int)v;
  return match;
}

void freeAll(std::vector<ASTNode_t *> &fs)
{
  for (ASTNode_t *f : fs)
    ASTNode_free(f);
  fs.clear();
}

} // namespace

bool Algebraic_solve(const std::vector<const ASTNode_t *> &rules,
                     const std::vector<std::string> &free, std::vector<SolvedVariable> *solved,
                     size_t *failed, std::string *why)
{
  solved->clear();
  size_t n = rules.size();
  /* the edges of every occurrence, and of the linear ones only */
  std::vector<std::vector<size_t>> linear(n), any(n);
  for (size_t r = 0; r < n; r++)
    for (size_t v = 0; v < free.size(); v++) {
      if (!mentions(rules[r], free[v]))
        continue;
      bool nonlinear;
      ASTNode_t *x = solveFor(rules[r], free[v], &nonlinear);
      if (x || nonlinear)
        any[r].push_back(v);
      if (x)
        linear[r].push_back(v);
      ASTNode_free(x);
    }
  std::vector<int> match = matching(linear, free.size());
  for (size_t r = 0; r < n; r++) {
    if (match[r] >= 0)
      continue;
    *failed = r;
    std::vector<int> loose = matching(any, free.size());
    if (loose[r] >= 0)
      *why = "0 = " + text(rules[r]) + " is not linear in " + free[(size_t)loose[r]] +
             ", the variable it determines";
    else
      *why = "0 = " + text(rules[r]) +
             " determines no variable: every variable in it is constant or determined "
             "otherwise, or by other algebraic rules";
    return false;
  }

  /* reach[i][j]: rule i reads, directly or not, the variable of rule j */
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < n; j++)
      reach[i][j] = i != j && mentions(rules[i], free[(size_t)match[j]]);
  for (size_t k = 0; k < n; k++)
    for (size_t i = 0; i < n; i++)
      for (size_t j = 0; j < n; j++)
        if (reach[i][k] && reach[k][j])
          reach[i][j] = true;

  std::vector<ASTNode_t *> out(n, nullptr);
  std::vector<bool> done(n, false);
  for (size_t first = 0; first < n; first++) {
    if (done[first])
      continue;
    /* the group of rules that read each other's variables, in rule order */
    std::vector<size_t> group;
    for (size_t j = first; j < n; j++)
      if (j == first || (reach[first][j] && reach[j][first]))
        group.push_back(j);
    /* eliminate: each rule, with the earlier solutions inserted, solved
     * for its variable, which then goes into the earlier solutions */
    for (size_t g = 0; g < group.size(); g++) {
      size_t r = group[g];
      const std::string &x = free[(size_t)match[r]];
      ASTNode_t *f = copyAST(rules[r]);
      for (size_t h = 0; h < g; h++)
        AST_replaceNameByFormula(f, free[(size_t)match[group[h]]].c_str(), out[group[h]]);
      bool nonlinear = false;
      ASTNode_t *s = solveFor(f, x, &nonlinear);
      ASTNode_free(f);
      if (!s) {
        *failed = r;
        *why = "0 = " + text(rules[r]) +
               (nonlinear ? " is not linear in " + x +
                                " once the algebraic rules it shares "
                                "variables with are inserted"
                          : " depends on " + x +
                                " only through other algebraic rules (structurally singular)");
        freeAll(out);
        return false;
      }
      for (size_t h = 0; h < g; h++) {
        AST_replaceNameByFormula(out[group[h]], x.c_str(), s);
        ASTNode_t *simple = simplifyAST(out[group[h]]);
        ASTNode_free(out[group[h]]);
        out[group[h]] = simple;
      }
      out[r] = s;
      done[r] = true;
    }
  }
  for (size_t r = 0; r < n; r++)
    solved->push_back({free[(size_t)match[r]], out[r]});
  return true;
}

bool Algebraic_fastFluxes(const std::vector<const ASTNode_t *> &rates,
                          const std::vector<std::string> &fluxes,
                          const std::vector<std::string> &species,
                          const std::vector<const ASTNode_t *> &odes,
                          const std::vector<std::string> &constant,
                          std::vector<SolvedVariable> *solved, std::string *why)
{
  solved->clear();
  std::set<std::string> fixed(constant.begin(), constant.end());
  std::map<std::string, const ASTNode_t *> ode;
  for (size_t k = 0; k < species.size() && k < odes.size(); k++)
    ode[species[k]] = odes[k];
  std::vector<ASTNode_t *> constraints;
  /* a rate law that is 0 whatever the state needs no flux: it is 0 */
  std::vector<std::string> held, idle;
  std::vector<size_t> rateOf;
  for (size_t j = 0; j < rates.size(); j++) {
    std::set<std::string> names;
    collectNames(rates[j], &names);
    ASTNode_t *sum = nullptr;
    for (const std::string &x : names) {
      if (fixed.count(x))
        continue;
      if (mentionsOpaquely(rates[j], x)) {
        *why = "the rate law " + text(rates[j]) + " cannot be differentiated by " + x;
        freeAll(constraints);
        ASTNode_free(sum); /* the terms of the names before x */
        return false;
      }
      ASTNode_t *partial =
          differentiateAST(const_cast<ASTNode_t *>(rates[j]), const_cast<char *>(x.c_str()));
      if (!partial || isZero(partial)) {
        ASTNode_free(partial);
        continue;
      }
      ASTNode_t *rate;
      auto it = ode.find(x);
      if (it != ode.end()) {
        rate = copyAST(it->second);
      } else {
        rate = ASTNode_createWithType(AST_FUNCTION_RATE_OF);
        ASTNode_t *name = ASTNode_create();
        ASTNode_setName(name, x.c_str());
        ASTNode_addChild(rate, name);
      }
      ASTNode_t *term = ASTNode_createWithType(AST_TIMES);
      ASTNode_addChild(term, partial);
      ASTNode_addChild(term, rate);
      if (sum) {
        ASTNode_t *plus = ASTNode_createWithType(AST_PLUS);
        ASTNode_addChild(plus, sum);
        ASTNode_addChild(plus, term);
        sum = plus;
      } else {
        sum = term;
      }
    }
    if (!sum && !hasCall(rates[j]) && isZero(rates[j])) {
      idle.push_back(fluxes[j]);
      continue;
    }
    if (!sum) {
      *why = "the rate law " + text(rates[j]) + " does not depend on what the reaction changes";
      freeAll(constraints);
      return false;
    }
    constraints.push_back(sum);
    held.push_back(fluxes[j]);
    rateOf.push_back(j);
  }
  for (ASTNode_t *c : constraints)
    for (const std::string &f : idle)
      AST_replaceNameByValue(c, f.c_str(), 0.0);
  std::vector<const ASTNode_t *> rules(constraints.begin(), constraints.end());
  size_t failed = 0;
  bool ok = Algebraic_solve(rules, held, solved, &failed, why);
  if (!ok)
    *why = "the equilibrium of rate law " + text(rates[rateOf[failed]]) + ": " + *why;
  freeAll(constraints);
  if (ok)
    for (const std::string &f : idle) {
      ASTNode_t *zero = ASTNode_create();
      ASTNode_setReal(zero, 0);
      solved->push_back({f, zero});
    }
  return ok;
}

namespace {

ASTNode_t *rateOfNode(const std::string &x)
{
  ASTNode_t *rate = ASTNode_createWithType(AST_FUNCTION_RATE_OF);
  ASTNode_t *name = ASTNode_create();
  ASTNode_setName(name, x.c_str());
  ASTNode_addChild(rate, name);
  return rate;
}

ASTNode_t *binary(ASTNodeType_t t, ASTNode_t *a, ASTNode_t *b)
{
  ASTNode_t *n = ASTNode_createWithType(t);
  ASTNode_addChild(n, a);
  ASTNode_addChild(n, b);
  return n;
}

/* The stand-in for dy/dt while the derivatives are solved for: no SBML id
 * holds a blank. */
std::string rateName(const std::string &y) { return "rate of " + y; }

} // namespace

bool Algebraic_differentiated(const std::vector<const ASTNode_t *> &rules,
                              const std::vector<std::string> &free,
                              const std::vector<std::string> &constant,
                              std::vector<SolvedVariable> *rates, size_t *failed, std::string *why)
{
  rates->clear();
  size_t n = rules.size();
  std::vector<std::vector<size_t>> edges(n);
  for (size_t r = 0; r < n; r++)
    for (size_t v = 0; v < free.size(); v++)
      if (mentions(rules[r], free[v]))
        edges[r].push_back(v);
  std::vector<int> match = matching(edges, free.size());
  for (size_t r = 0; r < n; r++)
    if (match[r] < 0) {
      *failed = r;
      *why = "0 = " + text(rules[r]) +
             " determines no variable: every variable in it is constant or determined "
             "otherwise, or by other algebraic rules";
      return false;
    }
  std::set<std::string> fixed(constant.begin(), constant.end());
  std::map<std::string, std::string> stand;
  for (size_t r = 0; r < n; r++)
    stand[free[(size_t)match[r]]] = rateName(free[(size_t)match[r]]);

  /* d/dt f = sum over x of df/dx dx/dt, held at -f: the rule's own drift
   * decays instead of adding up over the run */
  std::vector<ASTNode_t *> constraints;
  std::vector<std::string> unknowns;
  for (size_t r = 0; r < n; r++) {
    std::set<std::string> names;
    collectNames(rules[r], &names);
    ASTNode_t *sum = copyAST(rules[r]);
    for (const std::string &x : names) {
      if (fixed.count(x))
        continue;
      if (mentionsOpaquely(rules[r], x)) {
        *failed = r;
        *why = "0 = " + text(rules[r]) + " cannot be differentiated by " + x;
        freeAll(constraints);
        ASTNode_free(sum);
        return false;
      }
      ASTNode_t *partial =
          differentiateAST(const_cast<ASTNode_t *>(rules[r]), const_cast<char *>(x.c_str()));
      if (!partial || isZero(partial)) {
        ASTNode_free(partial);
        continue;
      }
      auto s = stand.find(x);
      ASTNode_t *rate = nullptr;
      if (s != stand.end()) {
        rate = ASTNode_create();
        ASTNode_setName(rate, s->second.c_str());
      } else {
        rate = rateOfNode(x);
      }
      sum = binary(AST_PLUS, sum, binary(AST_TIMES, partial, rate));
    }
    constraints.push_back(sum);
    unknowns.push_back(stand[free[(size_t)match[r]]]);
  }
  std::vector<const ASTNode_t *> held(constraints.begin(), constraints.end());
  std::vector<SolvedVariable> solved;
  bool ok = Algebraic_solve(held, unknowns, &solved, failed, why);
  freeAll(constraints);
  if (!ok) {
    *why = "0 = " + text(rules[*failed]) + ", differentiated for the rate of " +
           free[(size_t)match[*failed]] + ": " + *why;
    return false;
  }
  /* the solutions read each other's stand-ins: rateOf of the variable
   * instead, which the reduction resolves through its rate rule */
  for (SolvedVariable &v : solved) {
    for (auto &s : stand) {
      ASTNode_t *rate = rateOfNode(s.first);
      AST_replaceNameByFormula(v.math, s.second.c_str(), rate);
      ASTNode_free(rate);
    }
    for (auto &s : stand)
      if (s.second == v.variable)
        v.variable = s.first;
    rates->push_back(v);
  }
  return true;
}

bool Algebraic_newton(size_t n, const std::function<bool(const double *, double *)> &residual,
                      const std::function<bool(const double *, double *)> &jacobian, double *x,
                      double tolerance)
{
  std::vector<double> f(n), J(n * n), step(n);
  for (int iteration = 0; iteration < 50; iteration++) {
    if (!residual(x, f.data()))
      return false;
    if (!jacobian(x, J.data()))
      return false;
    /* Gaussian elimination with partial pivoting on J step = f */
    step = f;
    std::vector<double> A = J;
    for (size_t c = 0; c < n; c++) {
      size_t p = c;
      for (size_t r = c + 1; r < n; r++)
        if (std::fabs(A[r * n + c]) > std::fabs(A[p * n + c]))
          p = r;
      if (A[p * n + c] == 0 || !std::isfinite(A[p * n + c]))
        return false;
      if (p != c) {
        for (size_t k = 0; k < n; k++)
          std::swap(A[p * n + k], A[c * n + k]);
        std::swap(step[p], step[c]);
      }
      for (size_t r = c + 1; r < n; r++) {
        double q = A[r * n + c] / A[c * n + c];
        for (size_t k = c; k < n; k++)
          A[r * n + k] -= q * A[c * n + k];
        step[r] -= q * step[c];
      }
    }
    for (size_t c = n; c-- > 0;) {
      for (size_t k = c + 1; k < n; k++)
        step[c] -= A[c * n + k] * step[k];
      step[c] /= A[c * n + c];
    }
    bool small = true;
    for (size_t k = 0; k < n; k++) {
      x[k] -= step[k];
      if (!std::isfinite(x[k]))
        return false;
      small = small && std::fabs(step[k]) <= tolerance * (1 + std::fabs(x[k]));
    }
    if (small)
      return true;
  }
  return false;
}

bool Algebraic_runToZero(const std::function<double(double)> &g, double scale)
{
  double g0 = g(0);
  if (g0 == 0 || !std::isfinite(g0))
    return false;
  /* doubling steps in the direction of the rate until its sign changes,
   * then bisection */
  double lo = 0, hi = (g0 > 0 ? 1 : -1) * std::max(scale, 1.0) * 1e-3, ghi = g(hi);
  for (int k = 0; k < 200 && std::isfinite(ghi) && (ghi > 0) == (g0 > 0) && ghi != 0; k++) {
    lo = hi;
    hi *= 2;
    ghi = g(hi);
  }
  if (!std::isfinite(ghi) || ((ghi > 0) == (g0 > 0) && ghi != 0)) {
    g(0);
    return false;
  }
  for (int k = 0; k < 200 && ghi != 0; k++) {
    double mid = (lo + hi) / 2, gm = g(mid);
    if (mid == lo || mid == hi)
      break;
    if ((gm > 0) == (g0 > 0) && gm != 0)
      lo = mid;
    else
      hi = mid, ghi = gm;
  }
  g(hi);
  return hi != 0;
}
