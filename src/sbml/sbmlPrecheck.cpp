/*
 * sbmlPrecheck.cpp - looks at a document before libsbml's own checks run
 * on it: the shapes on which those checks crash, loop for ever or take
 * time out of all proportion.  The library's reader and the command, which
 * reads documents itself, ask the same questions.
 */
#include "sbml/sbmlPrecheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

/* x^(n/0): libsbml's units check divides by the denominator of a rational
 * exponent and ends the process with a floating-point exception. */
bool hasZeroDenominatorExponent(const ASTNode *n)
{
  if (!n)
    return false;
  ASTNodeType_t t = n->getType();
  if ((t == AST_POWER || t == AST_FUNCTION_POWER) && n->getNumChildren() >= 2) {
    const ASTNode *e = n->getChild(1);
    if (e && e->getType() == AST_RATIONAL && e->getDenominator() == 0)
      return true;
  }
  for (unsigned int i = 0; i < n->getNumChildren(); i++)
    if (hasZeroDenominatorExponent(n->getChild(i)))
      return true;
  return false;
}

/* A Level 1 formula libsbml could not parse leaves its kinetic law or rule
 * without math; with a second kinetic law beside it, the units check
 * releases what it never made and ends the process. */
bool hasUnparsedFormula(const SBase *e)
{
  if (const KineticLaw *k = dynamic_cast<const KineticLaw *>(e))
    return k->isSetFormula() && !k->isSetMath();
  if (const Rule *r = dynamic_cast<const Rule *>(e))
    return r->isSetFormula() && !r->isSetMath();
  return false;
}

} // namespace

bool unitsCheckWouldCrash(const Model *m)
{
  if (!m)
    return false;
  std::unique_ptr<List> all(const_cast<Model *>(m)->getAllElements());
  if (!all)
    return false;
  /* by its iterator: List::get(i) walks from the head every time */
  for (ListIterator it = all->begin(); it != all->end(); ++it) {
    const SBase *e = static_cast<SBase *>(*it);
    if (hasZeroDenominatorExponent(e->getMath()) || hasUnparsedFormula(e))
      return true;
  }
  return false;
}

namespace {

bool mentions(const ASTNode *n, const std::string &name)
{
  if (!n)
    return false;
  if (n->isName() && n->getName() && name == n->getName())
    return true;
  for (unsigned int i = 0; i < n->getNumChildren(); i++)
    if (mentions(n->getChild(i), name))
      return true;
  return false;
}

/* An assignment rule for the id of a reaction without a rate law whose
 * formula names that id: libsbml's check for assignment cycles follows
 * the missing rate law and ends the process.  Such a rule is never valid
 * SBML; the reaction's id, or an empty text. */
} // namespace

std::string selfReferringReactionRule(const Model *m)
{
  for (unsigned int i = 0; m && i < m->getNumRules(); i++) {
    const Rule *r = m->getRule(i);
    if (r->getTypeCode() != SBML_ASSIGNMENT_RULE || !r->isSetVariable())
      continue;
    const Reaction *rc = m->getReaction(r->getVariable());
    if (rc && !(rc->isSetKineticLaw() && rc->getKineticLaw()->isSetMath()) &&
        mentions(r->getMath(), r->getVariable()))
      return r->getVariable();
  }
  return "";
}

namespace {

/* libsbml's check that a trigger is a condition follows a call into the
 * called function's body (and into the values of a piecewise); a body
 * that leads back to a function already on the way keeps it there for
 * ever.  Such a function calls itself, which SBML never allows. */
bool conditionCheckLoops(const Model *m, const ASTNode *n, std::set<std::string> *on)
{
  if (!n)
    return false;
  if (n->getType() == AST_FUNCTION_PIECEWISE) {
    for (unsigned int i = 0; i < n->getNumChildren(); i++)
      if (conditionCheckLoops(m, n->getChild(i), on))
        return true;
    return false;
  }
  if (n->getType() != AST_FUNCTION || !n->getName())
    return false;
  const FunctionDefinition *fd = m->getFunctionDefinition(n->getName());
  if (!fd || !fd->isSetMath())
    return false;
  if (!on->insert(n->getName()).second)
    return true;
  bool loops = conditionCheckLoops(m, fd->getBody(), on);
  on->erase(n->getName());
  return loops;
}

/* The longest chain of function definitions calling one another that
 * starts at n (a call back into the chain, a recursion libsbml reports
 * itself, ends it); depth memoizes the definitions measured. */
int callChain(const Model *m, const ASTNode *n, std::map<std::string, int> *depth,
              std::set<std::string> *on)
{
  if (!n)
    return 0;
  int longest = 0;
  for (unsigned int i = 0; i < n->getNumChildren(); i++)
    longest = std::max(longest, callChain(m, n->getChild(i), depth, on));
  if (n->getType() != AST_FUNCTION || !n->getName())
    return longest;
  std::string name = n->getName();
  const FunctionDefinition *fd = m->getFunctionDefinition(name);
  if (!fd || !fd->isSetMath() || on->count(name))
    return longest;
  auto known = depth->find(name);
  if (known == depth->end()) {
    on->insert(name);
    int d = 1 + callChain(m, fd->getBody(), depth, on);
    on->erase(name);
    known = depth->emplace(name, d).first;
  }
  return std::max(longest, known->second);
}

} // namespace

std::string longCallChain(const Model *m)
{
  std::map<std::string, int> depth;
  std::set<std::string> on;
  for (unsigned int i = 0; m && i < m->getNumFunctionDefinitions(); i++) {
    const FunctionDefinition *fd = m->getFunctionDefinition(i);
    if (!fd->isSetId() || !fd->isSetMath())
      continue;
    on.insert(fd->getId());
    int d = 1 + callChain(m, fd->getBody(), &depth, &on);
    on.erase(fd->getId());
    if (d > maxCallChain)
      return fd->getId();
  }
  return "";
}

std::string loopingTrigger(const Model *m)
{
  for (unsigned int i = 0; m && i < m->getNumEvents(); i++) {
    const Event *e = m->getEvent(i);
    std::set<std::string> on;
    if (e->isSetTrigger() && conditionCheckLoops(m, e->getTrigger()->getMath(), &on))
      return e->isSetId() ? e->getId() : std::to_string(i);
  }
  return "";
}
