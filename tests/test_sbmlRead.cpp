// The reader's options: what each check adds to the log, a text read as its
// file is, Level 1 converted with its origin kept, the two message styles,
// and parseModel as the reader with its default options.
#include <gtest/gtest.h>

#include <sbml/SBMLTypes.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vorstel/sbml.h"
#include "vorstel/sbmlRead.h"
#include "vorstel/solverError.h"

namespace {

typedef std::vector<std::pair<int, std::string>> Entries;

const std::string kData = VORSTEL_TEST_DATA;

std::string data(const std::string &name) { return kData + "/" + name; }

std::string contents(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Entries logged(errorType_t type)
{
  Entries e;
  for (int i = 0; i < SolverError_getNum(type); i++)
    e.push_back({SolverError_getCode(type, i), SolverError_getMessage(type, i)});
  return e;
}

bool hasCodeFrom(const Entries &e, int lowest, int highest)
{
  for (const auto &x : e)
    if (x.first >= lowest && x.first <= highest)
      return true;
  return false;
}

std::string text(SBMLDocument_t *d)
{
  char *s = writeSBMLToString(d);
  std::string out = s ? s : "";
  free(s);
  return out;
}

sbmlReadOptions_t defaults()
{
  sbmlReadOptions_t o;
  SbmlRead_defaults(&o);
  return o;
}

// The options of the vorstel command (tools/load.cpp).
sbmlReadOptions_t commandOptions(int units)
{
  sbmlReadOptions_t o = defaults();
  o.units = units;
  o.modellingPractice = SBML_READ_WITH_UNITS;
  o.formulaSize = 0;
  o.requireModel = 1;
  o.flattenComp = 0;
  o.messages = SBML_READ_MESSAGES_SHORT;
  return o;
}

class SbmlReadTest : public ::testing::Test {
protected:
  void SetUp() override { SolverError_clear(); }
  void TearDown() override { SolverError_clear(); }
};

TEST_F(SbmlReadTest, DefaultsAreParseModelsOptions)
{
  sbmlReadOptions_t o = defaults();
  EXPECT_EQ(o.schema, 0);
  EXPECT_EQ(o.schemaPath, nullptr);
  EXPECT_EQ(o.consistency, 1);
  EXPECT_EQ(o.units, 1);
  EXPECT_EQ(o.modellingPractice, 1);
  EXPECT_EQ(o.formulaSize, 1);
  EXPECT_EQ(o.requireModel, 0);
  EXPECT_EQ(o.flattenComp, 1);
  EXPECT_EQ(o.notices, 0);
  EXPECT_EQ(o.messages, SBML_READ_MESSAGES_NAMED);
  SbmlRead_defaults(nullptr); // nothing to fill
}

// parseModel is the reader with its defaults: the same log and the same
// document for files that read, that fail and that are refused unchecked.
TEST_F(SbmlReadTest, ParseModelIsTheReaderWithItsDefaults)
{
  const char *files[] = {"sbml_l2v1.xml",
                         "sbml_l1v2.xml",
                         "sbml_notxml.xml",
                         "sbml_truncated.xml",
                         "fuzz_reaction_rule.xml",
                         "fuzz_recursive_trigger.xml",
                         "fuzz_rational_exponent.xml",
                         "sem_comp.xml",
                         "sbml_missing.xml"};
  for (const char *name : files) {
    SCOPED_TRACE(name);
    SolverError_clear();
    SBMLDocument_t *a = parseModel(data(name).c_str(), 0, 0, nullptr, nullptr, nullptr, nullptr);
    Entries la[NUMBER_OF_ERROR_TYPES];
    for (int t = 0; t < NUMBER_OF_ERROR_TYPES; t++)
      la[t] = logged((errorType_t)t);
    SolverError_clear();
    SBMLDocument_t *b = SbmlRead_file(data(name).c_str(), nullptr, nullptr);
    for (int t = 0; t < NUMBER_OF_ERROR_TYPES; t++)
      EXPECT_EQ(logged((errorType_t)t), la[t]) << "type " << t;
    EXPECT_EQ(a == nullptr, b == nullptr);
    if (a && b) {
      EXPECT_EQ(text(a), text(b));
    }
    SBMLDocument_free(a);
    SBMLDocument_free(b);
  }
}

// A text is read as the file holding it is: the same document and the
// same log.
TEST_F(SbmlReadTest, TextGivesTheSameDocumentAsItsFile)
{
  const char *files[] = {"sbml_l2v1.xml", "sbml_l1v2.xml", "sim_event.xml", "sem_comp.xml"};
  for (const char *name : files) {
    SCOPED_TRACE(name);
    SolverError_clear();
    sbmlReadOrigin_t fromFile = {0, 0}, fromText = {0, 0};
    SBMLDocument_t *a = SbmlRead_file(data(name).c_str(), nullptr, &fromFile);
    Entries warnings = logged(WARNING_ERROR_TYPE);
    SolverError_clear();
    SBMLDocument_t *b = SbmlRead_text(contents(data(name)).c_str(), "text", nullptr, &fromText);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(text(a), text(b));
    EXPECT_EQ(logged(WARNING_ERROR_TYPE), warnings);
    EXPECT_EQ(fromFile.level, fromText.level);
    EXPECT_EQ(fromFile.version, fromText.version);
    SBMLDocument_free(a);
    SBMLDocument_free(b);
  }
}

// Each check adds its own findings: the units and modelling-practice
// checks give the 99500s and 80000s warnings of a model without units
// (libsbml looks at the units of parameters only with its units check on),
// and none of libsbml's checks leaves only what reading found.
TEST_F(SbmlReadTest, UnitsAndConsistencyChecksRunAsAsked)
{
  struct Case {
    int consistency, units, practice;
    bool unitsWarnings, practiceWarnings;
  } cases[] = {
      {1, 1, 1, true, true},
      {1, 0, 1, false, false},
      {1, 1, 0, true, false},
      {1, 0, 0, false, false},
      {1, 1, SBML_READ_WITH_UNITS, true, true},
      {1, 0, SBML_READ_WITH_UNITS, false, false},
      {0, 1, 1, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.consistency << c.units << c.practice);
    SolverError_clear();
    sbmlReadOptions_t o = defaults();
    o.consistency = c.consistency;
    o.units = c.units;
    o.modellingPractice = c.practice;
    SBMLDocument_t *d = SbmlRead_file(data("sbml_l2v1.xml").c_str(), &o, nullptr);
    ASSERT_NE(d, nullptr);
    Entries w = logged(WARNING_ERROR_TYPE);
    EXPECT_EQ(hasCodeFrom(w, 10500, 10599) || hasCodeFrom(w, 99500, 99599), c.unitsWarnings);
    EXPECT_EQ(hasCodeFrom(w, 80000, 89999), c.practiceWarnings);
    if (!c.consistency) {
      EXPECT_TRUE(w.empty());
    }
    SBMLDocument_free(d);
  }
}

// A Level 1 file is returned as Level 2 Version 1; the origin keeps what
// it was written in, and the notice says so only when asked.
TEST_F(SbmlReadTest, Level1IsConvertedAndItsOriginKept)
{
  for (int notices : {0, 1}) {
    SCOPED_TRACE(notices);
    sbmlReadOptions_t o = defaults();
    o.notices = notices;
    sbmlReadOrigin_t origin = {0, 0};
    testing::internal::CaptureStderr();
    SBMLDocument_t *d = SbmlRead_file(data("sbml_l1v2.xml").c_str(), &o, &origin);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(SBMLDocument_getLevel(d), 2u);
    EXPECT_EQ(SBMLDocument_getVersion(d), 1u);
    EXPECT_EQ(origin.level, 1u);
    EXPECT_EQ(origin.version, 2u);
    EXPECT_EQ(err, notices ? "SBML converted from level 1 to level 2.\n" : "");
    SBMLDocument_free(d);
  }
  sbmlReadOrigin_t origin = {0, 0};
  SBMLDocument_t *d = SbmlRead_file(data("sbml_l2v2.xml").c_str(), nullptr, &origin);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(origin.level, 2u);
  EXPECT_EQ(origin.version, 2u);
  SBMLDocument_free(d);
}

// The two message styles say the same things: named, each message of the
// reader names the source and libsbml's stay as written; short, they do
// not, and libsbml's are one line after their line number.
TEST_F(SbmlReadTest, MessageStylesNameTheSourceOrNot)
{
  struct Case {
    const char *file;
    int messages;
    const char *start; // of the first error
  } cases[] = {
      {"fuzz_reaction_rule.xml", SBML_READ_MESSAGES_NAMED,
       "SBML text could not be checked: the assignment rule for reaction"},
      {"fuzz_reaction_rule.xml", SBML_READ_MESSAGES_SHORT, "the assignment rule for reaction"},
      {"fuzz_recursive_trigger.xml", SBML_READ_MESSAGES_NAMED,
       "SBML text could not be checked: the trigger of event"},
      {"fuzz_recursive_trigger.xml", SBML_READ_MESSAGES_SHORT, "the trigger of event"},
      {"sbml_truncated.xml", SBML_READ_MESSAGES_SHORT, "line "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.messages);
    SolverError_clear();
    sbmlReadOptions_t o = defaults();
    o.messages = c.messages;
    EXPECT_EQ(SbmlRead_text(contents(data(c.file)).c_str(), nullptr, &o, nullptr), nullptr);
    Entries e = logged(ERROR_ERROR_TYPE);
    if (e.empty())
      e = logged(FATAL_ERROR_TYPE);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0].second.rfind(c.start, 0), 0u) << e[0].second;
    if (c.messages == SBML_READ_MESSAGES_SHORT) {
      for (const auto &x : e)
        EXPECT_EQ(x.second.find('\n'), std::string::npos) << x.second;
    }
  }
}

// The command's options: a document without <model> is refused before
// libsbml's checks, and a comp model stays unflattened for the caller.
TEST_F(SbmlReadTest, CommandOptionsRequireAModelAndKeepComp)
{
  const char noModel[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                         "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version2/core\" "
                         "level=\"3\" version=\"2\"/>";
  sbmlReadOptions_t o = commandOptions(0);
  EXPECT_EQ(SbmlRead_text(noModel, "standard input", &o, nullptr), nullptr);
  EXPECT_EQ(logged(ERROR_ERROR_TYPE),
            (Entries{{SOLVER_ERROR_CANNOT_PARSE_MODEL, "the document has no <model>"}}));
  SolverError_clear();
  // without requireModel it is a document (a model is optional in L3V2)
  SBMLDocument_t *empty = SbmlRead_text(noModel, "standard input", nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SBMLDocument_getModel(empty), nullptr);
  SBMLDocument_free(empty);
  SolverError_clear();

  SBMLDocument_t *kept = SbmlRead_file(data("sem_comp.xml").c_str(), &o, nullptr);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->isPackageEnabled("comp"));
  SBMLDocument_free(kept);
  SBMLDocument_t *flat = SbmlRead_file(data("sem_comp.xml").c_str(), nullptr, nullptr);
  ASSERT_NE(flat, nullptr);
  EXPECT_FALSE(flat->isPackageEnabled("comp"));
  SBMLDocument_free(flat);
}

// A text too deep is refused by its name; no text is an error.
TEST_F(SbmlReadTest, TextIsNamedInItsRefusals)
{
  std::string deep =
      "<?xml version=\"1.0\"?><sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" "
      "level=\"2\" version=\"4\"><model id=\"m\"><annotation><a xmlns=\"urn:x\">";
  for (int i = 0; i < 20000; i++)
    deep += "<b>";
  for (int i = 0; i < 20000; i++)
    deep += "</b>";
  deep += "</a></annotation></model></sbml>";
  EXPECT_EQ(SbmlRead_text(deep.c_str(), "standard input", nullptr, nullptr), nullptr);
  Entries e = logged(ERROR_ERROR_TYPE);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].first, SOLVER_ERROR_DOCUMENT_TOO_DEEP);
  EXPECT_EQ(e[0].second.rfind("SBML standard input is nested more than", 0), 0u) << e[0].second;
  SolverError_clear();

  EXPECT_EQ(SbmlRead_text(nullptr, "x", nullptr, nullptr), nullptr);
  EXPECT_EQ(logged(ERROR_ERROR_TYPE),
            (Entries{{SOLVER_ERROR_CANNOT_PARSE_MODEL, "No SBML text given"}}));
  SolverError_clear();
  EXPECT_EQ(SbmlRead_file(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(logged(ERROR_ERROR_TYPE),
            (Entries{{SOLVER_ERROR_CANNOT_PARSE_MODEL, "No SBML file name given"}}));
}

// Schema validation of a text finds what that of its file finds.
TEST_F(SbmlReadTest, TextIsValidatedAgainstItsSchema)
{
  const std::string dir = kData + "/schema/";
  const std::string path = data("sbml_l2v1.xml");
  struct Case {
    const char *schema;
    size_t errors;
  } cases[] = {{"any-l2v1.xsd", 0}, {"named-l2v1.xsd", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.schema);
    sbmlReadOptions_t o = defaults();
    o.schema = 1;
    o.schemaPath = dir.c_str();
    o.schema21 = c.schema;
    SolverError_clear();
    SBMLDocument_t *a = SbmlRead_file(path.c_str(), &o, nullptr);
    Entries ea = logged(ERROR_ERROR_TYPE);
    SolverError_clear();
    SBMLDocument_t *b = SbmlRead_text(contents(path).c_str(), "text", &o, nullptr);
    Entries eb = logged(ERROR_ERROR_TYPE);
    EXPECT_EQ(ea.size(), c.errors);
    ASSERT_EQ(eb.size(), ea.size());
    for (size_t i = 0; i < ea.size(); i++)
      EXPECT_EQ(eb[i].first, ea[i].first);
    EXPECT_EQ(a == nullptr, c.errors > 0);
    EXPECT_EQ(b == nullptr, c.errors > 0);
    SBMLDocument_free(a);
    SBMLDocument_free(b);
  }
}

} // namespace
