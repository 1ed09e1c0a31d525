// The texts of the bridge's own log entries, which the Java test cannot
// read (Java sees only the counts): a misused handle or a long that does
// not fit must name the method, so that a user can find the call.  The
// native methods are called directly, with a JNI environment that supplies
// only the string functions the bridge uses.
#include <gtest/gtest.h>

#include <jni.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "org_zorvat_kelda_Vorstel.h"
#include "vorstel/solverError.h"

namespace {

// Plays the JVM's GetStringUTFChars: the jstring is really a char pointer made by javaString, so
// casting it back yields the text. Nothing is allocated or copied, which is why the matching
// release has nothing to do.
const char *JNICALL utfChars(JNIEnv *, jstring s, jboolean *isCopy)
{
  // JNI allows the caller to pass null for isCopy, so it is written only when given.
  if (isCopy)
    *isCopy = JNI_FALSE;
  return reinterpret_cast<const char *>(s);
}

void JNICALL releaseUtfChars(JNIEnv *, jstring, const char *) {}

// The inverse of utfChars. The result is no Java object, so it may only go to native methods
// called with the fixture's env, and the text must outlive the call. The const_cast is there
// because reinterpret_cast cannot drop const; nothing here writes through the pointer.
jstring javaString(const char *text) { return reinterpret_cast<jstring>(const_cast<char *>(text)); }

const std::string kDecay = std::string(KELDA_TEST_DATA) + "/sim_decay.xml";

// Runs a whole simulation before each test, so that a live handle of every kind the tests need
// exists. A test can then put one bad argument among good ones and know which argument caused the
// log entry.
struct Messages : ::testing::Test {
  // Zeroed, so every JNI function not set in SetUp is a null pointer. A native method that comes
  // to use another JNI function needs an entry there before it can be called from these tests.
  JNINativeInterface_ functions{};
  JNIEnv env{};
  // 0 means no handle. If an ASSERT ends SetUp early, gtest still runs TearDown, and the handles
  // not yet created are then passed to the free methods as 0, which logs nothing.
  jlong doc = 0, model = 0, om = 0, set = 0, ii = 0, solver = 0, data = 0, index = 0, res = 0;

  void SetUp() override
  {
    functions.GetStringUTFChars = utfChars;
    functions.ReleaseStringUTFChars = releaseUtfChars;
    env.functions = &functions;
    // The log belongs to the library, not to the fixture, so entries left by earlier code would
    // otherwise be counted by the assertions below.
    Java_org_zorvat_kelda_Vorstel_cleanSolverError(&env, nullptr);
    doc = Java_org_zorvat_kelda_Vorstel_parseSBMLModel(&env, nullptr, javaString(kDecay.c_str()));
    model = Java_org_zorvat_kelda_Vorstel_getSBMLModel(&env, nullptr, doc);
    om = Java_org_zorvat_kelda_Vorstel_createODEModel(&env, nullptr, model);
    set = Java_org_zorvat_kelda_Vorstel_createCVODESetting(&env, nullptr, 5.0, 10);
    ii = Java_org_zorvat_kelda_Vorstel_createIntegratorInstance(&env, nullptr, om, set);
    solver = Java_org_zorvat_kelda_Vorstel_getSolverFromIntegratorInstance(&env, nullptr, ii);
    data = Java_org_zorvat_kelda_Vorstel_getCVODEDataFromIntegratorInstance(&env, nullptr, ii);
    index = Java_org_zorvat_kelda_Vorstel_getODEModelVariableIndexByName(&env, nullptr, om,
                                                                         javaString("A"));
    // A failed step ends SetUp through ASSERT_TRUE, so a solver that cannot go on does not keep
    // this loop running. The results are created only after the time course is complete.
    while (!Java_org_zorvat_kelda_Vorstel_integratorInstanceTimeCourseCompleted(&env, nullptr, ii))
      ASSERT_TRUE(Java_org_zorvat_kelda_Vorstel_integratorInstanceOneStep(&env, nullptr, ii));
    res = Java_org_zorvat_kelda_Vorstel_createIntegratorInstanceResults(&env, nullptr, ii);
    // A handle of 0 must not slip through: the methods take it as none and log nothing, so the
    // tests would fail later with a less telling message.
    for (jlong h : {doc, model, om, set, ii, solver, data, index, res})
      ASSERT_NE(0, h);
    // Parsing warns about the schema files it does not find here.
    ASSERT_EQ(0, SolverError_getNum(ERROR_ERROR_TYPE));
    ASSERT_EQ(0, SolverError_getNum(FATAL_ERROR_TYPE));
    // Drops the warnings left over from the set-up, so that each test starts with an empty log.
    SolverError_clear();
  }

  // Frees in the reverse order of creation, from the results back to the document. The model,
  // solver and data handles get no call of their own; they were obtained from the document and the
  // instance by getters.
  void TearDown() override
  {
    Java_org_zorvat_kelda_Vorstel_freeCVODEResult(&env, nullptr, res);
    Java_org_zorvat_kelda_Vorstel_freeVariableIndex(&env, nullptr, index);
    Java_org_zorvat_kelda_Vorstel_freeIntegratorInstance(&env, nullptr, ii);
    Java_org_zorvat_kelda_Vorstel_freeCVODESetting(&env, nullptr, set);
    Java_org_zorvat_kelda_Vorstel_freeODEModel(&env, nullptr, om);
    Java_org_zorvat_kelda_Vorstel_freeSBMLModel(&env, nullptr, doc);
    Java_org_zorvat_kelda_Vorstel_cleanSolverError(&env, nullptr);
  }

  // The errors logged since the log was last cleared, as "code: text".
  static std::vector<std::string> errors()
  {
    std::vector<std::string> out;
    // Only entries of the error type are collected; a test that also cares about warnings or fatal
    // errors must query those itself.
    for (int i = 0; i < SolverError_getNum(ERROR_ERROR_TYPE); i++)
      out.push_back(std::to_string(SolverError_getCode(ERROR_ERROR_TYPE, i)) + ": " +
                    SolverError_getMessage(ERROR_ERROR_TYPE, i));
    // Reading empties the log, so each call returns just what was logged since the one before.
    // Call it once per check: a second call in a row returns an empty list.
    SolverError_clear();
    return out;
  }
};

// A method that takes a handle, the kind it expects there, and the call
// with some handle in that place (the others live and right).
struct HandleArgument {
  // Both strings are compared with the log text word for word, so kind must match the bridge's
  // wording exactly. A method with several handle arguments has one entry for each of them.
  const char *method, *kind;
  std::function<void(jlong)> call;
};

// The calls hold a pointer to the fixture's env, and some a reference to the fixture itself, so
// the list must not outlive the fixture.
std::vector<HandleArgument> handleArguments(Messages &m)
{
  // Copied into each lambda as a plain pointer, so that only calls needing a second live handle
  // have to capture the fixture.
  JNIEnv *e = &m.env;
  // The test recognises settings entries by comparing kind with this same text, so a change of
  // wording here must be made there too.
  const char *const settings = "integrator settings", *const instance = "an integrator instance",
                    *const results = "stored results";
  // The number arguments are small values that fit an int, so no 50001 entry can join the expected
  // 50000 one. Return values are dropped: these calls are for handles that get refused, and a
  // right one could create an object that nobody frees.
  return {
      {"getSBMLModel", "an SBML document",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_getSBMLModel(e, nullptr, h); }},
      {"createODEModel", "an SBML model",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_createODEModel(e, nullptr, h); }},
      {"createIntegratorInstance", "an ODE model",
       [=, &m](jlong h) {
         // The other place gets a live handle of the right kind, so only h can cause an entry. The
         // next element swaps the roles.
         Java_org_zorvat_kelda_Vorstel_createIntegratorInstance(e, nullptr, h, m.set);
       }},
      {"createIntegratorInstance", settings,
       [=, &m](jlong h) {
         Java_org_zorvat_kelda_Vorstel_createIntegratorInstance(e, nullptr, m.om, h);
       }},
      {"setCVODESettingIndefinitely", settings,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_setCVODESettingIndefinitely(e, nullptr, h, 1);
       }},
      {"setCVODESettingTime", settings,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_setCVODESettingTime(e, nullptr, h, 1.0, 1); }},
      {"setCVODESettingError", settings,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_setCVODESettingError(e, nullptr, h, 1e-9); }},
      {"setCVODESettingRError", settings,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_setCVODESettingRError(e, nullptr, h, 1e-9); }},
      {"setCVODESettingMaxStep", settings,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_setCVODESettingMaxStep(e, nullptr, h, 10); }},
      {"setCVODESettingHaltOnEvent", settings,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_setCVODESettingHaltOnEvent(e, nullptr, h, 1);
       }},
      {"setCVODESettingSteadyState", settings,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_setCVODESettingSteadyState(e, nullptr, h, 1);
       }},
      {"setCVODESettingJacobian", settings,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_setCVODESettingJacobian(e, nullptr, h, 1); }},
      {"setCVODESettingSensitivity", settings,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_setCVODESettingSensitivity(e, nullptr, h, 1);
       }},
      {"setCVODESettingSensMethod", settings,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_setCVODESettingSensMethod(e, nullptr, h, 1); }},
      {"setCVODESettingIsStoreResult", settings,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_setCVODESettingIsStoreResult(e, nullptr, h, 1);
       }},
      {"integratorInstanceTimeCourseCompleted", instance,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_integratorInstanceTimeCourseCompleted(e, nullptr, h);
       }},
      {"integratorInstanceOneStep", instance,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_integratorInstanceOneStep(e, nullptr, h); }},
      {"createIntegratorInstanceResults", instance,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_createIntegratorInstanceResults(e, nullptr, h);
       }},
      {"setIntegratorInstanceVariableValue", instance,
       [=, &m](jlong h) {
         Java_org_zorvat_kelda_Vorstel_setIntegratorInstanceVariableValue(e, nullptr, h, m.index,
                                                                          2.0);
       }},
      {"setIntegratorInstanceVariableValue", "a variable index",
       [=, &m](jlong h) {
         Java_org_zorvat_kelda_Vorstel_setIntegratorInstanceVariableValue(e, nullptr, m.ii, h, 2.0);
       }},
      {"getSolverFromIntegratorInstance", instance,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_getSolverFromIntegratorInstance(e, nullptr, h);
       }},
      {"getODEModelFromIntegratorInstance", instance,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_getODEModelFromIntegratorInstance(e, nullptr, h);
       }},
      {"getCVODEDataFromIntegratorInstance", instance,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_getCVODEDataFromIntegratorInstance(e, nullptr, h);
       }},
      {"getODEModelDataValueCount", "integration data",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_getODEModelDataValueCount(e, nullptr, h); }},
      {"getSolverT0", "a solver record",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_getSolverT0(e, nullptr, h); }},
      {"getSolverT", "a solver record",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_getSolverT(e, nullptr, h); }},
      {"getODEModelName", "an ODE model",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_getODEModelName(e, nullptr, h, 0); }},
      {"getODEModelVariableIndexByName", "an ODE model",
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_getODEModelVariableIndexByName(e, nullptr, h,
                                                                      javaString("A"));
       }},
      {"getCVODEDataValue", "integration data",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_getCVODEDataValue(e, nullptr, h, 0); }},
      {"getCVODEResultNout", results,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_getCVODEResultNout(e, nullptr, h); }},
      {"getCVODEResultTime", results,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_getCVODEResultTime(e, nullptr, h, 1); }},
      {"getCVODESensitivity", results,
       [=, &m](jlong h) {
         Java_org_zorvat_kelda_Vorstel_getCVODESensitivity(e, nullptr, h, m.index, m.index, 1);
       }},
      {"getCVODESensitivity", "a variable index",
       [=, &m](jlong h) {
         // This element and the next expect the same text, because the message names the method
         // and the kind but not the position. They differ only in which of the two index places
         // receives h.
         Java_org_zorvat_kelda_Vorstel_getCVODESensitivity(e, nullptr, m.res, h, m.index, 1);
       }},
      {"getCVODESensitivity", "a variable index",
       [=, &m](jlong h) {
         Java_org_zorvat_kelda_Vorstel_getCVODESensitivity(e, nullptr, m.res, m.index, h, 1);
       }},
      {"getCVODESensitivityByNum", results,
       [=](jlong h) {
         Java_org_zorvat_kelda_Vorstel_getCVODESensitivityByNum(e, nullptr, h, 0, 0, 1);
       }},
      {"freeSBMLModel", "an SBML document",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_freeSBMLModel(e, nullptr, h); }},
      {"freeODEModel", "an ODE model",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_freeODEModel(e, nullptr, h); }},
      {"freeCVODESetting", settings,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_freeCVODESetting(e, nullptr, h); }},
      {"freeIntegratorInstance", instance,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_freeIntegratorInstance(e, nullptr, h); }},
      {"freeVariableIndex", "a variable index",
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_freeVariableIndex(e, nullptr, h); }},
      {"freeCVODEResult", results,
       [=](jlong h) { Java_org_zorvat_kelda_Vorstel_freeCVODEResult(e, nullptr, h); }},
  };
}

// Every handle argument of every method: one error that names the method,
// the handle and both kinds, or says the handle is not live.
TEST_F(Messages, MisusedHandlesNameTheMethod)
{
  std::vector<HandleArgument> arguments = handleArguments(*this);
  // 36 of the 41 methods take handles, five of them two or three.
  ASSERT_EQ(41u, arguments.size());
  for (const HandleArgument &a : arguments) {
    // Adds the method and kind to any failure message, since all elements share the same
    // expectations.
    SCOPED_TRACE(std::string(a.method) + ", " + a.kind);
    // Settings for every other kind, and for settings the document.
    bool wantsSettings = std::string(a.kind) == "integrator settings";
    // For getSBMLModel, with set being handle 7 say, the expected text is "50000: getSBMLModel:
    // handle 7 is integrator settings, not an SBML document".
    jlong wrong = wantsSettings ? doc : set;
    // A refused call must leave the object behind the handle alone. The same set and doc serve
    // many elements, the free methods included; had one of those released set, the next element
    // would find a handle that is not live.
    a.call(wrong);
    // Comparing the whole list also catches a second, unwanted entry for the same misuse.
    EXPECT_EQ(
        std::vector<std::string>{
            "50000: " + std::string(a.method) + ": handle " + std::to_string(wrong) + " is " +
            (wantsSettings ? "an SBML document" : "integrator settings") + ", not " + a.kind},
        errors());

    // Relies on 12345 not being among the handles issued so far in the test run.
    a.call(12345);
    EXPECT_EQ(std::vector<std::string>{"50000: " + std::string(a.method) +
                                       ": 12345 is not a live handle (released, or never "
                                       "issued); expected " +
                                       a.kind},
              errors());

    // The handle 0 means none: nothing is logged.
    a.call(0);
    EXPECT_EQ(std::vector<std::string>{}, errors());
  }
}

TEST_F(Messages, SecondFreeNamesTheMethod)
{
  // Uses settings of its own, so that the fixture's set stays live for TearDown to free.
  jlong settings = Java_org_zorvat_kelda_Vorstel_createCVODESetting(&env, nullptr, 1.0, 1);
  Java_org_zorvat_kelda_Vorstel_freeCVODESetting(&env, nullptr, settings);
  // The first free must be silent; this check also empties the log before the second one.
  EXPECT_EQ(std::vector<std::string>{}, errors());
  // A released handle gets the same text as a number that was never issued, and the message still
  // names the kind the method expected.
  Java_org_zorvat_kelda_Vorstel_freeCVODESetting(&env, nullptr, settings);
  EXPECT_EQ(std::vector<std::string>{"50000: freeCVODESetting: " + std::to_string(settings) +
                                     " is not a live handle (released, or never issued); "
                                     "expected integrator settings"},
            errors());
}

// Longs that do not fit an int name the method, the argument and the value;
// each argument that does not fit has its own entry.
TEST_F(Messages, LongsThatDoNotFitNameMethodAndArgument)
{
  // The lower 32 bits of this value are all zero, so a plain cast to int would quietly turn it
  // into 0. The shift is done in jlong because 1 << 32 does not fit an int.
  const jlong high = jlong(1) << 32;
  Java_org_zorvat_kelda_Vorstel_setCVODESettingMaxStep(&env, nullptr, set, high);
  EXPECT_EQ(std::vector<std::string>{"50001: setCVODESettingMaxStep: maxStep = 4294967296 does "
                                     "not fit an int"},
            errors());
  EXPECT_EQ(0, Java_org_zorvat_kelda_Vorstel_setCVODESettingTime(&env, nullptr, set, 5.0, -high));
  EXPECT_EQ(std::vector<std::string>{"50001: setCVODESettingTime: printStep = -4294967296 does "
                                     "not fit an int"},
            errors());
  // NaN is unequal even to itself, hence isnan. The 0 in the middle fits, so two entries are
  // expected, in argument order.
  EXPECT_TRUE(std::isnan(
      Java_org_zorvat_kelda_Vorstel_getCVODESensitivityByNum(&env, nullptr, res, high, 0, high)));
  // The extra parentheses keep the macro from splitting its arguments at the comma between the
  // braces.
  EXPECT_EQ((std::vector<std::string>{
                "50001: getCVODESensitivityByNum: value = 4294967296 does not fit an int",
                "50001: getCVODESensitivityByNum: step = 4294967296 does not fit an int"}),
            errors());
  // Here 3 fits an int but is no error type; it is refused with the same code, 50001, and a count
  // of 0.
  EXPECT_EQ(0, Java_org_zorvat_kelda_Vorstel_getSolverErrorNum(&env, nullptr, 3));
  EXPECT_EQ(std::vector<std::string>{"50001: getSolverErrorNum: errorType = 3 is none of 0 "
                                     "(fatal), 1 (error), 2 (warning)"},
            errors());
}

// A variable index of another model than the instance's or the results'.
TEST_F(Messages, IndexOfAnotherModelNamesTheMethod)
{
  // The same file is parsed again, so both models have a variable A. What must tell the indices
  // apart is the model they were obtained from, not name or content.
  jlong otherDoc =
      Java_org_zorvat_kelda_Vorstel_parseSBMLModel(&env, nullptr, javaString(kDecay.c_str()));
  jlong otherModel = Java_org_zorvat_kelda_Vorstel_createODEModel(
      &env, nullptr, Java_org_zorvat_kelda_Vorstel_getSBMLModel(&env, nullptr, otherDoc));
  jlong otherIndex = Java_org_zorvat_kelda_Vorstel_getODEModelVariableIndexByName(
      &env, nullptr, otherModel, javaString("A"));
  ASSERT_NE(0, otherIndex);
  // Drops whatever parsing the second document logged.
  SolverError_clear();

  // The index is live and of the right kind, so it passes the checks of the tests above; only its
  // model is wrong. The entry still carries code 50000.
  Java_org_zorvat_kelda_Vorstel_setIntegratorInstanceVariableValue(&env, nullptr, ii, otherIndex,
                                                                   2.0);
  EXPECT_EQ(std::vector<std::string>{"50000: setIntegratorInstanceVariableValue: variable index " +
                                     std::to_string(otherIndex) +
                                     " belongs to another ODE model than instance " +
                                     std::to_string(ii)},
            errors());
  // Only the first index is foreign, the second is the fixture's own, so one entry is expected,
  // and the refused call returns 0.0.
  EXPECT_EQ(0.0, Java_org_zorvat_kelda_Vorstel_getCVODESensitivity(&env, nullptr, res, otherIndex,
                                                                   index, 1));
  EXPECT_EQ(std::vector<std::string>{"50000: getCVODESensitivity: variable index " +
                                     std::to_string(otherIndex) +
                                     " belongs to another ODE model than results " +
                                     std::to_string(res)},
            errors());

  // TearDown knows only the fixture's own handles, so the second set is freed here, again in
  // reverse order of creation.
  Java_org_zorvat_kelda_Vorstel_freeVariableIndex(&env, nullptr, otherIndex);
  Java_org_zorvat_kelda_Vorstel_freeODEModel(&env, nullptr, otherModel);
  Java_org_zorvat_kelda_Vorstel_freeSBMLModel(&env, nullptr, otherDoc);
}

} // namespace
