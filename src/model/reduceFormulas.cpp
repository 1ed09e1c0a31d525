/*
 * reduceFormulas.cpp - the formula building blocks every pass of the
 * reduction shares: independent copies of a model's formulas (the time
 * symbol named, Avogadro's number a number, the Level 3 Version 2
 * functions written with older ones), new nodes, the names a formula
 * reads, and the message of a refused reduction.  Uses the formula layer
 * and the error log.
 */
#include "model/reduceInt.h"

#include <cmath>
#include <vector>

#include "vorstel/processAST.h"
#include "vorstel/solverError.h"

/* The value libsbml and the SBML Level 3 Version 1 text give the symbol. */
static const double AVOGADRO = 6.02214179e23;

void Reduce_notConstructed(const char *format, const char *what, const char *id)
{
  std::string text = std::string("ODE model could not be constructed: ") + format;
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED, text.c_str(),
                    what, id);
}

/* The name the time symbol gets in the reduced model.  Evaluation takes
 * "time", "Time" and "TIME" for the time unless a slot has that name, so
 * the first of them that is no id of the model being reduced; null when
 * all three are.  Set for the length of one reduction (ReduceTimeNameScope). */
static thread_local const char *timeName = "time";
/* Set when a time symbol was met while timeName was null: it became the
 * start time 0, which is right only in an initial value. */
static thread_local bool timeUnnamed = false;

/* copyAST turns the time symbol into a plain name with the symbol's own
 * text (SBML lets a model write it as "t", or even as the id of one of its
 * parameters).  So the copy's time nodes are renamed, walking source and
 * copy in step (copyAST keeps the tree's shape). */
static void nameTimeSymbols(const ASTNode_t *source, ASTNode_t *copy)
{
  if (ASTNode_getType(source) == AST_NAME_TIME) {
    if (timeName) {
      ASTNode_setName(copy, timeName);
    } else {
      ASTNode_setReal(copy, 0);
      timeUnnamed = true;
    }
    return;
  }
  /* Avogadro's number is a constant of the formula, not a variable. */
  if (ASTNode_getType(source) == AST_NAME_AVOGADRO) {
    ASTNode_setReal(copy, AVOGADRO);
    return;
  }
  unsigned n = ASTNode_getNumChildren(source);
  if (n != ASTNode_getNumChildren(copy))
    return;
  for (unsigned i = 0; i < n; i++)
    nameTimeSymbols(ASTNode_getChild(source, i), ASTNode_getChild(copy, i));
}

ASTNode_t *Reduce_node(ASTNodeType_t type, std::initializer_list<ASTNode_t *> children)
{
  ASTNode_t *n = ASTNode_createWithType(type);
  for (ASTNode_t *c : children)
    ASTNode_addChild(n, c);
  return n;
}

static bool isLevel3Version2Function(ASTNodeType_t t)
{
  return t == AST_FUNCTION_MAX || t == AST_FUNCTION_MIN || t == AST_FUNCTION_QUOTIENT ||
         t == AST_FUNCTION_REM || t == AST_LOGICAL_IMPLIES;
}

static bool hasLevel3Version2Function(const ASTNode_t *f)
{
  if (!f)
    return false;
  if (isLevel3Version2Function(ASTNode_getType(f)))
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    if (hasLevel3Version2Function(ASTNode_getChild(f, i)))
      return true;
  return false;
}

/* A new tree in which the functions SBML Level 3 Version 2 added are
 * written with the older ones, which evaluation, differentiation and
 * simplification know: max(a, b) = piecewise(a, a >= b, b), min likewise,
 * quotient(a, b) = a/b rounded toward 0, rem(a, b) = a - b quotient(a, b),
 * implies(a, b) = not a or b. */
static ASTNode_t *lowered(const ASTNode_t *f)
{
  if (ASTNode_getNumChildren(f) == 0)
    return copyAST(f);
  ASTNodeType_t t = ASTNode_getType(f);
  std::vector<ASTNode_t *> c;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    c.push_back(lowered(ASTNode_getChild(f, i)));
  if (!isLevel3Version2Function(t)) {
    ASTNode_t *n = ASTNode_createWithType(t);
    if (t == AST_FUNCTION)
      ASTNode_setName(n, ASTNode_getName(f));
    for (ASTNode_t *k : c)
      ASTNode_addChild(n, k);
    return n;
  }
  if (t == AST_FUNCTION_MAX || t == AST_FUNCTION_MIN) {
    ASTNode_t *m = c[0];
    for (size_t i = 1; i < c.size(); i++)
      m = Reduce_node(AST_FUNCTION_PIECEWISE,
                      {m,
                       Reduce_node(t == AST_FUNCTION_MAX ? AST_RELATIONAL_GEQ : AST_RELATIONAL_LEQ,
                                   {copyAST(m), c[i]}),
                       copyAST(c[i])});
    return m;
  }
  if (t == AST_LOGICAL_IMPLIES && c.size() == 2)
    return Reduce_node(AST_LOGICAL_OR, {Reduce_node(AST_LOGICAL_NOT, {c[0]}), c[1]});
  if (c.size() == 2) {
    auto quotient = [](ASTNode_t *a, ASTNode_t *b) {
      ASTNode_t *q = Reduce_node(AST_DIVIDE, {a, b});
      ASTNode_t *zero = ASTNode_create();
      ASTNode_setInteger(zero, 0);
      return Reduce_node(AST_FUNCTION_PIECEWISE,
                         {Reduce_node(AST_FUNCTION_FLOOR, {q}),
                          Reduce_node(AST_RELATIONAL_GEQ, {copyAST(q), zero}),
                          Reduce_node(AST_FUNCTION_CEILING, {copyAST(q)})});
    };
    if (t == AST_FUNCTION_QUOTIENT)
      return quotient(c[0], c[1]);
    return Reduce_node(
        AST_MINUS, {c[0], Reduce_node(AST_TIMES, {c[1], quotient(copyAST(c[0]), copyAST(c[1]))})});
  }
  /* a call of the wrong arity stays as it is, unknown to evaluation */
  ASTNode_t *n = ASTNode_createWithType(t);
  for (ASTNode_t *k : c)
    ASTNode_addChild(n, k);
  return n;
}

/* An independent copy of a model formula, time symbol named timeName,
 * Avogadro's number as a number and Level 3 Version 2 functions written
 * with older ones. */
ASTNode_t *Reduce_copyMath(const ASTNode_t *math)
{
  ASTNode_t *copy = copyAST(math);
  if (copy)
    nameTimeSymbols(math, copy);
  if (copy && hasLevel3Version2Function(copy)) {
    ASTNode_t *low = lowered(copy);
    ASTNode_free(copy);
    copy = low;
  }
  return copy;
}

ASTNode_t *Reduce_operatorNode(char op, ASTNode_t *left, ASTNode_t *right)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setCharacter(n, op);
  ASTNode_addChild(n, left);
  if (right)
    ASTNode_addChild(n, right);
  return n;
}

ASTNode_t *Reduce_nameNode(const char *name)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setName(n, name);
  return n;
}

void Reduce_collectNames(const ASTNode_t *math, std::set<std::string> &names)
{
  if (!math)
    return;
  if (ASTNode_getType(math) == AST_NAME && ASTNode_getName(math))
    names.insert(ASTNode_getName(math));
  for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++)
    Reduce_collectNames(ASTNode_getChild(math, i), names);
}

bool Reduce_hasNodeType(const ASTNode_t *math, ASTNodeType_t type)
{
  if (!math)
    return false;
  if (ASTNode_getType(math) == type)
    return true;
  for (unsigned i = 0; i < ASTNode_getNumChildren(math); i++)
    if (Reduce_hasNodeType(ASTNode_getChild(math, i), type))
      return true;
  return false;
}

const char *Reduce_timeName() { return timeName; }

bool Reduce_timeUnnamed() { return timeUnnamed; }

ReduceTimeNameScope::ReduceTimeNameScope(Model_t *m) : saved_(timeName), savedUnnamed_(timeUnnamed)
{
  std::set<std::string> ids;
  auto add = [&ids](const char *id) {
    if (id)
      ids.insert(id);
  };
  for (unsigned i = 0; i < Model_getNumCompartments(m); i++)
    add(Compartment_getId(Model_getCompartment(m, i)));
  for (unsigned i = 0; i < Model_getNumSpecies(m); i++)
    add(Species_getId(Model_getSpecies(m, i)));
  for (unsigned i = 0; i < Model_getNumParameters(m); i++)
    add(Parameter_getId(Model_getParameter(m, i)));
  for (unsigned i = 0; i < Model_getNumReactions(m); i++)
    add(Reaction_getId(Model_getReaction(m, i)));
  for (SpeciesReference_t *ref : Reduce_referencesWithIds(m))
    add(SpeciesReference_getId(ref));
  timeName = nullptr;
  for (const char *name : {"time", "Time", "TIME"})
    if (!ids.count(name)) {
      timeName = name;
      break;
    }
  timeUnnamed = false;
}

ReduceTimeNameScope::~ReduceTimeNameScope()
{
  timeName = saved_;
  timeUnnamed = savedUnnamed_;
}
