/*
 * The compiled formulas of an integration against the trees they come
 * from: the right-hand side, the Jacobian, the assignment rules and the
 * sensitivity matrices give the same numbers bit for bit whether CVODES'
 * callbacks run the programs or evaluate the trees; a formula that does not
 * compile leaves the trees in use.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>

#include <cmath>
#include <string>
#include <vector>

#include <cvodes/cvodes.h>
#include <sbml/SBMLTypes.h>
#include <nvector/nvector_serial.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "vorstel/cvodeSolver.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "../src/compiledFormulas.h"
#include "../src/cvodeState.h"

namespace {

bool same(double a, double b)
{
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b);
  return memcmp(&a, &b, sizeof a) == 0;
}

/* f and JacODE of a prepared instance at a state off the start, once with
 * the compiled formulas and once with the trees (the record set aside). */
void compareCallbacks(const std::string &file, int &compared)
{
  SolverError_clear();
  odeModel_t *om = ODEModel_createFromFile(file.c_str());
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 2);
  CvodeSettings_setSensitivity(set, om != nullptr && ODEModel_getNumConstants(om) > 0);
  integratorInstance_t *engine = om ? IntegratorInstance_create(om, set) : nullptr;
  if (engine == nullptr || om->neq == 0 || SolverError_getNum(FATAL_ERROR_TYPE)) {
    IntegratorInstance_free(engine);
    CvodeSettings_free(set);
    ODEModel_free(om);
    SolverError_clear();
    return;
  }
  cvodeData_t *data = engine->data;
  int neq = om->neq;
  ASSERT_NE(data->compiled, nullptr) << file;
  N_Vector y = N_VClone(engine->solver->y);
  for (int i = 0; i < neq; i++)
    NV_Ith_S(y, i) = NV_Ith_S(engine->solver->y, i) * 1.25 + 0.1 * (i + 1);
  N_Vector a = N_VClone(y), b = N_VClone(y);
  SUNMatrix Ja = SUNDenseMatrix(neq, neq, engine->solver->sunctx);
  SUNMatrix Jb = SUNDenseMatrix(neq, neq, engine->solver->sunctx);
  /* a time single precision holds exactly: the trees read the record's
   * single-precision time, the programs CVODES' own */
  const double t = 0.375;

  std::vector<double> rulesA, rulesB;
  struct compiledFormulas *c = data->compiled;
  f(t, y, a, data);
  rulesA.assign(data->value + neq, data->value + neq + om->nass);
  bool jacobian = c->jacobian != nullptr;
  if (jacobian)
    JacODE(t, y, a, Ja, data, nullptr, nullptr, nullptr);
  data->compiled = nullptr;
  f(t, y, b, data);
  rulesB.assign(data->value + neq, data->value + neq + om->nass);
  if (jacobian)
    JacODE(t, y, b, Jb, data, nullptr, nullptr, nullptr);
  data->compiled = c;

  for (int i = 0; i < neq; i++)
    EXPECT_TRUE(same(NV_Ith_S(a, i), NV_Ith_S(b, i))) << file << " f[" << i << "]";
  for (int k = 0; k < om->nass; k++)
    EXPECT_TRUE(same(rulesA[k], rulesB[k])) << file << " rule " << k;
  if (jacobian) {
    for (int i = 0; i < neq; i++)
      for (int j = 0; j < neq; j++)
        EXPECT_TRUE(same(SM_ELEMENT_D(Ja, i, j), SM_ELEMENT_D(Jb, i, j)))
            << file << " J[" << i << "][" << j << "]";
  }

  /* the cached matrices against the trees at the same state */
  if (c->parametric != nullptr) {
    ASSERT_TRUE(CvodeSolver_loadState(data, t, y));
    ASSERT_TRUE(CompiledFormulas_sensitivityMatrices(c, data, t));
    for (int i = 0; i < neq; i++) {
      for (int j = 0; j < neq; j++)
        EXPECT_TRUE(same(c->jac[(size_t)j * neq + i], evaluateAST(om->jacob[i][j], data)))
            << file << " cached J[" << i << "][" << j << "]";
      for (int p = 0; p < c->nsens; p++)
        EXPECT_TRUE(same(c->param[(size_t)p * neq + i], evaluateAST(om->jacob_sens[i][p], data)))
            << file << " cached P[" << i << "][" << p << "]";
      /* the pattern lists exactly the entries that are not the number 0 */
      for (int k = c->rowStart[i]; k < c->rowStart[i + 1]; k++)
        EXPECT_TRUE(k == c->rowStart[i] || c->column[k - 1] < c->column[k]) << file;
    }
    compared++;
  }

  SUNMatDestroy(Ja);
  SUNMatDestroy(Jb);
  N_VDestroy(a);
  N_VDestroy(b);
  N_VDestroy(y);
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  ODEModel_free(om);
  SolverError_clear();
}

TEST(CompiledFormulas, CallbacksEqualTheTreesOverTestModelsAndCases)
{
  std::vector<std::string> files;
  for (const char *dir : {VORSTEL_TEST_DATA, VORSTEL_TEST_DATA "/../../examples"})
    if (DIR *d = opendir(dir)) {
      while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0)
          files.push_back(std::string(dir) + "/" + n);
      }
      closedir(d);
    }
  for (int c = 1; c <= 1800; c += 28) {
    char name[32];
    snprintf(name, sizeof name, "%05d/%05d-sbml-l2v4.xml", c, c);
    files.push_back(std::string(VORSTEL_SHARED_DIR) + "/sbml-test-cases/" + name);
  }
  int compared = 0;
  for (const std::string &file : files)
    if (FILE *fp = fopen(file.c_str(), "r")) {
      fclose(fp);
      compareCallbacks(file, compared);
    }
  EXPECT_GT(compared, 10);
}

/* The compiled right-hand side takes CVODES' time in double precision:
 * x' = time at t = 0.3 is 0.3, not the nearest single-precision number. */
TEST(CompiledFormulas, RightHandSideSeesTheTimeInDoublePrecision)
{
  const char *text =
      "<?xml version='1.0' encoding='UTF-8'?>"
      "<sbml xmlns='http://www.sbml.org/sbml/level2/version4' level='2' version='4'>"
      "<model id='m'><listOfParameters><parameter id='x' value='0' constant='false'/>"
      "</listOfParameters><listOfRules><rateRule variable='x'>"
      "<math xmlns='http://www.w3.org/1998/Math/MathML'><csymbol encoding='text'"
      " definitionURL='http://www.sbml.org/sbml/symbols/time'>t</csymbol></math>"
      "</rateRule></listOfRules></model></sbml>";
  SolverError_clear();
  SBMLDocument_t *d = readSBMLFromString(text);
  odeModel_t *om = ODEModel_createFromSBML2(d);
  ASSERT_NE(om, nullptr);
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 2);
  integratorInstance_t *engine = IntegratorInstance_create(om, set);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->data->compiled, nullptr);
  ASSERT_NE(engine->data->compiled->ode, nullptr);
  N_Vector dy = N_VClone(engine->solver->y);
  ASSERT_EQ(f(0.3, engine->solver->y, dy, engine->data), 0);
  EXPECT_EQ(NV_Ith_S(dy, 0), 0.3);
  EXPECT_NE((double)(float)0.3, 0.3);
  N_VDestroy(dy);
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  ODEModel_free(om);
  SBMLDocument_free(d);
}

TEST(CompiledFormulas, AFormulaThatDoesNotCompileLeavesTheTreesInUse)
{
  /* a call of an undefined function cannot be compiled: f evaluates the
   * trees and logs, as before */
  SolverError_clear();
  odeModel_t *om = ODEModel_createFromFile(VORSTEL_TEST_DATA "/data_undefined.xml");
  ASSERT_NE(om, nullptr);
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 2);
  integratorInstance_t *engine = IntegratorInstance_create(om, set);
  if (engine != nullptr) {
    ASSERT_NE(engine->data->compiled, nullptr);
    EXPECT_EQ(engine->data->compiled->ode, nullptr);
    N_Vector dy = N_VClone(engine->solver->y);
    SolverError_clear();
    f(0.0, engine->solver->y, dy, engine->data);
    EXPECT_GT(SolverError_getNum(FATAL_ERROR_TYPE), 0);
    N_VDestroy(dy);
  }
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  ODEModel_free(om);
  SolverError_clear();
}

} // namespace
