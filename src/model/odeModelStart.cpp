/*
 * odeModelStart.cpp - the start value of every slot of an ODE model, read
 * from its reduced model, and the number of its events.  Uses libsbml
 * and the error log.
 */
#include "model/odeModelStart.h"

#include <stdlib.h>

#include <string>
#include <unordered_map>

#include <sbml/SBMLTypes.h>

#include "vorstel/solverError.h"

namespace {

/* The model's species, compartments and parameters by id, found in one
 * pass: libsbml looks an id up by going through its list, which made
 * reading the start quadratic in the model's size.  The first of an id
 * wins, as in libsbml's own lookup. */
class ModelById {
public:
  explicit ModelById(Model_t *m)
  {
    for (unsigned i = 0; i < Model_getNumSpecies(m); i++)
      add(species_, Species_getId(Model_getSpecies(m, i)), Model_getSpecies(m, i));
    for (unsigned i = 0; i < Model_getNumCompartments(m); i++)
      add(compartments_, Compartment_getId(Model_getCompartment(m, i)), Model_getCompartment(m, i));
    for (unsigned i = 0; i < Model_getNumParameters(m); i++)
      add(parameters_, Parameter_getId(Model_getParameter(m, i)), Model_getParameter(m, i));
  }
  Species_t *species(const char *id) const { return find(species_, id); }
  Compartment_t *compartment(const char *id) const { return find(compartments_, id); }
  Parameter_t *parameter(const char *id) const { return find(parameters_, id); }

private:
  template <typename T>
  static void add(std::unordered_map<std::string, T *> &map, const char *id, T *x)
  {
    if (id)
      map.emplace(id, x);
  }
  template <typename T>
  static T *find(const std::unordered_map<std::string, T *> &map, const char *id)
  {
    if (!id)
      return nullptr;
    typename std::unordered_map<std::string, T *>::const_iterator it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  }
  std::unordered_map<std::string, Species_t *> species_;
  std::unordered_map<std::string, Compartment_t *> compartments_;
  std::unordered_map<std::string, Parameter_t *> parameters_;
};

/* The slot of a species with only substance units holds its amount, that
 * of any other species its concentration.  The reduced model holds
 * concentrations, except where a species has no compartment size to
 * divide by: there it holds the amount. */
double initialSpeciesValue(const ModelById &byId, Species_t *s)
{
  if (Species_isSetInitialAmount(s))
    return Species_getInitialAmount(s);
  double value = Species_getInitialConcentration(s);
  if (!Species_getHasOnlySubstanceUnits(s))
    return value;
  Compartment_t *c = byId.compartment(Species_getCompartment(s));
  return c ? value * Compartment_getSize(c) : value;
}

/* A record for n slots, or null (fatal entry in the log). */
struct odeModelStart *allocate(int n)
{
  struct odeModelStart *start =
      (struct odeModelStart *)SolverError_calloc(1, sizeof(struct odeModelStart));
  if (!start)
    return nullptr;
  start->nvalues = n;
  /* a count of 0 still gives blocks of their own */
  start->value = (double *)SolverError_calloc(n > 0 ? (size_t)n : 1, sizeof(double));
  start->known = (unsigned char *)SolverError_calloc(n > 0 ? (size_t)n : 1, 1);
  if (!start->value || !start->known) {
    OdeModelStart_free(start);
    return nullptr;
  }
  return start;
}

} // namespace

extern "C" {

int OdeModelStart_read(odeModel_t *om)
{
  int n = om->neq + om->nass + om->nconst;
  if (!om->initial && !(om->initial = allocate(n)))
    return 0;
  struct odeModelStart *start = om->initial;
  ModelById byId(om->simple);
  for (int i = 0; i < n; i++) {
    const char *id = om->names[i];
    Species_t *s;
    Compartment_t *c;
    Parameter_t *p;
    start->known[i] = 1;
    if ((s = byId.species(id)))
      start->value[i] = initialSpeciesValue(byId, s);
    else if ((c = byId.compartment(id)))
      start->value[i] = Compartment_getSize(c);
    else if ((p = byId.parameter(id)))
      start->value[i] = Parameter_getValue(p);
    else
      start->known[i] = 0;
  }
  return 1;
}

void OdeModelStart_copy(const odeModel_t *om, double *value, int nvalues)
{
  const struct odeModelStart *start = om->initial;
  if (!start)
    return;
  int n = nvalues < start->nvalues ? nvalues : start->nvalues;
  for (int i = 0; i < n; i++)
    if (start->known[i])
      value[i] = start->value[i];
}

void OdeModelStart_free(struct odeModelStart *start)
{
  if (!start)
    return;
  free(start->value);
  free(start->known);
  free(start);
}

int OdeModelStart_numEvents(const odeModel_t *om) { return (int)Model_getNumEvents(om->simple); }

} // extern "C"
