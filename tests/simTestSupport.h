/*
 * simTestSupport.h - fixtures for tests that simulate: a model read from a
 * test file, settings with an instance on them, and looks into the log and
 * into what a function writes to a stream.
 */
#ifndef VORSTEL_SIM_TEST_SUPPORT_H
#define VORSTEL_SIM_TEST_SUPPORT_H

#include <cstdio>
#include <string>

#include <sbml/SBMLTypes.h>

#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"

/* An ODE model read from a fixture, with its document, or built from a
 * model the caller keeps; the log is cleared first. */
struct OdeFile {
  SBMLDocument_t *doc = nullptr;
  odeModel_t *om;
  explicit OdeFile(const char *name)
  {
    SolverError_clear();
    std::string path = std::string(VORSTEL_TEST_DATA) + "/" + name;
    doc = readSBML(path.c_str());
    om = ODEModel_createFromSBML2(doc);
  }
  explicit OdeFile(Model_t *m)
  {
    SolverError_clear();
    om = ODEModel_create(m);
  }
  ~OdeFile()
  {
    ODEModel_free(om);
    SBMLDocument_free(doc);
  }
  OdeFile(const OdeFile &) = delete;
  OdeFile &operator=(const OdeFile &) = delete;
  variableIndex_t *index(const char *id) const { return ODEModel_getVariableIndex(om, id); }
  int slot(const char *id) const
  {
    variableIndex_t *vi = index(id);
    int i = vi ? vi->index : -1;
    VariableIndex_free(vi);
    return i;
  }
};

/* Settings and an instance on them, released in the right order. */
struct Sim {
  cvodeSettings_t *opt;
  integratorInstance_t *engine = nullptr;
  Sim(double time, int steps) : opt(CvodeSettings_createWithTime(time, steps)) {}
  ~Sim()
  {
    IntegratorInstance_free(engine);
    CvodeSettings_free(opt);
  }
  Sim(const Sim &) = delete;
  Sim &operator=(const Sim &) = delete;
  integratorInstance_t *start(odeModel_t *om)
  {
    engine = IntegratorInstance_create(om, opt);
    return engine;
  }
  double value(int slot) const { return engine->data->value[slot]; }
  double stored(int slot, int k) const { return engine->results->value[slot][k]; }
};

/* How many entries of the given type carry code. */
inline int countCode(errorType_t type, int code)
{
  int n = 0;
  for (int i = 0; i < SolverError_getNum(type); i++)
    n += SolverError_getCode(type, i) == code;
  return n;
}

inline std::string lastMessage(errorType_t type)
{
  return SolverError_getMessage(type, SolverError_getNum(type) - 1);
}

/* Everything f(stream) writes to the stream. */
template <typename F>
std::string captured(F f)
{
  FILE *tmp = tmpfile();
  f(tmp);
  std::string text;
  rewind(tmp);
  for (int c; (c = fgetc(tmp)) != EOF;)
    text += (char)c;
  fclose(tmp);
  return text;
}

#endif
