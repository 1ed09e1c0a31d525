/* Values written into a model before it is reduced: initial assignments
 * read them, the source stays as it was, and what cannot be given a value
 * is refused with error 10010. */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"

namespace {

/* X(0) = q = 2 p and S(0) = dose by initial assignments; y = 3 k by an
 * assignment rule. */
const char *model =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<sbml xmlns='http://www.sbml.org/sbml/level2/version4' level='2' version='4'>"
    "<model id='m'><listOfCompartments><compartment id='cell' size='1'/></listOfCompartments>"
    "<listOfSpecies><species id='S' compartment='cell' initialConcentration='0'/>"
    "<species id='X' compartment='cell' initialConcentration='0'/>"
    "<species id='A' compartment='cell' initialAmount='4' hasOnlySubstanceUnits='true'/>"
    "</listOfSpecies>"
    "<listOfParameters><parameter id='p' value='1'/><parameter id='q' value='0'/>"
    "<parameter id='dose' value='3'/><parameter id='k' value='0.5'/>"
    "<parameter id='y' constant='false'/></listOfParameters>"
    "<listOfInitialAssignments>"
    "<initialAssignment symbol='q'><math xmlns='http://www.w3.org/1998/Math/MathML'>"
    "<apply><times/><cn>2</cn><ci>p</ci></apply></math></initialAssignment>"
    "<initialAssignment symbol='X'><math xmlns='http://www.w3.org/1998/Math/MathML'>"
    "<ci>q</ci></math></initialAssignment>"
    "<initialAssignment symbol='S'><math xmlns='http://www.w3.org/1998/Math/MathML'>"
    "<ci>dose</ci></math></initialAssignment>"
    "</listOfInitialAssignments>"
    "<listOfRules><assignmentRule variable='y'><math xmlns='http://www.w3.org/1998/Math/MathML'>"
    "<apply><times/><cn>3</cn><ci>k</ci></apply></math></assignmentRule></listOfRules>"
    "<listOfReactions><reaction id='R' reversible='false'>"
    "<listOfReactants><speciesReference species='S'/></listOfReactants>"
    "<kineticLaw><math xmlns='http://www.w3.org/1998/Math/MathML'>"
    "<apply><times/><ci>cell</ci><ci>k</ci><ci>S</ci></apply></math></kineticLaw>"
    "</reaction></listOfReactions></model></sbml>";

// Fixture whose SetUp parses the shared model text anew, so a test may write into the source or
// free it without touching the next one. Tests either build a reduced model with
// ODEModel_createWithValues, which leaves m alone, or change m itself with ODEModel_writeValues.
// What a build starts from is then read through start(), which makes a throwaway integrator
// instance. Refusals are checked in the solver's error store, which outlives a test and is
// therefore cleared on both sides of it.
class OdeModelValues : public ::testing::Test {
protected:
  void SetUp() override
  {
    SolverError_clear();
    doc = readSBMLFromString(model);
    ASSERT_NE(doc, nullptr);
    // m belongs to doc and is never freed by itself; once doc is freed, m dangles.
    m = SBMLDocument_getModel(doc);
  }
  void TearDown() override
  {
    // doc is null here when a test has already freed it.
    SBMLDocument_free(doc);
    SolverError_clear();
  }
  /* The start value of id in a fresh instance of om. */
  static double start(odeModel_t *om, const char *id)
  {
    // One output time is enough: no step is integrated, the value is read straight after the
    // instance is created.
    cvodeSettingsOptions_t so;
    CvodeSettings_defaultOptions(&so);
    double t = 1;
    so.times = &t;
    so.ntimes = 1;
    // set is declared before ii, so the instance is destroyed first and its settings outlive it.
    std::unique_ptr<cvodeSettings_t, void (*)(cvodeSettings_t *)> set(
        CvodeSettings_createFromOptions(&so), CvodeSettings_free);
    std::unique_ptr<integratorInstance_t, void (*)(integratorInstance_t *)> ii(
        IntegratorInstance_create(om, set.get()), IntegratorInstance_free);
    // ASSERT_NE cannot be used in a function that returns a value, hence the expectation followed
    // by an explicit return. NAN equals nothing, so the caller's comparison fails too.
    EXPECT_NE(ii, nullptr);
    if (!ii)
      return NAN;
    variableIndex_t *vi = ODEModel_getVariableIndex(om, id);
    EXPECT_NE(vi, nullptr);
    // The variable's index is its position in the instance's value array. An unknown id yields NAN
    // instead of a read through null.
    double v = vi ? IntegratorInstance_getData(ii.get())->value[vi->index] : NAN;
    VariableIndex_free(vi);
    return v;
  }
  SBMLDocument_t *doc = nullptr;
  Model_t *m = nullptr;
};

TEST_F(OdeModelValues, InitialAssignmentsReadTheValuesGiven)
{
  const char *ids[] = {"p", "dose"};
  const double values[] = {10, 7};
  // p = 10 gives q = 2 * 10 = 20, and X copies q, so the new value must pass through two
  // assignments. dose = 7 reaches S in the same way, while k is not listed and keeps 0.5.
  odeModel_t *om = ODEModel_createWithValues(m, 2, ids, values, 0);
  ASSERT_NE(om, nullptr);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  EXPECT_EQ(start(om, "p"), 10);
  EXPECT_EQ(start(om, "q"), 20);
  EXPECT_EQ(start(om, "X"), 20);
  EXPECT_EQ(start(om, "S"), 7);
  EXPECT_EQ(start(om, "k"), 0.5);
  // the caller's model is as it was: its own build starts from the file
  odeModel_t *plain = ODEModel_create(m);
  ASSERT_NE(plain, nullptr);
  // From the file's own numbers: q = 2 * 1 = 2 and S = dose = 3.
  EXPECT_EQ(start(plain, "q"), 2);
  EXPECT_EQ(start(plain, "S"), 3);
  // None of the three assignments was dropped from m, since the values went into a copy.
  EXPECT_EQ(Model_getNumInitialAssignments(m), 3u);
  ODEModel_free(plain);
  ODEModel_free(om);
}

TEST_F(OdeModelValues, TheResultOwnsItsCopyOfTheSource)
{
  const char *ids[] = {"p"};
  const double values[] = {4};
  odeModel_t *om = ODEModel_createWithValues(m, 1, ids, values, 0);
  ASSERT_NE(om, nullptr);
  EXPECT_NE(om->m, m);
  // This frees m as well, so everything below must work from the copy that om holds.
  SBMLDocument_free(doc);
  // Keeps TearDown from freeing the document a second time.
  doc = nullptr;
  // X = q = 2 * 4 = 8, worked out after the original document is gone.
  EXPECT_EQ(start(om, "X"), 8);
  EXPECT_NE(Model_getParameterById(om->m, "p"), nullptr);
  ODEModel_free(om);
}

TEST_F(OdeModelValues, AValueGivenReplacesTheInitialAssignmentOfItsId)
{
  const char *ids[] = {"q", "p"};
  const double values[] = {5, 10};
  // The value for q takes the place of its assignment 2 * p, so p = 10 does not turn q into 20. X
  // keeps its own assignment and reads the new q, which gives 5.
  odeModel_t *om = ODEModel_createWithValues(m, 2, ids, values, 0);
  ASSERT_NE(om, nullptr);
  EXPECT_EQ(start(om, "q"), 5);
  EXPECT_EQ(start(om, "X"), 5);
  ODEModel_free(om);
}

TEST_F(OdeModelValues, NoValuesBuildsTheFilesModel)
{
  // With a count of 0 both arrays may be null; X = 2 * 1 and S = 3 come from the file.
  odeModel_t *om = ODEModel_createWithValues(m, 0, nullptr, nullptr, 0);
  ASSERT_NE(om, nullptr);
  EXPECT_EQ(start(om, "X"), 2);
  EXPECT_EQ(start(om, "S"), 3);
  ODEModel_free(om);
}

TEST_F(OdeModelValues, SpeciesValuesAreConcentrationsOrAmountsAsAsked)
{
  const char *ids[] = {"S"};
  const double values[] = {2};
  // The last argument chooses how a species value is stored: 0 as a concentration, 1 as an amount.
  // This call changes m in place and returns 1 on success.
  ASSERT_EQ(ODEModel_writeValues(m, 1, ids, values, 0), 1);
  Species_t *s = Model_getSpeciesById(m, "S");
  EXPECT_TRUE(Species_isSetInitialConcentration(s));
  EXPECT_FALSE(Species_isSetInitialAmount(s));
  EXPECT_EQ(Species_getInitialConcentration(s), 2);
  // The assignment S = dose has to go, or it would override the value just written.
  EXPECT_EQ(Model_getInitialAssignmentBySym(m, "S"), nullptr);
  // Writing again as an amount must also unset the concentration left by the first call, so that
  // only one of the two is set.
  ASSERT_EQ(ODEModel_writeValues(m, 1, ids, values, 1), 1);
  EXPECT_TRUE(Species_isSetInitialAmount(s));
  EXPECT_FALSE(Species_isSetInitialConcentration(s));
  // only substance units: an amount either way
  const char *a[] = {"A"};
  // The flag asks for a concentration, yet A is declared with only substance units, so its amount
  // goes from 4 to 2.
  ASSERT_EQ(ODEModel_writeValues(m, 1, a, values, 0), 1);
  EXPECT_EQ(Species_getInitialAmount(Model_getSpeciesById(m, "A")), 2);
  const char *c[] = {"cell"};
  ASSERT_EQ(ODEModel_writeValues(m, 1, c, values, 0), 1);
  EXPECT_EQ(Compartment_getSize(Model_getCompartmentById(m, "cell")), 2);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
}

TEST_F(OdeModelValues, WhatCannotBeGivenAValueIsRefused)
{
  const double values[] = {1, 2};
  const char *unknown[] = {"p", "nosuch"};
  // One bad id refuses the whole build, even though p, listed before it, could be set.
  EXPECT_EQ(ODEModel_createWithValues(m, 2, unknown, values, 0), nullptr);
  ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0), SOLVER_ERROR_VALUE_CANNOT_BE_SET);
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0),
               "nosuch: the model has no compartment, species or parameter 'nosuch'");
  SolverError_clear();
  const char *assigned[] = {"y"};
  // y exists in the model, but its rule 3 * k would overwrite a written value, so it is refused
  // with the same code and a different message.
  EXPECT_EQ(ODEModel_writeValues(m, 1, assigned, values, 0), 0);
  ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0), SOLVER_ERROR_VALUE_CANNOT_BE_SET);
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0),
               "y: 'y' is given by an assignment rule at every time; it has no value of its "
               "own to set");
  SolverError_clear();
  // A null model is an error of construction, not of a value, and so has another code.
  EXPECT_EQ(ODEModel_createWithValues(nullptr, 0, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0),
            SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED);
  SolverError_clear();
  // A negative count is refused with that same code.
  EXPECT_EQ(ODEModel_writeValues(m, -1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0),
            SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED);
  SolverError_clear();
  // the source is untouched by a refused build
  EXPECT_EQ(Parameter_getValue(Model_getParameterById(m, "p")), 1);
}

TEST_F(OdeModelValues, OnlyValuesNothingElseStartsFromMaySkipTheReduction)
{
  const char *p[] = {"p"}, *k[] = {"k"};
  odeModel_t *om = ODEModel_create(m);
  ASSERT_NE(om, nullptr);
  // q and X start from p through initial assignments
  EXPECT_EQ(ODEModel_startDependsOnValues(om, 1, p), 1);
  // any initial assignment makes the answer 1: which reads what is not asked
  EXPECT_EQ(ODEModel_startDependsOnValues(om, 1, k), 1);
  // With no ids nothing can depend on them, whatever assignments the model has.
  EXPECT_EQ(ODEModel_startDependsOnValues(om, 0, nullptr), 0);
  // A null model or a negative count gets the cautious answer 1.
  EXPECT_EQ(ODEModel_startDependsOnValues(nullptr, 1, p), 1);
  EXPECT_EQ(ODEModel_startDependsOnValues(om, -1, p), 1);
  ODEModel_free(om);

  // Removal shortens the list, so index 0 is taken each time, and it hands the removed object to
  // the caller, who must free it.
  while (Model_getNumInitialAssignments(m) > 0)
    InitialAssignment_free(Model_removeInitialAssignment(m, 0));
  // Built anew, so that the answers below concern a model without initial assignments.
  om = ODEModel_create(m);
  ASSERT_NE(om, nullptr);
  const char *s[] = {"S", "k"}, *cell[] = {"cell"}, *y[] = {"y"}, *none[] = {"nosuch"};
  EXPECT_EQ(ODEModel_startDependsOnValues(om, 1, k), 0);
  EXPECT_EQ(ODEModel_startDependsOnValues(om, 2, s), 0);
  // a species' concentration or amount starts from the compartment's size
  EXPECT_EQ(ODEModel_startDependsOnValues(om, 1, cell), 1);
  // y is a parameter of the source, given by its rule, evaluated anew
  EXPECT_EQ(ODEModel_startDependsOnValues(om, 1, y), 0);
  // An unknown id also gets the cautious 1, and the count at the end shows that asking logs no
  // error.
  EXPECT_EQ(ODEModel_startDependsOnValues(om, 1, none), 1);
  ODEModel_free(om);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
}

} // namespace
