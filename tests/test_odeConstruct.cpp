/* Reduction of SBML models to rate rules, assignment rules and events. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "odeModelTestSupport.h"
#include "vorstel/odeConstruct.h"
#include "vorstel/solverError.h"

namespace {

// Owns the reduced model for the length of a scope. Copying is deleted because two holders would
// free the same model twice.
struct ReducedModel {
  Model_t *r;
  explicit ReducedModel(Model_t *m) : r(Model_reduceToOdes(m)) {}
  ~ReducedModel() { Model_free(r); }
  ReducedModel(const ReducedModel &) = delete;
  ReducedModel &operator=(const ReducedModel &) = delete;
};

class OdeConstruct : public ::testing::Test {
protected:
  // Errors are collected in one store shared by all tests, and the tests compare exact counts and
  // indices. Anything left by an earlier test would shift them, so the store is emptied before and
  // after each one.
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }

  // Lists the codes in the order they were recorded, so comparing with a vector checks number and
  // order as well as content.
  static std::vector<int> codes(errorType_t type)
  {
    std::vector<int> c;
    for (int i = 0; i < SolverError_getNum(type); i++)
      c.push_back(SolverError_getCode(type, i));
    return c;
  }
};

/* Contains a call of the named user function. */
bool callsFunction(const ASTNode_t *f, const char *name)
{
  // The type is tested first because operators and numbers have no name, and a std::string must
  // not be built from a null pointer. Built-in functions have types of their own and do not count
  // here.
  if (ASTNode_getType(f) == AST_FUNCTION && std::string(ASTNode_getName(f)) == name)
    return true;
  // The arguments are searched too, so a call nested inside another function is found.
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (callsFunction(ASTNode_getChild(f, i), name))
      return true;
  return false;
}

TEST_F(OdeConstruct, ConsumedSpeciesRateIsRateLawOverCompartment)
{
  TestModel t;
  t.compartment("cell", 0.5).species("A", "cell", 3).parameter("k", 2);
  t.reaction("R1", {{"A", 1}}, {}, "k*A");
  ReducedModel red(t.m);
  Rule_t *r = ruleFor(red.r, "A");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SBase_getTypeCode((SBase_t *)r), SBML_RATE_RULE);
  // The rate law gives 2 * 3 = 6, A is consumed, and the size is 0.5: -6 / 0.5 = -12.
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(r), {{"k", 2}, {"A", 3}, {"cell", 0.5}}), -12);
  /* The division is by the compartment's name, not its current size. */
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(r), {{"k", 2}, {"A", 3}, {"cell", 2}}), -3);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
}

TEST_F(OdeConstruct, StoichiometryScalesEachTerm)
{
  // dA and dB are the signed factors of the rate law, negative for the reactant and positive for
  // the product. In the row {2, 1, -2, 1} the law is 4 and the size 2, so A changes by -2 * 4 / 2
  // = -4 and B by 1 * 4 / 2 = 2.
  struct Case {
    double reactant, product, dA, dB;
  } cases[] = {
      {1, 1, -1, 1},
      {2, 1, -2, 1},
      {1, 3, -1, 3},
      {0.5, 2.5, -0.5, 2.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.reactant << " A -> " << c.product << " B");
    TestModel t;
    t.compartment("cell", 2).species("A", "cell", 1).species("B", "cell", 0).parameter("k", 4);
    t.reaction("R1", {{"A", c.reactant}}, {{"B", c.product}}, "k");
    ReducedModel red(t.m);
    // The rate law is just k, so the rules can be evaluated without values for A and B.
    std::map<std::string, double> v{{"k", 4}, {"cell", 2}};
    EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "A")), v), c.dA * 4 / 2);
    EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "B")), v), c.dB * 4 / 2);
  }
}

TEST_F(OdeConstruct, StoichiometryMathAndRepeatedReferences)
{
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1).species("B", "cell", 0);
  t.parameter("k", 1).parameter("n", 3);
  Reaction_t *r = t.reaction("R1", {{"A", 1}, {"A", 1}}, {{"B", 1}}, "k");
  ASTNode_t *n = TestModel::parse("n*2");
  // The formula takes the place of the number 1 given for the product: with n = 3 the factor is 6.
  StoichiometryMath_t *sm = SpeciesReference_createStoichiometryMath(Reaction_getProduct(r, 0));
  StoichiometryMath_setMath(sm, n);
  // The StoichiometryMath holds its own copy, so the parsed tree is still ours to free.
  ASTNode_free(n);
  t.reaction("R2", {{"B", 1}}, {}, "5");
  ReducedModel red(t.m);
  std::map<std::string, double> v{{"k", 1}, {"n", 3}, {"cell", 1}};
  /* Two references to A contribute two terms. */
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "A")), v), -2);
  // B gains 6 * 1 from R1 and loses 5 in R2. The terms of all reactions that mention a species are
  // summed into one rule.
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "B")), v), 6 - 5);
}

TEST_F(OdeConstruct, WhichSpeciesGetReactionOdes)
{
  TestModel t;
  t.compartment("cell", 1).parameter("k", 1);
  // Free may change but nothing changes it. It still gets a rate rule, with the integer 0 as its
  // formula, whereas the boundary and the constant species below get no rule at all.
  t.species("Free", "cell", 1);               // in no reaction
  t.species("Bnd", "cell", 1, true);          // boundary reactant
  t.species("Const", "cell", 1, false, true); // constant reactant
  t.species("Asg", "cell", 1).assignmentRule("Asg", "2*k");
  t.species("Rate", "cell", 1).rateRule("Rate", "k");
  t.species("P", "cell", 0);
  t.reaction("R1", {{"Bnd", 1}, {"Const", 1}, {"Asg", 1}, {"Rate", 1}}, {{"P", 1}}, "k");
  ReducedModel red(t.m);

  Rule_t *free = ruleFor(red.r, "Free");
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(ASTNode_getType(Rule_getMath(free)), AST_INTEGER);
  EXPECT_EQ(ASTNode_getInteger(Rule_getMath(free)), 0);
  EXPECT_EQ(ruleFor(red.r, "Bnd"), nullptr);
  EXPECT_EQ(ruleFor(red.r, "Const"), nullptr);
  ASSERT_NE(ruleFor(red.r, "P"), nullptr);

  /* A ruled species keeps only its own rule. */
  int asg = 0, rate = 0;
  // The rules are counted here because ruleFor returns a single rule and would not show a second
  // one for the same variable.
  for (unsigned i = 0; i < Model_getNumRules(red.r); i++) {
    Rule_t *r = Model_getRule(red.r, i);
    asg += std::string(Rule_getVariable(r)) == "Asg";
    rate += std::string(Rule_getVariable(r)) == "Rate";
  }
  EXPECT_EQ(asg, 1);
  EXPECT_EQ(rate, 1);
  EXPECT_EQ(SBase_getTypeCode((SBase_t *)ruleFor(red.r, "Asg")), SBML_ASSIGNMENT_RULE);
  // With k = 7 the rate is 7, the species' own rule alone. A term from R1 would have changed it,
  // since Rate is also a reactant there.
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "Rate")), {{"k", 7}}), 7);
}

TEST_F(OdeConstruct, RuleOrderIsCopiedRatesConstructedAssignmentsSolvedAlgebraic)
{
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1).species("B", "cell", 1);
  t.parameter("p", 0, false).parameter("q", 0, false).parameter("z", 0, false);
  // The source order is algebraic, assignment, rate, which is the reverse of what is expected
  // below, so the result cannot come from copying the rules as they stand.
  t.algebraicRule("z - q - 1").assignmentRule("q", "2*p").rateRule("p", "1");
  t.reaction("R1", {{"A", 1}}, {{"B", 1}}, "A");
  Model_setName(t.m, "Test model");
  ReducedModel red(t.m);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  // Three rules come from the source and two are built for A and B. The loop below indexes five
  // entries, so a different number has to stop the test.
  ASSERT_EQ(Model_getNumRules(red.r), 5u);
  /* the algebraic rule became z = q + 1, after the rule for q it reads */
  int expected[] = {SBML_RATE_RULE, SBML_RATE_RULE, SBML_RATE_RULE, SBML_ASSIGNMENT_RULE,
                    SBML_ASSIGNMENT_RULE};
  const char *vars[] = {"p", "A", "B", "q", "z"};
  // From z - q - 1 = 0 with q = 4 follows z = 5. The rule is solved for z because q already has an
  // assignment rule.
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "z")), {{"q", 4}}), 5);
  for (int i = 0; i < 5; i++) {
    Rule_t *r = Model_getRule(red.r, i);
    EXPECT_EQ(SBase_getTypeCode((SBase_t *)r), expected[i]) << i;
    if (vars[i]) {
      EXPECT_STREQ(Rule_getVariable(r), vars[i]) << i;
    }
  }
  EXPECT_STREQ(Model_getId(red.r), "test");
  EXPECT_STREQ(Model_getName(red.r), "Test model");
  EXPECT_EQ(SBase_getLevel((SBase_t *)red.r), 2u);
  EXPECT_EQ(SBase_getVersion((SBase_t *)red.r), 1u);
  // The reactions are not carried over, as their effect is now contained in the rate rules for A
  // and B.
  EXPECT_EQ(Model_getNumReactions(red.r), 0u);
  /* The source is only read. */
  EXPECT_EQ(Model_getNumRules(t.m), 3u);
  EXPECT_EQ(Model_getNumReactions(t.m), 1u);
}

TEST_F(OdeConstruct, QuantitiesAreCopiedWithConcentrations)
{
  // Another version than in the test above, to show that the reduced model takes its version from
  // the source.
  TestModel t(2, 4);
  t.compartment("cell", 2).speciesAmount("S", "cell", 5).species("C", "cell", 7, true);
  t.parameter("k", 3).parameter("v", 1, false);
  t.speciesAmount("H", "cell", 3);
  // The flag is kept in the reduced model, but the initial value is still divided by the size: 3 /
  // 2 = 1.5.
  Species_setHasOnlySubstanceUnits(Model_getSpeciesById(t.m, "H"), 1);
  Compartment_setName(Model_getCompartment(t.m, 0), "the cell");
  Compartment_setUnits(Model_getCompartment(t.m, 0), "litre");
  Parameter_setUnits(Model_getParameter(t.m, 0), "second");
  ReducedModel red(t.m);
  EXPECT_EQ(SBase_getVersion((SBase_t *)red.r), 4u);

  Compartment_t *c = Model_getCompartmentById(red.r, "cell");
  ASSERT_NE(c, nullptr);
  EXPECT_DOUBLE_EQ(Compartment_getSize(c), 2);
  EXPECT_STREQ(Compartment_getName(c), "the cell");
  EXPECT_STREQ(Compartment_getUnits(c), "litre");

  Species_t *s = Model_getSpeciesById(red.r, "S");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(Species_isSetInitialConcentration(s));
  EXPECT_FALSE(Species_isSetInitialAmount(s));
  // The amount 5 in a compartment of size 2 becomes 2.5. The amount itself must be unset
  // afterwards, or the species would hold two initial values.
  EXPECT_DOUBLE_EQ(Species_getInitialConcentration(s), 2.5);
  EXPECT_STREQ(Species_getCompartment(s), "cell");
  EXPECT_TRUE(Species_getBoundaryCondition(Model_getSpeciesById(red.r, "C")));
  EXPECT_DOUBLE_EQ(Species_getInitialConcentration(Model_getSpeciesById(red.r, "C")), 7);

  /* Amount-only species become concentrations too. */
  Species_t *h = Model_getSpeciesById(red.r, "H");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(Species_getHasOnlySubstanceUnits(h));
  EXPECT_TRUE(Species_isSetInitialConcentration(h));
  EXPECT_DOUBLE_EQ(Species_getInitialConcentration(h), 1.5);

  Parameter_t *k = Model_getParameterById(red.r, "k");
  ASSERT_NE(k, nullptr);
  EXPECT_DOUBLE_EQ(Parameter_getValue(k), 3);
  EXPECT_STREQ(Parameter_getUnits(k), "second");
  EXPECT_TRUE(Parameter_getConstant(k));
  EXPECT_FALSE(Parameter_getConstant(Model_getParameterById(red.r, "v")));
}

TEST_F(OdeConstruct, ReactionWithoutKineticLawFailsItsSpecies)
{
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1).species("B", "cell", 0).species("C", "cell", 0);
  // A is named twice as a reactant, and the missing law is reported once for each reference. That
  // explains the two equal codes at the start of the list below.
  t.reaction("R1", {{"A", 1}, {"A", 1}}, {}, nullptr);
  t.reaction("R2", {{"B", 1}}, {{"C", 1}}, "B");
  // The failure stays with A: the reduction goes on, still returns a model, and B and C get their
  // rules from R2.
  ReducedModel red(t.m);
  ASSERT_NE(red.r, nullptr);
  // The order runs from the particular to the general: the reaction, then the species, then the
  // model as a whole. The message checks below use these positions, with A at index 2 and the
  // model at index 3.
  EXPECT_EQ(codes(ERROR_ERROR_TYPE),
            (std::vector<int>{SOLVER_ERROR_NO_KINETIC_LAW_FOUND_FOR_REACTION,
                              SOLVER_ERROR_NO_KINETIC_LAW_FOUND_FOR_REACTION,
                              SOLVER_ERROR_ODE_COULD_NOT_BE_CONSTRUCTED_FOR_SPECIES,
                              SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED}));
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0),
               "The model has no kinetic law for reaction R1");
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 2),
               "ODE could not be constructed for species A");
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 3), "ODE model could not be constructed");
  EXPECT_EQ(ruleFor(red.r, "A"), nullptr);
  EXPECT_NE(ruleFor(red.r, "B"), nullptr);
  EXPECT_NE(ruleFor(red.r, "C"), nullptr);
}

TEST_F(OdeConstruct, SpeciesOdeIsNullWithoutKineticLaw)
{
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1);
  t.reaction("R1", {}, {{"A", 1}}, nullptr);
  // Called directly, the function reports only the missing law. The errors for the species and for
  // the model are added by Model_reduceToOdes, as the test above shows. Here the species is a
  // product, so that side is covered too.
  EXPECT_EQ(Species_odeFromReactions(Model_getSpecies(t.m, 0), t.m), nullptr);
  EXPECT_EQ(codes(ERROR_ERROR_TYPE),
            std::vector<int>{SOLVER_ERROR_NO_KINETIC_LAW_FOUND_FOR_REACTION});
}

/* Only a model built in code can hold a species without an id. */
TEST_F(OdeConstruct, SpeciesWithoutIdFailsOnlyItself)
{
  TestModel t;
  t.compartment("cell", 2).species("A", "cell", 1).parameter("k", 3);
  Species_t *anonymous = Model_createSpecies(t.m);
  Species_setCompartment(anonymous, "cell");
  Species_setInitialConcentration(anonymous, 1);
  t.reaction("R1", {{"A", 1}}, {}, "k*A");

  // No reaction refers to a species without an id, so its formula is the integer 0, as for any
  // species in no reaction. This call records no error, otherwise the list of codes below would be
  // longer.
  ASTNode_t *ode = Species_odeFromReactions(anonymous, t.m);
  ASSERT_NE(ode, nullptr);
  EXPECT_EQ(ASTNode_getType(ode), AST_INTEGER);
  EXPECT_EQ(ASTNode_getInteger(ode), 0);
  // The returned tree belongs to the caller.
  ASTNode_free(ode);

  ReducedModel red(t.m);
  ASSERT_NE(red.r, nullptr);
  // The formula exists, but a rule needs the id of its variable, so the species fails in the
  // reduction and the model error follows.
  EXPECT_EQ(codes(ERROR_ERROR_TYPE),
            (std::vector<int>{SOLVER_ERROR_ODE_COULD_NOT_BE_CONSTRUCTED_FOR_SPECIES,
                              SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED}));
  // Only A has a rule: -(3 * 1) / 2 = -1.5.
  EXPECT_EQ(Model_getNumRules(red.r), 1u);
  ASSERT_NE(ruleFor(red.r, "A"), nullptr);
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "A")), {{"k", 3}, {"A", 1}, {"cell", 2}}),
                   -1.5);
}

/* libsbml makes no model of a level it does not know, so there is nothing
 * to reduce into. */
TEST_F(OdeConstruct, UnknownLevelGivesNoReducedModel)
{
  SBMLDocument_t *d = readSBML(VORSTEL_TEST_DATA "/fuzz_unknown_level.xml");
  // Makes sure that the reader did deliver a model, so that the null below comes from the
  // reduction and not from a missing input.
  ASSERT_NE(SBMLDocument_getModel(d), nullptr);
  EXPECT_EQ(Model_reduceToOdes(SBMLDocument_getModel(d)), nullptr);
  EXPECT_EQ(codes(ERROR_ERROR_TYPE),
            (std::vector<int>{SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED}));
  SBMLDocument_free(d);
}

TEST_F(OdeConstruct, EventsAreCopiedWithOneWarning)
{
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1).parameter("k", 1).parameter("d", 2);
  t.function("twice", "lambda(x, 2*x)");
  Event_t *e = t.event("e1", "time > twice(1)", {{"A", "twice(k)"}, {"k", "3"}});
  Event_setName(e, "first");
  ASTNode_t *delay = TestModel::parse("twice(d)");
  // The delay is created inside the event and owned by it, but it copies the formula, so the
  // parsed tree is freed separately.
  Delay_setMath(Event_createDelay(e), delay);
  ASTNode_free(delay);
  t.event("e2", "A < 0.5", {{"A", "1"}});
  // An event without assignments has no effect on any variable, yet it is copied like the others
  // and must not be dropped.
  t.event("e3", "A < 0.1", {});
  ReducedModel red(t.m);
  // Three events give a single warning, recorded for the model and not for each event.
  EXPECT_EQ(codes(WARNING_ERROR_TYPE), std::vector<int>{SOLVER_ERROR_THE_MODEL_CONTAINS_EVENTS});
  EXPECT_STREQ(SolverError_getMessage(WARNING_ERROR_TYPE, 0),
               "The model contains events. The Vorstel implementation of events is not fully "
               "SBML conformant. Results will depend on the simulation duration and the number "
               "of output steps.");
  ASSERT_EQ(Model_getNumEvents(red.r), 3u);
  Event_t *r1 = Model_getEvent(red.r, 0);
  EXPECT_STREQ(Event_getId(r1), "e1");
  EXPECT_STREQ(Event_getName(r1), "first");
  ASSERT_EQ(Event_getNumEventAssignments(r1), 2u);
  EXPECT_STREQ(EventAssignment_getVariable(Event_getEventAssignment(r1, 0)), "A");
  EXPECT_STREQ(EventAssignment_getVariable(Event_getEventAssignment(r1, 1)), "k");
  /* Assignments and triggers are expanded; delays are not. */
  const ASTNode_t *a0 = EventAssignment_getMath(Event_getEventAssignment(r1, 0));
  EXPECT_FALSE(callsFunction(a0, "twice"));
  // twice(k) is expanded to 2 * k, so k = 4 gives 8.
  EXPECT_DOUBLE_EQ(evalWith(a0, {{"k", 4}}), 8);
  EXPECT_FALSE(callsFunction(Trigger_getMath(Event_getTrigger(r1)), "twice"));
  ASSERT_NE(Event_getDelay(r1), nullptr);
  // The delay still calls twice, so whoever evaluates it needs the function definition.
  EXPECT_TRUE(callsFunction(Delay_getMath(Event_getDelay(r1)), "twice"));
  EXPECT_EQ(Event_getNumEventAssignments(Model_getEvent(red.r, 1)), 1u);
  EXPECT_EQ(Event_getNumEventAssignments(Model_getEvent(red.r, 2)), 0u);
}

TEST_F(OdeConstruct, UnsolvableAlgebraicRulesAreCopiedWithOneError)
{
  /* y is constant: x cannot satisfy both rules */
  TestModel t;
  t.compartment("cell", 1).parameter("x", 1, false).parameter("y", 1, true);
  // Only x is free, and one rule is enough to determine it. Nothing is left for the second rule,
  // and that is the one the message names, counting from 1.
  t.algebraicRule("x + y - 2").algebraicRule("x - y");
  ReducedModel red(t.m);
  EXPECT_EQ(codes(ERROR_ERROR_TYPE),
            std::vector<int>{SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES});
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0),
               "The algebraic rule 2 of the model cannot be solved: 0 = x - y determines no "
               "variable: every variable in it is constant or determined otherwise, or by other "
               "algebraic rules");
  int algebraic = 0;
  for (unsigned i = 0; i < Model_getNumRules(red.r); i++)
    algebraic += SBase_getTypeCode((SBase_t *)Model_getRule(red.r, i)) == SBML_ALGEBRAIC_RULE;
  // Both rules stay algebraic. The first could have been solved for x on its own, but no partial
  // solution is put into the model.
  EXPECT_EQ(algebraic, 2);
}

TEST_F(OdeConstruct, AlgebraicRulesBecomeAssignmentRules)
{
  /* S is in no reaction, so the rule determines it, not A; x and y
   * determine each other */
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1).species("S", "cell", 0);
  t.parameter("x", 0, false).parameter("y", 0, false).parameter("k", 2);
  t.reaction("R1", {{"A", 1}}, {}, "k*A");
  // The first rule is solved for S, because A is already determined by its reaction. The other two
  // can only be solved together: x + y = 2 and x = y give 1 for both.
  t.algebraicRule("A + S - 3").algebraicRule("x + y - 2").algebraicRule("x - y");
  ReducedModel red(t.m);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  ASSERT_NE(ruleFor(red.r, "S"), nullptr);
  EXPECT_EQ(SBase_getTypeCode((SBase_t *)ruleFor(red.r, "S")), SBML_ASSIGNMENT_RULE);
  // S = 3 - A, so A = 0.5 gives 2.5.
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "S")), {{"A", 0.5}}), 2.5);
  // No values are passed in, so the formula for x can no longer mention y, nor the one for y
  // mention x. Each would otherwise wait for the other.
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "x")), {}), 1);
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "y")), {}), 1);
  EXPECT_EQ(SBase_getTypeCode((SBase_t *)ruleFor(red.r, "A")), SBML_RATE_RULE);
  /* the initial value follows the rule */
  EXPECT_DOUBLE_EQ(Species_getInitialConcentration(Model_getSpeciesById(red.r, "S")), 2);
  for (unsigned i = 0; i < Model_getNumRules(red.r); i++)
    EXPECT_NE(SBase_getTypeCode((SBase_t *)Model_getRule(red.r, i)), SBML_ALGEBRAIC_RULE);
}

TEST_F(OdeConstruct, LocalParameterShadowsGlobal)
{
  TestModel t;
  t.compartment("cell", 1).species("A", "cell", 1).parameter("k", 5);
  Reaction_t *r = t.reaction("R1", {{"A", 1}}, {}, "k*A");
  TestModel::localParameter(r, "k", 2);
  ReducedModel red(t.m);
  // The local value 2 counts and not the global 5 passed in here: -(2 * 1) / 1 = -2. Rules know no
  // local parameters, so the value has to be put into the formula during the reduction.
  EXPECT_DOUBLE_EQ(evalWith(Rule_getMath(ruleFor(red.r, "A")), {{"k", 5}, {"A", 1}, {"cell", 1}}),
                   -2);
}

TEST_F(OdeConstruct, FunctionDefinitionsAreExpandedWhateverTheirOrder)
{
  {
    TestModel t;
    t.compartment("cell", 1).parameter("y", 3).parameter("x", 0, false);
    // The parameter of f has the same name as the variable x of the model. The x in the body must
    // take the argument y, giving 2 * 3 = 6, and not refer back to the variable being assigned.
    t.function("f", "lambda(x, 2*x)").rateRule("x", "f(y)");
    ReducedModel red(t.m);
    const ASTNode_t *math = Rule_getMath(ruleFor(red.r, "x"));
    EXPECT_FALSE(callsFunction(math, "f"));
    EXPECT_DOUBLE_EQ(evalWith(math, {{"y", 3}}), 6);
    // The definition is kept although no rule calls it any more.
    ASSERT_EQ(Model_getNumFunctionDefinitions(red.r), 1u);
    EXPECT_STREQ(FunctionDefinition_getId(Model_getFunctionDefinition(red.r, 0)), "f");
  }
  {
    TestModel t;
    t.compartment("cell", 1).parameter("y", 3).parameter("x", 0, false);
    // g is defined before the f it calls, so a single pass that handled f first would miss the
    // call that g brings in. Expected is f(3) + 1 = 3 * 3 + 1 = 10; the next block has the
    // definitions the other way round.
    t.function("g", "lambda(x, f(x) + 1)").function("f", "lambda(x, 3*x)");
    t.assignmentRule("x", "g(y)");
    ReducedModel red(t.m);
    const ASTNode_t *math = Rule_getMath(ruleFor(red.r, "x"));
    EXPECT_FALSE(callsFunction(math, "f"));
    EXPECT_FALSE(callsFunction(math, "g"));
    EXPECT_DOUBLE_EQ(evalWith(math, {{"y", 3}}), 10);
  }
  {
    TestModel t;
    t.compartment("cell", 1).parameter("y", 3).parameter("x", 0, false);
    t.function("f", "lambda(x, 3*x)").function("g", "lambda(x, f(x) + 1)");
    t.assignmentRule("x", "g(y)");
    ReducedModel red(t.m);
    const ASTNode_t *math = Rule_getMath(ruleFor(red.r, "x"));
    EXPECT_FALSE(callsFunction(math, "f"));
    EXPECT_FALSE(callsFunction(math, "g"));
    EXPECT_DOUBLE_EQ(evalWith(math, {{"y", 3}}), 10);
  }
}

/* Calls that one application of each definition leaves behind are
 * expanded as well; calls that can never be expanded end the work. */
TEST_F(OdeConstruct, FunctionCallsLeftByOneApplicationAreExpandedToo)
{
  // Worked values with y = 3 and z = 2: m(y, m(z, y)) is 3 * (2 * 3) = 18, the second row is ((3 *
  // 2) * 2) * (3 * 3) = 108, the third 6 * 6 + 1 = 37, and h(y) is (3 * 2) * 2 = 12. In the last
  // three rows a call must remain: r calls itself, r and q call each other, and m(y) has too few
  // arguments.
  struct Case {
    const char *rule;
    std::vector<std::pair<const char *, const char *>> functions;
    const char *remaining; /* function still called afterwards, or null */
    double value;          /* with y = 3, z = 2, when nothing remains */
  } cases[] = {
      {"m(y, m(z, y))", {{"m", "lambda(a, b, a*b)"}}, nullptr, 18},
      {"m(m(m(y, z), z), m(y, y))", {{"m", "lambda(a, b, a*b)"}}, nullptr, 108},
      {"g(m(y, z))", {{"m", "lambda(a, b, a*b)"}, {"g", "lambda(a, m(a, a) + 1)"}}, nullptr, 37},
      {"h(y)",
       {{"m", "lambda(a, b, a*b)"}, {"g", "lambda(a, m(a, 2))"}, {"h", "lambda(a, g(g(a)))"}},
       nullptr,
       12},
      {"r(y)", {{"r", "lambda(a, r(a) + 1)"}}, "r", 0},
      {"q(y) + m(y, z)",
       {{"r", "lambda(a, q(a))"}, {"q", "lambda(a, r(a))"}, {"m", "lambda(a, b, a*b)"}},
       "r",
       0},
      {"m(y)", {{"m", "lambda(a, b, a*b)"}}, "m", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rule);
    TestModel t;
    t.compartment("cell", 1).parameter("y", 3).parameter("z", 2).parameter("x", 0, false);
    for (auto &f : c.functions)
      t.function(f.first, f.second);
    t.assignmentRule("x", c.rule);
    ReducedModel red(t.m);
    const ASTNode_t *math = Rule_getMath(ruleFor(red.r, "x"));
    ASSERT_NE(math, nullptr);
    // For these rows the main point is that the reduction returned at all. The formula still
    // contains a call, so it is not evaluated.
    if (c.remaining) {
      EXPECT_TRUE(callsFunction(math, c.remaining));
      continue;
    }
    for (auto &f : c.functions)
      EXPECT_FALSE(callsFunction(math, f.first)) << f.first;
    EXPECT_DOUBLE_EQ(evalWith(math, {{"y", 3}, {"z", 2}}), c.value);
  }
}

/* Arguments are inserted for the parameters, not into one another. */
TEST_F(OdeConstruct, ArgumentsMentioningParameterNamesAreInsertedAsTheyAre)
{
  // Inserting the arguments one after the other would give different numbers. f(b, 1) would become
  // b + b and then 1 + 1 = 2 instead of 7 + 1 = 8, and f(b, a) would become a - a = 0 instead of 7
  // - 5 = 2. In the last row the condition gt(y, 2) would also take the place of the value, giving
  // 1 instead of 3.
  struct Case {
    const char *function;
    const char *rule;
    double value; /* with a = 5, b = 7, y = 3 */
  } cases[] = {
      {"lambda(a, b, a + b)", "f(b, 1)", 8},
      {"lambda(a, b, a - b)", "f(b, a)", 2},
      {"lambda(a, b, a*b)", "f(y, a + b)", 36},
      {"lambda(a, b, a / b)", "f(f(b, a), y)", 7.0 / 5 / 3},
      {"lambda(x, y, piecewise(x, y, 0))", "f(y, gt(y, 2))", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rule);
    TestModel t;
    t.compartment("cell", 1).parameter("a", 5).parameter("b", 7).parameter("y", 3);
    t.parameter("x", 0, false).function("f", c.function).assignmentRule("x", c.rule);
    ReducedModel red(t.m);
    const ASTNode_t *math = Rule_getMath(ruleFor(red.r, "x"));
    ASSERT_NE(math, nullptr);
    EXPECT_FALSE(callsFunction(math, "f"));
    EXPECT_DOUBLE_EQ(evalWith(math, {{"a", 5}, {"b", 7}, {"y", 3}}), c.value);
  }
}

TEST_F(OdeConstruct, NestedCallsInRateLawsAndEventsAreExpanded)
{
  TestModel t;
  t.compartment("cell", 2).species("A", "cell", 3).parameter("k", 4).parameter("p", 0, false);
  t.function("m", "lambda(a, b, a*b)");
  // The inner call is an argument of the outer one, so one application is not enough. The result
  // is -(4 * (3 * 2)) / 2 = -12, the last division being by the compartment.
  t.reaction("R1", {{"A", 1}}, {}, "m(k, m(A, cell))");
  t.event("e1", "m(m(A, 1), 1) > 2", {{"p", "m(m(k, 2), 1)"}});
  ReducedModel red(t.m);
  const ASTNode_t *ode = Rule_getMath(ruleFor(red.r, "A"));
  EXPECT_FALSE(callsFunction(ode, "m"));
  EXPECT_DOUBLE_EQ(evalWith(ode, {{"k", 4}, {"A", 3}, {"cell", 2}}), -12);
  Event_t *e = Model_getEvent(red.r, 0);
  EXPECT_FALSE(callsFunction(Trigger_getMath(Event_getTrigger(e)), "m"));
  const ASTNode_t *assigned = EventAssignment_getMath(Event_getEventAssignment(e, 0));
  EXPECT_FALSE(callsFunction(assigned, "m"));
  // m(m(k, 2), 1) is (4 * 2) * 1 = 8.
  EXPECT_DOUBLE_EQ(evalWith(assigned, {{"k", 4}}), 8);
}

TEST_F(OdeConstruct, TimeSymbolIsNamedTimeWhateverItsText)
{
  TestModel t;
  t.compartment("cell", 1).parameter("p1", 5).parameter("x", 0, false);
  t.rateRule("x", "2 * p1");
  /* The time symbol written with the text of a parameter's id. */
  ASTNode_t *math = ASTNode_deepCopy(Rule_getMath(Model_getRule(t.m, 0)));
  ASTNode_t *time = ASTNode_getChild(math, 1);
  // The node type makes this the time symbol, while its text still reads like the parameter p1.
  // Going by the text would confuse the two.
  ASTNode_setType(time, AST_NAME_TIME);
  ASTNode_setName(time, "p1");
  Rule_setMath(Model_getRule(t.m, 0), math);
  ASTNode_free(math);
  ReducedModel red(t.m);
  const ASTNode_t *reduced = Rule_getMath(ruleFor(red.r, "x"));
  EXPECT_STREQ(ASTNode_getName(ASTNode_getChild(reduced, 1)), "time");
  // Read as time the formula gives 2 * 3 = 6; read as the parameter p1 it would give 10.
  EXPECT_DOUBLE_EQ(evalWith(reduced, {{"time", 3}, {"p1", 5}}), 6);
}

TEST_F(OdeConstruct, GetValueByIdSearchesParametersCompartmentsSpecies)
{
  TestModel t;
  t.compartment("cell", 2).species("C", "cell", 7).speciesAmount("S", "cell", 5);
  t.parameter("k", 3);
  EXPECT_DOUBLE_EQ(Model_getValueById(t.m, "k"), 3);
  EXPECT_DOUBLE_EQ(Model_getValueById(t.m, "cell"), 2);
  EXPECT_DOUBLE_EQ(Model_getValueById(t.m, "C"), 7);
  // The species was given as an amount, but the value returned is the concentration 5 / 2.
  EXPECT_DOUBLE_EQ(Model_getValueById(t.m, "S"), 2.5);

  // Capturing has to begin before the call, because the message goes straight to stderr. An
  // unknown id is not recorded as a solver error, and the 0 returned looks the same as a real
  // value of 0.
  testing::internal::CaptureStderr();
  double v = Model_getValueById(t.m, "nothing");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(v, 0);
  EXPECT_EQ(err, "Value for nothing not found!Defaults to 0. Please check model!");
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(WARNING_ERROR_TYPE), 0);
}

TEST_F(OdeConstruct, SetValuePrefersLocalParameterOfNamedReaction)
{
  TestModel t;
  t.compartment("cell", 2).species("C", "cell", 7).speciesAmount("S", "cell", 5);
  t.parameter("k", 5);
  Reaction_t *r = t.reaction("R1", {{"C", 1}}, {}, "k*C");
  TestModel::localParameter(r, "k", 1);
  Parameter_t *local = KineticLaw_getParameter(Reaction_getKineticLaw(r), 0);
  Parameter_t *global = Model_getParameterById(t.m, "k");

  // The return value 1 means that something was set. The reaction is named, so its local k changes
  // and the global k keeps 5.
  EXPECT_EQ(Model_setValue(t.m, "k", "R1", 3), 1);
  EXPECT_DOUBLE_EQ(Parameter_getValue(local), 3);
  EXPECT_DOUBLE_EQ(Parameter_getValue(global), 5);

  // An unknown reaction is no error: the search falls back to the global parameter, and the local
  // one keeps the 3 set above.
  EXPECT_EQ(Model_setValue(t.m, "k", "noSuchReaction", 9), 1);
  EXPECT_DOUBLE_EQ(Parameter_getValue(local), 3);
  EXPECT_DOUBLE_EQ(Parameter_getValue(global), 9);

  EXPECT_EQ(Model_setValue(t.m, "cell", "", 4), 1);
  EXPECT_DOUBLE_EQ(Compartment_getSize(Model_getCompartment(t.m, 0)), 4);
  // The value is stored in the form the species was given in, an amount for S and a concentration
  // for C. Model_getValueById returns a concentration for both, so for S it does not give back the
  // number set here.
  EXPECT_EQ(Model_setValue(t.m, "S", "", 6), 1);
  EXPECT_DOUBLE_EQ(Species_getInitialAmount(Model_getSpeciesById(t.m, "S")), 6);
  EXPECT_EQ(Model_setValue(t.m, "C", "", 8), 1);
  EXPECT_DOUBLE_EQ(Species_getInitialConcentration(Model_getSpeciesById(t.m, "C")), 8);
  // With an id found nowhere the result is 0, even though the reaction exists.
  EXPECT_EQ(Model_setValue(t.m, "nothing", "R1", 1), 0);
}

TEST_F(OdeConstruct, SetValuePassesOverLocalParameterWithoutId)
{
  TestModel t;
  t.compartment("cell", 2).species("C", "cell", 7);
  Reaction_t *r = t.reaction("R1", {{"C", 1}}, {}, "k*C");
  KineticLaw_t *kl = Reaction_getKineticLaw(r);
  // Created before k, so the search through the local parameters meets the one without an id
  // first. It has to pass over the null id and go on to k at index 1.
  Parameter_t *anonymous = KineticLaw_createParameter(kl);
  Parameter_setValue(anonymous, 4);
  TestModel::localParameter(r, "k", 1);
  Parameter_t *local = KineticLaw_getParameter(kl, 1);

  EXPECT_EQ(Model_setValue(t.m, "k", "R1", 3), 1);
  EXPECT_DOUBLE_EQ(Parameter_getValue(local), 3);
  EXPECT_DOUBLE_EQ(Parameter_getValue(anonymous), 4);
  // No id matches here, so the search runs through the whole list, and the parameter without an id
  // must neither count as a match nor be changed.
  EXPECT_EQ(Model_setValue(t.m, "nothing", "R1", 1), 0);
  EXPECT_DOUBLE_EQ(Parameter_getValue(anonymous), 4);
}

} // namespace
