/*
 * test_semantics.cpp - SBML semantics beyond Level 2 Version 1 through the
 * whole road (file, reduction, ODE model, integration): small fixtures in
 * tests/data/sem_*.xml, each compared with its analytic solution.
 */
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeConstruct.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

namespace {

std::string fixture(const char *name) { return std::string(VORSTEL_TEST_DATA) + "/" + name; }

bool logHasText(errorType_t type, int code, const std::string &text)
{
  for (int i = 0; i < SolverError_getNum(type); i++)
    if (SolverError_getCode(type, i) == code &&
        std::string(SolverError_getMessage(type, i)).find(text) != std::string::npos)
      return true;
  return false;
}

/* A model read from a fixture and integrated from 0 to `end` in `steps`
 * outputs; the stored values are read by id and output number. */
class Course {
public:
  Course(const char *name, double end, int steps)
  {
    SolverError_clear();
    om_ = ODEModel_createFromFile(fixture(name).c_str());
    if (!om_)
      return;
    opt_ = CvodeSettings_createWithTime(end, steps);
    CvodeSettings_setErrors(opt_, 1e-14, 1e-10, 100000);
    ii_ = IntegratorInstance_create(om_, opt_);
    if (ii_)
      ok_ = IntegratorInstance_integrate(ii_) == 0;
  }
  ~Course()
  {
    IntegratorInstance_free(ii_);
    CvodeSettings_free(opt_);
    ODEModel_free(om_);
  }
  Course(const Course &) = delete;
  Course &operator=(const Course &) = delete;

  bool ok() const { return ok_; }
  odeModel_t *om() const { return om_; }
  double at(const char *id, int k) const
  {
    variableIndex_t *vi = ODEModel_getVariableIndex(om_, id);
    EXPECT_NE(vi, nullptr) << id;
    if (!vi)
      return NAN;
    double v = ii_->results->value[vi->index][k];
    VariableIndex_free(vi);
    return v;
  }

private:
  odeModel_t *om_ = nullptr;
  cvodeSettings_t *opt_ = nullptr;
  integratorInstance_t *ii_ = nullptr;
  bool ok_ = false;
};

const double TOL = 1e-7;

} // namespace

/* S1 starts at the value of its initial assignment, k/4, not at its
 * declared amount; p2 = 2 p1 is given before the rule p1 = t + 1 it reads. */
TEST(Semantics, InitialAssignmentAndRulesInDependencyOrder)
{
  Course c("sem_initial_assignment.xml", 1, 2);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("S1", 0), 0.00025, 1e-12);
  EXPECT_NEAR(c.at("S1", 2), 0.00025 * exp(-1.0), 1e-11);
  for (int k = 0; k <= 2; k++) {
    EXPECT_NEAR(c.at("p1", k), 1 + 0.5 * k, TOL);
    EXPECT_NEAR(c.at("p2", k), 2 * (1 + 0.5 * k), TOL);
  }
}

/* The initial value of the instance at t0 is the initial assignment's. */
TEST(Semantics, InitialValueIsReadAtTheStart)
{
  SolverError_clear();
  odeModel_t *om = ODEModel_createFromFile(fixture("sem_initial_assignment.xml").c_str());
  ASSERT_NE(om, nullptr);
  cvodeSettings_t *opt = CvodeSettings_createWithTime(1, 2);
  integratorInstance_t *ii = IntegratorInstance_create(om, opt);
  ASSERT_NE(ii, nullptr);
  variableIndex_t *vi = ODEModel_getVariableIndex(om, "S1");
  EXPECT_NEAR(IntegratorInstance_getVariableValue(ii, vi), 0.00025, 1e-12);
  VariableIndex_free(vi);
  IntegratorInstance_free(ii);
  CvodeSettings_free(opt);
  ODEModel_free(om);
}

/* Assignment rules that define each other cannot be ordered. */
TEST(Semantics, CyclicRulesAreRefused)
{
  SolverError_clear();
  /* read without libsbml's consistency check, which finds the cycle too */
  SBMLDocument_t *d = readSBML(fixture("sem_rule_cycle.xml").c_str());
  EXPECT_EQ(ODEModel_createFromSBML2(d), nullptr);
  EXPECT_TRUE(logHasText(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                         "is defined through itself"));
  SBMLDocument_free(d);
  SolverError_clear();
}

/* The compartment's initial assignment (2, declared 1) divides S's amount
 * 4; P has only substance units: its concentration 3 is the amount 6. */
TEST(Semantics, InitialConcentrationFromActualCompartmentSize)
{
  Course c("sem_rule_sized_compartment.xml", 1, 1);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("C", 0), 2, TOL);
  EXPECT_NEAR(c.at("S", 0), 2, TOL);
  EXPECT_NEAR(c.at("P", 0), 6, TOL);
  EXPECT_NEAR(c.at("S", 1), 2, TOL);
}

/* A species with only substance units in a compartment of size 3 is its
 * amount, in the rate law and in the value vector: S = 6 exp(-t/2). */
TEST(Semantics, OnlySubstanceUnitsSpeciesIsItsAmount)
{
  Course c("sem_only_substance.xml", 2, 4);
  ASSERT_TRUE(c.ok());
  for (int k = 0; k <= 4; k++)
    EXPECT_NEAR(c.at("S", k), 6 * exp(-0.25 * k), 1e-6) << k;
}

/* C = 1 + t; [S] = 1/(1 + t) (amount kept), [P] = t/(1 + t) (amount t). */
TEST(Semantics, GrowingCompartmentDilutes)
{
  Course c("sem_growing_compartment.xml", 2, 4);
  ASSERT_TRUE(c.ok());
  for (int k = 0; k <= 4; k++) {
    double t = 0.5 * k;
    EXPECT_NEAR(c.at("C", k), 1 + t, TOL);
    EXPECT_NEAR(c.at("S", k), 1 / (1 + t), 1e-6) << t;
    EXPECT_NEAR(c.at("P", k), t / (1 + t), 1e-6) << t;
  }
}

/* A constant species keeps its amount in a growing compartment, C = 1 + t:
 * [S] = 1/(1 + t); a Level 2 Version 1 model keeps it a constant of the
 * model, [S] = 1. */
TEST(Semantics, ConstantSpeciesInGrowingCompartment)
{
  struct Case {
    const char *file;
    bool keepsAmount;
  } cases[] = {{"sem_constant_species_l2v4.xml", true}, {"sem_constant_species_l2v1.xml", false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    Course c(k.file, 2, 4);
    ASSERT_TRUE(c.ok());
    for (int j = 0; j <= 4; j++) {
      double t = 0.5 * j;
      EXPECT_NEAR(c.at("C", j), 1 + t, TOL);
      EXPECT_NEAR(c.at("S", j), k.keepsAmount ? 1 / (1 + t) : 1, 1e-6) << t;
    }
  }
}

/* The species' conversion factor 2, the model's 3 for the other. */
TEST(Semantics, ConversionFactorsScaleTheRates)
{
  Course c("sem_conversion_factor.xml", 1, 2);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("S", 2), 2, 1e-6);
  EXPECT_NEAR(c.at("P", 2), 3, 1e-6);
}

/* Stoichiometry sr = t by a rule: S = t^2/2; the local parameter sr of
 * the rate law does not shadow it; sr has a slot of its own. */
TEST(Semantics, StoichiometryChangedByRule)
{
  Course c("sem_variable_stoichiometry.xml", 1, 2);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("S", 1), 0.125, 1e-6);
  EXPECT_NEAR(c.at("S", 2), 0.5, 1e-6);
  EXPECT_NEAR(c.at("sr", 2), 1, TOL);
}

/* A rate rule reads the reaction's rate by its id: p = 1 - exp(-t); the
 * rate is reachable through the variable index. */
TEST(Semantics, ReactionIdIsItsRate)
{
  Course c("sem_reaction_rate.xml", 1, 2);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("p", 2), 1 - exp(-1.0), 1e-6);
  EXPECT_NEAR(c.at("R", 2), exp(-1.0), 1e-6);
}

/* rateOf(x) with dx/dt = 3, avogadro / 1e23, max, min, quotient and rem
 * (toward 0) and implies with numbers and truth values. */
TEST(Semantics, Level3Version2Math)
{
  Course c("sem_level3_math.xml", 1, 2);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("r", 1), 3, TOL);
  EXPECT_NEAR(c.at("na", 0), 6.02214179, 1e-8);
  EXPECT_NEAR(c.at("mx", 0), 1, TOL); /* x = 0 */
  EXPECT_NEAR(c.at("mx", 2), 3, TOL); /* x = 3 */
  EXPECT_NEAR(c.at("mn", 2), 0.5, TOL);
  EXPECT_EQ(c.at("q", 0), -3);
  EXPECT_EQ(c.at("rm", 0), -1);
  EXPECT_EQ(c.at("im", 0), 1);
}

/* A comp model is flattened when read: the submodel's species A__S
 * decays as exp(-t). */
TEST(Semantics, CompModelIsFlattened)
{
  Course c("sem_comp.xml", 1, 2);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("A__S", 0), 1, TOL);
  EXPECT_NEAR(c.at("A__S", 2), exp(-1.0), 1e-6);
}

/* A parameter named time is read as the parameter, the time symbol as
 * the time: x' = t, y' = time (10), a = t + time at the start. */
TEST(Semantics, ParameterNamedTimeIsNotTheTime)
{
  Course c("sem_time_named.xml", 2, 2);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("a", 0), 10, TOL);
  EXPECT_NEAR(c.at("a", 2), 10, TOL);
  for (int k = 0; k <= 2; k++) {
    EXPECT_NEAR(c.at("x", k), 0.5 * k * k, 1e-6) << k;
    EXPECT_NEAR(c.at("y", k), 10 * k, 1e-6) << k;
  }
}

/* rateOf in an event's delay and priority becomes the rate it reads. */
TEST(Semantics, RateOfInDelayAndPriority)
{
  SolverError_clear();
  SBMLDocument_t *d = readSBML(fixture("sem_rateof_event.xml").c_str());
  Model_t *r = Model_reduceToOdes(SBMLDocument_getModel(d));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(Model_getNumEvents(r), 1u);
  Event_t *e = Model_getEvent(r, 0);
  for (const ASTNode_t *math :
       {Delay_getMath(Event_getDelay(e)), Priority_getMath(Event_getPriority(e))}) {
    ASSERT_NE(math, nullptr);
    EXPECT_EQ(evaluateAST(const_cast<ASTNode_t *>(math), nullptr), 3);
  }
  Model_free(r);
  SBMLDocument_free(d);
  SolverError_clear();
}

/* An event without a trigger formula never fires and an event assignment
 * without math assigns nothing; the other assignment of its event does. */
TEST(Semantics, EventElementsWithoutMath)
{
  Course c("sem_event_no_math.xml", 1, 4);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("x", 4), 1, TOL);
  EXPECT_EQ(c.at("y", 4), 0);
  EXPECT_EQ(c.at("z", 4), 1);
}

/* A comp document handed over in memory is flattened too, from a copy:
 * the caller's document keeps its submodels. */
TEST(Semantics, CompDocumentFromMemoryIsFlattenedFromACopy)
{
  SolverError_clear();
  SBMLDocument_t *d = readSBML(fixture("sem_comp.xml").c_str());
  ASSERT_NE(d, nullptr);
  odeModel_t *om = ODEModel_createFromSBML2(d);
  ASSERT_NE(om, nullptr);
  variableIndex_t *vi = ODEModel_getVariableIndex(om, "A__S");
  EXPECT_NE(vi, nullptr);
  VariableIndex_free(vi);
  EXPECT_TRUE(static_cast<SBMLDocument *>(d)->isPackageEnabled("comp"));
  EXPECT_EQ(Model_getNumSpecies(SBMLDocument_getModel(d)), 0u);
  cvodeSettings_t *opt = CvodeSettings_createWithTime(1, 1);
  integratorInstance_t *ii = IntegratorInstance_create(om, opt);
  ASSERT_NE(ii, nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(ii), 0);
  vi = ODEModel_getVariableIndex(om, "A__S");
  EXPECT_NEAR(IntegratorInstance_getVariableValue(ii, vi), exp(-1.0), 1e-6);
  VariableIndex_free(vi);
  IntegratorInstance_free(ii);
  CvodeSettings_free(opt);
  ODEModel_free(om);
  SBMLDocument_free(d);
  SolverError_clear();
}

/* What the engine cannot simulate is refused when the model is built,
 * naming the construct and the element. */
TEST(Semantics, UnsupportedConstructsAreRefusedByName)
{
  struct Case {
    const char *file, *text;
  } cases[] = {
      {"sem_fast.xml",
       "fast reactions cannot be held at equilibrium: the equilibrium of rate law time"},
      {"sem_qual.xml", "package qual is not simulated"},
      {"sem_time_unnamed.xml", "the time symbol has no name"},
      {"sem_delayed_resize.xml", "event E resizes a compartment after its delay"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    SolverError_clear();
    EXPECT_EQ(ODEModel_createFromFile(fixture(k.file).c_str()), nullptr);
    EXPECT_TRUE(
        logHasText(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED, k.text));
  }
  SolverError_clear();
}

/* An event that doubles the compartment keeps the amounts of S and of the
 * constant K (their concentrations halve) and leaves P to its own
 * assignment. */
TEST(Semantics, EventResizingCompartmentKeepsAmounts)
{
  Course c("sem_event_resize.xml", 1, 4);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("S", 0), 1, TOL);
  EXPECT_NEAR(c.at("C", 4), 2, TOL);
  EXPECT_NEAR(c.at("S", 4), 0.5, TOL);
  EXPECT_NEAR(c.at("K", 0), 1, TOL);
  EXPECT_NEAR(c.at("K", 4), 0.5, TOL);
  EXPECT_NEAR(c.at("P", 4), 4, TOL);
}

/* A delay inside a stoichiometryMath (which libsbml's list of a model's
 * elements leaves out) is read from the run's history: dS/dt = S(t - 1)
 * with S = 1 before the start, so S = 1 + t on [0, 1] and
 * S = 2 + (t^2 - 1) / 2 on [1, 2]. */
TEST(Semantics, DelayInAStoichiometryMath)
{
  Course c("sem_delay_stoichiometry.xml", 2, 4);
  ASSERT_TRUE(c.ok());
  EXPECT_NEAR(c.at("S", 1), 1.5, 1e-5);
  EXPECT_NEAR(c.at("S", 2), 2, 1e-5);
  EXPECT_NEAR(c.at("S", 3), 2 + (1.5 * 1.5 - 1) / 2, 1e-5);
  EXPECT_NEAR(c.at("S", 4), 3.5, 1e-5);
}
