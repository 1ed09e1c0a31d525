/*
 * formulaSize.cpp - the size formulas reach when function definitions are
 * inlined, counted per definition once (memoized), so that the count stays
 * linear where the inlining itself would be exponential.
 */
#include "sbml/formulaSize.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorstel/solverError.h"

namespace {

/* Counts beyond this are all "too large"; saturating keeps them finite, so
 * that 0 occurrences times a huge size stays 0. */
const double CAP = 4 * FORMULA_SIZE_LIMIT;

static_assert(FORMULA_SIZE_UNITS_CHECK_LIMIT < FORMULA_SIZE_LIMIT, "counts saturate above");

double sat(double x) { return x > CAP ? CAP : x; }

/* A formula with the calls inlined: its nodes other than parameters of the
 * enclosing definition, and how often each such parameter occurs. */
struct Size {
  double nodes = 0;
  std::vector<double> occurrences;
};

class Counter {
public:
  Counter(const Model *m, double limit) : model_(m), limit_(limit) {}

  /* The inlined size of a definition's body; parameters count one each. */
  double definitionSize(const FunctionDefinition *fd)
  {
    const Size &s = definition(fd->getId());
    double n = s.nodes;
    for (double o : s.occurrences)
      n = sat(n + o);
    return n;
  }

  /* The inlined size of a formula outside any definition. */
  double formulaSize(const ASTNode *math)
  {
    std::vector<std::string> none;
    return count(math, none).nodes;
  }

  /* The innermost function whose inlined calls made a count too large. */
  const std::string &culprit() const { return culprit_; }

private:
  enum State { Counting, Counted };
  struct Entry {
    State state;
    Size size;
  };

  const Size &definition(const std::string &id)
  {
    auto it = entries_.find(id);
    if (it != entries_.end())
      return it->second.size;
    Entry &e = entries_[id];
    e.state = Counting;
    const FunctionDefinition *fd = model_->getFunctionDefinition(id);
    std::vector<std::string> params;
    for (unsigned i = 0; i < fd->getNumArguments(); i++) {
      const ASTNode *a = fd->getArgument(i);
      params.push_back(a && a->getName() ? a->getName() : "");
    }
    Size s = count(fd->getBody(), params);
    Entry &done = entries_[id]; // the map may have grown meanwhile
    done.size = std::move(s);
    done.state = Counted;
    if (definitionTotal(done.size) > limit_ && culprit_.empty())
      culprit_ = id;
    return done.size;
  }

  static double definitionTotal(const Size &s)
  {
    double n = s.nodes;
    for (double o : s.occurrences)
      n = sat(n + o);
    return n;
  }

  /* A call that would be inlined: of a definition with a body that is not
   * being counted already (a definition calling itself stays a call). */
  bool inlined(const ASTNode *n)
  {
    if (n->getType() != AST_FUNCTION || !n->getName())
      return false;
    const FunctionDefinition *fd = model_->getFunctionDefinition(n->getName());
    if (!fd || !fd->isSetMath() || !fd->getBody())
      return false;
    auto it = entries_.find(n->getName());
    return it == entries_.end() || it->second.state == Counted;
  }

  Size count(const ASTNode *n, const std::vector<std::string> &params)
  {
    Size r;
    r.occurrences.assign(params.size(), 0);
    if (!n)
      return r;
    if (n->isName() && n->getName()) {
      for (size_t j = 0; j < params.size(); j++)
        if (params[j] == n->getName()) {
          r.occurrences[j] = 1;
          return r;
        }
    }
    if (!inlined(n)) {
      r.nodes = 1;
      for (unsigned i = 0; i < n->getNumChildren(); i++) {
        Size c = count(n->getChild(i), params);
        r.nodes = sat(r.nodes + c.nodes);
        for (size_t j = 0; j < params.size(); j++)
          r.occurrences[j] = sat(r.occurrences[j] + c.occurrences[j]);
      }
      return r;
    }
    std::string id = n->getName();
    Size callee = definition(id); // a copy: the map may grow below
    r.nodes = callee.nodes;
    for (size_t k = 0; k < callee.occurrences.size(); k++) {
      double times = callee.occurrences[k];
      if (times == 0)
        continue;
      if (k >= n->getNumChildren()) {
        /* no argument: the parameter stays a name */
        r.nodes = sat(r.nodes + times);
        continue;
      }
      Size a = count(n->getChild(k), params);
      r.nodes = sat(r.nodes + times * a.nodes);
      for (size_t j = 0; j < params.size(); j++)
        r.occurrences[j] = sat(r.occurrences[j] + times * a.occurrences[j]);
    }
    if (definitionTotal(r) > limit_ && culprit_.empty())
      culprit_ = id;
    return r;
  }

  const Model *model_;
  double limit_;
  std::unordered_map<std::string, Entry> entries_;
  std::string culprit_;
};

std::string describe(const SBase *e)
{
  std::string what = e->getElementName();
  if (const Rule *r = dynamic_cast<const Rule *>(e)) {
    if (r->isSetVariable())
      what += " for " + r->getVariable();
  } else if (e->isSetId()) {
    what += " " + e->getId();
  }
  return what;
}

void refuse(const char *where, const std::string &text)
{
  std::string prefix = where ? "SBML file '" + std::string(where) + "': " : "";
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_EXPANDED_FORMULA_TOO_LARGE, "%s%s",
                    prefix.c_str(), text.c_str());
}

/* where null and quiet: nothing is logged */
int modelFits(const Model *m, const char *where, double limit, bool quiet)
{
  Counter counter(m, limit);
  for (unsigned i = 0; i < m->getNumFunctionDefinitions(); i++) {
    const FunctionDefinition *fd = m->getFunctionDefinition(i);
    if (!fd->isSetId() || !fd->isSetMath() || !fd->getBody())
      continue;
    if (counter.definitionSize(fd) > limit) {
      if (quiet)
        return 0;
      const std::string &f = counter.culprit().empty() ? fd->getId() : counter.culprit();
      refuse(where, "function definition " + f + " grows to more than " +
                        std::to_string((long)limit) +
                        " nodes when the functions it calls are inlined");
      return 0;
    }
  }
  /* the list of all elements is walked by its iterator: by index, every
   * step would start again from its head */
  std::unique_ptr<List> all(const_cast<Model *>(m)->getAllElements());
  if (!all)
    return 1;
  for (ListIterator it = all->begin(); it != all->end(); ++it) {
    const SBase *e = static_cast<const SBase *>(*it);
    if (dynamic_cast<const FunctionDefinition *>(e))
      continue;
    const ASTNode *math = e->getMath();
    if (math && counter.formulaSize(math) > limit) {
      if (quiet)
        return 0;
      std::string calls =
          counter.culprit().empty() ? "function definitions" : "calls of " + counter.culprit();
      refuse(where, "the formula of " + describe(e) + " grows to more than " +
                        std::to_string((long)limit) + " nodes when the " + calls + " are inlined");
      return 0;
    }
  }
  return 1;
}

} // namespace

extern "C" {

int FormulaSize_modelFits(Model_t *m, const char *where)
{
  if (!m)
    return 1;
  return modelFits(m, where, FORMULA_SIZE_LIMIT, false);
}

int FormulaSize_modelWithin(Model_t *m, double limit)
{
  if (!m)
    return 1;
  return modelFits(m, nullptr, limit, true);
}

} // extern "C"
