/*
 * kelda.cpp - the native methods of the Java class org.zorvat.kelda.Vorstel.
 *
 * Each method converts its arguments, makes one call into the solver
 * library (or reads one field of one of its records) and converts the
 * result.  It throws no Java exceptions; failures are in the library's
 * error log.
 *
 * Java gets no addresses.  Every object it receives is entered in a
 * registry under a handle that is never issued twice, together with its
 * kind, and every handle Java passes in is looked up there first.  So a
 * released, double-released, unknown or wrong-kind handle reaches no
 * library code: the method returns what it returns for the handle 0 and
 * logs an error that names it.  Parts of an object (the SBML model of a
 * document, the solver record and the data of an instance) get handles of
 * their own, which die with the handle of the object.  An object that
 * others were built on (the document of an ODE model, the model and the
 * settings of an instance) is released by the library only when the last
 * of them is: its handle dies at once, its memory when nothing needs it.
 *
 * Indexes are checked against the object (out of range: NaN or null, as
 * for the data values), a Java long that does not fit the library's int is
 * refused with an error, and one lock serialises every call, because the
 * library and its error log are process-wide and unsynchronised.
 */
#include <jni.h>
#include <stdint.h>

#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "org_zorvat_kelda_Vorstel.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/sbml.h"
#include "vorstel/solverError.h"

namespace {

/* Codes of the bridge's own log entries. */
enum {
  KELDA_ERROR_INVALID_HANDLE = 50000,    /* released, unknown, wrong kind, other model */
  KELDA_ERROR_VALUE_OUT_OF_RANGE = 50001 /* a long that does not fit the library's type */
};

const double NaN = std::numeric_limits<double>::quiet_NaN();

/* ---------------------------------------------------------------- registry */

enum class Kind {
  Document,
  SBMLModel, /* part of a document */
  ODEModel,
  Settings,
  Instance,
  Solver, /* part of an instance */
  Data,   /* part of an instance */
  VariableIndex,
  Results
};

const char *kindName(Kind k)
{
  switch (k) {
  case Kind::Document: return "an SBML document";
  case Kind::SBMLModel: return "an SBML model";
  case Kind::ODEModel: return "an ODE model";
  case Kind::Settings: return "integrator settings";
  case Kind::Instance: return "an integrator instance";
  case Kind::Solver: return "a solver record";
  case Kind::Data: return "integration data";
  case Kind::VariableIndex: return "a variable index";
  case Kind::Results: return "stored results";
  }
  return "an object";
}

/* A library object the bridge created, released by the library's free
 * function when the last reference goes: the registry's entry, or an
 * object built on it (needs). */
struct Owned {
  Owned(Kind k, void *o) : kind(k), object(o) {}
  ~Owned()
  {
    switch (kind) {
    case Kind::Document: SBMLDocument_free(static_cast<SBMLDocument_t *>(object)); break;
    case Kind::ODEModel: ODEModel_free(static_cast<odeModel_t *>(object)); break;
    case Kind::Settings: CvodeSettings_free(static_cast<cvodeSettings_t *>(object)); break;
    case Kind::Instance:
      IntegratorInstance_free(static_cast<integratorInstance_t *>(object));
      break;
    case Kind::VariableIndex: VariableIndex_free(static_cast<variableIndex_t *>(object)); break;
    case Kind::Results: CvodeResults_free(static_cast<cvodeResults_t *>(object)); break;
    default: break; /* parts are never owned */
    }
    /* needs are released after this body: the object goes first */
  }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;

  const Kind kind;
  void *const object;
  jlong handle = 0; /* Java's handle, 0 once Java released it */
  /* An ODE model needs its document, an instance its model and settings. */
  std::vector<std::shared_ptr<Owned>> needs;
  /* The ODE model a variable index or results belong to; only compared,
   * and a weak reference keeps the identity after the model is gone. */
  std::weak_ptr<Owned> model;
};

struct Entry {
  Kind kind;
  /* The object, or for a part the object it is a part of. */
  std::shared_ptr<Owned> owned;
  /* Handles of this object's parts, which die with it. */
  std::vector<jlong> parts;
};

/* The bridge's state.  It is never destroyed: the VM may still call in
 * from its threads while the process exits, and releasing library objects
 * from a static destructor would race with libsbml's own. */
struct Bridge {
  std::mutex lock; /* held by every native method; guards all below */
  std::unordered_map<jlong, Entry> registry;
  uint64_t issued = 0; /* handles issued so far */
};

Bridge &bridge()
{
  static Bridge *const b = new Bridge;
  return *b;
}

/* Handles are scattered over the positive longs, so that small integers,
 * addresses and handles off by a little hit no live object by chance;
 * multiplication by an odd number is one to one modulo 2^63, so no handle
 * is issued twice and none is 0. */
jlong newHandle()
{
  uint64_t n = ++bridge().issued;
  return static_cast<jlong>((n * UINT64_C(0x9E3779B97F4A7C15)) & UINT64_C(0x7FFFFFFFFFFFFFFF));
}

/* Enters a new library object, or returns 0 for null.  If the bridge
 * cannot enter it, the object is released and the exception passes on. */
jlong adopt(Kind k, void *object, std::vector<std::shared_ptr<Owned>> needs = {},
            std::weak_ptr<Owned> model = {})
{
  if (!object)
    return 0;
  std::shared_ptr<Owned> owned;
  try {
    owned = std::make_shared<Owned>(k, object);
  } catch (...) {
    Owned release(k, object); /* frees the object */
    throw;
  }
  owned->needs = std::move(needs);
  owned->model = std::move(model);
  jlong h = newHandle();
  bridge().registry.emplace(h, Entry{k, owned, {}});
  owned->handle = h;
  return h;
}

/* The live entry of handle h of kind k, or null: silently for the handle
 * 0, which means none, and with an error naming the method otherwise. */
Entry *find(const char *method, jlong h, Kind k)
{
  if (h == 0)
    return nullptr;
  auto it = bridge().registry.find(h);
  if (it == bridge().registry.end()) {
    SolverError_error(ERROR_ERROR_TYPE, KELDA_ERROR_INVALID_HANDLE,
                      "%s: %lld is not a live handle (released, or never issued); expected %s",
                      method, (long long)h, kindName(k));
    return nullptr;
  }
  if (it->second.kind != k) {
    SolverError_error(ERROR_ERROR_TYPE, KELDA_ERROR_INVALID_HANDLE, "%s: handle %lld is %s, not %s",
                      method, (long long)h, kindName(it->second.kind), kindName(k));
    return nullptr;
  }
  return &it->second;
}

/* The library object of an entry; a part is read from its owner at each
 * call rather than kept. */
void *objectOf(const Entry &e)
{
  void *owner = e.owned->object;
  switch (e.kind) {
  case Kind::SBMLModel: return SBMLDocument_getModel(static_cast<SBMLDocument_t *>(owner));
  case Kind::Solver: return static_cast<integratorInstance_t *>(owner)->solver;
  case Kind::Data: return static_cast<integratorInstance_t *>(owner)->data;
  default: return owner;
  }
}

template <typename T>
T *object(const char *method, jlong h, Kind k)
{
  Entry *e = find(method, h, k);
  return e ? static_cast<T *>(objectOf(*e)) : nullptr;
}

/* The handle of part k of the object of entry e; one handle per part, so
 * that Java can compare them. */
jlong part(Entry &e, Kind k)
{
  for (jlong p : e.parts)
    if (bridge().registry.at(p).kind == k)
      return p;
  e.parts.reserve(e.parts.size() + 1); /* so that push_back cannot fail below */
  jlong h = newHandle();
  bridge().registry.emplace(h, Entry{k, e.owned, {}});
  e.parts.push_back(h);
  return h;
}

/* Java releases a handle: it and its parts' handles die, and the object
 * goes unless an object built on it still needs it. */
void release(const char *method, jlong h, Kind k)
{
  Entry *e = find(method, h, k);
  if (!e)
    return;
  for (jlong p : e->parts)
    bridge().registry.erase(p);
  std::shared_ptr<Owned> owned = std::move(e->owned);
  owned->handle = 0;
  bridge().registry.erase(h);
  /* owned goes here, and with it the object if nothing else needs it */
}

bool sameModel(const std::weak_ptr<Owned> &a, const std::weak_ptr<Owned> &b)
{
  return !a.owner_before(b) && !b.owner_before(a);
}

/* The ODE model an instance was built on. */
const std::shared_ptr<Owned> &modelOf(const Entry &instance) { return instance.owned->needs[0]; }

/* ---------------------------------------------------------------- values */

/* A Java long narrowed to the library's int, or false with an error. */
bool narrow(const char *method, const char *name, jlong value, int &out)
{
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    SolverError_error(ERROR_ERROR_TYPE, KELDA_ERROR_VALUE_OUT_OF_RANGE,
                      "%s: %s = %lld does not fit an int", method, name, (long long)value);
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

bool within(long long index, long long count) { return index >= 0 && index < count; }

/* Runs one native method under the bridge's lock.  No C++ exception may
 * reach the VM: the only ones possible are the registry's allocations,
 * and they become a fatal entry in the log and the method's empty result. */
template <typename R, typename F>
R serialised(const char *method, R empty, F body) noexcept
{
  try {
    std::lock_guard<std::mutex> lock(bridge().lock);
    try {
      return body();
    } catch (...) {
      SolverError_error(FATAL_ERROR_TYPE, SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE,
                        "%s: no memory left for the bridge's handles", method);
      return empty;
    }
  } catch (...) {
    return empty; /* the lock itself failed */
  }
}

template <typename F>
void serialised(const char *method, F body) noexcept
{
  serialised(method, 0, [&] {
    body();
    return 0;
  });
}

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

/* A settings setter taking one int switch or count. */
template <typename Setter>
void setSetting(const char *method, const char *name, jlong hSettings, jlong value, Setter set)
{
  serialised(method, [&] {
    cvodeSettings_t *s = object<cvodeSettings_t>(method, hSettings, Kind::Settings);
    int v;
    if (s && narrow(method, name, value, v))
      set(s, v);
  });
}

} // namespace

extern "C" {

/* ------------------------------------------------------ reading, building */

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_parseSBMLModel(JNIEnv *env, jobject,
                                                                     jstring filename)
{
  return serialised("parseSBMLModel", jlong(0), [&]() -> jlong {
    JavaChars file(env, filename);
    if (!file.chars)
      return 0;
    /* Validation against the schemas in the working directory; a schema
     * that is not there is a warning and the file is read without it. */
    return adopt(Kind::Document, parseModel(file.chars, 0, 1, "./", "sbml-l1v1.xsd",
                                            "sbml-l1v2.xsd", "sbml-l2v1.xsd"));
  });
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getSBMLModel(JNIEnv *, jobject,
                                                                   jlong hSBMLDoc)
{
  const char *method = "getSBMLModel";
  return serialised(method, jlong(0), [&]() -> jlong {
    Entry *d = find(method, hSBMLDoc, Kind::Document);
    if (!d || !SBMLDocument_getModel(static_cast<SBMLDocument_t *>(d->owned->object)))
      return 0;
    return part(*d, Kind::SBMLModel);
  });
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_createODEModel(JNIEnv *, jobject,
                                                                     jlong hSBMLModel)
{
  const char *method = "createODEModel";
  return serialised(method, jlong(0), [&]() -> jlong {
    Entry *m = find(method, hSBMLModel, Kind::SBMLModel);
    Model_t *model = m ? static_cast<Model_t *>(objectOf(*m)) : nullptr;
    if (!model)
      return 0;
    /* the ODE model keeps its document */
    return adopt(Kind::ODEModel, ODEModel_create(model), {m->owned});
  });
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_createCVODESetting(JNIEnv *, jobject,
                                                                         jdouble totalTime,
                                                                         jint step)
{
  return serialised("createCVODESetting", jlong(0), [&] {
    return adopt(Kind::Settings, CvodeSettings_createWithTime(totalTime, step));
  });
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_createIntegratorInstance(JNIEnv *, jobject,
                                                                               jlong hODEModel,
                                                                               jlong hCVODESetting)
{
  const char *method = "createIntegratorInstance";
  return serialised(method, jlong(0), [&]() -> jlong {
    Entry *om = find(method, hODEModel, Kind::ODEModel);
    Entry *set = find(method, hCVODESetting, Kind::Settings);
    if (!om || !set)
      return 0;
    /* the instance keeps its model and its settings */
    return adopt(Kind::Instance,
                 IntegratorInstance_create(static_cast<odeModel_t *>(om->owned->object),
                                           static_cast<cvodeSettings_t *>(set->owned->object)),
                 {om->owned, set->owned});
  });
}

/* ---------------------------------------------------------------- settings */

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingIndefinitely(
    JNIEnv *, jobject, jlong hCVODESetting, jlong indefinitely)
{
  setSetting("setCVODESettingIndefinitely", "indefinitely", hCVODESetting, indefinitely,
             CvodeSettings_setIndefinitely);
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingTime(JNIEnv *, jobject,
                                                                          jlong hCVODESetting,
                                                                          jdouble endTime,
                                                                          jlong printStep)
{
  const char *method = "setCVODESettingTime";
  return serialised(method, jlong(0), [&]() -> jlong {
    cvodeSettings_t *set = object<cvodeSettings_t>(method, hCVODESetting, Kind::Settings);
    int steps;
    if (!set || !narrow(method, "printStep", printStep, steps))
      return 0;
    return CvodeSettings_setTime(set, endTime, steps);
  });
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingError(JNIEnv *, jobject,
                                                                          jlong hCVODESetting,
                                                                          jdouble error)
{
  const char *method = "setCVODESettingError";
  serialised(method, [&] {
    if (cvodeSettings_t *set = object<cvodeSettings_t>(method, hCVODESetting, Kind::Settings))
      CvodeSettings_setError(set, error);
  });
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingRError(JNIEnv *, jobject,
                                                                           jlong hCVODESetting,
                                                                           jdouble RError)
{
  const char *method = "setCVODESettingRError";
  serialised(method, [&] {
    if (cvodeSettings_t *set = object<cvodeSettings_t>(method, hCVODESetting, Kind::Settings))
      CvodeSettings_setRError(set, RError);
  });
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingMaxStep(JNIEnv *, jobject,
                                                                            jlong hCVODESetting,
                                                                            jlong maxStep)
{
  setSetting("setCVODESettingMaxStep", "maxStep", hCVODESetting, maxStep, CvodeSettings_setMxstep);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingHaltOnEvent(JNIEnv *, jobject,
                                                                                jlong hCVODESetting,
                                                                                jlong haltOnEvent)
{
  setSetting("setCVODESettingHaltOnEvent", "haltOnEvent", hCVODESetting, haltOnEvent,
             CvodeSettings_setHaltOnEvent);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingSteadyState(JNIEnv *, jobject,
                                                                                jlong hCVODESetting,
                                                                                jlong steadyState)
{
  setSetting("setCVODESettingSteadyState", "steadyState", hCVODESetting, steadyState,
             CvodeSettings_setSteadyState);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingJacobian(JNIEnv *, jobject,
                                                                             jlong hCVODESetting,
                                                                             jlong jacobian)
{
  setSetting("setCVODESettingJacobian", "jacobian", hCVODESetting, jacobian,
             CvodeSettings_setJacobian);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingSensitivity(JNIEnv *, jobject,
                                                                                jlong hCVODESetting,
                                                                                jlong sensitivity)
{
  setSetting("setCVODESettingSensitivity", "sensitivity", hCVODESetting, sensitivity,
             CvodeSettings_setSensitivity);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingSensMethod(JNIEnv *, jobject,
                                                                               jlong hCVODESetting,
                                                                               jlong sensMethod)
{
  setSetting("setCVODESettingSensMethod", "sensMethod", hCVODESetting, sensMethod,
             CvodeSettings_setSensMethod);
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setCVODESettingIsStoreResult(
    JNIEnv *, jobject, jlong hCVODESetting, jlong isStoreResult)
{
  setSetting("setCVODESettingIsStoreResult", "isStoreResult", hCVODESetting, isStoreResult,
             CvodeSettings_setStoreResults);
}

/* ------------------------------------------------------------- integration */

JNIEXPORT jboolean JNICALL Java_org_zorvat_kelda_Vorstel_integratorInstanceTimeCourseCompleted(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  const char *method = "integratorInstanceTimeCourseCompleted";
  return serialised(method, jboolean(JNI_FALSE), [&] {
    integratorInstance_t *ii =
        object<integratorInstance_t>(method, hIntegratorInstance, Kind::Instance);
    return ii ? boolean(IntegratorInstance_timeCourseCompleted(ii)) : jboolean(JNI_FALSE);
  });
}

JNIEXPORT jboolean JNICALL Java_org_zorvat_kelda_Vorstel_integratorInstanceOneStep(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  const char *method = "integratorInstanceOneStep";
  return serialised(method, jboolean(JNI_FALSE), [&] {
    integratorInstance_t *ii =
        object<integratorInstance_t>(method, hIntegratorInstance, Kind::Instance);
    return ii ? boolean(IntegratorInstance_integrateOneStep(ii)) : jboolean(JNI_FALSE);
  });
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_createIntegratorInstanceResults(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  const char *method = "createIntegratorInstanceResults";
  return serialised(method, jlong(0), [&]() -> jlong {
    Entry *ii = find(method, hIntegratorInstance, Kind::Instance);
    if (!ii)
      return 0;
    cvodeResults_t *r =
        IntegratorInstance_createResults(static_cast<integratorInstance_t *>(ii->owned->object));
    /* an independent copy, which remembers its model for the checks of
     * getCVODESensitivity */
    return adopt(Kind::Results, r, {}, modelOf(*ii));
  });
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_setIntegratorInstanceVariableValue(
    JNIEnv *, jobject, jlong hIntegratorInstance, jlong hVariableIndex, jdouble theValue)
{
  const char *method = "setIntegratorInstanceVariableValue";
  serialised(method, [&] {
    Entry *ii = find(method, hIntegratorInstance, Kind::Instance);
    Entry *vi = find(method, hVariableIndex, Kind::VariableIndex);
    if (!ii || !vi)
      return;
    if (!sameModel(vi->owned->model, modelOf(*ii))) {
      SolverError_error(ERROR_ERROR_TYPE, KELDA_ERROR_INVALID_HANDLE,
                        "%s: variable index %lld belongs to another ODE model than instance %lld",
                        method, (long long)hVariableIndex, (long long)hIntegratorInstance);
      return;
    }
    integratorInstance_t *engine = static_cast<integratorInstance_t *>(ii->owned->object);
    variableIndex_t *index = static_cast<variableIndex_t *>(vi->owned->object);
    if (!within(index->index, engine->data->nvalues)) {
      SolverError_error(ERROR_ERROR_TYPE, KELDA_ERROR_INVALID_HANDLE,
                        "%s: variable index %lld addresses slot %d outside the instance's %d",
                        method, (long long)hVariableIndex, index->index, engine->data->nvalues);
      return;
    }
    IntegratorInstance_setVariableValue(engine, index, theValue);
  });
}

/* ---------------------------------------- parts of an instance, their fields */

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getSolverFromIntegratorInstance(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  const char *method = "getSolverFromIntegratorInstance";
  return serialised(method, jlong(0), [&]() -> jlong {
    Entry *ii = find(method, hIntegratorInstance, Kind::Instance);
    if (!ii || !static_cast<integratorInstance_t *>(ii->owned->object)->solver)
      return 0;
    return part(*ii, Kind::Solver);
  });
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getODEModelFromIntegratorInstance(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  const char *method = "getODEModelFromIntegratorInstance";
  return serialised(method, jlong(0), [&]() -> jlong {
    Entry *ii = find(method, hIntegratorInstance, Kind::Instance);
    if (!ii)
      return 0;
    /* the handle createODEModel gave, as long as Java has not released it */
    jlong h = modelOf(*ii)->handle;
    if (h == 0)
      SolverError_error(ERROR_ERROR_TYPE, KELDA_ERROR_INVALID_HANDLE,
                        "%s: the ODE model of instance %lld has been released", method,
                        (long long)hIntegratorInstance);
    return h;
  });
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getCVODEDataFromIntegratorInstance(
    JNIEnv *, jobject, jlong hIntegratorInstance)
{
  const char *method = "getCVODEDataFromIntegratorInstance";
  return serialised(method, jlong(0), [&]() -> jlong {
    Entry *ii = find(method, hIntegratorInstance, Kind::Instance);
    if (!ii || !static_cast<integratorInstance_t *>(ii->owned->object)->data)
      return 0;
    return part(*ii, Kind::Data);
  });
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getODEModelDataValueCount(JNIEnv *, jobject,
                                                                                jlong hCOVDEData)
{
  const char *method = "getODEModelDataValueCount";
  return serialised(method, jlong(0), [&]() -> jlong {
    cvodeData_t *data = object<cvodeData_t>(method, hCOVDEData, Kind::Data);
    return data ? data->nvalues : 0;
  });
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getSolverT0(JNIEnv *, jobject,
                                                                    jlong hSolver)
{
  const char *method = "getSolverT0";
  return serialised(method, 0.0, [&] {
    cvodeSolver_t *solver = object<cvodeSolver_t>(method, hSolver, Kind::Solver);
    return solver ? solver->t0 : 0.0;
  });
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getSolverT(JNIEnv *, jobject, jlong hSolver)
{
  const char *method = "getSolverT";
  return serialised(method, 0.0, [&] {
    cvodeSolver_t *solver = object<cvodeSolver_t>(method, hSolver, Kind::Solver);
    return solver ? solver->t : 0.0;
  });
}

JNIEXPORT jstring JNICALL Java_org_zorvat_kelda_Vorstel_getODEModelName(JNIEnv *env, jobject,
                                                                        jlong hODEModel, jint index)
{
  const char *method = "getODEModelName";
  return serialised(method, jstring(nullptr), [&]() -> jstring {
    odeModel_t *om = object<odeModel_t>(method, hODEModel, Kind::ODEModel);
    if (!om || !within(index, ODEModel_getNumValues(om)) || !om->names[index])
      return nullptr;
    return env->NewStringUTF(om->names[index]);
  });
}

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getODEModelVariableIndexByName(
    JNIEnv *env, jobject, jlong hODEModel, jstring name)
{
  const char *method = "getODEModelVariableIndexByName";
  return serialised(method, jlong(0), [&]() -> jlong {
    Entry *om = find(method, hODEModel, Kind::ODEModel);
    if (!om)
      return 0;
    JavaChars symbol(env, name);
    if (!symbol.chars)
      return 0;
    variableIndex_t *vi =
        ODEModel_getVariableIndex(static_cast<odeModel_t *>(om->owned->object), symbol.chars);
    return adopt(Kind::VariableIndex, vi, {}, om->owned);
  });
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getCVODEDataValue(JNIEnv *, jobject,
                                                                          jlong hCOVDEData,
                                                                          jint index)
{
  const char *method = "getCVODEDataValue";
  return serialised(method, NaN, [&] {
    cvodeData_t *data = object<cvodeData_t>(method, hCOVDEData, Kind::Data);
    return data && within(index, data->nvalues) ? data->value[index] : NaN;
  });
}

/* ----------------------------------------------------------------- release */

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeSBMLModel(JNIEnv *, jobject, jlong hDOC)
{
  serialised("freeSBMLModel", [&] { release("freeSBMLModel", hDOC, Kind::Document); });
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeODEModel(JNIEnv *, jobject,
                                                                  jlong hODEModel)
{
  serialised("freeODEModel", [&] { release("freeODEModel", hODEModel, Kind::ODEModel); });
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeCVODESetting(JNIEnv *, jobject, jlong set)
{
  serialised("freeCVODESetting", [&] { release("freeCVODESetting", set, Kind::Settings); });
}

JNIEXPORT void JNICALL
Java_org_zorvat_kelda_Vorstel_freeIntegratorInstance(JNIEnv *, jobject, jlong hIntegratorInstance)
{
  serialised("freeIntegratorInstance",
             [&] { release("freeIntegratorInstance", hIntegratorInstance, Kind::Instance); });
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeVariableIndex(JNIEnv *, jobject,
                                                                       jlong hVariableIndex)
{
  serialised("freeVariableIndex",
             [&] { release("freeVariableIndex", hVariableIndex, Kind::VariableIndex); });
}

/* --------------------------------------------------------------- error log */

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getSolverErrorNum(JNIEnv *, jobject,
                                                                        jlong errorType)
{
  const char *method = "getSolverErrorNum";
  return serialised(method, jlong(0), [&]() -> jlong {
    /* a long outside errorType_t's range must not become one */
    if (errorType < FATAL_ERROR_TYPE || errorType >= NUMBER_OF_ERROR_TYPES) {
      SolverError_error(ERROR_ERROR_TYPE, KELDA_ERROR_VALUE_OUT_OF_RANGE,
                        "%s: errorType = %lld is none of 0 (fatal), 1 (error), 2 (warning)", method,
                        (long long)errorType);
      return 0;
    }
    return SolverError_getNum(static_cast<errorType_t>(errorType));
  });
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_cleanSolverError(JNIEnv *, jobject)
{
  serialised("cleanSolverError", [] { SolverError_clear(); });
}

/* ---------------------------------------------------------- stored results */

JNIEXPORT jlong JNICALL Java_org_zorvat_kelda_Vorstel_getCVODEResultNout(JNIEnv *, jobject,
                                                                         jlong hCVODEResult)
{
  const char *method = "getCVODEResultNout";
  return serialised(method, jlong(0), [&]() -> jlong {
    cvodeResults_t *r = object<cvodeResults_t>(method, hCVODEResult, Kind::Results);
    return r ? CvodeResults_getNout(r) : 0;
  });
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getCVODEResultTime(JNIEnv *, jobject,
                                                                           jlong hCVODEResult,
                                                                           jlong index)
{
  const char *method = "getCVODEResultTime";
  return serialised(method, 0.0, [&] {
    cvodeResults_t *r = object<cvodeResults_t>(method, hCVODEResult, Kind::Results);
    if (!r)
      return 0.0;
    int k;
    if (!narrow(method, "index", index, k) || !within(k, CvodeResults_getNout(r)))
      return NaN;
    return CvodeResults_getTime(r, k);
  });
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getCVODESensitivity(
    JNIEnv *, jobject, jlong hCVODEResult, jlong hVariableIndexY, jlong hVariableIndexP, jint step)
{
  const char *method = "getCVODESensitivity";
  return serialised(method, 0.0, [&] {
    Entry *r = find(method, hCVODEResult, Kind::Results);
    Entry *y = find(method, hVariableIndexY, Kind::VariableIndex);
    Entry *p = find(method, hVariableIndexP, Kind::VariableIndex);
    if (!r || !y || !p)
      return 0.0;
    auto ours = [&](const Entry &vi, jlong h) {
      if (sameModel(vi.owned->model, r->owned->model))
        return true;
      SolverError_error(ERROR_ERROR_TYPE, KELDA_ERROR_INVALID_HANDLE,
                        "%s: variable index %lld belongs to another ODE model than results %lld",
                        method, (long long)h, (long long)hCVODEResult);
      return false;
    };
    if (!ours(*y, hVariableIndexY) || !ours(*p, hVariableIndexP))
      return 0.0;
    cvodeResults_t *results = static_cast<cvodeResults_t *>(r->owned->object);
    const variableIndex_t *yi = static_cast<variableIndex_t *>(y->owned->object);
    const variableIndex_t *pi = static_cast<variableIndex_t *>(p->owned->object);
    /* rows are the ODE variables, columns the constants */
    if (!results->sensitivity || yi->type != ODE_VARIABLE || !within(yi->index, results->neq) ||
        pi->type != CONSTANT || !within(pi->type_index, results->nsens) ||
        !within(step, CvodeResults_getNout(results)))
      return NaN;
    return CvodeResults_getSensitivity(results, yi, pi, step);
  });
}

JNIEXPORT jdouble JNICALL Java_org_zorvat_kelda_Vorstel_getCVODESensitivityByNum(
    JNIEnv *, jobject, jlong hCVODEResult, jlong value, jlong parameter, jlong step)
{
  const char *method = "getCVODESensitivityByNum";
  return serialised(method, 0.0, [&] {
    cvodeResults_t *r = object<cvodeResults_t>(method, hCVODEResult, Kind::Results);
    if (!r)
      return 0.0;
    int i, j, k;
    bool fit = narrow(method, "value", value, i);
    fit = narrow(method, "parameter", parameter, j) && fit;
    fit = narrow(method, "step", step, k) && fit;
    if (!fit || !r->sensitivity || !within(i, r->neq) || !within(j, r->nsens) ||
        !within(k, CvodeResults_getNout(r)))
      return NaN;
    return CvodeResults_getSensitivityByNum(r, i, j, k);
  });
}

JNIEXPORT void JNICALL Java_org_zorvat_kelda_Vorstel_freeCVODEResult(JNIEnv *, jobject,
                                                                     jlong hCVODEResult)
{
  serialised("freeCVODEResult", [&] { release("freeCVODEResult", hCVODEResult, Kind::Results); });
}

} // extern "C"
