// Hostile and large input: formulas that explode when functions are inlined,
// documents nested too deep, times that are no output times, events that
// cannot be executed, and the species-by-species construction of the ODEs of
// long reaction chains.  Each must give an error (never a success with wrong
// values) or the right answer.
#include <gtest/gtest.h>

#include <sbml/SBMLTypes.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "odeModelTestSupport.h"
#include "simTestSupport.h"
#include "vorstel/odeConstruct.h"
#include "vorstel/sbml.h"

namespace {

const char kMathNs[] = "http://www.w3.org/1998/Math/MathML";

/* An SBML Level 2 document around a model body. */
std::string document(const std::string &body)
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\">\n"
         "<model id=\"hostile\">\n" +
         body + "</model></sbml>\n";
}

std::string math(const std::string &content)
{
  return std::string("<math xmlns=\"") + kMathNs + "\">" + content + "</math>";
}

/* Definitions f0(x) = x and fi(x) = f(i-1)(x) + f(i-1)(x): fn inlined has
 * 2^(n+1) - 1 nodes, from a file that grows by 200 bytes a definition. */
std::string doublingDefinitions(int n)
{
  std::string s = "<listOfFunctionDefinitions>\n<functionDefinition id=\"f0\">" +
                  math("<lambda><bvar><ci>x</ci></bvar><ci>x</ci></lambda>") +
                  "</functionDefinition>\n";
  for (int i = 1; i <= n; i++) {
    std::string prev = "<apply><ci>f" + std::to_string(i - 1) + "</ci><ci>x</ci></apply>";
    s += "<functionDefinition id=\"f" + std::to_string(i) + "\">" +
         math("<lambda><bvar><ci>x</ci></bvar><apply><plus/>" + prev + prev + "</apply></lambda>") +
         "</functionDefinition>\n";
  }
  return s + "</listOfFunctionDefinitions>\n";
}

/* One compartment, one species S and a parameter p set by a rule. */
std::string withRule(const std::string &definitions, const std::string &formula)
{
  return document(
      definitions +
      "<listOfCompartments><compartment id=\"c\" size=\"1\"/></listOfCompartments>\n"
      "<listOfSpecies><species id=\"S\" compartment=\"c\" initialConcentration=\"1.5\"/>"
      "</listOfSpecies>\n"
      "<listOfParameters><parameter id=\"p\" value=\"0\" constant=\"false\"/>"
      "</listOfParameters>\n"
      "<listOfRules><assignmentRule variable=\"p\">" +
      math(formula) + "</assignmentRule></listOfRules>\n");
}

/* A file in the temporary directory, removed with the object. */
struct TempFile {
  std::string path;
  explicit TempFile(const std::string &text)
  {
    char name[] = "/tmp/vorstel_hostile_XXXXXX";
    int fd = mkstemp(name);
    path = name;
    FILE *f = fdopen(fd, "w");
    fputs(text.c_str(), f);
    fclose(f);
  }
  ~TempFile() { remove(path.c_str()); }
};

bool logged(errorType_t type, int code, const std::string &part)
{
  for (int i = 0; i < SolverError_getNum(type); i++)
    if (SolverError_getCode(type, i) == code &&
        std::string(SolverError_getMessage(type, i)).find(part) != std::string::npos)
      return true;
  return false;
}

/* g(g(...g(S)...)), depth calls deep. */
std::string nestedCalls(const char *g, int depth, const std::string &extraArgs = "")
{
  std::string s = "<ci>S</ci>";
  for (int i = 0; i < depth; i++)
    s = std::string("<apply><ci>") + g + "</ci>" + s + extraArgs + "</apply>";
  return s;
}

class Hostile : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }
};

/* 20 definitions, each calling the one before twice (about 5 KB): both
 * libsbml's units check and the reduction would inline 2^21 nodes.  The
 * file is refused before either, naming the first definition that is too
 * large (f16: 2^17 - 1 nodes).  (Longer chains of calls are refused
 * before that, as chains.) */
TEST_F(Hostile, DoublingFunctionDefinitionsAreRefusedByName)
{
  TempFile file(withRule(doublingDefinitions(20), "<apply><ci>f20</ci><ci>S</ci></apply>"));
  EXPECT_EQ(parseModel(file.path.c_str(), 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(logged(ERROR_ERROR_TYPE, SOLVER_ERROR_EXPANDED_FORMULA_TOO_LARGE,
                     "function definition f16 grows"));
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
}

/* A document read without parseModel's checks meets the same limit when
 * it is reduced to ODEs. */
TEST_F(Hostile, DoublingFunctionDefinitionsAreRefusedByTheReduction)
{
  std::string text = withRule(doublingDefinitions(40), "<apply><ci>f40</ci><ci>S</ci></apply>");
  SBMLDocument_t *d = readSBMLFromString(text.c_str());
  ASSERT_EQ(SBMLDocument_getNumErrors(d), 0u);
  EXPECT_EQ(Model_reduceToOdes(SBMLDocument_getModel(d)), nullptr);
  EXPECT_TRUE(logged(ERROR_ERROR_TYPE, SOLVER_ERROR_EXPANDED_FORMULA_TOO_LARGE, "f16"));
  SolverError_clear();
  EXPECT_EQ(ODEModel_createFromSBML2(d), nullptr);
  EXPECT_TRUE(logged(ERROR_ERROR_TYPE, SOLVER_ERROR_EXPANDED_FORMULA_TOO_LARGE, "f16"));
  SBMLDocument_free(d);
}

/* Below the limit nothing is refused: f15 inlined has 2^16 - 1 nodes and
 * gives 2^15 S (the units check, which would take seconds over it, is
 * left out). */
TEST_F(Hostile, DoublingDefinitionsBelowTheLimitAreInlined)
{
  TempFile file(withRule(doublingDefinitions(15), "<apply><ci>f15</ci><ci>S</ci></apply>"));
  SBMLDocument_t *d = parseModel(file.path.c_str(), 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  odeModel_t *om = ODEModel_createFromSBML2(d);
  ASSERT_NE(om, nullptr);
  Rule_t *r = ruleFor(om->simple, "p");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(evalWith(Rule_getMath(r), {{"S", 1.5}}), 1.5 * (1 << 15));
  ODEModel_free(om);
  SBMLDocument_free(d);
}

/* Nested calls in a formula multiply as well; the limit names the function
 * whose calls make the formula too large.  A definition that uses its
 * parameter once stays linear however deep its calls are nested, also with
 * other parameters beside it (occurrences are counted per parameter). */
TEST_F(Hostile, NestedCallsAreCountedPerParameter)
{
  const std::string twice = "<functionDefinition id=\"g\">" +
                            math("<lambda><bvar><ci>a</ci></bvar><apply><plus/><ci>a</ci>"
                                 "<ci>a</ci></apply></lambda>") +
                            "</functionDefinition>\n";
  const std::string product = "<functionDefinition id=\"h\">" +
                              math("<lambda><bvar><ci>a</ci></bvar><bvar><ci>b</ci></bvar>"
                                   "<bvar><ci>c</ci></bvar><apply><times/><ci>a</ci><ci>b</ci>"
                                   "<ci>c</ci></apply></lambda>") +
                              "</functionDefinition>\n";
  const std::string defs =
      "<listOfFunctionDefinitions>" + twice + product + "</listOfFunctionDefinitions>\n";
  struct Case {
    std::string formula;
    bool refused;
    double value; /* of p for S = 1.5 when accepted */
  } cases[] = {
      {nestedCalls("g", 4), false, 1.5 * 16},
      {nestedCalls("g", 25), true, 0},
      {nestedCalls("h", 200, "<cn>1</cn><cn>1</cn>"), false, 1.5},
  };
  for (const Case &c : cases) {
    SolverError_clear();
    TempFile file(withRule(defs, c.formula));
    SBMLDocument_t *d = parseModel(file.path.c_str(), 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (c.refused) {
      EXPECT_EQ(d, nullptr);
      EXPECT_TRUE(logged(ERROR_ERROR_TYPE, SOLVER_ERROR_EXPANDED_FORMULA_TOO_LARGE,
                         "assignmentRule for p"));
      EXPECT_TRUE(logged(ERROR_ERROR_TYPE, SOLVER_ERROR_EXPANDED_FORMULA_TOO_LARGE, "calls of g"));
      continue;
    }
    ASSERT_NE(d, nullptr) << SolverError_getMessage(ERROR_ERROR_TYPE, 0);
    odeModel_t *om = ODEModel_createFromSBML2(d);
    ASSERT_NE(om, nullptr);
    EXPECT_EQ(evalWith(Rule_getMath(ruleFor(om->simple, "p")), {{"S", 1.5}}), c.value);
    ODEModel_free(om);
    SBMLDocument_free(d);
  }
}

/* MathML nested 8,000 deep overflowed libsbml's reader; the scan refuses it
 * before libsbml reads, and a formula nested 100 deep is read. */
TEST_F(Hostile, DeeplyNestedMathIsRefusedBeforeReading)
{
  for (int depth : {100, 8000}) {
    SolverError_clear();
    std::string formula = "<ci>S</ci>";
    for (int i = 0; i < depth; i++)
      formula = "<apply><minus/>" + formula + "</apply>";
    TempFile file(withRule("", formula));
    SBMLDocument_t *d = parseModel(file.path.c_str(), 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (depth == 100) {
      EXPECT_NE(d, nullptr);
    } else {
      EXPECT_EQ(d, nullptr);
      EXPECT_TRUE(logged(ERROR_ERROR_TYPE, SOLVER_ERROR_DOCUMENT_TOO_DEEP, file.path));
    }
    SBMLDocument_free(d);
  }
}

/* Output times that are not finite, not after the start 0, or so close
 * together that the interval is no normal double are refused with an
 * error: with 1e-308 over 3 steps every value became NaN and the run still
 * reported success. */
TEST_F(Hostile, UnusableOutputTimesAreRefused)
{
  struct Case {
    double end;
    int steps;
    bool accepted;
  } cases[] = {
      {1e-308, 3, false},   {0, 3, false},     {-1, 3, false},      {NAN, 3, false},
      {INFINITY, 3, false}, {1e-300, 3, true}, {1e300, 1000, true}, {10, 5, true},
  };
  for (const Case &c : cases) {
    SolverError_clear();
    cvodeSettings_t *set = CvodeSettings_createWithTime(c.end, c.steps);
    EXPECT_EQ(set != nullptr, c.accepted) << c.end;
    EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE) > 0, !c.accepted) << c.end;
    if (set) {
      EXPECT_EQ(CvodeSettings_getTime(set, c.steps), c.end);
      for (double t : {0.0, -1.0, (double)NAN, (double)INFINITY})
        EXPECT_EQ(CvodeSettings_setTimeStep(set, 1, t), 0) << t;
      EXPECT_EQ(CvodeSettings_getTime(set, 1), c.end / c.steps);
    }
    CvodeSettings_free(set);
  }
}

/* An event assignment to a name the model does not have cannot be
 * executed: the model is refused when the ODE model is made, naming the
 * event and the name, instead of skipping the assignment at run time. */
TEST_F(Hostile, EventAssignmentToAnUnknownNameIsRefusedAtCreation)
{
  TestModel t;
  t.compartment("c", 1).species("A", "c", 1).parameter("k", 1);
  t.reaction("R", {{"A", 1}}, {}, "k*A");
  t.event("e1", "time > 0.5", {{"k", "2"}, {"nosuch", "1"}});
  OdeFile m(t.m);
  EXPECT_EQ(m.om, nullptr);
  EXPECT_TRUE(logged(ERROR_ERROR_TYPE, SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL, "e1"));
  EXPECT_TRUE(logged(ERROR_ERROR_TYPE, SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL, "nosuch"));
}

/* A Level 3 event that doubles a stoichiometry (the id of a species
 * reference) once t > 0.5: dA/dt = 1 before, 2 after, so A(1) = 2.5, or
 * 2.4 where the firing is found at the next output time (0.6).  It is
 * either refused with an error, or simulated with the assignment; never a
 * success that left the assignment out (A(1) = 2). */
TEST_F(Hostile, EventOnAStoichiometryIsRefusedOrRight)
{
  OdeFile m("event_species_reference.xml");
  if (m.om == nullptr) {
    EXPECT_GT(SolverError_getNum(ERROR_ERROR_TYPE), 0);
    return;
  }
  Sim sim(1, 10);
  /* at t = 0.5 itself, not at the next output time */
  CvodeSettings_setLocateEvents(sim.opt, 1);
  if (sim.start(m.om) == nullptr) {
    EXPECT_GT(SolverError_getNum(ERROR_ERROR_TYPE), 0);
    return;
  }
  int code = IntegratorInstance_integrate(sim.engine);
  if (code != 0) {
    EXPECT_GT(SolverError_getNum(ERROR_ERROR_TYPE), 0);
    return;
  }
  EXPECT_NEAR(sim.stored(m.slot("A"), 10), 2.5, 1e-6);
}

/* The ODE of every species of a chain S0 -> S1 -> ... -> Sn-1 at rates k
 * Si, with one reaction listing its species twice (reactant and product
 * of R5, net 1 - 2 = -1) and the reactions in reverse order: each species
 * collects exactly the terms of its own reactions, in reaction order, and
 * S7, which an assignment rule governs, gets no ODE. */
TEST_F(Hostile, ChainOdesCollectTheirOwnReactions)
{
  const int n = 60;
  TestModel t;
  t.compartment("c", 2).parameter("k", 0.5);
  for (int i = 0; i < n; i++)
    t.species(("S" + std::to_string(i)).c_str(), "c", 1 + i);
  for (int i = n - 2; i >= 0; i--) {
    std::string a = "S" + std::to_string(i), b = "S" + std::to_string(i + 1);
    std::string r = "R" + std::to_string(i);
    if (i == 5)
      t.reaction(r.c_str(), {{a.c_str(), 2}}, {{b.c_str(), 1}, {a.c_str(), 1}}, ("k*" + a).c_str());
    else
      t.reaction(r.c_str(), {{a.c_str(), 1}}, {{b.c_str(), 1}}, ("k*" + a).c_str());
  }
  t.assignmentRule("S7", "2"); /* governed by its rule: no ODE of its own */
  Model_t *r = Model_reduceToOdes(t.m);
  ASSERT_NE(r, nullptr);
  std::map<std::string, double> values{{"k", 0.5}, {"c", 2}};
  for (int i = 0; i < n; i++)
    values["S" + std::to_string(i)] = 1 + i;
  for (int i = 0; i < n; i++) {
    std::string s = "S" + std::to_string(i);
    Rule_t *rule = ruleFor(r, s.c_str());
    ASSERT_NE(rule, nullptr) << s;
    if (i == 7) {
      EXPECT_EQ(SBase_getTypeCode((SBase_t *)rule), SBML_ASSIGNMENT_RULE);
      continue;
    }
    double in = i > 0 ? 0.5 * i : 0;            /* k S(i-1) */
    double out = i < n - 1 ? 0.5 * (1 + i) : 0; /* k Si */
    EXPECT_NEAR(evalWith(Rule_getMath(rule), values), (in - out) / 2, 1e-12) << s;
  }
  Model_free(r);
  /* the same for one species asked for on its own */
  for (int i : {0, 5, 6, n - 1}) {
    ASTNode_t *ode = Species_odeFromReactions(Model_getSpecies(t.m, i), t.m);
    double in = i > 0 ? 0.5 * i : 0, out = i < n - 1 ? 0.5 * (1 + i) : 0;
    EXPECT_NEAR(evalWith(ode, values), (in - out) / 2, 1e-12) << i;
    ASTNode_free(ode);
  }
}

} // namespace

namespace {

/* A state that overflows: x' = x^2 from 1 grows beyond every double
 * before t = 1, and an event setting x to exp(1000) makes it infinite at
 * once.  Either run must fail with an error (CVODES' own, or the library's
 * check of the state after a step), never report its values. */
TEST_F(Hostile, StateThatIsNoLongerFiniteFailsTheRun)
{
  for (bool event : {false, true}) {
    TestModel t;
    t.compartment("c", 1).parameter("x", 1, false);
    t.rateRule("x", event ? "-x" : "x^2");
    if (event)
      t.event("blowup", "time > 0.5", {{"x", "exp(1000)"}});
    OdeFile m(t.m);
    ASSERT_NE(m.om, nullptr);
    Sim sim(2, 4);
    ASSERT_NE(sim.start(m.om), nullptr);
    EXPECT_NE(IntegratorInstance_integrate(sim.engine), 0) << event;
    EXPECT_GT(SolverError_getNum(ERROR_ERROR_TYPE), 0) << event;
  }
}

} // namespace
