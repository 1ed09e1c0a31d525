// Reading SBML: libsbml's messages in the error log, conversion of Level 1,
// bad input, and schema validation against tiny schemas in data/schema.
#include <gtest/gtest.h>

#include <libxml/xmlerror.h>
#include <sbml/SBMLTypes.h>

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "vorstel/sbml.h"
#include "vorstel/solverError.h"

namespace {

typedef std::vector<std::pair<int, std::string>> Entries;

const std::string kData = VORSTEL_TEST_DATA;
const std::string kSchemaDir = kData + "/schema";
const char kNotices[] = "Validating SBML.\nThis can take a while for SBML level 2.\n";

std::string data(const std::string &name) { return kData + "/" + name; }

Entries logged(errorType_t type)
{
  Entries e;
  for (int i = 0; i < SolverError_getNum(type); i++)
    e.push_back({SolverError_getCode(type, i), SolverError_getMessage(type, i)});
  return e;
}

// The messages libsbml itself gives a document, sorted into the log's
// severities, for comparison with what parseModel recorded.
Entries ownMessages(SBMLDocument_t *d, errorType_t type)
{
  Entries e;
  for (unsigned int i = 0; i < SBMLDocument_getNumErrors(d); i++) {
    const XMLError_t *m = (const XMLError_t *)SBMLDocument_getError(d, i);
    errorType_t t = XMLError_isFatal(m)   ? FATAL_ERROR_TYPE
                    : XMLError_isError(m) ? ERROR_ERROR_TYPE
                                          : WARNING_ERROR_TYPE;
    if (t == type)
      e.push_back({(int)XMLError_getErrorId(m), XMLError_getMessage(m)});
  }
  return e;
}

bool hasCode(const Entries &e, int code)
{
  for (const auto &x : e)
    if (x.first == code)
      return true;
  return false;
}

class SbmlTest : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }

  // parseModel with stderr captured into err.
  SBMLDocument_t *parse(const std::string &file, int printMessage, int validate,
                        const char *path = nullptr, const char *s11 = nullptr,
                        const char *s12 = nullptr, const char *s21 = nullptr)
  {
    testing::internal::CaptureStderr();
    SBMLDocument_t *d = parseModel(file.c_str(), printMessage, validate, path, s11, s12, s21);
    err = testing::internal::GetCapturedStderr();
    return d;
  }
  std::string err;
};

TEST_F(SbmlTest, Level2IsReturnedAsReadWithLibsbmlsWarnings)
{
  SBMLDocument_t *d = parse(data("sbml_l2v1.xml"), 1, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(err, "");
  EXPECT_EQ(SBMLDocument_getLevel(d), 2u);
  EXPECT_EQ(SBMLDocument_getVersion(d), 1u);
  EXPECT_STREQ(Model_getId(SBMLDocument_getModel(d)), "decay");
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
  // The consistency check ran: its findings are the document's own list.
  EXPECT_GT(SBMLDocument_getNumErrors(d), 0u);
  EXPECT_EQ(logged(WARNING_ERROR_TYPE), ownMessages(d, WARNING_ERROR_TYPE));
  SBMLDocument_free(d);
}

TEST_F(SbmlTest, Level1IsConvertedToLevel2Version1)
{
  SBMLDocument_t *d = parse(data("sbml_l1v2.xml"), 1, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(err, "SBML converted from level 1 to level 2.\n");
  EXPECT_EQ(SBMLDocument_getLevel(d), 2u);
  EXPECT_EQ(SBMLDocument_getVersion(d), 1u);
  Model_t *m = SBMLDocument_getModel(d);
  ASSERT_NE(m, nullptr);
  Species_t *s = Model_getSpeciesById(m, "S");
  ASSERT_NE(s, nullptr);
  EXPECT_DOUBLE_EQ(Species_getInitialAmount(s), 2.0);
  Reaction_t *r = Model_getReactionById(m, "r");
  ASSERT_NE(r, nullptr);
  KineticLaw_t *kl = Reaction_getKineticLaw(r);
  ASSERT_NE(kl, nullptr);
  EXPECT_DOUBLE_EQ(Parameter_getValue(KineticLaw_getParameterById(kl, "k")), 0.1);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE), 0);
  SBMLDocument_free(d);

  d = parse(data("sbml_l1v2.xml"), 0, 0);
  EXPECT_EQ(err, "");
  SBMLDocument_free(d);
}

TEST_F(SbmlTest, ConvertModelBuildsAnIndependentDocument)
{
  SBMLDocument_t *d1 = readSBML(data("sbml_l1v2.xml").c_str());
  SBMLDocument_t *d2 = convertModel(d1);
  ASSERT_NE(d2, nullptr);
  EXPECT_NE(d2, d1);
  EXPECT_EQ(SBMLDocument_getLevel(d1), 2u); // the input is changed too
  SBMLDocument_free(d1);
  EXPECT_EQ(SBMLDocument_getLevel(d2), 2u);
  EXPECT_EQ(SBMLDocument_getVersion(d2), 1u);
  Model_t *m = SBMLDocument_getModel(d2);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Model_getNumReactions(m), 1u);
  EXPECT_NE(Model_getCompartmentById(m, "cell"), nullptr);
  SBMLDocument_free(d2);
  EXPECT_EQ(convertModel(nullptr), nullptr);
}

// Bad input: a clear entry, a null result, nothing printed, and exactly the
// messages of reading (no consistency check on a failed read).
TEST_F(SbmlTest, BadInputIsLoggedAndRefused)
{
  const char *files[] = {"sbml_missing.xml", "sbml_empty.xml",     "sbml_notxml.xml",
                         "sbml_notsbml.xml", "sbml_truncated.xml", "sbml_percent.xml"};
  for (const char *name : files) {
    SCOPED_TRACE(name);
    SolverError_clear();
    EXPECT_EQ(parse(data(name), 1, 0), nullptr);
    EXPECT_EQ(err, "");
    EXPECT_GT(SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE), 0);
    SBMLDocument_t *alone = readSBML(data(name).c_str());
    for (int t = 0; t < NUMBER_OF_ERROR_TYPES; t++)
      EXPECT_EQ(logged((errorType_t)t), ownMessages(alone, (errorType_t)t)) << "type " << t;
    SBMLDocument_free(alone);
  }
  SolverError_clear();
  EXPECT_EQ(parse(data("sbml_missing.xml"), 0, 0), nullptr);
  EXPECT_TRUE(hasCode(logged(ERROR_ERROR_TYPE), XMLFileUnreadable) ||
              hasCode(logged(FATAL_ERROR_TYPE), XMLFileUnreadable));
}

TEST_F(SbmlTest, PercentInMessageIsKeptAsText)
{
  EXPECT_EQ(parse(data("sbml_percent.xml"), 0, 0), nullptr);
  Entries errors = logged(ERROR_ERROR_TYPE);
  ASSERT_FALSE(errors.empty());
  bool found = false;
  for (const auto &e : errors)
    found = found || e.second.find("'c%s%d%%n'") != std::string::npos;
  EXPECT_TRUE(found);
  char *dump = SolverError_dumpToString();
  EXPECT_NE(std::string(dump).find("'c%s%d%%n'"), std::string::npos);
  SolverError_freeDumpString(dump);
}

// libsbml's units check divides by the denominator of a rational exponent
// and ends the process on S^(1/0); such a document is checked by all the
// other checks as usual.
TEST_F(SbmlTest, ZeroDenominatorExponentIsCheckedWithoutUnits)
{
  SBMLDocument_t *d = parse(data("fuzz_rational_exponent.xml"), 0, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE), 0);
  SBMLDocument_free(d);
  SolverError_clear();
  EXPECT_EQ(parse(data("fuzz_rational_exponent_bad.xml"), 0, 0), nullptr);
  EXPECT_TRUE(hasCode(logged(ERROR_ERROR_TYPE), InvalidSpeciesCompartmentRef));
}

// libsbml reads nested elements by recursion and turns a long MathML sum
// into nested pairs: a document nested too deep, or with a MathML element
// of too many arguments, is refused before libsbml reads it (error 10008
// saying which); a long list of model elements is read.
TEST_F(SbmlTest, DeepOrWideMathIsRefusedBeforeReading)
{
  struct Case {
    const char *shape;
    int n;
    const char *refusal; // null: read
  } cases[] = {{"nested", 100, nullptr},
               {"nested", 3000, "is nested more than"},
               {"sum", 200, nullptr},
               {"sum", 3000, "has a MathML element with more than"},
               {"parameters", 2100, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " " + std::to_string(c.n));
    std::string params = "<parameter id=\"x\" value=\"1\" constant=\"false\"/>", math;
    if (std::string(c.shape) == "nested") {
      for (int i = 0; i < c.n; i++)
        math += "<apply><sin/>";
      math += "<ci>x</ci>";
      for (int i = 0; i < c.n; i++)
        math += "</apply>";
    } else {
      math = "<apply><plus/>";
      for (int i = 0; i < (std::string(c.shape) == "sum" ? c.n : 2); i++)
        math += "<ci>x</ci>";
      math += "</apply>";
    }
    if (std::string(c.shape) == "parameters")
      for (int i = 0; i < c.n; i++)
        params += "<parameter id=\"p" + std::to_string(i) + "\" value=\"1\"/>";
    std::string file = testing::TempDir() + "/wide_or_deep.xml";
    FILE *out = fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fprintf(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml "
            "xmlns=\"http://www.sbml.org/sbml/level2/version4\" "
            "level=\"2\" version=\"4\"><model id=\"m\"><listOfParameters>%s</listOfParameters>"
            "<listOfRules><rateRule variable=\"x\"><math "
            "xmlns=\"http://www.w3.org/1998/Math/MathML\">%s</math></rateRule></listOfRules>"
            "</model></sbml>",
            params.c_str(), math.c_str());
    fclose(out);
    SolverError_clear();
    SBMLDocument_t *d = parse(file, 0, 0);
    remove(file.c_str());
    if (!c.refusal) {
      EXPECT_NE(d, nullptr);
      EXPECT_EQ(logged(ERROR_ERROR_TYPE), Entries());
      SBMLDocument_free(d);
      continue;
    }
    EXPECT_EQ(d, nullptr);
    Entries errors = logged(ERROR_ERROR_TYPE);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, SOLVER_ERROR_DOCUMENT_TOO_DEEP);
    EXPECT_NE(errors[0].second.find(c.refusal), std::string::npos) << errors[0].second;
  }
}

// libsbml's check for recursive functions takes time growing with the
// fifth power of a chain of definitions calling one another: f0(a) = a,
// fi(a) = f(i-1)(a) + 1 is read with 40 definitions, refused unchecked
// with 41, naming the one that starts the chain.
TEST_F(SbmlTest, LongChainOfFunctionCallsIsRefusedUnchecked)
{
  for (int n : {40, 41}) {
    SCOPED_TRACE(n);
    std::string functions;
    for (int i = 0; i < n; i++) {
      std::string body = i == 0 ? "<ci>a</ci>"
                                : "<apply><plus/><apply><ci>f" + std::to_string(i - 1) +
                                      "</ci><ci>a</ci></apply><cn>1</cn></apply>";
      functions += "<functionDefinition id=\"f" + std::to_string(i) +
                   "\"><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><lambda><bvar><ci>a</ci>"
                   "</bvar>" +
                   body + "</lambda></math></functionDefinition>";
    }
    std::string file = testing::TempDir() + "/call_chain.xml";
    FILE *out = fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fprintf(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sbml "
            "xmlns=\"http://www.sbml.org/sbml/level2/version4\" level=\"2\" version=\"4\"><model "
            "id=\"m\"><listOfFunctionDefinitions>%s</listOfFunctionDefinitions></model></sbml>",
            functions.c_str());
    fclose(out);
    SolverError_clear();
    SBMLDocument_t *d = parse(file, 0, 0);
    remove(file.c_str());
    if (n == 40) {
      EXPECT_NE(d, nullptr);
      EXPECT_EQ(logged(ERROR_ERROR_TYPE), Entries());
      SBMLDocument_free(d);
      continue;
    }
    EXPECT_EQ(d, nullptr);
    Entries errors = logged(ERROR_ERROR_TYPE);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, SOLVER_ERROR_CANNOT_PARSE_MODEL);
    EXPECT_NE(errors[0].second.find("function 'f40' starts a chain of more than 40"),
              std::string::npos)
        << errors[0].second;
  }
}

// libsbml's check for assignment cycles follows the missing rate law of a
// reaction r with the rule r = r and ends the process; the document is
// refused unchecked.
TEST_F(SbmlTest, RuleForReactionReferringToItselfIsRefusedUnchecked)
{
  EXPECT_EQ(parse(data("fuzz_reaction_rule.xml"), 0, 0), nullptr);
  Entries errors = logged(ERROR_ERROR_TYPE);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, SOLVER_ERROR_CANNOT_PARSE_MODEL);
  EXPECT_NE(errors[0].second.find("reaction 'r'"), std::string::npos);
}

// libsbml's check that a trigger is a condition follows f(S) into the body
// of f(x) = f(x) for ever; the document is refused unchecked.
TEST_F(SbmlTest, TriggerCallingRecursiveFunctionIsRefusedUnchecked)
{
  EXPECT_EQ(parse(data("fuzz_recursive_trigger.xml"), 0, 0), nullptr);
  Entries errors = logged(ERROR_ERROR_TYPE);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, SOLVER_ERROR_CANNOT_PARSE_MODEL);
  EXPECT_NE(errors[0].second.find("event '0'"), std::string::npos);
}

// A Level 1 rate law libsbml cannot parse, beside one it can: after its
// units check libsbml crashes releasing the document, so the document is
// checked without it.
TEST_F(SbmlTest, UnparsedFormulaIsCheckedWithoutUnits)
{
  SBMLDocument_t *d = parse(data("fuzz_l1_unparsed.xml"), 0, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SBMLDocument_getLevel(d), 2u);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE), 0);
  SBMLDocument_free(d);
}

TEST_F(SbmlTest, NullFileNameIsAnError)
{
  EXPECT_EQ(parseModel(nullptr, 1, 1, "./", "a", "b", "c"), nullptr);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(SolverError_getLastCode(ERROR_ERROR_TYPE), SOLVER_ERROR_CANNOT_PARSE_MODEL);
}

TEST_F(SbmlTest, EarlierErrorInTheLogRefusesAValidFile)
{
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_INTEGRATOR_SETTINGS, "left over");
  EXPECT_EQ(parse(data("sbml_l2v1.xml"), 0, 0), nullptr); // released (leak check)
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_GT(SolverError_getNum(WARNING_ERROR_TYPE), 0);
}

TEST_F(SbmlTest, ValidDocumentPassesItsSchema)
{
  const std::string dirNoSlash = kSchemaDir;
  SBMLDocument_t *d = parse(data("sbml_l2v1.xml"), 1, 1, dirNoSlash.c_str(), "none-l1v1.xsd",
                            "none-l1v2.xsd", "any-l2v1.xsd");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(err, kNotices);
  EXPECT_FALSE(hasCode(logged(WARNING_ERROR_TYPE), SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH));
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  SBMLDocument_free(d);
}

TEST_F(SbmlTest, SchemaViolationsAreErrorsInDocumentOrder)
{
  const std::string dir = kSchemaDir + "/";
  EXPECT_EQ(parse(data("sbml_l2v1.xml"), 0, 1, dir.c_str(), "any-l1v2.xsd", "any-l1v2.xsd",
                  "named-l2v1.xsd"),
            nullptr);
  EXPECT_EQ(err, ""); // libxml2 printed nothing of its own
  Entries errors = logged(ERROR_ERROR_TYPE);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].first, XML_SCHEMAV_CVC_AU); // level is not the fixed 3
  EXPECT_NE(errors[0].second.find("'level'"), std::string::npos);
  EXPECT_EQ(errors[1].first, XML_SCHEMAV_CVC_COMPLEX_TYPE_4); // model without name
  EXPECT_NE(errors[1].second.find("'name' is required"), std::string::npos);
  EXPECT_NE(errors[1].second.back(), '\n');
  // Reading gave no warnings, so none means the consistency check was skipped.
  EXPECT_EQ(SolverError_getNum(WARNING_ERROR_TYPE), 0);
}

// The schema is chosen by the document's level and version.
TEST_F(SbmlTest, SchemaMatchesLevelAndVersion)
{
  const char *dir = kSchemaDir.c_str();
  SBMLDocument_t *d =
      parse(data("sbml_l1v2.xml"), 0, 1, dir, "named-l2v1.xsd", "any-l1v2.xsd", "named-l2v1.xsd");
  ASSERT_NE(d, nullptr); // converted, L1V2 schema accepted it
  EXPECT_EQ(SBMLDocument_getLevel(d), 2u);
  SBMLDocument_free(d);

  EXPECT_EQ(
      parse(data("sbml_l1v2.xml"), 0, 1, dir, "any-l1v2.xsd", "named-l2v1.xsd", "any-l1v2.xsd"),
      nullptr);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 1);
  EXPECT_EQ(err, "");
  SolverError_clear();

  // Level 2 Version 2 has no schema among the three: read without one.
  d = parse(data("sbml_l2v2.xml"), 0, 1, dir, "named-l2v1.xsd", "named-l2v1.xsd", "named-l2v1.xsd");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), 0);
  EXPECT_FALSE(hasCode(logged(WARNING_ERROR_TYPE), SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH));
  SBMLDocument_free(d);
}

// An unreadable schema is a warning naming the joined file; the document is
// then read, and checked for consistency, without schema validation.
TEST_F(SbmlTest, UnreadableSchemaIsAWarning)
{
  struct Case {
    std::string path, name, joined;
  };
  const Case cases[] = {
      {"./", "absent-l2v1.xsd", "'./absent-l2v1.xsd'"},
      {kSchemaDir, "absent-l2v1.xsd", "'" + kSchemaDir + "/absent-l2v1.xsd'"},
      {kSchemaDir, "not-a-schema.xsd", "'" + kSchemaDir + "/not-a-schema.xsd'"},
      {kData, "sbml_notxml.xml", "'" + kData + "/sbml_notxml.xml'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.joined);
    SolverError_clear();
    SBMLDocument_t *d =
        parse(data("sbml_l2v1.xml"), 0, 1, c.path.c_str(), "x", "y", c.name.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(err, "");
    Entries warnings = logged(WARNING_ERROR_TYPE);
    int schemaWarnings = 0;
    for (const auto &w : warnings)
      if (w.first == SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH) {
        schemaWarnings++;
        EXPECT_NE(w.second.find(c.joined), std::string::npos) << w.second;
      }
    EXPECT_EQ(schemaWarnings, 1);
    EXPECT_EQ((int)warnings.size(), 1 + (int)ownMessages(d, WARNING_ERROR_TYPE).size());
    SBMLDocument_free(d);
  }
  SolverError_clear();
  SBMLDocument_t *d = parse(data("sbml_l2v1.xml"), 0, 1, "./", nullptr, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(hasCode(logged(WARNING_ERROR_TYPE), SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH));
  SBMLDocument_free(d);
}

TEST_F(SbmlTest, NoticesComeBeforeReading)
{
  EXPECT_EQ(parse(data("sbml_missing.xml"), 1, 1, "./", "a", "b", "c"), nullptr);
  EXPECT_EQ(err, kNotices);
}

TEST_F(SbmlTest, NewReaderIsAnOrdinaryReader)
{
  SBMLReader_t *r = newSBMLReader(kSchemaDir.c_str(), "a.xsd", nullptr, "c.xsd");
  ASSERT_NE(r, nullptr);
  SBMLDocument_t *d = SBMLReader_readSBML(r, data("sbml_l2v1.xml").c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SBMLDocument_getLevel(d), 2u);
  SBMLDocument_free(d);
  SBMLReader_free(r);
}

} // namespace
