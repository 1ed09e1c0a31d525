/*
 * heldConstraints.cpp - the held constraints bound to a model's slots:
 * the fast reactions' rate laws and the differentiated algebraic rules
 * with their partial derivatives, indexed once per model.
 */
#include "model/heldConstraints.h"

#include <stdlib.h>

#include "vorstel/processAST.h"

namespace {

// A linear scan in slot order: slots without a name are skipped, the first match wins, and -1
// means that no slot has this name.
int slotOf(odeModel_t *om, const std::string &id)
{
  for (int i = 0; i < ODEModel_getNumValues(om); i++)
    if (om->names[i] && id == om->names[i])
      return i;
  return -1;
}

} // namespace

// Assigning an empty record at the end leaves no freed pointer behind, so clearing twice is
// harmless.
void HeldFormulas_clear(HeldFormulas *h)
{
  for (ASTNode_t *f : h->rates)
    ASTNode_free(f);
  for (ASTNode_t *f : h->rules)
    ASTNode_free(f);
  *h = HeldFormulas();
}

struct vorstelHeld *Held_create(odeModel_t *om, const HeldFormulas &formulas)
{
  if (formulas.rates.empty() && formulas.rules.empty())
    return nullptr;
  vorstelHeld *h = new vorstelHeld;
  int nvalues = ODEModel_getNumValues(om);
  for (size_t j = 0; j < formulas.rates.size(); j++) {
    int slot = slotOf(om, formulas.fluxes[j]);
    if (slot < 0)
      continue;
    // Slot and rate law are pushed together so that index j pairs them; a flux without a slot
    // drops just its own constraint.
    h->fluxSlots.push_back(slot);
    h->rates.push_back(indexAST(formulas.rates[j], nvalues, om->names));
  }
  bool complete = true;
  for (size_t i = 0; i < formulas.rules.size(); i++) {
    int slot = slotOf(om, formulas.variables[i]);
    // One variable without a slot discards the whole set of rules, since the partial derivatives
    // form a square matrix over all rules and variables.
    complete = complete && slot >= 0;
    h->variableSlots.push_back(slot);
  }
  if (complete)
    for (size_t i = 0; i < formulas.rules.size(); i++) {
      h->rules.push_back(indexAST(formulas.rules[i], nvalues, om->names));
      h->numbers.push_back(formulas.numbers[i]);
      h->ruleTexts.push_back(SBML_formulaToString(formulas.rules[i]));
      for (size_t j = 0; j < formulas.rules.size(); j++) {
        ASTNode_t *d = differentiateAST(formulas.rules[i], (char *)formulas.variables[j].c_str());
        // With 2 rules, the derivative of rule 1 by variable 0 lands at 1 * 2 + 0 = 2. A failed
        // derivative is stored as null to keep the later positions right.
        h->partial.push_back(d ? indexAST(d, nvalues, om->names) : nullptr);
        ASTNode_free(d);
      }
    }
  else
    h->variableSlots.clear();
  return h;
}

void Held_free(struct vorstelHeld *h)
{
  if (!h)
    return;
  for (ASTNode_t *f : h->rates)
    ASTNode_free(f);
  for (ASTNode_t *f : h->rules)
    ASTNode_free(f);
  for (ASTNode_t *f : h->partial)
    ASTNode_free(f);
  // These texts are C strings allocated by libsbml, hence free and not delete.
  for (char *t : h->ruleTexts)
    free(t);
  delete h;
}
