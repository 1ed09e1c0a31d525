/*
 * modelSimplify.cpp - in-place substitution of names and function calls.
 *
 * Each operation first collects the nodes concerned (the root first, then
 * the children's subtrees in order), then treats them in that order, so
 * nodes that a replacement inserts are never visited by the same pass.
 */
#include "vorstel/modelSimplify.h"
#include "vorstel/processAST.h"

#include <sbml/Compartment.h>
#include <sbml/FunctionDefinition.h>
#include <sbml/Parameter.h>
#include <sbml/Rule.h>
#include <sbml/SBase.h>
#include <sbml/Species.h>
#include <sbml/util/List.h>

#include <string.h>
#include <string>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/* Variables and the time symbol; the Level 3 avogadro constant is not a
 * name that a model variable could be substituted for. */
static int ms_isName(const ASTNode_t *n)
{
  ASTNodeType_t t = ASTNode_getType(n);
  return t == AST_NAME || t == AST_NAME_TIME;
}

static int ms_named(const ASTNode_t *n, const char *name)
{
  const char *s = ASTNode_getName(n);
  return s != nullptr && name != nullptr && strcmp(s, name) == 0;
}

/* The nodes of math for which pred holds, in libsbml's collection order
 * (the node itself, then its children's subtrees).  The list is walked by
 * its iterator: List_get(i) starts from the head every time, which made
 * every pass quadratic in the size of the formula. */
static std::vector<ASTNode_t *> ms_nodes(ASTNode_t *math, ASTNodePredicate pred)
{
  std::vector<ASTNode_t *> nodes;
  List_t *list = ASTNode_getListOfNodes(math, pred);
  if (list == nullptr)
    return nodes;
  nodes.reserve(List_size(list));
  for (ListIterator it = list->begin(); it != list->end(); ++it)
    nodes.push_back(static_cast<ASTNode_t *>(*it));
  List_free(list);
  return nodes;
}

/* Calls fn on each name node named name, collected before any change. */
template <typename F>
static void ms_eachName(ASTNode_t *math, const char *name, F fn)
{
  if (math == nullptr || name == nullptr)
    return;
  for (ASTNode_t *n : ms_nodes(math, ms_isName))
    if (ms_named(n, name))
      fn(n);
}

/* libsbml keeps a node's name when its type changes, and a built-in
 * function or operator would then report that name; drop it first. */
static void ms_dropName(ASTNode_t *n)
{
  if (ASTNode_getName(n) != nullptr &&
      (ms_isName(n) || ASTNode_getType(n) == AST_FUNCTION || ASTNode_isFunction(n)))
    ASTNode_setName(n, nullptr);
}

/* Gives n the type, name or value of src without touching children.
 * A name stays a name (an index node keeps its slot); numbers become
 * AST_INTEGER or AST_REAL. */
static void ms_takeRoot(ASTNode_t *n, const ASTNode_t *src)
{
  ASTNodeType_t t = ASTNode_getType(src);
  /* src may be n itself: keep its name before n's is released. */
  const char *srcName = ASTNode_getName(src);
  std::string name = srcName ? srcName : "";
  ms_dropName(n);
  if (ms_isName(src)) {
    ASTNode_setType(n, t);
    ASTNode_setName(n, srcName ? name.c_str() : nullptr);
  } else if (ASTNode_isInteger(src)) {
    ASTNode_setInteger(n, ASTNode_getInteger(src));
  } else if (ASTNode_isReal(src)) {
    ASTNode_setReal(n, ASTNode_getReal(src));
  } else {
    ASTNode_setType(n, t);
    if (t == AST_FUNCTION)
      ASTNode_setName(n, srcName ? name.c_str() : nullptr);
  }
}

/* Turns the name node n into a copy of formula. */
static void ms_becomeFormula(ASTNode_t *n, const ASTNode_t *formula)
{
  ms_takeRoot(n, formula);
  if (ms_isName(formula) || ASTNode_isInteger(formula) || ASTNode_isReal(formula))
    return;
  for (unsigned int i = 0; i < ASTNode_getNumChildren(formula); i++) {
    ASTNode_t *c = copyAST(ASTNode_getChild(formula, i));
    if (c != nullptr)
      ASTNode_addChild(n, c);
  }
}

static void ms_collect(const ASTNode_t *n, std::unordered_set<const ASTNode_t *> &gone)
{
  gone.insert(n);
  for (unsigned int i = 0; i < ASTNode_getNumChildren(n); i++)
    ms_collect(ASTNode_getChild(n, i), gone);
}

/* Replaces the call node in place by the body of the lambda with the
 * call's arguments inserted.  The nodes released with the old arguments
 * are added to gone.  A call with fewer arguments than the definition has
 * parameters is left as it is: inlining it would leave the parameter
 * names free, where they could be mistaken for model variables. */
static void ms_inlineCall(ASTNode_t *call, const ASTNode_t *function,
                          std::unordered_set<const ASTNode_t *> &gone)
{
  unsigned int nparams = ASTNode_getNumChildren(function) - 1;
  if (ASTNode_getNumChildren(call) < nparams)
    return;
  ASTNode_t *body = copyAST(ASTNode_getChild(function, nparams));
  if (body == nullptr)
    return;
  /* All parameters at once: the parameter names are bound by the lambda,
   * so a name that an argument brings in belongs to the caller and must
   * not be taken for a later parameter (f(b, 1) with lambda(a, b, a + b)
   * is b + 1, not 1 + 1). */
  for (ASTNode_t *n : ms_nodes(body, ms_isName))
    for (unsigned int j = 0; j < nparams; j++)
      if (ms_named(n, ASTNode_getName(ASTNode_getChild(function, j)))) {
        ms_becomeFormula(n, ASTNode_getChild(call, j));
        break;
      }
  ASTNode_swapChildren(call, body);
  ms_takeRoot(call, body);
  ms_collect(body, gone);
  ASTNode_free(body);
}

/* The species' initial concentration into x; 0 when its compartment is
 * missing and the concentration cannot be computed. */
static int ms_initialConcentration(Model_t *m, const Species_t *s, double *x)
{
  if (Species_isSetInitialConcentration(s)) {
    *x = Species_getInitialConcentration(s);
    return 1;
  }
  const Compartment_t *c = Model_getCompartmentById(m, Species_getCompartment(s));
  if (c == nullptr)
    return 0;
  *x = Species_getInitialAmount(s) / Compartment_getSize(c);
  return 1;
}

/* Whether a rate or assignment rule of m has id as its variable. */
static int ms_governedByRule(Model_t *m, const char *id)
{
  for (unsigned int i = 0; i < Model_getNumRules(m); i++) {
    const Rule_t *r = Model_getRule(m, i);
    int code = SBase_getTypeCode((const SBase_t *)r);
    if ((code == SBML_RATE_RULE || code == SBML_ASSIGNMENT_RULE) && Rule_isSetMath(r) &&
        Rule_isSetVariable(r) && strcmp(Rule_getVariable(r), id) == 0)
      return 1;
  }
  return 0;
}

static void ms_replaceRules(Model_t *m, ASTNode_t *math)
{
  /* From the last rule to the first, so that a rule using the variable of
   * an earlier one has that variable resolved by the earlier rule. */
  for (unsigned int i = Model_getNumRules(m); i-- > 0;) {
    const Rule_t *r = Model_getRule(m, i);
    if (SBase_getTypeCode((const SBase_t *)r) == SBML_ASSIGNMENT_RULE && Rule_isSetMath(r) &&
        Rule_isSetVariable(r))
      AST_replaceNameByFormula(math, Rule_getVariable(r), Rule_getMath(r));
  }
}

static void ms_replaceSpecies(Model_t *m, ASTNode_t *math)
{
  for (unsigned int i = 0; i < Model_getNumSpecies(m); i++) {
    const Species_t *s = Model_getSpecies(m, i);
    const char *id = Species_getId(s);
    double x;
    if (id == nullptr)
      continue;
    if (!Species_getConstant(s) && (!Species_getBoundaryCondition(s) || ms_governedByRule(m, id)))
      continue;
    if (ms_initialConcentration(m, s, &x))
      AST_replaceNameByValue(math, id, x);
  }
}

extern "C" {

void AST_replaceNameByName(ASTNode_t *math, const char *name, const char *newname)
{
  if (newname == nullptr)
    return;
  ms_eachName(math, name, [newname](ASTNode_t *n) { ASTNode_setName(n, newname); });
}

void AST_replaceNameByValue(ASTNode_t *math, const char *name, double x)
{
  ms_eachName(math, name, [x](ASTNode_t *n) {
    ms_dropName(n);
    ASTNode_setReal(n, x);
  });
}

/* Names looked up by text; each maps to the first slot of its name. */
typedef std::unordered_map<std::string, int> ms_FirstIndex;

static void ms_replaceWalk(ASTNode_t *n, const ms_FirstIndex &first, const double *values)
{
  if (n == nullptr)
    return;
  if (ms_isName(n)) {
    const char *s = ASTNode_getName(n);
    ms_FirstIndex::const_iterator it = s != nullptr ? first.find(s) : first.end();
    if (it != first.end()) {
      ms_dropName(n);
      ASTNode_setReal(n, values[it->second]);
    }
  }
  for (unsigned int i = 0; i < ASTNode_getNumChildren(n); i++)
    ms_replaceWalk(ASTNode_getChild(n, i), first, values);
}

void AST_replaceNamesByValues(ASTNode_t *const *math, int nmath, char *const *names,
                              const double *values, int n)
{
  try {
    ms_FirstIndex first;
    first.reserve((size_t)(n > 0 ? n : 0));
    for (int j = 0; j < n; j++)
      if (names[j] != nullptr)
        first.emplace(names[j], j); /* keeps an earlier entry */
    for (int k = 0; k < nmath; k++)
      ms_replaceWalk(math[k], first, values);
  } catch (const std::bad_alloc &) {
    /* without room for the index, name by name */
    for (int k = 0; k < nmath; k++)
      for (int j = 0; j < n; j++)
        AST_replaceNameByValue(math[k], names[j], values[j]);
  }
}

void AST_replaceNameByParameters(ASTNode_t *math, ListOf_t *lp)
{
  for (unsigned int i = 0; lp != nullptr && i < ListOf_size(lp); i++) {
    const SBase_t *item = ListOf_get(lp, i);
    int code = SBase_getTypeCode(item);
    if (code != SBML_PARAMETER && code != SBML_LOCAL_PARAMETER)
      continue;
    const Parameter_t *p = (const Parameter_t *)item;
    if (Parameter_getConstant(p))
      AST_replaceNameByValue(math, Parameter_getId(p), Parameter_getValue(p));
  }
}

void AST_replaceNameByFormula(ASTNode_t *math, const char *name, const ASTNode_t *formula)
{
  if (formula == nullptr)
    return;
  ms_eachName(math, name, [formula](ASTNode_t *n) { ms_becomeFormula(n, formula); });
}

void AST_replaceFunctionDefinition(ASTNode_t *math, const char *name, const ASTNode_t *function)
{
  if (math == nullptr || name == nullptr || function == nullptr ||
      ASTNode_getNumChildren(function) == 0)
    return;
  /* Calls nested in the arguments of a replaced call are released with
   * those arguments; they must not be visited afterwards. */
  std::unordered_set<const ASTNode_t *> gone;
  for (ASTNode_t *n : ms_nodes(math, ASTNode_isFunction))
    if (gone.count(n) == 0 && ms_named(n, name))
      ms_inlineCall(n, function, gone);
}

void AST_replaceConstants(Model_t *m, ASTNode_t *math)
{
  if (m == nullptr || math == nullptr)
    return;
  ms_replaceRules(m, math);
  for (unsigned int i = 0; i < Model_getNumFunctionDefinitions(m); i++) {
    const FunctionDefinition_t *fd = Model_getFunctionDefinition(m, i);
    AST_replaceFunctionDefinition(math, FunctionDefinition_getId(fd),
                                  FunctionDefinition_getMath(fd));
  }
  for (unsigned int i = 0; i < Model_getNumParameters(m); i++) {
    const Parameter_t *p = Model_getParameter(m, i);
    if (Parameter_getConstant(p))
      AST_replaceNameByValue(math, Parameter_getId(p), Parameter_getValue(p));
  }
  for (unsigned int i = 0; i < Model_getNumCompartments(m); i++) {
    const Compartment_t *c = Model_getCompartment(m, i);
    if (Compartment_getConstant(c))
      AST_replaceNameByValue(math, Compartment_getId(c), Compartment_getSize(c));
  }
  ms_replaceSpecies(m, math);
}

} /* extern "C" */
