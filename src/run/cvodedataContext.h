/*
 * cvodedataContext.h - the formula context of an integration's data
 * record: its value vector, its time, the model's slot names and
 * assignment rules, the registered external function, and delay() read
 * through the data's history hook.  Internal to the library.
 */
#ifndef VORSTEL_CVODEDATACONTEXT_H
#define VORSTEL_CVODEDATACONTEXT_H

#include "base/internal.h"
#include "formula/formulaEval.h"
#include "vorstel/cvodedata.h"

/* Fills *cx for data as it is now (data non-null).  The context reads the
 * data's vector and hook, so it serves until the data's time changes. */
VORSTEL_INTERNAL void CvodeData_context(cvodeData_t *data, formulaContext_t *cx);

/* FormulaEval_withRules(x) against data's context. */
VORSTEL_INTERNAL double CvodeData_evaluateWithRules(cvodeData_t *data, ASTNode_t *x);

#endif
