/* The ODE model record: slot layout, indexed formulas, lookups, creation
 * from models, documents and files, refusals. */
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include <map>
#include <string>
#include <vector>

#include "odeModelTestSupport.h"
#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/odeModel.h"
#include "vorstel/cvodedata.h"
#include "vorstel/sbml.h"
#include "vorstel/solverError.h"

namespace {

/* The Java bridge and callers read the records directly. */
#define BEFORE(t, a, b) (offsetof(t, a) < offsetof(t, b))
// Offsets are compared pair by pair and strictly, so moving or swapping a listed field stops the
// build. The check covers order only: a field inserted between two of these, or appended after
// sensitivity, still passes.
static_assert(BEFORE(odeModel_t, d, m) && BEFORE(odeModel_t, m, simple) &&
                  BEFORE(odeModel_t, simple, names) && BEFORE(odeModel_t, names, neq) &&
                  BEFORE(odeModel_t, neq, nalg) && BEFORE(odeModel_t, nalg, nass) &&
                  BEFORE(odeModel_t, nass, nconst) && BEFORE(odeModel_t, nconst, assignment) &&
                  BEFORE(odeModel_t, assignment, algebraic) && BEFORE(odeModel_t, algebraic, ode) &&
                  BEFORE(odeModel_t, ode, jacob) && BEFORE(odeModel_t, jacob, jacobian) &&
                  BEFORE(odeModel_t, jacobian, nsens) && BEFORE(odeModel_t, nsens, index_sens) &&
                  BEFORE(odeModel_t, index_sens, jacob_sens) &&
                  BEFORE(odeModel_t, jacob_sens, sensitivity),
              "ODE model fields in declaration order");
// The size check adds to the order check that the record has no room for a fourth int, so code
// that steps over it as three ints stays in step.
static_assert(BEFORE(variableIndex_t, type, type_index) &&
                  BEFORE(variableIndex_t, type_index, index) &&
                  sizeof(variableIndex_t) == 3 * sizeof(int),
              "variable index fields in declaration order");
#undef BEFORE
// The numbers themselves are pinned because a reader outside C++ sees the type field as a plain
// integer; adding a new kind in front would shift them all.
static_assert(ODE_VARIABLE == 0 && ASSIGNMENT_VARIABLE == 1 && CONSTANT == 2 &&
                  ALGEBRAIC_VARIABLE == 3,
              "variable types");

// Frees the model when the scope ends, also when a failed ASSERT returns early from the test.
// Copying is deleted because two owners would free one record twice. Declare it after the
// TestModel it was built from: destructors run in reverse, and the record's m still points into
// that model.
struct OdeModelPtr {
  odeModel_t *om;
  explicit OdeModelPtr(odeModel_t *p) : om(p) {}
  ~OdeModelPtr() { ODEModel_free(om); }
  OdeModelPtr(const OdeModelPtr &) = delete;
  OdeModelPtr &operator=(const OdeModelPtr &) = delete;
};

// Same ownership for an index record: the tests free every one a lookup hands out, and a null from
// a failed lookup may be held too.
struct IndexPtr {
  variableIndex_t *vi;
  explicit IndexPtr(variableIndex_t *p) : vi(p) {}
  ~IndexPtr() { VariableIndex_free(vi); }
  IndexPtr(const IndexPtr &) = delete;
  IndexPtr &operator=(const IndexPtr &) = delete;
};

// The solver log is shared by all tests in the process, and ODEModel_create refuses to build while
// an error is in it. Clearing on both sides keeps one test's expected errors from failing the
// next.
class OdeModel : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }
};

// Copies the names in slot order, so one comparison checks both the set of names and the position
// of each.
std::vector<std::string> slotNames(odeModel_t *om)
{
  return std::vector<std::string>(om->names, om->names + ODEModel_getNumValues(om));
}

/* name -> slot of every name node (-1 for a plain name). */
void collectBindings(const ASTNode_t *f, std::map<std::string, int> &out)
{
  // A name that occurs several times keeps the slot of the node visited last, because each visit
  // overwrites the entry.
  if (ASTNode_isName(f))
    out[ASTNode_getName(f)] = ASTNode_isSetIndex(f) ? (int)ASTNode_getIndex(f) : -1;
  // Leaves have no children, which ends the recursion.
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    collectBindings(ASTNode_getChild(f, i), out);
}

// The map is sorted by name, so expected bindings can be written in any order, whatever the shape
// of the formula.
std::map<std::string, int> bindings(const ASTNode_t *f)
{
  std::map<std::string, int> out;
  collectBindings(f, out);
  return out;
}

// Slots are laid out in blocks: ODE variables first, then assignments, then constants. Here that
// is A and B in 0 and 1, y in 2, and cell, E and k in 3 to 5, which gives 2 + 1 + 3 = 6 values.
TEST_F(OdeModel, EdgeModelSlotLayout)
{
  TestModel t;
  t.edgeModel();
  OdeModelPtr p(ODEModel_create(t.m));
  odeModel_t *om = p.om;
  ASSERT_NE(om, nullptr);
  EXPECT_EQ(ODEModel_getNeq(om), 2);
  EXPECT_EQ(ODEModel_getNumAssignments(om), 1);
  EXPECT_EQ(ODEModel_getNumConstants(om), 3);
  EXPECT_EQ(ODEModel_getNalg(om), 0);
  EXPECT_EQ(ODEModel_getNsens(om), 0);
  EXPECT_EQ(ODEModel_getNumValues(om), 6);
  EXPECT_EQ(slotNames(om), (std::vector<std::string>{"A", "B", "y", "cell", "E", "k"}));
  // The record points at the very model it was given. Since no document was read for it, d stays
  // null and there is nothing of the caller's to release.
  EXPECT_EQ(om->m, t.m);
  EXPECT_EQ(om->d, nullptr);
  // Creation leaves the Jacobian and sensitivity parts empty; they are filled by their own
  // construct calls, as the suite test at the end does.
  EXPECT_EQ(om->jacob, nullptr);
  EXPECT_EQ(om->jacobian, 0);
  EXPECT_EQ(om->index_sens, nullptr);
  EXPECT_EQ(om->jacob_sens, nullptr);
  ASSERT_NE(ODEModel_getModel(om), nullptr);
  // The getter hands out the reduced model held in simple, a different object from the source
  // model in m.
  EXPECT_EQ(ODEModel_getModel(om), om->simple);
  EXPECT_NE(ODEModel_getModel(om), t.m);
  // Names are matched with regard to case.
  EXPECT_EQ(ODEModel_hasVariable(om, "cell"), 1);
  EXPECT_EQ(ODEModel_hasVariable(om, "Cell"), 0);
}

TEST_F(OdeModel, LookupsByNameAndPosition)
{
  TestModel t;
  t.edgeModel();
  OdeModelPtr p(ODEModel_create(t.m));
  odeModel_t *om = p.om;
  ASSERT_NE(om, nullptr);

  // In each row index is the start of the block plus typeIndex. E is the second constant, so its
  // slot is 2 ODE variables + 1 assignment + 1 = 4.
  struct Case {
    const char *name;
    variableType_t type;
    int typeIndex, index;
  } cases[] = {
      {"A", ODE_VARIABLE, 0, 0}, {"B", ODE_VARIABLE, 1, 1}, {"y", ASSIGNMENT_VARIABLE, 0, 2},
      {"cell", CONSTANT, 0, 3},  {"E", CONSTANT, 1, 4},     {"k", CONSTANT, 2, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Goes round the whole circle: name to index record, record back to name, then slot number to
    // a second record that must agree on type and position.
    IndexPtr vi(ODEModel_getVariableIndex(om, c.name));
    ASSERT_NE(vi.vi, nullptr);
    EXPECT_EQ(vi.vi->type, c.type);
    EXPECT_EQ(vi.vi->type_index, c.typeIndex);
    EXPECT_EQ(vi.vi->index, c.index);
    EXPECT_STREQ(ODEModel_getVariableName(om, vi.vi), c.name);
    IndexPtr byNum(ODEModel_getVariableIndexByNum(om, c.index));
    ASSERT_NE(byNum.vi, nullptr);
    EXPECT_EQ(byNum.vi->type, c.type);
    EXPECT_EQ(byNum.vi->type_index, c.typeIndex);
  }

  // The argument counts within the block, not over all slots: constant 2 is k, in slot 2 + 1 + 2 =
  // 5.
  IndexPtr k(ODEModel_getConstantIndex(om, 2));
  ASSERT_NE(k.vi, nullptr);
  EXPECT_EQ(k.vi->index, 5);
  IndexPtr b(ODEModel_getOdeVariableIndex(om, 1));
  ASSERT_NE(b.vi, nullptr);
  EXPECT_EQ(b.vi->index, 1);
  IndexPtr y(ODEModel_getAssignedVariableIndex(om, 0));
  ASSERT_NE(y.vi, nullptr);
  EXPECT_EQ(y.vi->index, 2);

  /* Outside their block the positional lookups are silent. */
  EXPECT_EQ(ODEModel_getConstantIndex(om, 3), nullptr);
  EXPECT_EQ(ODEModel_getConstantIndex(om, -1), nullptr);
  // 2 is a valid slot, that of y, but lies past the two ODE variables, so the block's own bound
  // decides.
  EXPECT_EQ(ODEModel_getOdeVariableIndex(om, 2), nullptr);
  EXPECT_EQ(ODEModel_getAssignedVariableIndex(om, 1), nullptr);
  // The log was cleared by the fixture, so this covers the successful lookups above as well as the
  // four that returned null.
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
}

TEST_F(OdeModel, BadSlotsAndNamesAreReported)
{
  TestModel t;
  t.edgeModel();
  OdeModelPtr p(ODEModel_create(t.m));
  ASSERT_NE(p.om, nullptr);
  // Valid slots run from 0 to 5, so 6 is the first one past the end and -1 the last one before the
  // start.
  for (int slot : {6, -1}) {
    // Emptied on each pass so that exactly one error can be expected from each lookup.
    SolverError_clear();
    EXPECT_EQ(ODEModel_getVariableIndexByNum(p.om, slot), nullptr);
    ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
    EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0), SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL);
    EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0), "No such variable in the model");
  }
  SolverError_clear();
  // Unlike the positional lookups, a failed lookup by name is logged, and the message carries the
  // name that was asked for.
  EXPECT_EQ(ODEModel_getVariableIndex(p.om, "nothere"), nullptr);
  ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0), SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL);
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0), "symbol nothere is not in the model");
}

TEST_F(OdeModel, FormulasAreBoundToSlots)
{
  TestModel t;
  t.edgeModel();
  OdeModelPtr p(ODEModel_create(t.m));
  odeModel_t *om = p.om;
  ASSERT_NE(om, nullptr);
  IndexPtr a(ODEModel_getVariableIndex(om, "A"));
  IndexPtr y(ODEModel_getVariableIndex(om, "y"));

  ASTNode_t *odeA = ODEModel_getOde(om, a.vi);
  ASSERT_NE(odeA, nullptr);
  // The getter returns the record's own tree, not a copy, so the test must not free it.
  EXPECT_EQ(odeA, om->ode[0]);
  // The constants carry their slots among all values, 3 to 5, not their positions 0 to 2 among the
  // constants.
  EXPECT_EQ(bindings(odeA),
            (std::map<std::string, int>{{"A", 0}, {"E", 4}, {"k", 5}, {"cell", 3}}));
  // With these values the two equations come out equal and opposite, as 0.5 * 3 * 2 = 3 is taken
  // from A and given to B. A cell size of 1 leaves the number unchanged.
  EXPECT_DOUBLE_EQ(evalWith(odeA, {{"A", 2}, {"E", 3}, {"k", 0.5}, {"cell", 1}}), -3);
  EXPECT_DOUBLE_EQ(evalWith(om->ode[1], {{"A", 2}, {"E", 3}, {"k", 0.5}, {"cell", 1}}), 3);
  // An index record of the wrong kind gives null: y has a rule but no differential equation, and A
  // below has no assignment.
  EXPECT_EQ(ODEModel_getOde(om, y.vi), nullptr);

  ASTNode_t *asgY = ODEModel_getAssignment(om, y.vi);
  ASSERT_NE(asgY, nullptr);
  EXPECT_EQ(bindings(asgY), (std::map<std::string, int>{{"k", 5}, {"A", 0}}));
  // The rule for y gives 3 * 2 = 6.
  EXPECT_DOUBLE_EQ(evalWith(asgY, {{"k", 3}, {"A", 2}}), 6);
  EXPECT_EQ(ODEModel_getAssignment(om, a.vi), nullptr);
}

TEST_F(OdeModel, UnknownNamesStayPlain)
{
  TestModel t;
  // An id that nothing defines does not stop creation. Its node keeps the name but gets no index,
  // which bindings() shows as -1, while x in the same formula is bound to slot 0.
  t.compartment("cell", 1).parameter("x", 1, false).rateRule("x", "undefinedId * x");
  OdeModelPtr p(ODEModel_create(t.m));
  ASSERT_NE(p.om, nullptr);
  EXPECT_EQ(bindings(p.om->ode[0]), (std::map<std::string, int>{{"undefinedId", -1}, {"x", 0}}));
}

TEST_F(OdeModel, DumpNamesPrintsSlotsInOrder)
{
  TestModel t;
  t.edgeModel();
  OdeModelPtr p(ODEModel_create(t.m));
  ASSERT_NE(p.om, nullptr);
  // Capturing has to start before the dump and ends when the text is fetched. The expected text
  // has a space after every name, the last one included.
  testing::internal::CaptureStdout();
  ODEModel_dumpNames(p.om);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "A B y cell E k \n");
}

TEST_F(OdeModel, CopiedRateRulesComeFirst)
{
  TestModel t;
  t.edgeModel();
  // SBML lets a rule change only a quantity that is not constant, so the flag is dropped before
  // the rule is added.
  Compartment_setConstant(Model_getCompartment(t.m, 0), 0);
  t.rateRule("cell", "0.1");
  OdeModelPtr p(ODEModel_create(t.m));
  ASSERT_NE(p.om, nullptr);
  // The compartment moves from the constants to the ODE variables, ahead of A and B, whose
  // equations come from the reaction. The total stays 6, but the slots of cell, A, B and y all
  // change, so a slot number holds only for the model it was read from.
  EXPECT_EQ(slotNames(p.om), (std::vector<std::string>{"cell", "A", "B", "y", "E", "k"}));
  EXPECT_EQ(ODEModel_getNeq(p.om), 3);
  EXPECT_EQ(ODEModel_getNumConstants(p.om), 2);
  EXPECT_EQ(bindings(p.om->ode[1])["cell"], 0);
}

TEST_F(OdeModel, RefusedModels)
{
  // The builders capture nothing, so each lambda converts to a plain function pointer. Each one
  // adds a single defect to a fresh edge model.
  struct Case {
    const char *what;
    void (*build)(TestModel &);
    int code;
  } cases[] = {
      {"algebraic rule that determines nothing",
       [](TestModel &t) { t.parameter("z", 0, true).algebraicRule("z - A"); },
       SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES},
      {"reaction without kinetic law",
       [](TestModel &t) {
         t.reaction("R2", {{"B", 1}}, {}, nullptr);
       },
       SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED},
      /* what libsbml's checks refuse in a file, a model built in code may
       * still hold */
      {"reference without species",
       [](TestModel &t) {
         // The new reactant is left without a species, while the reaction itself has a product and
         // a kinetic law.
         Reaction_createReactant(t.reaction("R2", {}, {{"B", 1}}, "1"));
       },
       SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED},
      {"modifier without species",
       [](TestModel &t) {
         Reaction_createModifier(t.reaction("R2", {}, {{"B", 1}}, "1"));
       },
       SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED},
      {"parameter without id", [](TestModel &t) { Model_createParameter(t.m); },
       SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED},
      {"compartment without id", [](TestModel &t) { Model_createCompartment(t.m); },
       SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED},
      {"species without compartment",
       [](TestModel &t) { Species_setId(Model_createSpecies(t.m), "S"); },
       SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED},
      {"reaction without id or kinetic law",
       [](TestModel &t) {
         // Only the id and the law are absent here, as the reactant names the existing species B.
         // The code looked for differs from that of R2 without a law above.
         SpeciesReference_setSpecies(Reaction_createReactant(Model_createReaction(t.m)), "B");
       },
       SOLVER_ERROR_NO_KINETIC_LAW_FOUND_FOR_REACTION},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // An error left by the previous case would by itself make creation fail and hide whether this
    // defect is noticed.
    SolverError_clear();
    TestModel t;
    t.edgeModel();
    c.build(t);
    EXPECT_EQ(ODEModel_create(t.m), nullptr);
    // One defect may log several errors, so the code is searched for in the whole log and not just
    // in the last entry.
    bool found = false;
    for (int i = 0; i < SolverError_getNum(ERROR_ERROR_TYPE); i++)
      found |= SolverError_getCode(ERROR_ERROR_TYPE, i) == c.code;
    EXPECT_TRUE(found);
  }
}

/* The reduced model states every size and value, defaults included, so
 * that lookups in it find them. */
TEST_F(OdeModel, ReducedModelSetsEverySizeAndValue)
{
  TestModel t;
  t.edgeModel();
  // The parameter gets an id but no value, and the compartment loses its size, so the source model
  // holds one unset quantity of each kind.
  Model_createParameter(t.m);
  Parameter_setId(Model_getParameter(t.m, Model_getNumParameters(t.m) - 1), "unset");
  Compartment_unsetSize(Model_getCompartment(t.m, 0));
  OdeModelPtr p(ODEModel_create(t.m));
  ASSERT_NE(p.om, nullptr);
  Model_t *r = ODEModel_getModel(p.om);
  Compartment_t *cell = Model_getCompartmentById(r, "cell");
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(Compartment_isSetSize(cell));
  /* the source's default, NaN included */
  double size = Compartment_getSize(Model_getCompartment(t.m, 0));
  // NaN compares unequal to itself, so equality alone would fail if the source's default is NaN.
  EXPECT_TRUE(Compartment_getSize(cell) == size ||
              (std::isnan(size) && std::isnan(Compartment_getSize(cell))));
  Parameter_t *unset = Model_getParameterById(r, "unset");
  ASSERT_NE(unset, nullptr);
  // Only the flag is checked here: the source never set a value, yet the reduced model must report
  // one as set.
  EXPECT_TRUE(Parameter_isSetValue(unset));
}

TEST_F(OdeModel, InconsistentRules)
{
  {
    /* Two rules for one variable would give one name two slots. */
    TestModel t;
    // The edge model already has an assignment rule for y.
    t.edgeModel().rateRule("y", "1");
    EXPECT_EQ(ODEModel_create(t.m), nullptr);
    EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE),
              SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED);
  }
  SolverError_clear();
  {
    /* A rule for an id the model lacks still gets its slot. */
    TestModel t;
    // The rule gives ghost an ODE slot in front of A and B, while the three constants stay as they
    // were.
    t.edgeModel().rateRule("ghost", "1");
    OdeModelPtr p(ODEModel_create(t.m));
    ASSERT_NE(p.om, nullptr);
    EXPECT_EQ(slotNames(p.om),
              (std::vector<std::string>{"ghost", "A", "B", "y", "cell", "E", "k"}));
    EXPECT_EQ(ODEModel_getNumConstants(p.om), 3);
  }
}

TEST_F(OdeModel, EarlierErrorInLogRefusesSoundModel)
{
  TestModel t;
  t.edgeModel();
  // The log decides here, not the model: the same model builds once the log is cleared. Callers
  // must therefore empty the log before creating a model.
  SolverError_error(ERROR_ERROR_TYPE, 1, "left over");
  EXPECT_EQ(ODEModel_create(t.m), nullptr);
  SolverError_clear();
  // Warnings do not count against creation.
  SolverError_error(WARNING_ERROR_TYPE, 1, "only a warning");
  OdeModelPtr p(ODEModel_create(t.m));
  EXPECT_NE(p.om, nullptr);
}

TEST_F(OdeModel, EventsWarnButDoNotRefuse)
{
  TestModel t;
  t.edgeModel();
  // The event is reported as a warning and is also carried over into the reduced model, where its
  // count is checked.
  t.event("e1", "A < 0.5", {{"A", "1"}});
  OdeModelPtr p(ODEModel_create(t.m));
  ASSERT_NE(p.om, nullptr);
  EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE), SOLVER_ERROR_THE_MODEL_CONTAINS_EVENTS);
  EXPECT_EQ(Model_getNumEvents(ODEModel_getModel(p.om)), 1u);
}

TEST_F(OdeModel, LevelOneDocumentIsRefused)
{
  // The arguments are the SBML level and version, here Level 1 Version 2.
  TestModel t(1, 2);
  t.compartment("cell", 1);
  EXPECT_EQ(ODEModel_createFromSBML2(t.doc), nullptr);
  ASSERT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getCode(ERROR_ERROR_TYPE, 0), SOLVER_ERROR_DOCUMENTLEVEL_ONE);
  EXPECT_STREQ(SolverError_getMessage(ERROR_ERROR_TYPE, 0), "SBML Level 1 cannot be processed");
  /* A Level 1 model handed over directly is refused alike. */
  SolverError_clear();
  EXPECT_EQ(ODEModel_create(t.m), nullptr);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE), SOLVER_ERROR_DOCUMENTLEVEL_ONE);
}

/* libsbml reads any text as an id, but the reduced model's setters refuse
 * what is no SBML identifier, leaving a quantity without a name. */
TEST_F(OdeModel, IdThatIsNoIdentifierIsRefused)
{
  SBMLDocument_t *d = readSBML(VORSTEL_TEST_DATA "/sbml_percent.xml");
  // The id contains printf conversions. It is checked first, so that the refusal below is known to
  // meet exactly this text.
  ASSERT_STREQ(Compartment_getId(Model_getCompartment(SBMLDocument_getModel(d), 0)), "c%s%d%%n");
  EXPECT_EQ(ODEModel_createFromSBML2(d), nullptr);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE),
            SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED);
  SBMLDocument_free(d);
}

/* A comp document the caller read gives the same model as its file: the
 * model is built from a flattened copy, and the caller's document keeps its
 * submodels. */
TEST_F(OdeModel, CompDocumentOfTheCallerIsFlattenedInACopy)
{
  OdeModelPtr fromFile(ODEModel_createFromFile(VORSTEL_TEST_DATA "/sem_comp.xml"));
  ASSERT_NE(fromFile.om, nullptr);
  SBMLDocument_t *d = readSBML(VORSTEL_TEST_DATA "/sem_comp.xml");
  // Makes sure the document still has its submodels; without this the comparison would not
  // exercise flattening.
  ASSERT_TRUE(d->isPackageEnabled("comp"));
  odeModel_t *om = ODEModel_createFromSBML2(d);
  ASSERT_NE(om, nullptr);
  // Building must not strip the package from the document that was passed in.
  EXPECT_TRUE(d->isPackageEnabled("comp"));
  ASSERT_EQ(ODEModel_getNeq(om), ODEModel_getNeq(fromFile.om));
  ASSERT_EQ(ODEModel_getNumValues(om), ODEModel_getNumValues(fromFile.om));
  for (int i = 0; i < ODEModel_getNumValues(om); i++)
    EXPECT_STREQ(om->names[i], fromFile.om->names[i]) << i;
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  SBMLDocument_free(d); /* the model owns its copy */
  // The lookup runs after the caller's document is gone. Flattening joins the submodel's id and
  // the element's id with two underscores, so A__S is species S of submodel A.
  variableIndex_t *vi = ODEModel_getVariableIndex(om, "A__S");
  EXPECT_NE(vi, nullptr);
  VariableIndex_free(vi);
  ODEModel_free(om);
}

/* A comp document read without libsbml's checks may hold formulas on
 * which libsbml's flattening crashes (an empty <math/>, an empty lambda):
 * such a document is refused naming the element instead. */
TEST_F(OdeModel, CompDocumentWithFormulasTheFlatteningCannotTakeIsRefused)
{
  // Each document is head + body + tail. The main model instantiates inner as submodel A, so the
  // body's formula is part of what flattening has to process.
  const char *head =
      "<?xml version='1.0' encoding='UTF-8'?>"
      "<sbml xmlns='http://www.sbml.org/sbml/level3/version1/core' level='3' version='1'"
      " xmlns:comp='http://www.sbml.org/sbml/level3/version1/comp/version1' comp:required='true'>"
      "<model id='main'><comp:listOfSubmodels><comp:submodel comp:id='A' comp:modelRef='inner'/>"
      "</comp:listOfSubmodels></model><comp:listOfModelDefinitions>"
      "<comp:modelDefinition id='inner'>";
  const char *tail = "</comp:modelDefinition></comp:listOfModelDefinitions></sbml>";
  struct Case {
    const char *body, *element;
  } cases[] = {
      {"<listOfFunctionDefinitions><functionDefinition id='g'>"
       "<math xmlns='http://www.w3.org/1998/Math/MathML'><lambda/></math>"
       "</functionDefinition></listOfFunctionDefinitions>",
       "functionDefinition g"},
      {"<listOfCompartments><compartment id='C' size='1' constant='true'/></listOfCompartments>"
       "<listOfSpecies><species id='S' compartment='C' initialConcentration='1'"
       " hasOnlySubstanceUnits='false' boundaryCondition='false' constant='false'/></listOfSpecies>"
       "<listOfReactions><reaction id='R' reversible='false' fast='false'><listOfReactants>"
       "<speciesReference species='S' stoichiometry='1' constant='true'/></listOfReactants>"
       "<kineticLaw><math xmlns='http://www.w3.org/1998/Math/MathML'/></kineticLaw>"
       "</reaction></listOfReactions>",
       "kineticLaw without id"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.element);
    std::string text = std::string(head) + c.body + tail;
    SBMLDocument_t *d = readSBMLFromString(text.c_str());
    ASSERT_NE(d, nullptr);
    // Cleared after reading, so message 0 below comes from the creation call.
    SolverError_clear();
    EXPECT_EQ(ODEModel_createFromSBML2(d), nullptr);
    ASSERT_GT(SolverError_getNum(ERROR_ERROR_TYPE), 0);
    // The element is named by kind and id, or with the words "without id" when it has none, as for
    // the kinetic law.
    EXPECT_NE(std::string(SolverError_getMessage(ERROR_ERROR_TYPE, 0)).find(c.element),
              std::string::npos)
        << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    SBMLDocument_free(d);
    SolverError_clear();
  }
}

/* Rules and rates that read each other in a cycle, in a document read
 * without libsbml's checks, are refused at once: deriving the rate of the
 * rule-sized compartment went along every path of the cycle again. */
TEST_F(OdeModel, RateThatDependsOnItselfIsRefusedAtOnce)
{
  SBMLDocument_t *d = readSBML(VORSTEL_TEST_DATA "/sem_rate_cycle.xml");
  ASSERT_NE(d, nullptr);
  SolverError_clear();
  EXPECT_EQ(ODEModel_createFromSBML2(d), nullptr);
  bool named = false;
  // The whole log is searched because the message about the cycle need not be the first or the
  // last.
  for (int i = 0; i < SolverError_getNum(ERROR_ERROR_TYPE); i++)
    named = named || std::string(SolverError_getMessage(ERROR_ERROR_TYPE, i))
                             .find("depends on its own rate of change") != std::string::npos;
  EXPECT_TRUE(named);
  SBMLDocument_free(d);
  SolverError_clear();
}

/* A level libsbml reads but makes no model of gives no reduced model. */
TEST_F(OdeModel, UnknownLevelIsRefused)
{
  SBMLDocument_t *d = readSBML(VORSTEL_TEST_DATA "/fuzz_unknown_level.xml");
  // Confirms that the odd level survives reading, so the refusal comes from model creation.
  ASSERT_EQ(SBMLDocument_getLevel(d), 170u);
  EXPECT_EQ(ODEModel_createFromSBML2(d), nullptr);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE),
            SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED);
  SBMLDocument_free(d);
}

TEST_F(OdeModel, DocumentStaysTheCallers)
{
  TestModel t;
  t.edgeModel();
  // With d null, freeing the record leaves the document alone and the TestModel remains its owner.
  // A document read by ODEModel_createFromFile is kept in d instead.
  OdeModelPtr p(ODEModel_createFromSBML2(t.doc));
  ASSERT_NE(p.om, nullptr);
  EXPECT_EQ(p.om->d, nullptr);
  EXPECT_EQ(p.om->m, SBMLDocument_getModel(t.doc));
}

TEST_F(OdeModel, CreateFromFileOwnsItsDocument)
{
  OdeModelPtr p(ODEModel_createFromFile(VORSTEL_TEST_DATA "/model_edge.xml"));
  ASSERT_NE(p.om, nullptr);
  ASSERT_NE(p.om->d, nullptr);
  // The model belongs to the document in d, so it lives only as long as the record does.
  EXPECT_EQ(p.om->m, SBMLDocument_getModel(p.om->d));
  EXPECT_EQ(slotNames(p.om), (std::vector<std::string>{"A", "B", "y", "cell", "E", "k"}));
  /* Released with the record (the sanitizer run checks for leaks). */
}

TEST_F(OdeModel, CreateFromFileReadsLevelOneThroughConversion)
{
  // The file route accepts Level 1, whereas ODEModel_createFromSBML2 and ODEModel_create refuse it
  // when it is handed to them directly.
  OdeModelPtr p(ODEModel_createFromFile(VORSTEL_TEST_DATA "/model_level1.xml"));
  ASSERT_NE(p.om, nullptr);
  EXPECT_EQ(slotNames(p.om), (std::vector<std::string>{"A", "cell"}));
}

TEST_F(OdeModel, CreateFromMissingFileFails)
{
  EXPECT_EQ(ODEModel_createFromFile(VORSTEL_TEST_DATA "/no_such_model.xml"), nullptr);
  // Either severity is accepted for an unreadable file, so the two counts are added.
  EXPECT_GT(SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE), 0);
}

TEST_F(OdeModel, FreeOfNullDoesNothing)
{
  // The owning structs above rely on this when creation or a lookup returns null.
  ODEModel_free(nullptr);
  VariableIndex_free(nullptr);
}

/* Every model of the test suite either builds, with a Jacobian, or is
 * refused with a reason in the log. */
TEST_F(OdeModel, SuiteModelsBuildOrAreRefusedWithReason)
{
  const std::string dir = VORSTEL_SHARED_DIR "/sbml-test-cases";
  DIR *top = opendir(dir.c_str());
  if (!top) {
    /* on CI the cases are meant to be there: their absence is a fault */
    if (getenv("CI"))
      FAIL() << "no SBML test cases at " << dir << " (CI is set, so they are expected)";
    GTEST_SKIP() << "no test cases at " << dir;
  }
  std::vector<std::string> files;
  while (dirent *e = readdir(top)) {
    std::string name = e->d_name;
    // Leaves out the entries for the directory itself and its parent, along with hidden ones.
    if (name[0] == '.')
      continue;
    // A case named 00001 is looked for as 00001/00001-sbml-l2v1.xml and as its l1v2 sibling. Both
    // are added if both exist, and opening the file serves as the test for existence.
    for (const char *suffix : {"-sbml-l2v1.xml", "-sbml-l1v2.xml"}) {
      std::string path = dir + "/" + name + "/" + name + suffix;
      if (FILE *f = fopen(path.c_str(), "r")) {
        fclose(f);
        files.push_back(path);
      }
    }
  }
  closedir(top);
  // Without files the loop below would check nothing.
  ASSERT_FALSE(files.empty()) << "no NNNNN-sbml-l2v1.xml or -l1v2.xml case files under " << dir;

  int built = 0, initialValuesRefused = 0;
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    // Needed for each file: one refused model would otherwise make all later ones fail too.
    SolverError_clear();
    odeModel_t *om = ODEModel_createFromFile(path.c_str());
    if (om) {
      built++;
      EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE), 0);
      /* A Jacobian that cannot be differentiated says so with a warning. */
      if (!ODEModel_constructJacobian(om)) {
        EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE),
                  SOLVER_ERROR_ENTRIES_OF_THE_JACOBIAN_MATRIX_COULD_NOT_BE_CONSTRUCTED);
      }
      // The entries must be there even when the construction above reported failure, so this loop
      // runs in both cases.
      for (int i = 0; i < om->neq; i++)
        for (int k = 0; k < om->neq; k++)
          EXPECT_NE(ODEModel_getJacobianIJEntry(om, i, k), nullptr);
      if (!ODEModel_constructSensitivity(om)) {
        EXPECT_EQ(SolverError_getLastCode(WARNING_ERROR_TYPE),
                  SOLVER_ERROR_ENTRIES_OF_THE_PARAMETRIC_MATRIX_COULD_NOT_BE_CONSTRUCTED);
      }
      // There is one sensitivity per constant, also when some of the derivatives could not be
      // built.
      EXPECT_EQ(ODEModel_getNsens(om), ODEModel_getNumConstants(om));
      /* Its initial values are computed: numbers wherever the log stays
       * clean; where a formula cannot be evaluated (a delay, say) the log
       * holds the reason. */
      SolverError_clear();
      cvodeData_t *data = CvodeData_create(om);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->nvalues, ODEModel_getNumValues(om));
      // Warnings are left out of the sum, so a model with only warnings must still have numbers in
      // every slot.
      if (SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE) == 0)
        for (int i = 0; i < data->nvalues; i++)
          EXPECT_FALSE(std::isnan(data->value[i])) << om->names[i];
      else
        initialValuesRefused++;
      CvodeData_free(data);
      ODEModel_free(om);
    } else {
      // A null result with an empty log would leave the caller without a reason.
      EXPECT_GT(SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE), 0);
    }
  }
  SolverError_clear();
  EXPECT_GT(built, 0);
  // At least one built model must get its initial values without an error, or the NaN check above
  // would never have run.
  EXPECT_LT(initialValuesRefused, built);
  // The counts go into the test report, where a drop in built models can be seen even while the
  // test passes.
  RecordProperty("built", built);
  RecordProperty("files", (int)files.size());
}

} // namespace
