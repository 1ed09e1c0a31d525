/*
 * summary.cpp - `vorstel --summary`: the model as a modeller reads it,
 * from the source model (compartments, species with their initial values
 * and what their values are, parameters, reactions with rate laws, rules,
 * initial assignments, events), then the reduced ODEs the engine integrates,
 * simplified, and what the engine could not take.
 */
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <sbml/SBMLTypes.h>
#include <sbml/math/FormulaFormatter.h>

#include "vorstel/processAST.h"
#include "tool.h"

namespace {

// Without a precision, to_chars writes the shortest text that reads back as the same double, such
// as 0.1.
std::string number(double x)
{
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  // to_chars writes no terminator, so the string is built from the range up to r.ptr.
  return std::string(buf, r.ptr);
}

std::string units(const std::string &u) { return u.empty() ? "" : " " + u; }

// One side of a reaction as text: stoichiometries 2 and 1 for A and B give "2 A + B".
std::string speciesList(const ListOf *refs)
{
  std::string out;
  for (unsigned int i = 0; i < refs->size(); i++) {
    const SimpleSpeciesReference *r = static_cast<const SimpleSpeciesReference *>(refs->get(i));
    if (i)
      out += " + ";
    // Null for a reference that is no SpeciesReference, which then shows its species alone.
    const SpeciesReference *sr = dynamic_cast<const SpeciesReference *>(r);
    // The order matters: a formula comes first, and NaN must be caught before the comparison with
    // 1, since NaN differs from 1 and would be printed as a number.
    if (sr && sr->isSetStoichiometryMath())
      out += "(" + infix(sr->getStoichiometryMath()->getMath()) + ") ";
    else if (sr && std::isnan(sr->getStoichiometry()))
      // a Level 3 reference without a value: an initial assignment or a
      // rule of its id gives it one
      out += (sr->isSetId() ? sr->getId() : std::string("(no stoichiometry)")) + " ";
    else if (sr && sr->getStoichiometry() != 1)
      out += number(sr->getStoichiometry()) + " ";
    out += r->getSpecies();
  }
  return out.empty() ? "(nothing)" : out;
}

/* How a rule or event changes an id, for the constant's note. */
bool ruleGoverns(const Model *m, const std::string &id)
{
  // An algebraic rule has no variable, so it matches no parameter's id.
  for (unsigned int i = 0; i < m->getNumRules(); i++)
    if (m->getRule(i)->getVariable() == id)
      return true;
  return false;
}

/* The name of a unit as the model means it: a unit definition's id, or
 * for a predefined unit the model leaves alone, what it stands for. */
std::string unitName(const Model *m, const std::string &id)
{
  // This must come before the predefined names: a model may define its own "substance" or
  // "volume", and its definition then wins over the default meaning.
  if (id.empty() || m->getUnitDefinition(id))
    return id;
  if (id == "substance")
    return "mole";
  if (id == "volume")
    return "litre";
  if (id == "area")
    return "metre^2";
  if (id == "length")
    return "metre";
  return id;
}

/* What the value of a species is and in which unit. */
std::string speciesValue(const Model *m, const Species *s)
{
  // Without units of its own the species falls back to "substance", which unitName turns into
  // "mole" unless the model redefines it.
  std::string substance =
      unitName(m, s->isSetSubstanceUnits() ? s->getSubstanceUnits() : "substance");
  const Compartment *c = m->getCompartment(s->getCompartment());
  // An unknown compartment is treated as three-dimensional, so its size unit falls back to a
  // volume.
  unsigned int dims = c ? c->getSpatialDimensions() : 3;
  // A compartment without dimensions has no size to divide by, so the value can only be an amount.
  if (s->getHasOnlySubstanceUnits() || dims == 0)
    return "value is an amount in " + substance;
  std::string size;
  // The species' own size unit goes before the compartment's, and the default by dimension comes
  // last: with nothing set and two dimensions, "area" becomes "metre^2" and the result ends in
  // "mole/metre^2".
  if (s->isSetSpatialSizeUnits())
    size = s->getSpatialSizeUnits();
  else if (c && c->isSetUnits())
    size = c->getUnits();
  else
    size = dims == 1 ? "length" : dims == 2 ? "area" : "volume";
  return "value is a concentration in " + substance + "/" + unitName(m, size);
}

void compartments(FILE *f, const Model *m)
{
  // An empty list prints nothing, not even its heading; the sections below do the same.
  if (!m->getNumCompartments())
    return;
  fprintf(f, "\ncompartments:\n");
  for (unsigned int i = 0; i < m->getNumCompartments(); i++) {
    const Compartment *c = m->getCompartment(i);
    // The temporary strings behind these c_str() calls live until the whole call has finished, so
    // they can be passed directly.
    fprintf(f, "  %s: size %s%s%s\n", c->getId().c_str(),
            c->isSetSize() ? number(c->getSize()).c_str() : "(not set)",
            units(c->getUnits()).c_str(), c->getConstant() ? "" : ", may change");
  }
}

void species(FILE *f, const Model *m)
{
  if (!m->getNumSpecies())
    return;
  fprintf(f, "\nspecies:\n");
  for (unsigned int i = 0; i < m->getNumSpecies(); i++) {
    const Species *s = m->getSpecies(i);
    std::string init;
    // An amount is shown in preference to a concentration if both tests would hold.
    if (s->isSetInitialAmount())
      init = "initial amount " + number(s->getInitialAmount());
    else if (s->isSetInitialConcentration())
      init = "initial concentration " + number(s->getInitialConcentration());
    else
      init = "no initial value";
    std::string what = speciesValue(m, s);
    std::string flags;
    if (s->getBoundaryCondition())
      flags += ", boundary";
    if (s->getConstant())
      flags += ", constant";
    fprintf(f, "  %s in %s: %s; %s%s\n", s->getId().c_str(), s->getCompartment().c_str(),
            init.c_str(), what.c_str(), flags.c_str());
  }
}

void parameters(FILE *f, const Model *m)
{
  if (!m->getNumParameters())
    return;
  fprintf(f, "\nparameters:\n");
  for (unsigned int i = 0; i < m->getNumParameters(); i++) {
    const Parameter *p = m->getParameter(i);
    // A governing rule is the stronger note and hides ", may change"; a constant parameter without
    // a rule gets no note.
    fprintf(f, "  %s = %s%s%s\n", p->getId().c_str(),
            p->isSetValue() ? number(p->getValue()).c_str() : "(not set)",
            units(p->getUnits()).c_str(),
            ruleGoverns(m, p->getId()) ? ", given by a rule"
                                       : (p->getConstant() ? "" : ", may change"));
  }
}

void reactions(FILE *f, const Model *m)
{
  if (!m->getNumReactions())
    return;
  fprintf(f, "\nreactions (rates in substance per time):\n");
  for (unsigned int i = 0; i < m->getNumReactions(); i++) {
    const Reaction *r = m->getReaction(i);
    std::string mods;
    // The first modifier brings the label and later ones a comma: "; modifiers E, F". Without
    // modifiers the text stays empty.
    for (unsigned int j = 0; j < r->getNumModifiers(); j++)
      mods += (j ? ", " : "; modifiers ") + r->getModifier(j)->getSpecies();
    /* a fast reaction runs at its equilibrium: its flux is fast_<id>_flux */
    fprintf(f, "  %s: %s %s %s%s%s\n", r->getId().c_str(),
            speciesList(r->getListOfReactants()).c_str(), r->getReversible() ? "<->" : "->",
            speciesList(r->getListOfProducts()).c_str(), mods.c_str(),
            r->isSetFast() && r->getFast() ? " (fast: at equilibrium)" : "");
    const KineticLaw *kl = r->isSetKineticLaw() ? r->getKineticLaw() : nullptr;
    // The law is printed as written, local names included, so their values are listed beneath it.
    fprintf(f, "      rate = %s\n",
            kl && kl->isSetMath() ? infix(kl->getMath()).c_str() : "(none)");
    // Testing kl in the condition skips the loop for a reaction without a kinetic law.
    for (unsigned int j = 0; kl && j < kl->getNumParameters(); j++) {
      const Parameter *p = kl->getParameter(j);
      fprintf(f, "      local %s = %s%s\n", p->getId().c_str(), number(p->getValue()).c_str(),
              units(p->getUnits()).c_str());
    }
  }
}

void rules(FILE *f, const Model *m)
{
  if (!m->getNumRules())
    return;
  fprintf(f, "\nrules:\n");
  for (unsigned int i = 0; i < m->getNumRules(); i++) {
    const Rule *r = m->getRule(i);
    std::string math = infix(r->getMath());
    // What is neither a rate nor an assignment rule is algebraic: it has no variable to print,
    // only a formula that must equal zero.
    if (r->isRate())
      fprintf(f, "  d%s/dt = %s\n", r->getVariable().c_str(), math.c_str());
    else if (r->isAssignment())
      fprintf(f, "  %s = %s\n", r->getVariable().c_str(), math.c_str());
    else
      fprintf(f, "  0 = %s (algebraic)\n", math.c_str());
  }
}

void initialAssignments(FILE *f, const Model *m)
{
  if (!m->getNumInitialAssignments())
    return;
  fprintf(f, "\ninitial assignments:\n");
  for (unsigned int i = 0; i < m->getNumInitialAssignments(); i++) {
    const InitialAssignment *a = m->getInitialAssignment(i);
    fprintf(f, "  %s = %s at the start\n", a->getSymbol().c_str(), infix(a->getMath()).c_str());
  }
}

void events(FILE *f, const Model *m)
{
  if (!m->getNumEvents())
    return;
  fprintf(f, "\nevents:\n");
  for (unsigned int i = 0; i < m->getNumEvents(); i++) {
    const Event *e = m->getEvent(i);
    // An event without an id is named by its position counted from one, so the first is "#1".
    std::string name = e->isSetId() ? e->getId() : "#" + std::to_string(i + 1);
    std::string when = e->isSetTrigger() ? infix(e->getTrigger()->getMath()) : "(no trigger)";
    std::string delay = e->isSetDelay() ? ", after " + infix(e->getDelay()->getMath()) : "";
    std::string what;
    for (unsigned int j = 0; j < e->getNumEventAssignments(); j++) {
      const EventAssignment *a = e->getEventAssignment(j);
      what += (j ? "; " : "") + a->getVariable() + " = " + infix(a->getMath());
    }
    fprintf(f, "  %s: when %s%s: %s\n", name.c_str(), when.c_str(), delay.c_str(), what.c_str());
  }
}

// Brackets mark a concentration, as in the table headers. Ids that are not species, and species
// held as amounts, stay plain.
std::string shown(const Model *m, const std::string &id)
{
  const Species *s = m->getSpecies(id);
  return s && !s->getHasOnlySubstanceUnits() ? "[" + id + "]" : id;
}

void reduced(FILE *f, const Model *m, odeModel_t *om)
{
  int neq = ODEModel_getNeq(om), nass = ODEModel_getNumAssignments(om);
  fprintf(f, "\nwhat the engine integrates (%d ODE%s, %d assigned, %d constant):\n", neq,
          neq == 1 ? "" : "s", nass, ODEModel_getNumConstants(om));
  for (int i = 0; i < neq; i++)
    fprintf(f, "  d%s/dt = %s\n", shown(m, om->names[i]).c_str(), tidyInfix(om->ode[i]).c_str());
  // The names of assigned variables follow those of the ODE variables in om->names: with 3 ODEs,
  // assignment 0 belongs to names[3].
  for (int k = 0; k < nass; k++)
    fprintf(f, "  %s = %s\n", shown(m, om->names[neq + k]).c_str(),
            tidyInfix(om->assignment[k]).c_str());
}

/* f without one factor named d (a term that is the name itself becomes
 * 1), or null when some term of a sum has no such factor. */
ASTNode *withoutFactor(const ASTNode *f, const std::string &d)
{
  // f is left unchanged, and a tree that is returned belongs to the caller.
  switch (f->getType()) {
  case AST_NAME:
    if (f->getName() && d == f->getName()) {
      ASTNode *one = new ASTNode(AST_INTEGER);
      one->setValue(1L);
      return one;
    }
    return nullptr;
  case AST_TIMES:
    // Only the first child that yields a result is changed, so one occurrence goes: C * C * k
    // loses a single C. C * k * A becomes 1 * k * A, the 1 being left for later steps.
    for (unsigned int i = 0; i < f->getNumChildren(); i++) {
      ASTNode *rest = withoutFactor(f->getChild(i), d);
      if (!rest)
        continue;
      ASTNode *out = f->deepCopy();
      // The true argument makes replaceChild delete the child it replaces, so the copied subtree
      // does not leak.
      out->replaceChild(i, rest, true);
      return out;
    }
    return nullptr;
  case AST_PLUS:
  case AST_MINUS: {
    // Each term must give up the factor, or the division could not be dropped for the sum as a
    // whole. The half-changed copy is deleted as soon as one term fails. A minus with a single
    // operand goes through the same loop.
    ASTNode *out = f->deepCopy();
    for (unsigned int i = 0; i < f->getNumChildren(); i++) {
      ASTNode *rest = withoutFactor(f->getChild(i), d);
      if (!rest) {
        delete out;
        return nullptr;
      }
      out->replaceChild(i, rest, true);
    }
    return out;
  }
  // Other operators count as having no such factor, even if the name occurs inside them, so a term
  // that is itself a quotient keeps the division in place.
  default: return nullptr;
  }
}

/* A copy of f in which a sum of terms that all carry the compartment,
 * divided by the compartment (the form of every reaction ODE), loses it. */
ASTNode *cancelDivisors(const ASTNode *f)
{
  // Only a division by a plain name qualifies. (C * k * A - C * j * B) / C becomes 1 * k * A - 1 *
  // j * B, while (C * k * A - B) / C stays a quotient.
  if (f->getType() == AST_DIVIDE && f->getNumChildren() == 2 &&
      f->getChild(1)->getType() == AST_NAME && f->getChild(1)->getName()) {
    if (ASTNode *rest = withoutFactor(f->getChild(0), f->getChild(1)->getName())) {
      // The remaining numerator may hold further quotients, so it is processed again; rest is only
      // an intermediate tree and is freed here.
      ASTNode *out = cancelDivisors(rest);
      delete rest;
      return out;
    }
  }
  ASTNode *out = f->deepCopy();
  // The loop reads the children of f and replaces those of the copy, so the source tree stays
  // intact.
  for (unsigned int i = 0; i < f->getNumChildren(); i++)
    out->replaceChild(i, cancelDivisors(f->getChild(i)), true);
  return out;
}

/* One term of a sum: a number times a product of factors (none: the
 * term is the number). */
struct Term {
  // Carries the sign of the term as well as its size.
  double coefficient;
  // Borrowed pointers into the tree given to addTerms: that tree must outlive the term, and nobody
  // frees them through it.
  std::vector<const ASTNode *> factors;
  std::string key; // the factors' texts, sorted: equal for like terms
};

bool isNumber(const ASTNode *f) { return f->isInteger() || f->isReal(); }

/* The factors of a product, nested products (2 * k * A is read as
 * (2 * k) * A) flattened, numbers multiplied into the coefficient. */
void addFactors(const ASTNode *f, Term *term)
{
  // Starting from a coefficient of -1, (2 * k) * A leaves -2 with the factors k and A. A sum
  // inside a product is kept whole as one factor.
  if (f->getType() == AST_TIMES)
    for (unsigned int i = 0; i < f->getNumChildren(); i++)
      addFactors(f->getChild(i), term);
  else if (isNumber(f))
    term->coefficient *= f->getValue();
  else
    term->factors.push_back(f);
}

// Splits nested sums into signed terms by passing the sign down: a - (b - c) gives +a, -b and +c.
void addTerms(const ASTNode *f, double sign, std::vector<Term> *terms)
{
  ASTNodeType_t t = f->getType();
  if (t == AST_PLUS) {
    for (unsigned int i = 0; i < f->getNumChildren(); i++)
      addTerms(f->getChild(i), sign, terms);
    return;
  }
  if (t == AST_MINUS && f->getNumChildren() == 2) {
    addTerms(f->getChild(0), sign, terms);
    addTerms(f->getChild(1), -sign, terms);
    return;
  }
  if (t == AST_MINUS && f->getNumChildren() == 1) {
    addTerms(f->getChild(0), -sign, terms);
    return;
  }
  Term term{sign, {}, ""};
  addFactors(f, &term);
  std::vector<std::string> texts;
  for (const ASTNode *c : term.factors)
    texts.push_back(infix(c));
  // Sorting makes k * A and A * k like terms. The line break after each text keeps the factors a
  // and b distinct from a single factor ab. Plain numbers have an empty key and so add up with
  // each other.
  std::sort(texts.begin(), texts.end());
  for (const std::string &x : texts)
    term.key += x + "\n";
  terms->push_back(term);
}

ASTNode *numberNode(double x)
{
  ASTNode *n = new ASTNode();
  // 2.0 becomes the integer 2 and 0.5 stays real. The size limit also keeps infinity, which equals
  // its own floor, out of the integer branch.
  if (x == std::floor(x) && std::fabs(x) < 1e15)
    n->setValue((long)x);
  else
    n->setValue(x);
  return n;
}

/* |coefficient| times the factors. */
ASTNode *magnitude(const Term &t)
{
  // The sign is dropped here; collectTerms expresses it through the operator in front of the term.
  double c = std::fabs(t.coefficient);
  if (t.factors.empty())
    return numberNode(c);
  // A lone factor is returned bare, as a product needs at least two operands. A coefficient of 1
  // is left out of longer products below.
  if (c == 1 && t.factors.size() == 1)
    return t.factors[0]->deepCopy();
  ASTNode *p = new ASTNode(AST_TIMES);
  if (c != 1)
    p->addChild(numberNode(c));
  for (const ASTNode *f : t.factors)
    p->addChild(f->deepCopy());
  return p;
}

/* A copy of f in which like terms of every sum are added up (2 k X - k X
 * is k X); a sum without like terms keeps its form. */
ASTNode *collectTerms(const ASTNode *f)
{
  ASTNodeType_t t = f->getType();
  // A minus with one or two operands is what addTerms can split.
  bool sum = t == AST_PLUS || (t == AST_MINUS && f->getNumChildren() <= 2);
  if (sum) {
    std::vector<Term> terms, merged;
    addTerms(f, 1, &terms);
    // Like terms are added to the first of their kind, so the result keeps the order in which the
    // terms first appear.
    for (const Term &x : terms) {
      auto same =
          std::find_if(merged.begin(), merged.end(), [&](const Term &m) { return m.key == x.key; });
      if (same == merged.end())
        merged.push_back(x);
      else
        same->coefficient += x.coefficient;
    }
    // Fewer entries than terms means that something was merged; otherwise the sum is copied below
    // in its own shape.
    if (merged.size() < terms.size()) {
      // Terms that cancelled are dropped, as with k * X - k * X; if none is left, the whole sum is
      // 0.
      merged.erase(std::remove_if(merged.begin(), merged.end(),
                                  [](const Term &m) { return m.coefficient == 0; }),
                   merged.end());
      if (merged.empty())
        return numberNode(0);
      ASTNode *out = magnitude(merged[0]);
      // No operator stands before the first term, so a negative one needs a unary minus.
      if (merged[0].coefficient < 0) {
        ASTNode *neg = new ASTNode(AST_MINUS);
        neg->addChild(out);
        out = neg;
      }
      // Builds the sum from the left with two operands per node: coefficients 1, -2 and 3 give (a
      // - 2 * b) + 3 * c.
      for (size_t i = 1; i < merged.size(); i++) {
        ASTNode *op = new ASTNode(merged[i].coefficient < 0 ? AST_MINUS : AST_PLUS);
        op->addChild(out);
        op->addChild(magnitude(merged[i]));
        out = op;
      }
      // The factors were copied as they stood, so a second pass over the rebuilt tree collects
      // sums inside them too.
      ASTNode *collected = collectTerms(out);
      delete out;
      return collected;
    }
  }
  ASTNode *out = f->deepCopy();
  for (unsigned int i = 0; i < f->getNumChildren(); i++)
    out->replaceChild(i, collectTerms(f->getChild(i)), true);
  return out;
}

} // namespace

std::string tidyInfix(const ASTNode_t *f)
{
  if (!f)
    return infix(f);
  // Divisors are cancelled first, because that leaves factors of 1 for simplifyAST to work on;
  // like terms are collected last, on the simplified form. Each step returns a new tree, so the
  // engine's formula f is not changed.
  ASTNode *c = cancelDivisors(f);
  ASTNode_t *s = simplifyAST(c);
  delete c;
  // If simplification gives no tree, like terms are collected on the formula as it came, with its
  // divisors.
  ASTNode *collected = collectTerms(s ? s : f);
  ASTNode_free(s);
  std::string out = infix(collected);
  delete collected;
  return out;
}

std::string infix(const ASTNode_t *f)
{
  if (!f)
    return "(none)";
  // The library returns an allocated string that the caller must free, so it is copied before the
  // free.
  char *s = SBML_formulaToString(f);
  std::string out = s ? s : "(none)";
  free(s);
  return out;
}

void printSummary(FILE *f, const std::string &source, const std::string &written, SBMLDocument *doc,
                  odeModel_t *om, bool runnable, const std::vector<std::string> &notes)
{
  // The source sections need only m, so they are printed even when om is null and there are no
  // reduced equations to show.
  const Model *m = doc->getModel();
  std::string read = "SBML Level " + std::to_string(doc->getLevel()) + " Version " +
                     std::to_string(doc->getVersion());
  // Cutting five characters removes the second "SBML ": a Level 2 Version 1 file read as Version 4
  // shows "SBML Level 2 Version 1, read as Level 2 Version 4". The comparison needs both texts
  // worded alike, as readDocument words its own.
  if (!written.empty() && written != read)
    read = written + ", read as " + read.substr(5);
  fprintf(f, "model %s%s from %s (%s)\n", m->isSetId() ? m->getId().c_str() : "(no id)",
          m->isSetName() ? (" \"" + m->getName() + "\"").c_str() : "", source.c_str(),
          read.c_str());
  compartments(f, m);
  species(f, m);
  parameters(f, m);
  reactions(f, m);
  rules(f, m);
  initialAssignments(f, m);
  events(f, m);
  if (om)
    reduced(f, m, om);
  // The heading for the notes depends on how far the engine got: no reduced model, one that cannot
  // run, or one that runs with reservations. A runnable model without notes gets no heading.
  if (!om)
    fprintf(f, "\nthe engine cannot take this model:\n");
  else if (!runnable)
    fprintf(f, "\nthe engine cannot run this model:\n");
  else if (!notes.empty())
    fprintf(f, "\nwhat the engine does not take as written:\n");
  for (const std::string &n : notes)
    fprintf(f, "  %s\n", n.c_str());
  // A refusal is never left as a bare heading without a line beneath it.
  if ((!om || !runnable) && notes.empty())
    fprintf(f, "  (no reason was given)\n");
}
