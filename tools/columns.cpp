/*
 * columns.cpp - the columns of the vorstel command's tables: which ids
 * they show, species as concentrations ("[S]") or amounts ("S"), reaction
 * rates from the source model's kinetic laws, and the writing of rows with
 * every number in its shortest exact form.
 */
#include <charconv>
#include <set>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"
#include "tool.h"

namespace {

int slotOf(odeModel_t *om, const std::string &id)
{
  for (int i = 0; i < ODEModel_getNumValues(om); i++)
    if (id == om->names[i])
      return i;
  return -1;
}

/* The first name of f that is bound to no slot and is not the time, or an
 * empty text. */
std::string unboundName(const ASTNode *f)
{
  if (!f)
    return "";
  if (f->getType() == AST_NAME && !ASTNode_isSetIndex(f)) {
    std::string name = f->getName() ? f->getName() : "?";
    if (name != "time" && name != "Time" && name != "TIME")
      return name;
  }
  for (unsigned int i = 0; i < f->getNumChildren(); i++) {
    std::string n = unboundName(f->getChild(i));
    if (!n.empty())
      return n;
  }
  return "";
}

/* The kinetic law of reaction r as a formula over the value vector:
 * local parameters as their values, function definitions expanded. */
std::string rateColumn(odeModel_t *om, Model *m, Reaction *r, Column *c)
{
  KineticLaw *kl = r->isSetKineticLaw() ? r->getKineticLaw() : nullptr;
  if (!kl || !kl->isSetMath())
    return "reaction '" + r->getId() + "' has no rate law, so it has no rate to show";
  ASTNode *f = kl->getMath()->deepCopy();
  AST_replaceNameByParameters(f, kl->getListOfParameters());
  // a definition may call an earlier one: expand until none is left
  for (unsigned int pass = 0; pass <= m->getNumFunctionDefinitions(); pass++)
    for (unsigned int i = m->getNumFunctionDefinitions(); i-- > 0;) {
      const FunctionDefinition *fd = m->getFunctionDefinition(i);
      if (fd->isSetMath())
        AST_replaceFunctionDefinition(f, fd->getId().c_str(), fd->getMath());
    }
  c->rate = indexAST(f, ODEModel_getNumValues(om), om->names);
  delete f;
  std::string missing = unboundName(c->rate);
  if (!missing.empty())
    return "the rate law of reaction '" + r->getId() + "' names '" + missing +
           "', which has no value to compute it with";
  c->kind = Column::RATE;
  c->header = r->getId();
  return "";
}

/* The column of a slot: a species shows its concentration as [S] unless
 * it is an amount (only substance units, or --amounts), then as S. */
std::string valueColumn(odeModel_t *om, Model *m, int slot, int amounts, Column *c)
{
  std::string id = om->names[slot];
  c->slot = slot;
  c->header = id;
  const Species *s = m->getSpecies(id);
  if (!s || s->getHasOnlySubstanceUnits())
    return "";
  if (!amounts) {
    c->header = "[" + id + "]";
    return "";
  }
  c->compartment = slotOf(om, s->getCompartment());
  if (c->compartment < 0)
    return "species '" + id + "' has no compartment to make an amount of it";
  c->kind = Column::AMOUNT;
  return "";
}

/* Ids whose value an event assignment changes: they change although no
 * rule governs them. */
std::set<std::string> eventTargets(Model *m)
{
  std::set<std::string> ids;
  for (unsigned int i = 0; i < m->getNumEvents(); i++) {
    const Event *e = m->getEvent(i);
    for (unsigned int j = 0; j < e->getNumEventAssignments(); j++)
      ids.insert(e->getEventAssignment(j)->getVariable());
  }
  return ids;
}

void appendShortest(std::string *out, double x)
{
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  out->append(buf, r.ptr);
}

} // namespace

ColumnSet::~ColumnSet()
{
  for (Column &c : columns)
    ASTNode_free(c.rate);
}

std::string chooseColumns(odeModel_t *om, Model *m, const CommandOptions &o, ColumnSet *cols)
{
  if (o.select.empty()) {
    std::set<std::string> changed = eventTargets(m);
    int first = ODEModel_getNeq(om) + ODEModel_getNumAssignments(om);
    for (int i = 0; i < ODEModel_getNumValues(om); i++) {
      if (i >= first && !changed.count(om->names[i]))
        continue;
      cols->columns.emplace_back();
      std::string why = valueColumn(om, m, i, o.amounts, &cols->columns.back());
      if (!why.empty())
        return why;
    }
    return "";
  }
  for (std::string id : o.select) {
    // "[S]" names the species S, as the header shows it
    if (id.size() > 2 && id.front() == '[' && id.back() == ']')
      id = id.substr(1, id.size() - 2);
    if (id == "time" && slotOf(om, id) < 0)
      continue; // the first column anyway
    cols->columns.emplace_back();
    Column *c = &cols->columns.back();
    std::string why;
    int slot = slotOf(om, id);
    if (slot >= 0)
      why = valueColumn(om, m, slot, o.amounts, c);
    else if (Reaction *r = m->getReaction(id))
      why = rateColumn(om, m, r, c);
    else
      why = "'" + id + "' is not a species, compartment, parameter or reaction of the model";
    if (!why.empty())
      return "--select: " + why;
  }
  return "";
}

double columnValue(const Column &c, const double *values, double time, cvodeData_t *data)
{
  switch (c.kind) {
  case Column::AMOUNT: return values[c.slot] * values[c.compartment];
  case Column::RATE:
    for (int i = 0; i < data->nvalues; i++)
      data->value[i] = values[i];
    data->currenttime = (float)time;
    return evaluateAST(c.rate, data);
  default: return values[c.slot];
  }
}

void TableWriter::header(const std::vector<std::string> &names)
{
  std::string line;
  for (size_t i = 0; i < names.size(); i++) {
    if (i)
      line += sep_;
    line += names[i];
  }
  line += '\n';
  fputs(line.c_str(), f_);
}

// the shortest text that reads back as the same double: 0.8, not
// 0.80000000000000004
void TableWriter::row(const std::vector<double> &values)
{
  std::string line;
  for (size_t i = 0; i < values.size(); i++) {
    if (i)
      line += sep_;
    appendShortest(&line, values[i]);
  }
  line += '\n';
  fputs(line.c_str(), f_);
}
