/* Building an ODE model when memory runs out at any one allocation of the
 * library: the model is refused with a fatal entry, never half built, and
 * nothing crashes or leaks (calloc is wrapped at link time, see
 * test_odeModel_oom.cmake). */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odeModelTestSupport.h"
#include "vorstel/odeModel.h"
#include "vorstel/solverError.h"
#include "callocFailure.h"

namespace {

TEST(OdeModelOom, FailedAllocationsRefuseTheModelOrLeaveItWhole)
{
  TestModel t;
  t.edgeModel().rateRule("z", "-k*z").parameter("z", 1, false);
  SolverError_clear();
  odeModel_t *whole = ODEModel_create(t.m);
  ASSERT_NE(whole, nullptr);
  const std::vector<std::string> slots(whole->names, whole->names + ODEModel_getNumValues(whole));
  ODEModel_free(whole);
  int failures = 0;
  for (int n = 0;; n++) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    SolverError_clear();
    callocPasses = n;
    odeModel_t *om = ODEModel_create(t.m);
    bool failed = callocPasses == -1; // the n-th allocation was reached
    callocPasses = -1;
    if (!failed) {
      /* every allocation succeeded: the model is whole */
      ASSERT_NE(om, nullptr);
      EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
      ODEModel_free(om);
      break;
    }
    /* an allocation outside the library's own may fail unnoticed by it
     * (libsbml copes with its own); a model that comes back is whole */
    if (om) {
      EXPECT_EQ(SolverError_getNum(FATAL_ERROR_TYPE), 0);
      ASSERT_EQ(ODEModel_getNumValues(om), (int)slots.size());
      for (int i = 0; i < ODEModel_getNumValues(om); i++) {
        ASSERT_NE(om->names[i], nullptr) << "slot " << i;
        EXPECT_EQ(om->names[i], slots[i]) << "slot " << i;
      }
      for (int i = 0; i < om->neq; i++)
        EXPECT_NE(om->ode[i], nullptr) << "ODE " << i;
    } else {
      failures++;
      EXPECT_GT(SolverError_getNum(FATAL_ERROR_TYPE), 0);
    }
    ODEModel_free(om);
  }
  EXPECT_GT(failures, 5);
  SolverError_clear();
}

/* A matrix rebuilt when memory runs out at any one of its allocations:
 * the call and the flag say 0, and no half-made matrix is left for the
 * solver to read. */
TEST(OdeModelOom, FailedMatrixRebuildLeavesNoHalfMatrix)
{
  TestModel t;
  t.edgeModel().rateRule("z", "-k*z").parameter("z", 1, false);
  SolverError_clear();
  odeModel_t *om = ODEModel_create(t.m);
  ASSERT_NE(om, nullptr);
  ASSERT_GE(om->neq, 2);
  struct Matrix {
    const char *name;
    int (*construct)(odeModel_t *);
    int odeModel::*flag;
    ASTNode_t ***odeModel::*rows;
  };
  const Matrix matrices[] = {
      {"Jacobian", ODEModel_constructJacobian, &odeModel::jacobian, &odeModel::jacob},
      {"parametric", ODEModel_constructSensitivity, &odeModel::sensitivity, &odeModel::jacob_sens},
  };
  for (const Matrix &m : matrices) {
    int failures = 0;
    for (int n = 0;; n++) {
      SCOPED_TRACE(std::string(m.name) + ", allocation " + std::to_string(n) + " fails");
      SolverError_clear();
      ASSERT_EQ(m.construct(om), 1); /* a whole matrix and flag 1 before */
      SolverError_clear();
      callocPasses = n;
      int result = m.construct(om);
      bool failed = callocPasses == -1;
      callocPasses = -1;
      if (!failed) {
        EXPECT_EQ(result, 1);
        break;
      }
      if (SolverError_getNum(FATAL_ERROR_TYPE) == 0)
        continue; /* an allocation of libsbml's, which copes with it */
      failures++;
      EXPECT_EQ(result, 0);
      EXPECT_EQ(om->*m.flag, 0);
      if (ASTNode_t ***rows = om->*m.rows) {
        for (int i = 0; i < om->neq; i++)
          EXPECT_NE(rows[i], nullptr) << "row " << i;
      }
    }
    EXPECT_GE(failures, 2);
  }
  ODEModel_free(om);
  SolverError_clear();
}

} // namespace
