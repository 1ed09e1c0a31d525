/*
 * odeModelValues.cpp - values given by a caller (a command line, a scan)
 * written into the SBML model before it is reduced, and the ODE model
 * built from a copy carrying them, so that every initial assignment and
 * start value is computed from the values given, and whether a model
 * needs that or may start from its instance's slots set instead.  Uses
 * libsbml and the model layer's creator.
 */
#include "vorstel/odeModel.h"

#include <string>

#include <sbml/SBMLTypes.h>

#include "vorstel/solverError.h"

#include "formula/astQuery.h"

namespace {

bool governedByAssignmentRule(const Model *m, const std::string &id)
{
  for (unsigned int i = 0; i < m->getNumRules(); i++) {
    const Rule *r = m->getRule(i);
    if (r->isAssignment() && r->getVariable() == id)
      return true;
  }
  return false;
}

/* Whether the reduction of m reads a value for anything but the start of
 * that value's own quantity (see ODEModel_startDependsOnValues). */
bool startReadsValues(odeModel_t *om)
{
  const Model *m = static_cast<const Model *>(om->m);
  if (om->held || m->getNumInitialAssignments() > 0 || m->getNumEvents() > 0)
    return true;
  for (unsigned int i = 0; i < m->getNumRules(); i++) {
    const Rule *r = m->getRule(i);
    if (r->isAlgebraic() || m->getCompartment(r->getVariable()))
      return true;
  }
  for (unsigned int i = 0; i < m->getNumReactions(); i++) {
    const Reaction *rc = m->getReaction(i);
    if (rc->isSetFast() && rc->getFast())
      return true;
    for (unsigned int j = 0; j < rc->getNumReactants() + rc->getNumProducts(); j++) {
      const SpeciesReference *ref = j < rc->getNumReactants()
                                        ? rc->getReactant(j)
                                        : rc->getProduct(j - rc->getNumReactants());
      if (ref->isSetId() || ref->isSetStoichiometryMath())
        return true;
    }
  }
  for (int i = 0; i < om->neq; i++)
    if (AstQuery_contains(om->ode[i], AST_FUNCTION_DELAY))
      return true;
  for (int i = 0; i < om->nass; i++)
    if (AstQuery_contains(om->assignment[i], AST_FUNCTION_DELAY))
      return true;
  return false;
}

void notConstructed()
{
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                    "ODE model could not be constructed");
}

} // namespace

extern "C" {

int ODEModel_writeValues(Model_t *mt, int n, const char *const *ids, const double *values,
                         int amounts)
{
  if (!mt || n < 0 || (n > 0 && (!ids || !values))) {
    notConstructed();
    return 0;
  }
  Model *m = static_cast<Model *>(mt);
  for (int k = 0; k < n; k++) {
    if (!ids[k]) {
      notConstructed();
      return 0;
    }
    const std::string id = ids[k];
    double v = values[k];
    if (governedByAssignmentRule(m, id)) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_VALUE_CANNOT_BE_SET,
                        "%s: '%s' is given by an assignment rule at every time; it has no value "
                        "of its own to set",
                        id.c_str(), id.c_str());
      return 0;
    }
    if (Compartment *c = m->getCompartment(id))
      c->setSize(v);
    else if (Species *sp = m->getSpecies(id)) {
      if (amounts || sp->getHasOnlySubstanceUnits()) {
        sp->unsetInitialConcentration();
        sp->setInitialAmount(v);
      } else {
        sp->unsetInitialAmount();
        sp->setInitialConcentration(v);
      }
    } else if (Parameter *p = m->getParameter(id))
      p->setValue(v);
    else {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_VALUE_CANNOT_BE_SET,
                        "%s: the model has no compartment, species or parameter '%s'", id.c_str(),
                        id.c_str());
      return 0;
    }
    // the value given replaces the one the model would compute at the start
    delete m->removeInitialAssignment(id);
  }
  return 1;
}

int ODEModel_startDependsOnValues(odeModel_t *om, int n, const char *const *ids)
{
  if (!om || !om->m || n < 0 || (n > 0 && !ids))
    return 1;
  if (n == 0)
    return 0;
  const Model *m = static_cast<const Model *>(om->m);
  for (int k = 0; k < n; k++)
    if (!ids[k] || (!m->getParameter(ids[k]) && !m->getSpecies(ids[k])))
      return 1;
  return startReadsValues(om) ? 1 : 0;
}

odeModel_t *ODEModel_createWithValues(Model_t *mt, int n, const char *const *ids,
                                      const double *values, int amounts)
{
  SBMLDocument *doc = mt ? static_cast<Model *>(mt)->getSBMLDocument() : nullptr;
  if (!doc || doc->getModel() != mt) {
    notConstructed();
    return nullptr;
  }
  SBMLDocument *copy = doc->clone();
  if (!copy) {
    notConstructed();
    return nullptr;
  }
  if (!ODEModel_writeValues(copy->getModel(), n, ids, values, amounts) ||
      SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE)) {
    delete copy;
    return nullptr;
  }
  odeModel_t *om = ODEModel_create(copy->getModel());
  if (!om || SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE)) {
    ODEModel_free(om);
    delete copy;
    return nullptr;
  }
  /* a comp model is built from a flattened copy of its own, which it
   * keeps; ours is then no longer read */
  if (om->d)
    delete copy;
  else
    om->d = copy;
  return om;
}

} // extern "C"
