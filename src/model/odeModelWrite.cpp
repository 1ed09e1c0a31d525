/*
 * odeModelWrite.cpp - values written back into the source SBML model of
 * an ODE model (odeModelWrite.h).  Uses libsbml only.
 */
#include "model/odeModelWrite.h"

#include <sbml/SBMLTypes.h>

extern "C" {

int ODEModel_writeSourceValue(odeModel_t *om, const char *id, double value)
{
  Species_t *s = Model_getSpeciesById(om->m, id);
  Compartment_t *c;
  Parameter_t *p;
  if (s != nullptr)
    Species_setInitialConcentration(s, value);
  else if ((c = Model_getCompartmentById(om->m, id)) != nullptr)
    Compartment_setSize(c, value);
  else if ((p = Model_getParameterById(om->m, id)) != nullptr)
    Parameter_setValue(p, value);
  else
    return 0;
  return 1;
}

} // extern "C"
