/*
 * odeModelTestSupport.h - small SBML models built in code, and an
 * independent evaluator (libsbml's) for checking formulas by value.
 */
#ifndef VORSTEL_ODEMODEL_TEST_SUPPORT_H
#define VORSTEL_ODEMODEL_TEST_SUPPORT_H

#include <sbml/SBMLTransforms.h>
#include <sbml/SBMLTypes.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

/* An SBML document filled through short calls; formulas in infix. */
struct TestModel {
  /* The document owns the model, so m is never freed on its own. doc must stay declared before m:
     members are initialized in declaration order, and m is created from doc. */
  SBMLDocument_t *doc;
  Model_t *m;

  explicit TestModel(unsigned level = 2, unsigned version = 1)
      : doc(SBMLDocument_createWithLevelAndVersion(level, version)),
        m(SBMLDocument_createModel(doc))
  {
    Model_setId(m, "test");
  }
  ~TestModel() { SBMLDocument_free(doc); }
  /* A copy would hold the same document pointer, and the two destructors would free it twice. */
  TestModel(const TestModel &) = delete;
  TestModel &operator=(const TestModel &) = delete;

  /* The caller owns the returned tree and must free it; a formula that does not parse gives null. */
  static ASTNode_t *parse(const char *formula) { return SBML_parseL3Formula(formula); }

  TestModel &compartment(const char *id, double size)
  {
    Compartment_t *c = Model_createCompartment(m);
    Compartment_setId(c, id);
    Compartment_setSize(c, size);
    return *this;
  }
  /* With both flags left false the species is one that reactions can change. Like the other
     builders that return *this, it can be chained. */
  TestModel &species(const char *id, const char *c, double conc, bool boundary = false,
                     bool constant = false)
  {
    Species_t *s = Model_createSpecies(m);
    Species_setId(s, id);
    Species_setCompartment(s, c);
    Species_setInitialConcentration(s, conc);
    Species_setBoundaryCondition(s, boundary);
    Species_setConstant(s, constant);
    return *this;
  }
  /* Sets an amount where species() sets a concentration; the two differ as soon as the compartment
     size is not 1. */
  TestModel &speciesAmount(const char *id, const char *c, double amount)
  {
    Species_t *s = Model_createSpecies(m);
    Species_setId(s, id);
    Species_setCompartment(s, c);
    Species_setInitialAmount(s, amount);
    return *this;
  }
  TestModel &parameter(const char *id, double value, bool constant = true)
  {
    Parameter_t *p = Model_createParameter(m);
    Parameter_setId(p, id);
    Parameter_setValue(p, value);
    Parameter_setConstant(p, constant);
    return *this;
  }
  /* Expects a rule already created in the model, which keeps owning it. A null variable is for
     algebraic rules, which name none. */
  TestModel &rule(Rule_t *r, const char *variable, const char *formula)
  {
    if (variable)
      Rule_setVariable(r, variable);
    ASTNode_t *math = parse(formula);
    Rule_setMath(r, math);
    /* Rule_setMath stores a copy, so the parsed tree is still owned here and would leak without
       this call. The other builders free their trees for the same reason. */
    ASTNode_free(math);
    return *this;
  }
  TestModel &rateRule(const char *v, const char *f) { return rule(Model_createRateRule(m), v, f); }
  TestModel &assignmentRule(const char *v, const char *f)
  {
    return rule(Model_createAssignmentRule(m), v, f);
  }
  TestModel &algebraicRule(const char *f) { return rule(Model_createAlgebraicRule(m), nullptr, f); }
  TestModel &function(const char *id, const char *lambda)
  {
    FunctionDefinition_t *fd = Model_createFunctionDefinition(m);
    FunctionDefinition_setId(fd, id);
    ASTNode_t *math = parse(lambda);
    FunctionDefinition_setMath(fd, math);
    ASTNode_free(math);
    return *this;
  }
  /* A reaction; each reference is (species, stoichiometry); a null rate
   * gives a reaction without kinetic law. */
  Reaction_t *reaction(const char *id, std::vector<std::pair<const char *, double>> reactants,
                       std::vector<std::pair<const char *, double>> products, const char *rate)
  {
    Reaction_t *r = Model_createReaction(m);
    Reaction_setId(r, id);
    /* An empty list leaves that side of the reaction without species, as for an outflow with no
       products. */
    for (auto &ref : reactants) {
      SpeciesReference_t *sr = Reaction_createReactant(r);
      SpeciesReference_setSpecies(sr, ref.first);
      SpeciesReference_setStoichiometry(sr, ref.second);
    }
    for (auto &ref : products) {
      SpeciesReference_t *sr = Reaction_createProduct(r);
      SpeciesReference_setSpecies(sr, ref.first);
      SpeciesReference_setStoichiometry(sr, ref.second);
    }
    if (rate) {
      KineticLaw_t *kl = Reaction_createKineticLaw(r);
      ASTNode_t *math = parse(rate);
      KineticLaw_setMath(kl, math);
      ASTNode_free(math);
    }
    /* The model owns the reaction; the pointer is returned so that a test can go on to mark it
       fast or add local parameters. */
    return r;
  }
  /* Needs a reaction built with a non-null rate, because the parameter is created inside its
     kinetic law. */
  static void localParameter(Reaction_t *r, const char *id, double value)
  {
    Parameter_t *p = KineticLaw_createParameter(Reaction_getKineticLaw(r));
    Parameter_setId(p, id);
    Parameter_setValue(p, value);
  }
  /* Each assignment is a pair of variable and formula, in that order. The returned event stays
     owned by the model. */
  Event_t *event(const char *id, const char *trigger,
                 std::vector<std::pair<const char *, const char *>> assignments)
  {
    Event_t *e = Model_createEvent(m);
    Event_setId(e, id);
    ASTNode_t *math = parse(trigger);
    Trigger_setMath(Event_createTrigger(e), math);
    ASTNode_free(math);
    for (auto &a : assignments) {
      EventAssignment_t *ea = Event_createEventAssignment(e);
      EventAssignment_setVariable(ea, a.first);
      ASTNode_t *f = parse(a.second);
      EventAssignment_setMath(ea, f);
      ASTNode_free(f);
    }
    return e;
  }

  /* The edge-case model: compartment cell, species A, B and boundary E,
   * parameters k and y, y = k*A, reaction A -> B at k*A*E. */
  TestModel &edgeModel()
  {
    /* At the start values y = 0.5*1 = 0.5 and the reaction runs at 0.5*1*2 = 1. y is declared
       non-constant because the assignment rule sets it. */
    compartment("cell", 1).species("A", "cell", 1).species("B", "cell", 0);
    species("E", "cell", 2, true).parameter("k", 0.5).parameter("y", 0, false);
    assignmentRule("y", "k*A");
    reaction("R1", {{"A", 1}}, {{"B", 1}}, "k*A*E");
    return *this;
  }
};

/* Value of a formula with the given values for its names. */
inline double evalWith(const ASTNode_t *f, const std::map<std::string, double> &values)
{
  /* Names are looked up in the map passed in, so a test chooses the values without running a
     simulation. */
  return SBMLTransforms::evaluateASTNode(f, values);
}

/* The rule of a reduced model that governs variable, or null. */
inline Rule_t *ruleFor(Model_t *m, const char *variable)
{
  for (unsigned i = 0; i < Model_getNumRules(m); i++) {
    Rule_t *r = Model_getRule(m, i);
    /* Algebraic rules are skipped by the first test, which must stay first: they have no variable
       to build a string from. The string makes the comparison go by text, not by pointer, and the
       first match wins. */
    if (Rule_isSetVariable(r) && std::string(Rule_getVariable(r)) == variable)
      return r;
  }
  return nullptr;
}

#endif
