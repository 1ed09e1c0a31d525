/*
 * kelda.cpp - the native methods of the Java class org.zorvat.kelda.Vorstel.
 *
 * Each method is a thin adapter: it converts its arguments, makes one call
 * into the solver library (or reads one field of one of its records) and
 * converts the result.  The bridge keeps no state, allocates nothing and
 * throws no Java exceptions; failures are in the library's error log.
 *
 * Handles are addresses carried in a jlong through intptr_t (on a 32-bit
 * platform an address at or above 2^31 becomes a negative handle, and its
 * low 32 bits come back).  The handle 0 makes a method do nothing and
 * return 0, false, 0.0 or null: Java gets 0 from every failed create call,
 * and passing it on must not bring down the VM.  An index outside the
 * object gives null or NaN for the same reason (getCVODEDataValue gives
 * NaN for the handle 0 too: 0.0 could be a value).  Nothing else is checked:
 * any other handle must be live and of the kind the method expects.
 */
#include <jni.h>
#include <stdint.h>

#include <limits>

#include <sbml/SBMLTypes.h>

#include "org_zorvat_kelda_Vorstel.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/sbml.h"
#include "vorstel/solverError.h"

namespace {

template <typename T>
T *object(jlong h)
{
  return reinterpret_cast<T *>(static_cast<intptr_t>(h));
}

jlong handle(const void *p) { return static_cast<jlong>(reinterpret_cast<intptr_t>(p)); }

/* The characters of a Java string, released in every outcome.  chars is
 * null for a null string and when the VM cannot supply them (it then has
 * an OutOfMemoryError pending, which Java sees on return). */
class JavaChars {
public:
  JavaChars(JNIEnv *env, jstring s)
      : env_(env), s_(s), chars(s ? env->GetStringUTFChars(s, nullptr) : nullptr)
  {}
  ~JavaChars()
  {
    if (chars)
      env_->ReleaseStringUTFChars(s_, chars);
  }
  JavaChars(const JavaChars &) = delete;
  JavaChars &operator=(const JavaChars &) = delete;

private:
  JNIEnv *env_;
  jstring s_;

public:
  const char *const chars;
};

jboolean boolean(int b) { return b ? JNI_TRUE : JNI_FALSE; }

} // namespace

extern "C" {

/* ------------------------------------------------------ reading, building */

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_parseSBMLModel(JNIEnv *env, jobject,
                                                                     jstring filename)
{
  JavaChars file(env, filename);
  if (!file.chars)
    return 0;
  /* Validation against the schemas in the working directory; a schema
   * that is not there is a warning and the file is read without it. */
  return handle(
      parseModel(file.chars, 0, 1, "./", "sbml-l1v1.xsd", "sbml-l1v2.xsd", "sbml-l2v1.xsd"));
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getSBMLModel(JNIEnv *, jobject,
                                                                   jlong hSBMLDoc)
{
  SBMLDocument_t *d = object<SBMLDocument_t>(hSBMLDoc);
  return d ? handle(SBMLDocument_getModel(d)) : 0;
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_createODEModel(JNIEnv *, jobject,
                                                                     jlong hSBMLModel)
{
  Model_t *m = object<Model_t>(hSBMLModel);
  return m ? handle(ODEModel_create(m)) : 0;
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_createCVODESetting(JNIEnv *, jobject,
                                                                         jdouble totalTime,
                                                                         jint step)
{
  return handle(CvodeSettings_createWithTime(totalTime, step));
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_createIntegratorInstance(JNIEnv *, jobject,
                                                                               jlong hODEModel,
                                                                               jlong hCVODESetting)
{
  odeModel_t *om = object<odeModel_t>(hODEModel);
  cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting);
  return om && set ? handle(IntegratorInstance_create(om, set)) : 0;
}

/* ---------------------------------------------------------------- settings */

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingIndefinitely(
    JNIEnv *, jobject, jlong hCVODESetting, jlong indefinitely)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setIndefinitely(set, (int)indefinitely);
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingTime(JNIEnv *, jobject,
                                                                          jlong hCVODESetting,
                                                                          jdouble endTime,
                                                                          jlong printStep)
{
  cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting);
  return set ? CvodeSettings_setTime(set, endTime, (int)printStep) : 0;
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingError(JNIEnv *, jobject,
                                                                          jlong hCVODESetting,
                                                                          jdouble error)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setError(set, error);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingRError(JNIEnv *, jobject,
                                                                           jlong hCVODESetting,
                                                                           jdouble RError)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setRError(set, RError);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingMaxStep(JNIEnv *, jobject,
                                                                            jlong hCVODESetting,
                                                                            jlong maxStep)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setMxstep(set, (int)maxStep);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingHaltOnEvent(JNIEnv *, jobject,
                                                                                jlong hCVODESetting,
                                                                                jlong haltOnEvent)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setHaltOnEvent(set, (int)haltOnEvent);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingSteadyState(JNIEnv *, jobject,
                                                                                jlong hCVODESetting,
                                                                                jlong steadyState)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setSteadyState(set, (int)steadyState);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingJacobian(JNIEnv *, jobject,
                                                                             jlong hCVODESetting,
                                                                             jlong jacobian)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setJacobian(set, (int)jacobian);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingSensitivity(JNIEnv *, jobject,
                                                                                jlong hCVODESetting,
                                                                                jlong sensitivity)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setSensitivity(set, (int)sensitivity);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingSensMethod(JNIEnv *, jobject,
                                                                               jlong hCVODESetting,
                                                                               jlong sensMethod)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setSensMethod(set, (int)sensMethod);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingIsStoreResult(
    JNIEnv *, jobject, jlong hCVODESetting, jlong isStoreResult)
{
  if (cvodeSettings_t *set = object<cvodeSettings_t>(hCVODESetting))
    CvodeSettings_setStoreResults(set, (int)isStoreResult);
}

/* ------------------------------------------------------------- integration */

JNIEXPORT jboolean JNICALL Java_org_zorvat_kelda_Vorstel_integratorInstanceTimeCourseCompleted(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  integratorInstance_t *ii = object<integratorInstance_t>(hIntegratorInstance);
  return ii ? boolean(IntegratorInstance_timeCourseCompleted(ii)) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_org_zorvat_kelda_Vorstel_integratorInstanceOneStep(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  integratorInstance_t *ii = object<integratorInstance_t>(hIntegratorInstance);
  return ii ? boolean(IntegratorInstance_integrateOneStep(ii)) : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_createIntegratorInstanceResults(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  integratorInstance_t *ii = object<integratorInstance_t>(hIntegratorInstance);
  return ii ? handle(IntegratorInstance_createResults(ii)) : 0;
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setIntegratorInstanceVariableValue(
    JNIEnv *, jobject, jlong hIntegratorInstance, jlong hVariableIndex, jdouble theValue)
{
  integratorInstance_t *ii = object<integratorInstance_t>(hIntegratorInstance);
  variableIndex_t *vi = object<variableIndex_t>(hVariableIndex);
  if (ii && vi)
    IntegratorInstance_setVariableValue(ii, vi, theValue);
}

/* ---------------------------------------- parts of an instance, their fields */

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getSolverFromIntegratorInstance(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  integratorInstance_t *ii = object<integratorInstance_t>(hIntegratorInstance);
  return ii ? handle(ii->solver) : 0;
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getODEModelFromIntegratorInstance(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  integratorInstance_t *ii = object<integratorInstance_t>(hIntegratorInstance);
  return ii ? handle(ii->om) : 0;
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getCVODEDataFromIntegratorInstance(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  integratorInstance_t *ii = object<integratorInstance_t>(hIntegratorInstance);
  return ii ? handle(ii->data) : 0;
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getODEModelDataValueCount(JNIEnv *, jobject,
                                                                                jlong hCOVDEData)
{
  cvodeData_t *data = object<cvodeData_t>(hCOVDEData);
  return data ? data->nvalues : 0;
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getSolverT0(JNIEnv *, jobject,
                                                                    jlong hSolver)
{
  cvodeSolver_t *solver = object<cvodeSolver_t>(hSolver);
  return solver ? solver->t0 : 0.0;
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getSolverT(JNIEnv *, jobject, jlong hSolver)
{
  cvodeSolver_t *solver = object<cvodeSolver_t>(hSolver);
  return solver ? solver->t : 0.0;
}

JNIEXPORT jstring JNICALL Java_org_zorvat_kelda_Vorstel_getODEModelName(JNIEnv *env, jobject,
                                                                        jlong hODEModel, jint index)
{
  odeModel_t *om = object<odeModel_t>(hODEModel);
  if (!om || index < 0 || index >= ODEModel_getNumValues(om) || !om->names[index])
    return nullptr;
  return env->NewStringUTF(om->names[index]);
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getODEModelVariableIndexByName(
    JNIEnv *env, jobject, jlong hODEModel, jstring name)
{
  odeModel_t *om = object<odeModel_t>(hODEModel);
  if (!om)
    return 0;
  JavaChars symbol(env, name);
  return symbol.chars ? handle(ODEModel_getVariableIndex(om, symbol.chars)) : 0;
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getCVODEDataValue(JNIEnv *, jobject,
                                                                          jlong hCOVDEData,
                                                                          jint index)
{
  cvodeData_t *data = object<cvodeData_t>(hCOVDEData);
  if (!data || index < 0 || index >= data->nvalues)
    return std::numeric_limits<double>::quiet_NaN();
  return data->value[index];
}

/* ----------------------------------------------------------------- release */

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeSBMLModel(JNIEnv *, jobject, jlong hDOC)
{
  if (SBMLDocument_t *d = object<SBMLDocument_t>(hDOC))
    SBMLDocument_free(d);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeODEModel(JNIEnv *, jobject,
                                                                  jlong hODEModel)
{
  if (odeModel_t *om = object<odeModel_t>(hODEModel))
    ODEModel_free(om);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeCVODESetting(JNIEnv *, jobject, jlong set)
{
  if (cvodeSettings_t *s = object<cvodeSettings_t>(set))
    CvodeSettings_free(s);
}

JNIEXPORT void JNICALL
Java_org_zorvat_kelda_Vorstel_freeIntegratorInstance(JNIEnv *, jobject, jlong hIntegratorInstance)
{
  if (integratorInstance_t *ii = object<integratorInstance_t>(hIntegratorInstance))
    IntegratorInstance_free(ii);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeVariableIndex(JNIEnv *, jobject,
                                                                       jlong hVariableIndex)
{
  if (variableIndex_t *vi = object<variableIndex_t>(hVariableIndex))
    VariableIndex_free(vi);
}

/* --------------------------------------------------------------- error log */

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getSolverErrorNum(JNIEnv *, jobject,
                                                                        jlong errorType)
{
  /* The library answers 0 for a type it does not know; checked here
   * because an int outside errorType_t's range must not become one. */
  if (errorType < FATAL_ERROR_TYPE || errorType >= NUMBER_OF_ERROR_TYPES)
    return 0;
  return SolverError_getNum(static_cast<errorType_t>(errorType));
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_cleanSolverError(JNIEnv *, jobject)
{
  SolverError_clear();
}

/* ---------------------------------------------------------- stored results */

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getCVODEResultNout(JNIEnv *, jobject,
                                                                         jlong hCVODEResult)
{
  cvodeResults_t *r = object<cvodeResults_t>(hCVODEResult);
  return r ? CvodeResults_getNout(r) : 0;
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getCVODEResultTime(JNIEnv *, jobject,
                                                                           jlong hCVODEResult,
                                                                           jlong index)
{
  cvodeResults_t *r = object<cvodeResults_t>(hCVODEResult);
  return r ? CvodeResults_getTime(r, (int)index) : 0.0;
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getCVODESensitivity(
    JNIEnv *, jobject, jlong hCVODEResult, jlong hVariableIndexY, jlong hVariableIndexP, jint step)
{
  cvodeResults_t *r = object<cvodeResults_t>(hCVODEResult);
  variableIndex_t *y = object<variableIndex_t>(hVariableIndexY);
  variableIndex_t *p = object<variableIndex_t>(hVariableIndexP);
  return r && y && p ? CvodeResults_getSensitivity(r, y, p, step) : 0.0;
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getCVODESensitivityByNum(
    JNIEnv *, jobject, jlong hCVODEResult, jlong value, jlong parameter, jlong step)
{
  cvodeResults_t *r = object<cvodeResults_t>(hCVODEResult);
  return r ? CvodeResults_getSensitivityByNum(r, (int)value, (int)parameter, (int)step) : 0.0;
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeCVODEResult(JNIEnv *, jobject,
                                                                     jlong hCVODEResult)
{
  if (cvodeResults_t *r = object<cvodeResults_t>(hCVODEResult))
    CvodeResults_free(r);
}

} // extern "C"
