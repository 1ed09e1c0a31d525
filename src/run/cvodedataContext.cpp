/*
 * cvodedataContext.cpp - formulas evaluated against an integration's data
 * record: the public evaluateAST, the tree walk (formula/formulaEvalTree.h)
 * instantiated over the record, and the formula context of the record.
 *
 * The data keeps its time in single precision (a public field); formulas
 * read it widened.  delay(x, tau) reads the past through the data's hook,
 * which the integrator instance installs; a record made by
 * CvodeData_create alone has none and reads x at the earlier time with
 * the state as it is.
 */
#include "run/cvodedataContext.h"

#include <algorithm>
#include <vector>

#include "vorstel/cvodedata.h"
#include "vorstel/odeModel.h"
#include "vorstel/processAST.h"

#include "formula/formulaEvalTree.h"

/* The context's delay hook: the data's history, or the data's state at
 * the earlier time, held in single precision as the data holds its time. */
static double CvodeData_pastValue(const formulaContext_t *cx, ASTNode_t *x, double tau)
{
  cvodeData_t *data = static_cast<cvodeData_t *>(cx->owner);
  if (data->delayValue != nullptr)
    return data->delayValue(data, x, tau);
  std::vector<double> saved(data->value, data->value + data->nvalues);
  float savedTime = data->currenttime;
  data->currenttime = (float)((double)data->currenttime - tau);
  double v = CvodeData_evaluateWithRules(data, x);
  std::copy(saved.begin(), saved.end(), data->value);
  data->currenttime = savedTime;
  return v;
}

/* In line: the readers below fill one for every call and delay node. */
static inline void CvodeData_fill(cvodeData_t *data, formulaContext_t *cx)
{
  odeModel_t *om = data->model;
  cx->value = data->value;
  cx->nvalues = data->nvalues;
  cx->time = (double)data->currenttime;
  cx->names = om ? om->names : nullptr;
  cx->assignment = om ? om->assignment : nullptr;
  cx->firstAssigned = om ? om->neq : 0;
  cx->nassigned = om ? om->nass : 0;
  cx->external = FormulaEval_registered();
  cx->delayValue = CvodeData_pastValue;
  cx->owner = data;
}

void CvodeData_context(cvodeData_t *data, formulaContext_t *cx) { CvodeData_fill(data, cx); }

double CvodeData_evaluateWithRules(cvodeData_t *data, ASTNode_t *x)
{
  formulaContext_t cx;
  CvodeData_context(data, &cx);
  return FormulaEval_withRules(x, &cx);
}

namespace {

/* The tree walk's reader of a data record: the innermost loop reads the
 * record itself, and a context is filled only for calls and delays. */
struct DataReader {
  cvodeData_t *data;
  bool bound() const { return true; }
  double time() const { return (double)data->currenttime; }
  int nvalues() const { return data->nvalues; }
  double value(unsigned i) const { return data->value[i]; }
  char **names() const { return data->model ? data->model->names : nullptr; }
  double call(const ASTNode *n) const
  {
    formulaContext_t cx;
    CvodeData_fill(data, &cx);
    return FormulaEval_callNode(n, &cx);
  }
  double delay(const ASTNode *n) const
  {
    formulaContext_t cx;
    CvodeData_fill(data, &cx);
    return FormulaEval_delayNode(n, &cx);
  }
};

} // namespace

extern "C" double evaluateAST(ASTNode_t *n, cvodeData_t *data)
{
  if (!data)
    return FormulaEval_evaluate(n, nullptr);
  return formulaEvalTree::eval_node(n, DataReader{data});
}
