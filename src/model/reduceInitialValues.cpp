/*
 * reduceInitialValues.cpp - the start values of the reduced model's
 * quantities: attribute values, then initial assignments and assignment
 * rules in the order of their dependencies, species converted between
 * amount and concentration, the differentiated algebraic rules and fast
 * equilibria solved, the results stored in the reduced model.
 */
#include "model/reduceInt.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"
#include "formula/formulaEval.h"
#include "model/algebraic.h"

/* Moves the start values of the variables of the differentiated
 * algebraic rules onto the rules, by Newton's method from the values they
 * have; the root next to them.  False, with error 10002, when it does not
 * converge. */
template <class Eval>
static bool startOnRules(const std::vector<ReduceDefinition> &held, const std::vector<int> &numbers,
                         std::vector<double> &values, const std::map<std::string, size_t> &slot,
                         Eval eval)
{
  size_t n = held.size();
  std::vector<size_t> at;
  for (const ReduceDefinition &h : held) {
    auto it = slot.find(h.variable);
    if (it == slot.end())
      return true;
    at.push_back(it->second);
  }
  std::vector<ASTNode_t *> partial(n * n);
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < n; j++)
      partial[i * n + j] = differentiateAST(held[i].math, (char *)held[j].variable.c_str());
  std::vector<double> x(n);
  for (size_t j = 0; j < n; j++)
    x[j] = std::isfinite(values[at[j]]) ? values[at[j]] : 1.0;
  auto load = [&](const double *v) {
    for (size_t j = 0; j < n; j++)
      values[at[j]] = v[j];
  };
  bool ok = Algebraic_newton(
      n,
      [&](const double *v, double *f) {
        load(v);
        for (size_t i = 0; i < n; i++)
          f[i] = eval(held[i].math);
        return true;
      },
      [&](const double *v, double *J) {
        load(v);
        for (size_t k = 0; k < n * n; k++)
          J[k] = partial[k] ? eval(partial[k]) : NAN;
        return true;
      },
      x.data(), 1e-13);
  for (ASTNode_t *p : partial)
    ASTNode_free(p);
  if (ok) {
    load(x.data());
    return true;
  }
  char *f = SBML_formulaToString(held[0].math);
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES,
                    "The algebraic rule %d of the model has no solution next to the start "
                    "values: Newton's method for 0 = %s%s does not converge",
                    numbers.empty() ? 0 : numbers[0], f ? f : "",
                    n > 1 ? " and the rules it shares variables with" : "");
  free(f);
  return false;
}

/* The values of the reduced model's quantities at the start: attribute
 * values, then the initial assignments and assignment rules together in
 * the order of their dependencies, and every species' value in the unit
 * its symbol stands for (the amount from a concentration or the other way
 * round by the compartment's actual initial size).  The results are stored
 * in the reduced model, which holds the start of the time course from
 * then on. */

void Reduce_computeInitialValues(ReduceRecord *rec)
{
  Model_t *m = rec->source, *r = rec->reduced;
  const std::vector<ReduceDefinition> &held = rec->heldRules;
  const std::vector<int> &heldNumbers = rec->heldNumbers;
  /* a refused model is not evaluated: its formulas may hold what cannot be */
  if (SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE))
    return;
  std::vector<std::string> names;
  std::vector<double> values;
  std::map<std::string, size_t> slot;
  auto add = [&](const char *id, double v) {
    if (!id || slot.count(id))
      return;
    slot[id] = names.size();
    names.push_back(id);
    values.push_back(v);
  };
  for (unsigned i = 0; i < Model_getNumCompartments(r); i++) {
    Compartment_t *c = Model_getCompartment(r, i);
    add(Compartment_getId(c), Compartment_isSetSize(c) ? Compartment_getSize(c)
                                                       : std::numeric_limits<double>::quiet_NaN());
  }
  for (unsigned i = 0; i < Model_getNumParameters(r); i++) {
    Parameter_t *p = Model_getParameter(r, i);
    add(Parameter_getId(p), Parameter_getValue(p));
  }

  std::vector<ReduceDefinition> defs;
  std::set<std::string> defined;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if (Reduce_isCompleteRule(rl, SBML_ASSIGNMENT_RULE) &&
        defined.insert(Rule_getVariable(rl)).second)
      defs.push_back({Rule_getVariable(rl), copyAST(Rule_getMath(rl))});
  }
  ReduceRateOfChange roc(r);
  std::set<std::string> expandable = Reduce_expandableFunctions(r);
  for (unsigned i = 0; i < Model_getNumInitialAssignments(m); i++) {
    InitialAssignment_t *ia = Model_getInitialAssignment(m, i);
    if (!InitialAssignment_isSetSymbol(ia) || !InitialAssignment_isSetMath(ia) ||
        !defined.insert(InitialAssignment_getSymbol(ia)).second)
      continue;
    ASTNode_t *math = Reduce_copyMath(InitialAssignment_getMath(ia));
    Reduce_expandCalls(math, r, expandable);
    ASTNode_t *resolved = roc.resolve(math);
    ASTNode_free(math);
    defs.push_back({InitialAssignment_getSymbol(ia), resolved});
  }

  /* species: the attribute value, converted through the compartment's
   * size, which may itself be defined by a rule or initial assignment */
  for (unsigned i = 0; i < Model_getNumSpecies(m); i++) {
    Species_t *s = Model_getSpecies(m, i);
    if (!Species_isSetId(s))
      continue;
    const char *id = Species_getId(s);
    bool amount = Reduce_amountValued(m, s);
    bool hasAmount = Species_isSetInitialAmount(s), hasConc = Species_isSetInitialConcentration(s);
    double v =
        hasAmount ? Species_getInitialAmount(s)
        : hasConc
            ? Species_getInitialConcentration(s)
            : (SBase_getLevel((SBase_t *)m) < 3 ? 0.0 : std::numeric_limits<double>::quiet_NaN());
    add(id, v);
    if (defined.count(id) || !Species_isSetCompartment(s) || !(hasAmount || hasConc) ||
        hasAmount == amount)
      continue;
    /* v is an amount wanted as a concentration, or the other way round */
    Compartment_t *c = Model_getCompartmentById(m, Species_getCompartment(s));
    if (!c || Reduce_isSizeless(c))
      continue;
    ASTNode_t *value = ASTNode_create();
    ASTNode_setReal(value, v);
    defs.push_back({id, Reduce_operatorNode(amount ? '*' : '/', value,
                                            Reduce_nameNode(Species_getCompartment(s)))});
    defined.insert(id);
  }
  std::string cycle;
  if (!Reduce_sortDefinitions(defs, &cycle))
    Reduce_notConstructed("the %s %s is defined through itself", "initial value of", cycle.c_str());

  /* evaluation reads plain names through the model's slot names */
  std::vector<char *> cnames;
  for (std::string &n : names)
    cnames.push_back(&n[0]);
  formulaContext_t cx = {};
  cx.value = values.data();
  cx.nvalues = (int)names.size();
  cx.time = 0.0;
  cx.names = cnames.data();
  cx.external = FormulaEval_registered();
  std::set<std::string> solvedLater;
  for (const ReduceDefinition &h : held)
    solvedLater.insert(h.variable);
  /* all in the order of their dependencies; during the Newton solve of
   * the held rules, all but their variables again at every iterate */
  auto define = [&](bool all) {
    for (ReduceDefinition &d : defs) {
      auto it = slot.find(d.variable);
      if (it != slot.end() && cycle.empty() && (all || !solvedLater.count(d.variable))) {
        /* bound to slots first, so that a quantity named like the time is
         * read as the quantity */
        ASTNode_t *bound = indexAST(d.math, cx.nvalues, cnames.data());
        values[it->second] = FormulaEval_evaluate(bound, &cx);
        ASTNode_free(bound);
      }
    }
  };
  define(true);
  auto evaluate = [&](const ASTNode_t *f) {
    ASTNode_t *bound = indexAST(f, cx.nvalues, cnames.data());
    double v = FormulaEval_evaluate(bound, &cx);
    ASTNode_free(bound);
    return v;
  };
  bool started =
      !cycle.empty() || startOnRules(held, heldNumbers, values, slot, [&](const ASTNode_t *f) {
        define(false);
        return evaluate(f);
      });
  if (started && !held.empty())
    define(false);
  for (ReduceDefinition &d : defs)
    ASTNode_free(d.math);
  if (!started)
    return;
  if (cycle.empty())
    Reduce_startAtEquilibrium(m, r, values, slot, evaluate);

  auto valueOf = [&](const char *id, double *v) {
    auto it = id ? slot.find(id) : slot.end();
    if (it == slot.end())
      return false;
    *v = values[it->second];
    return true;
  };
  double v;
  for (unsigned i = 0; i < Model_getNumCompartments(r); i++) {
    Compartment_t *c = Model_getCompartment(r, i);
    if (valueOf(Compartment_getId(c), &v) && (!std::isnan(v) || Compartment_isSetSize(c)))
      Compartment_setSize(c, v);
  }
  for (unsigned i = 0; i < Model_getNumParameters(r); i++) {
    Parameter_t *p = Model_getParameter(r, i);
    if (valueOf(Parameter_getId(p), &v))
      Parameter_setValue(p, v);
  }
  for (unsigned i = 0; i < Model_getNumSpecies(r); i++) {
    Species_t *s = Model_getSpecies(r, i);
    if (!valueOf(Species_getId(s), &v))
      continue;
    /* Every species of the reduced model holds a concentration, the
     * amount of one whose symbol is its amount divided by the size;
     * where there is no size to divide by (no dimensions, 0, not a
     * number) it holds the amount. */
    if (!Reduce_amountValued(r, s)) {
      Species_setInitialConcentration(s, v);
      continue;
    }
    Compartment_t *c = Model_getCompartmentById(r, Species_getCompartment(s));
    double size = c ? Compartment_getSize(c) : NAN;
    if (c && !Reduce_isSizeless(c) && std::isfinite(size) && size != 0)
      Species_setInitialConcentration(s, v / size);
    else
      Species_setInitialAmount(s, v);
  }
}
