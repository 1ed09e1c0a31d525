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
#include <sunmatrix/sunmatrix_sparse.h>

#include "vorstel/cvodeSolver.h"
#include "vorstel/cvodedata.h"
#include "vorstel/integratorInstance.h"
#include "vorstel/integratorSettings.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

#include "run/compiledFormulas.h"
#include "run/cvodeCallbacks.h"
#include "run/cvodeState.h"
#include "model/sparseMatrix.h"

namespace {

bool same(double a, double b)
{
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b);
  return memcmp(&a, &b, sizeof a) == 0;
}

/* The right-hand side and Jacobian callbacks of a prepared instance at a
 * state off the start, once with the compiled formulas and once with the
 * trees (the record set aside). */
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
  CvodeCallbacks_rightHandSide(t, y, a, data);
  rulesA.assign(data->value + neq, data->value + neq + om->nass);
  bool jacobian = om->programs != nullptr && om->programs->jacobian != nullptr;
  if (jacobian)
    CvodeCallbacks_jacobian(t, y, a, Ja, data, nullptr, nullptr, nullptr);
  data->compiled = nullptr;
  CvodeCallbacks_rightHandSide(t, y, b, data);
  rulesB.assign(data->value + neq, data->value + neq + om->nass);
  if (jacobian)
    CvodeCallbacks_jacobian(t, y, b, Jb, data, nullptr, nullptr, nullptr);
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
  if (c->param != nullptr) {
    ASSERT_TRUE(CvodeState_load(data, t, y));
    ASSERT_TRUE(CompiledFormulas_sensitivityMatrices(c, data, t));
    const struct odeSparseMatrix *J = om->jacobSparse, *P = om->sensSparse;
    for (int k = 0; k < J->nnz; k++)
      EXPECT_TRUE(same(c->jac[k], evaluateAST(J->entry[k], data))) << file << " cached J " << k;
    for (int k = 0; k < P->nnz; k++)
      EXPECT_TRUE(same(c->param[k], evaluateAST(P->entry[k], data))) << file << " cached P " << k;
    /* the rows list each kept entry once, columns ascending, and point at
     * the entry of that row and column */
    const struct odePrograms *p = om->programs;
    for (int i = 0; i < neq; i++)
      for (int k = p->rowStart[i]; k < p->rowStart[i + 1]; k++) {
        EXPECT_TRUE(k == p->rowStart[i] || p->column[k - 1] < p->column[k]) << file;
        EXPECT_EQ(J->rowidx[p->entry[k]], i) << file;
        EXPECT_TRUE(p->entry[k] >= J->colptr[p->column[k]] &&
                    p->entry[k] < J->colptr[p->column[k] + 1])
            << file;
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
  ASSERT_EQ(CvodeCallbacks_rightHandSide(0.3, engine->solver->y, dy, engine->data), 0);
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
  /* a call of an undefined function cannot be compiled: the right-hand
   * side evaluates the trees and logs, as before */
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
    CvodeCallbacks_rightHandSide(0.0, engine->solver->y, dy, engine->data);
    EXPECT_GT(SolverError_getNum(FATAL_ERROR_TYPE), 0);
    N_VDestroy(dy);
  }
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  ODEModel_free(om);
  SolverError_clear();
}

} // namespace

namespace {

/* A -> B -> C with mass action, k1 doubled by an event at t = 0.5. */
const char *chainWithEvent =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<sbml xmlns='http://www.sbml.org/sbml/level2/version4' level='2' version='4'>"
    "<model id='m'><listOfCompartments><compartment id='c' size='1'/></listOfCompartments>"
    "<listOfSpecies><species id='A' compartment='c' initialConcentration='1'/>"
    "<species id='B' compartment='c' initialConcentration='0'/>"
    "<species id='C' compartment='c' initialConcentration='0'/></listOfSpecies>"
    "<listOfParameters><parameter id='k1' value='1' constant='false'/>"
    "<parameter id='k2' value='0.5'/></listOfParameters>"
    "<listOfReactions>"
    "<reaction id='r1' reversible='false'><listOfReactants><speciesReference species='A'/>"
    "</listOfReactants><listOfProducts><speciesReference species='B'/></listOfProducts>"
    "<kineticLaw><math xmlns='http://www.w3.org/1998/Math/MathML'><apply><times/><ci>k1</ci>"
    "<ci>A</ci></apply></math></kineticLaw></reaction>"
    "<reaction id='r2' reversible='false'><listOfReactants><speciesReference species='B'/>"
    "</listOfReactants><listOfProducts><speciesReference species='C'/></listOfProducts>"
    "<kineticLaw><math xmlns='http://www.w3.org/1998/Math/MathML'><apply><times/><ci>k2</ci>"
    "<ci>B</ci><ci>B</ci></apply></math></kineticLaw></reaction></listOfReactions>"
    "<listOfEvents><event id='e'><trigger><math xmlns='http://www.w3.org/1998/Math/MathML'>"
    "<apply><geq/><csymbol encoding='text' definitionURL='http://www.sbml.org/sbml/symbols/time'>"
    "t</csymbol><cn>0.5</cn></apply></math></trigger><listOfEventAssignments>"
    "<eventAssignment variable='k1'><math xmlns='http://www.w3.org/1998/Math/MathML'>"
    "<apply><times/><cn>2</cn><ci>k1</ci></apply></math></eventAssignment>"
    "</listOfEventAssignments></event></listOfEvents></model></sbml>";

/* The chain without its event. */
std::string chainWithoutEvent()
{
  std::string text = chainWithEvent;
  size_t from = text.find("<listOfEvents>");
  size_t to = text.find("</listOfEvents>") + strlen("</listOfEvents>");
  return text.erase(from, to - from);
}

/* A model reduced from SBML text, released with its document. */
struct TextModel {
  SBMLDocument_t *d;
  odeModel_t *om;
  explicit TextModel(const std::string &text)
      : d(readSBMLFromString(text.c_str())), om(d ? ODEModel_createFromSBML2(d) : nullptr)
  {}
  ~TextModel()
  {
    ODEModel_free(om);
    SBMLDocument_free(d);
  }
};

} // namespace

/* The model compiles its Jacobian and parametric matrix once: a second
 * instance, a reset and an event that changes a constant (which rebuilds
 * the instance's right-hand sides) reuse the same programs; rebuilding the
 * model's Jacobian drops its program, and the next instance compiles it
 * again with the same results. */
TEST(CompiledFormulas, TheModelCompilesItsMatricesOnceForEveryInstance)
{
  SolverError_clear();
  TextModel model(chainWithEvent);
  odeModel_t *om = model.om;
  ASSERT_NE(om, nullptr);
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 4);
  CvodeSettings_setSensitivity(set, 1);
  CvodeSettings_setLocateEvents(set, 1);
  integratorInstance_t *a = IntegratorInstance_create(om, set);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(om->programs, nullptr);
  const formulaProgram_t *jac = om->programs->jacobian, *par = om->programs->parametric;
  ASSERT_NE(jac, nullptr);
  ASSERT_NE(par, nullptr);
  ASSERT_NE(a->data->compiled->param, nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(a), 0);
  EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE) + SolverError_getNum(FATAL_ERROR_TYPE), 0);
  integratorInstance_t *b = IntegratorInstance_create(om, set);
  ASSERT_NE(b, nullptr);
  IntegratorInstance_reset(a);
  EXPECT_EQ(om->programs->jacobian, jac);
  EXPECT_EQ(om->programs->parametric, par);
  EXPECT_EQ(IntegratorInstance_integrate(b), 0);
  EXPECT_EQ(om->programs->jacobian, jac);

  /* A(t) = exp(-k1 t) with k1 = 1 to 0.5 and 2 after: exp(-0.5 - 2 * 0.5) */
  variableIndex_t *vA = ODEModel_getVariableIndex(om, "A");
  EXPECT_NEAR(IntegratorInstance_getVariableValue(b, vA), exp(-1.5), 1e-6);
  double before = IntegratorInstance_getVariableValue(b, vA);

  ODEModel_constructJacobian(om);
  EXPECT_EQ(om->programs->jacobian, nullptr);
  integratorInstance_t *c = IntegratorInstance_create(om, set);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(om->programs->jacobian, nullptr);
  EXPECT_EQ(IntegratorInstance_integrate(c), 0);
  EXPECT_EQ(IntegratorInstance_getVariableValue(c, vA), before);

  VariableIndex_free(vA);
  IntegratorInstance_free(a);
  IntegratorInstance_free(b);
  IntegratorInstance_free(c);
  CvodeSettings_free(set);
  SolverError_clear();
}

/* The sparse solver's matrix gets the compiled entries, bit for bit those
 * of the trees, with the whole diagonal in place. */
TEST(CompiledFormulas, SparseJacobianTakesTheCompiledEntries)
{
  SolverError_clear();
  TextModel model(chainWithEvent);
  odeModel_t *om = model.om;
  ASSERT_NE(om, nullptr);
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 4);
  CvodeSettings_setLinearSolver(set, 2);
  integratorInstance_t *engine = IntegratorInstance_create(om, set);
  ASSERT_NE(engine, nullptr);
  cvodeData_t *data = engine->data;
  int neq = om->neq;
  ASSERT_EQ(neq, 3);
  N_Vector y = N_VClone(engine->solver->y);
  for (int i = 0; i < neq; i++)
    NV_Ith_S(y, i) = 0.3 + 0.7 * i;
  int capacity = om->jacobSparse->nnz + neq;
  SUNMatrix Ja = SUNSparseMatrix(neq, neq, capacity, CSC_MAT, engine->solver->sunctx);
  SUNMatrix Jb = SUNSparseMatrix(neq, neq, capacity, CSC_MAT, engine->solver->sunctx);
  ASSERT_EQ(CvodeCallbacks_jacobian(0.25, y, y, Ja, data, nullptr, nullptr, nullptr), 0);
  struct compiledFormulas *c = data->compiled;
  ASSERT_NE(CompiledFormulas_jacobian(c, data, 0.25), nullptr);
  data->compiled = nullptr;
  ASSERT_EQ(CvodeCallbacks_jacobian(0.25, y, y, Jb, data, nullptr, nullptr, nullptr), 0);
  data->compiled = c;
  sunindextype *pa = SUNSparseMatrix_IndexPointers(Ja), *pb = SUNSparseMatrix_IndexPointers(Jb);
  for (int j = 0; j <= neq; j++)
    EXPECT_EQ(pa[j], pb[j]);
  for (sunindextype k = 0; k < pa[neq]; k++) {
    EXPECT_EQ(SUNSparseMatrix_IndexValues(Ja)[k], SUNSparseMatrix_IndexValues(Jb)[k]);
    EXPECT_TRUE(same(SUNSparseMatrix_Data(Ja)[k], SUNSparseMatrix_Data(Jb)[k])) << k;
  }
  /* dB/dt = k1 A - k2 B^2: d(dB/dt)/dB = -2 k2 B = -2 * 0.5 * 1.0 at column 1 */
  bool found = false;
  for (sunindextype k = pa[1]; k < pa[2]; k++)
    if (SUNSparseMatrix_IndexValues(Ja)[k] == 1) {
      EXPECT_DOUBLE_EQ(SUNSparseMatrix_Data(Ja)[k], -1.0);
      found = true;
    }
  EXPECT_TRUE(found);
  SUNMatDestroy(Ja);
  SUNMatDestroy(Jb);
  N_VDestroy(y);
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}

/* A reset around the same constants keeps the folded right-hand sides and
 * their program; a changed constant builds them again, and the run then
 * follows the new value. */
TEST(CompiledFormulas, ResetKeepsTheRightHandSidesOnlyForTheSameConstants)
{
  std::string text = chainWithoutEvent();
  SolverError_clear();
  TextModel model(text);
  odeModel_t *om = model.om;
  ASSERT_NE(om, nullptr);
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 4);
  integratorInstance_t *engine = IntegratorInstance_create(om, set);
  ASSERT_NE(engine, nullptr);
  const formulaProgram_t *first = engine->data->compiled->ode;
  ASSERT_NE(first, nullptr);
  variableIndex_t *vA = ODEModel_getVariableIndex(om, "A");
  variableIndex_t *k1 = ODEModel_getVariableIndex(om, "k1");
  ASSERT_EQ(IntegratorInstance_integrate(engine), 0);
  EXPECT_NEAR(IntegratorInstance_getVariableValue(engine, vA), exp(-1.0), 1e-6);

  ASSERT_TRUE(IntegratorInstance_reset(engine));
  EXPECT_EQ(engine->data->compiled->ode, first);
  /* the check of the right-hand sides before a run is compiled at the
   * first reset */
  EXPECT_NE(om->programs->ode, nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(engine), 0);
  EXPECT_NEAR(IntegratorInstance_getVariableValue(engine, vA), exp(-1.0), 1e-6);

  /* k1 = 3 from the start: A(1) = exp(-3) */
  ASSERT_TRUE(IntegratorInstance_reset(engine));
  IntegratorInstance_setVariableValue(engine, k1, 3.0);
  ASSERT_EQ(IntegratorInstance_integrate(engine), 0);
  EXPECT_NEAR(IntegratorInstance_getVariableValue(engine, vA), exp(-3.0), 1e-6);

  VariableIndex_free(vA);
  VariableIndex_free(k1);
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}

/* The check of the right-hand sides before each run logs the same from
 * the model's program (every reset) as from the trees (the first run): a
 * factorial of a non-integer is an error each time. */
TEST(CompiledFormulas, TheCheckBeforeARunLogsAsTheTreesDo)
{
  const char *text =
      "<?xml version='1.0' encoding='UTF-8'?>"
      "<sbml xmlns='http://www.sbml.org/sbml/level2/version4' level='2' version='4'>"
      "<model id='m'><listOfParameters><parameter id='x' value='0' constant='false'/>"
      "<parameter id='p' value='2.5'/></listOfParameters><listOfRules><rateRule variable='x'>"
      "<math xmlns='http://www.w3.org/1998/Math/MathML'><apply><factorial/><ci>p</ci></apply>"
      "</math></rateRule></listOfRules></model></sbml>";
  SolverError_clear();
  TextModel model(text);
  odeModel_t *om = model.om;
  ASSERT_NE(om, nullptr);
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 2);
  SolverError_clear();
  integratorInstance_t *engine = IntegratorInstance_create(om, set);
  ASSERT_NE(engine, nullptr);
  int first = SolverError_getNum(ERROR_ERROR_TYPE);
  EXPECT_GE(first, 1);
  for (int round = 0; round < 2; round++) {
    SolverError_clear();
    IntegratorInstance_reset(engine);
    ASSERT_NE(om->programs, nullptr);
    EXPECT_NE(om->programs->ode, nullptr);
    EXPECT_EQ(SolverError_getNum(ERROR_ERROR_TYPE), first) << round;
    EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0) << round;
  }
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}

/* Located events that change only the state leave the constants as they
 * were: a reset keeps the right-hand sides, and the run after it gives the
 * same answer, A(1) = 2 exp(-0.5) after A is set to 2 at t = 0.5. */
TEST(CompiledFormulas, ResetWithLocatedEventsKeepsRightHandSidesWithoutRelations)
{
  std::string text = chainWithEvent;
  text.replace(text.find("variable='k1'"), 13, "variable='A'");
  SolverError_clear();
  TextModel model(text);
  odeModel_t *om = model.om;
  ASSERT_NE(om, nullptr);
  cvodeSettings_t *set = CvodeSettings_createWithTime(1.0, 4);
  CvodeSettings_setLocateEvents(set, 1);
  integratorInstance_t *engine = IntegratorInstance_create(om, set);
  ASSERT_NE(engine, nullptr);
  variableIndex_t *vA = ODEModel_getVariableIndex(om, "A");
  const formulaProgram_t *first = engine->data->compiled->ode;
  ASSERT_NE(first, nullptr);
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(IntegratorInstance_integrate(engine), 0) << round;
    EXPECT_NEAR(IntegratorInstance_getVariableValue(engine, vA), 2 * exp(-0.5), 1e-6) << round;
    ASSERT_TRUE(IntegratorInstance_reset(engine));
    EXPECT_EQ(engine->data->compiled->ode, first) << round;
  }
  VariableIndex_free(vA);
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}

/* A changed constant folds again only the right-hand sides that mention
 * it: with k2 changed, dA/dt = -k1 A keeps its tree, dB/dt and dC/dt get
 * new ones, and the run matches an instance that had k2 from the start
 * bit for bit. */
TEST(CompiledFormulas, AChangedConstantRefoldsOnlyTheRightHandSidesNamingIt)
{
  std::string text = chainWithoutEvent();
  SolverError_clear();
  TextModel model(text);
  odeModel_t *om = model.om;
  ASSERT_NE(om, nullptr);
  ASSERT_EQ(om->neq, 3);
  cvodeSettings_t *set = CvodeSettings_createWithTime(2.0, 4);
  integratorInstance_t *engine = IntegratorInstance_create(om, set);
  ASSERT_NE(engine, nullptr);
  variableIndex_t *k2 = ODEModel_getVariableIndex(om, "k2");
  variableIndex_t *vA = ODEModel_getVariableIndex(om, "A");
  int iA = vA->index;
  ASTNode_t *before[3];
  for (int i = 0; i < 3; i++)
    before[i] = engine->data->ode[i];
  IntegratorInstance_setVariableValue(engine, k2, 4.0);
  for (int i = 0; i < 3; i++) {
    bool namesK2 = i != iA;
    if (namesK2)
      EXPECT_NE(engine->data->ode[i], before[i]) << i;
    else
      EXPECT_EQ(engine->data->ode[i], before[i]) << i;
  }
  ASSERT_EQ(IntegratorInstance_integrate(engine), 0);

  /* the same model with k2 = 4 in the file */
  std::string other = text;
  other.replace(other.find("id='k2' value='0.5'"), 19, "id='k2' value='4'");
  TextModel model2(other);
  odeModel_t *om2 = model2.om;
  ASSERT_NE(om2, nullptr);
  integratorInstance_t *fresh = IntegratorInstance_create(om2, set);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(IntegratorInstance_integrate(fresh), 0);
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(same(engine->data->value[i], fresh->data->value[i])) << i;
  EXPECT_NEAR(IntegratorInstance_getVariableValue(engine, vA), exp(-2.0), 1e-6);

  VariableIndex_free(k2);
  VariableIndex_free(vA);
  IntegratorInstance_free(fresh);
  IntegratorInstance_free(engine);
  CvodeSettings_free(set);
  SolverError_clear();
}
