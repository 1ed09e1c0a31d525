/*
 * odeModel.cpp - the ODE model record: value-vector layout, indexed
 * right-hand sides, variable lookups, and the symbolic Jacobian and
 * parametric matrices.
 */
#include "vorstel/odeModel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/modelSimplify.h"
#include "vorstel/odeConstruct.h"
#include "vorstel/processAST.h"
#include "vorstel/sbml.h"
#include "vorstel/solverError.h"

#include "formula/astCopy.h"
#include "formula/slotTable.h"
#include "model/odeModelLookup.h"
#include "sbml/compFlatten.h"
#include "model/sparseMatrix.h"
#include "model/heldConstraints.h"
#include "model/modelPrograms.h"
#include "model/odeEvents.h"
#include "model/odeModelStart.h"

namespace {

const char DIFF_FAILED[] = "differentiation_failed";

bool hasErrors()
{
  return SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE);
}

int ruleType(Rule_t *r) { return SBase_getTypeCode((SBase_t *)r); }

void freeFormulas(ASTNode_t **f, int n)
{
  if (!f)
    return;
  for (int i = 0; i < n; i++)
    ASTNode_free(f[i]);
  free(f);
}

/* Slot of a name, or -1; the first equal slot wins. */
int ODEModel_getVariableIndexFields(odeModel_t *om, const char *symbol)
{
  if (!symbol)
    return -1;
  int nvalues = ODEModel_getNumValues(om);
  for (int i = 0; i < nvalues; i++)
    if (om->names[i] && strcmp(om->names[i], symbol) == 0)
      return i;
  return -1;
}

/* Allocates the record and its arrays; null once memory ran out. */
odeModel_t *ODEModel_allocate(int neq, int nass, int nconst, int nalg)
{
  odeModel_t *om;
  ASSIGN_NEW_MEMORY(om, odeModel_t, nullptr);
  int nvalues = neq + nass + nconst + nalg;
  om->names = (char **)SolverError_calloc(nvalues, sizeof(char *));
  om->ode = (ASTNode_t **)SolverError_calloc(neq, sizeof(ASTNode_t *));
  om->assignment = (ASTNode_t **)SolverError_calloc(nass, sizeof(ASTNode_t *));
  om->algebraic = (ASTNode_t **)SolverError_calloc(nalg, sizeof(ASTNode_t *));
  om->neq = neq;
  om->nass = nass;
  om->nconst = nconst;
  om->nalg = nalg;
  if (SolverError_getNum(FATAL_ERROR_TYPE)) {
    ODEModel_free(om);
    return nullptr;
  }
  return om;
}

char *copyName(const char *id)
{
  char *s = (char *)SolverError_calloc(strlen(id) + 1, 1);
  if (s)
    memcpy(s, id, strlen(id));
  return s;
}

/* Names looked up by hashing: comparing every id with every rule's
 * variable made the numbering quadratic in the model's size. */
typedef std::unordered_set<std::string> NameSet;

/* Appends the ids of a list that no rule governs, from slot *next on. */
template <class Count, class Get, class Id>
void appendConstants(odeModel_t *om, const NameSet &ruled, Model_t *r, int *next, Count count,
                     Get get, Id id)
{
  for (unsigned i = 0; i < count(r); i++) {
    const char *name = id(get(r, i));
    if (name && !ruled.count(name) && *next < ODEModel_getNumValues(om))
      om->names[(*next)++] = copyName(name);
  }
}

/* Counts the ids of a list that no rule governs. */
template <class Count, class Get, class Id>
int countConstants(const NameSet &ruled, Model_t *r, Count count, Get get, Id id)
{
  int n = 0;
  for (unsigned i = 0; i < count(r); i++) {
    const char *name = id(get(r, i));
    n += !(name && ruled.count(name));
  }
  return n;
}

/* Number of compartments, species and parameters that no rate or
 * assignment rule governs.  Counted rather than derived from the list
 * sizes so that an inconsistent model (two rules for one variable, a rule
 * for an unknown id) cannot overrun the name array. */
int constantsOf(Model_t *r)
{
  NameSet ruled;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    if ((ruleType(rl) == SBML_RATE_RULE || ruleType(rl) == SBML_ASSIGNMENT_RULE) &&
        Rule_isSetVariable(rl))
      ruled.insert(Rule_getVariable(rl));
  }
  return countConstants(ruled, r, Model_getNumCompartments, Model_getCompartment,
                        Compartment_getId) +
         countConstants(ruled, r, Model_getNumSpecies, Model_getSpecies, Species_getId) +
         countConstants(ruled, r, Model_getNumParameters, Model_getParameter, Parameter_getId);
}

/* Builds the record from a reduced model; null once memory ran out. */
odeModel_t *ODEModel_fillStructures(Model_t *r)
{
  int neq = 0, nass = 0, nalg = 0;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    int t = ruleType(Model_getRule(r, i));
    neq += t == SBML_RATE_RULE;
    nass += t == SBML_ASSIGNMENT_RULE;
    nalg += t == SBML_ALGEBRAIC_RULE;
  }
  odeModel_t *om = ODEModel_allocate(neq, nass, constantsOf(r), nalg);
  if (!om)
    return nullptr;

  int iode = 0, iass = 0;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    /* libsbml drops a formula it finds ill-formed; such a rule cannot be
     * numbered or evaluated. */
    bool ruled = ruleType(rl) == SBML_RATE_RULE || ruleType(rl) == SBML_ASSIGNMENT_RULE;
    if (!Rule_isSetMath(rl) || (ruled && !Rule_isSetVariable(rl))) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                        "ODE model could not be constructed");
      ODEModel_free(om);
      return nullptr;
    }
    if (ruleType(rl) == SBML_RATE_RULE)
      om->names[iode++] = copyName(Rule_getVariable(rl));
    else if (ruleType(rl) == SBML_ASSIGNMENT_RULE)
      om->names[neq + iass++] = copyName(Rule_getVariable(rl));
  }
  if (SolverError_getNum(FATAL_ERROR_TYPE)) {
    ODEModel_free(om);
    return nullptr;
  }
  /* Two rules for one variable would give one name two slots. */
  NameSet ruled;
  for (int i = 0; i < neq + nass; i++)
    if (!ruled.insert(om->names[i]).second) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                        "ODE model could not be constructed");
      ODEModel_free(om);
      return nullptr;
    }
  int next = neq + nass;
  appendConstants(om, ruled, r, &next, Model_getNumCompartments, Model_getCompartment,
                  Compartment_getId);
  appendConstants(om, ruled, r, &next, Model_getNumSpecies, Model_getSpecies, Species_getId);
  appendConstants(om, ruled, r, &next, Model_getNumParameters, Model_getParameter, Parameter_getId);
  if (SolverError_getNum(FATAL_ERROR_TYPE)) {
    ODEModel_free(om);
    return nullptr;
  }

  SlotTable slots = SlotTable_make(ODEModel_getNumValues(om), om->names);
  iode = iass = 0;
  int ialg = 0;
  for (unsigned i = 0; i < Model_getNumRules(r); i++) {
    Rule_t *rl = Model_getRule(r, i);
    ASTNode_t *math = SlotTable_indexAST(Rule_getMath(rl), slots);
    if (ruleType(rl) == SBML_RATE_RULE)
      om->ode[iode++] = math;
    else if (ruleType(rl) == SBML_ASSIGNMENT_RULE)
      om->assignment[iass++] = math;
    else if (ruleType(rl) == SBML_ALGEBRAIC_RULE)
      om->algebraic[ialg++] = math;
    else
      ASTNode_free(math);
  }
  om->simple = r;
  return om;
}

/* ---- Jacobian and parametric matrices ---- */

bool mentionsAssigned(odeModel_t *om, ASTNode_t *f)
{
  List_t *names = ASTNode_getListOfNodes(f, (ASTNodePredicate)ASTNode_isName);
  if (!names)
    return false;
  bool found = false;
  /* by the iterator: List_get(n) walks from the head every time */
  for (ListIterator it = names->begin(); it != names->end() && !found; ++it) {
    const char *name = ASTNode_getName((ASTNode_t *)*it);
    for (int k = 0; k < om->nass && !found; k++)
      found = name && strcmp(name, om->names[om->neq + k]) == 0;
  }
  List_free(names);
  return found;
}

/* Right-hand side of ODE i with the assigned variables replaced by their
 * formulas, last rule first.  One such pass resolves rules that refer
 * only to earlier rules; further passes (at most nass, enough for any
 * acyclic set of rules) resolve rules listed in any other order, so the
 * derivatives see every dependence on the ODE variables and constants. */
ASTNode_t *substitutedOde(odeModel_t *om, int i)
{
  ASTNode_t *s = copyAST(om->ode[i]);
  for (int pass = 0; pass < om->nass; pass++) {
    for (int k = om->nass - 1; k >= 0; k--)
      AST_replaceNameByFormula(s, om->names[om->neq + k], om->assignment[k]);
    if (!mentionsAssigned(om, s))
      break;
  }
  return s;
}

int countFailures(ASTNode_t *entry)
{
  List_t *names = ASTNode_getListOfNodes(entry, (ASTNodePredicate)ASTNode_isName);
  if (!names)
    return 0;
  int count = 0;
  for (ListIterator it = names->begin(); it != names->end(); ++it) {
    const char *name = ASTNode_getName((ASTNode_t *)*it);
    count += name && strcmp(name, DIFF_FAILED) == 0;
  }
  List_free(names);
  return count;
}

/* Slot of every name, the last slot winning when a name occurs twice, as
 * indexAST binds them; built once per matrix instead of a search of all
 * names for every name node of every entry. */
std::unordered_map<std::string, int> slotsByName(odeModel_t *om)
{
  std::unordered_map<std::string, int> slots;
  int nvalues = ODEModel_getNumValues(om);
  slots.reserve((size_t)nvalues);
  for (int i = 0; i < nvalues; i++)
    if (om->names[i])
      slots[om->names[i]] = i;
  return slots;
}

/* indexAST(f, nvalues, om->names) with the names looked up in slots. */
ASTNode_t *indexWith(const ASTNode_t *f, const std::unordered_map<std::string, int> &slots)
{
  if (!f)
    return nullptr;
  if (ASTNode_isInteger(f) || ASTNode_isReal(f))
    return AstCopy_newNumber(f);
  if (AstCopy_isVariableName(f)) {
    const char *name = ASTNode_getName(f);
    auto at = name ? slots.find(name) : slots.end();
    bool bound = at != slots.end();
    return AstCopy_newName(f, bound, bound ? (unsigned)at->second : 0);
  }
  ASTNode_t *n = AstCopy_newLike(f);
  if (n == nullptr)
    return nullptr;
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++) {
    ASTNode_t *c = indexWith(ASTNode_getChild(f, i), slots);
    if (c)
      ASTNode_addChild(n, c);
  }
  return n;
}

/* Simplified, indexed derivative of s by the variable named v; adds the
 * number of failed differentiations to *failures. */
ASTNode_t *derivativeEntry(ASTNode_t *s, char *v, const std::unordered_map<std::string, int> &slots,
                           int *failures)
{
  ASTNode_t *d = differentiateAST(s, v);
  if (!d) {
    d = ASTNode_create();
    ASTNode_setName(d, DIFF_FAILED);
  }
  ASTNode_t *e = simplifyAST(d);
  ASTNode_free(d);
  ASTNode_t *entry = indexWith(e, slots);
  ASTNode_free(e);
  *failures += countFailures(entry);
  return entry;
}

/* The columns whose variable f mentions (by name, as differentiation
 * tells whether a derivative is zero), appended to out. */
void mentionedColumns(const ASTNode_t *f,
                      const std::unordered_map<std::string, std::vector<int>> &columns,
                      std::vector<int> &out)
{
  ASTNodeType_t type = ASTNode_getType(f);
  if (type == AST_NAME || type == AST_NAME_TIME || type == AST_FUNCTION) {
    const char *name = ASTNode_getName(f);
    auto at = name ? columns.find(name) : columns.end();
    if (at != columns.end())
      out.insert(out.end(), at->second.begin(), at->second.end());
  }
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    mentionedColumns(ASTNode_getChild(f, i), columns, out);
}

/* The derivatives of every right-hand side by the variables of the slots
 * colSlot[0 .. cols-1], built only where the right-hand side (with the
 * assignment rules inserted) mentions the variable: every other one is
 * zero.  Null, with a fatal entry, when memory ran out. */
struct odeSparseMatrix *buildDerivatives(odeModel_t *om, const std::vector<int> &colSlot,
                                         int *failures)
{
  std::unordered_map<std::string, int> slots = slotsByName(om);
  std::unordered_map<std::string, std::vector<int>> columns;
  for (size_t j = 0; j < colSlot.size(); j++)
    if (om->names[colSlot[j]])
      columns[om->names[colSlot[j]]].push_back((int)j);
  std::vector<int> rows, cols, mentioned;
  std::vector<ASTNode_t *> entries;
  for (int i = 0; i < om->neq; i++) {
    ASTNode_t *s = substitutedOde(om, i);
    mentioned.clear();
    mentionedColumns(s, columns, mentioned);
    std::sort(mentioned.begin(), mentioned.end());
    mentioned.erase(std::unique(mentioned.begin(), mentioned.end()), mentioned.end());
    for (int j : mentioned) {
      rows.push_back(i);
      cols.push_back(j);
      entries.push_back(derivativeEntry(s, om->names[colSlot[j]], slots, failures));
    }
    ASTNode_free(s);
  }
  return SparseMatrix_create(om->neq, (int)colSlot.size(), (int)entries.size(), rows.data(),
                             cols.data(), entries.data());
}

/* Dense views of the pointers stay affordable up to this many entries. */
const long MAX_VIEW_ENTRIES = 1000000;

/* The view of m for callers that read the record's array, when it is
 * small enough; false when memory ran out. */
bool viewOf(struct odeSparseMatrix *m, ASTNode_t ****view)
{
  *view = nullptr;
  if ((long)m->rows * (long)m->cols > MAX_VIEW_ENTRIES)
    return true;
  *view = SparseMatrix_view(m);
  return *view != nullptr;
}

void releaseJacobian(odeModel_t *om)
{
  ModelPrograms_dropJacobian(om);
  SparseMatrix_freeView(om->jacob, om->neq);
  om->jacob = nullptr;
  SparseMatrix_free(om->jacobSparse);
  om->jacobSparse = nullptr;
}

bool hasMissingReferences(Reaction_t *rc)
{
  for (unsigned i = 0; i < Reaction_getNumReactants(rc); i++)
    if (!SpeciesReference_getSpecies(Reaction_getReactant(rc, i)))
      return true;
  for (unsigned i = 0; i < Reaction_getNumProducts(rc); i++)
    if (!SpeciesReference_getSpecies(Reaction_getProduct(rc, i)))
      return true;
  for (unsigned i = 0; i < Reaction_getNumModifiers(rc); i++)
    if (!SpeciesReference_getSpecies(Reaction_getModifier(rc, i)))
      return true;
  return false;
}

bool hasMissingIdentifiers(Model_t *m)
{
  for (unsigned i = 0; i < Model_getNumCompartments(m); i++)
    if (!Compartment_getId(Model_getCompartment(m, i)))
      return true;
  for (unsigned i = 0; i < Model_getNumSpecies(m); i++) {
    Species_t *s = Model_getSpecies(m, i);
    if (!Species_getId(s) || !Species_getCompartment(s))
      return true;
  }
  for (unsigned i = 0; i < Model_getNumParameters(m); i++)
    if (!Parameter_getId(Model_getParameter(m, i)))
      return true;
  for (unsigned i = 0; i < Model_getNumReactions(m); i++)
    if (hasMissingReferences(Model_getReaction(m, i)))
      return true;
  for (unsigned i = 0; i < Model_getNumFunctionDefinitions(m); i++)
    if (!FunctionDefinition_getId(Model_getFunctionDefinition(m, i)))
      return true;
  return false;
}

/* An event assignment to a name that is no slot cannot be executed:
 * skipping it at run time would give wrong values reported as a result,
 * so the model is refused here, naming the event and the name. */
void checkEventTargets(odeModel_t *om)
{
  Model_t *r = om->simple;
  for (unsigned i = 0; r && i < Model_getNumEvents(r); i++) {
    Event_t *e = Model_getEvent(r, i);
    for (unsigned j = 0; j < Event_getNumEventAssignments(e); j++) {
      const char *id = EventAssignment_getVariable(Event_getEventAssignment(e, j));
      variableIndex_t vi;
      if (ODEModel_findVariableIndex(om, id, &vi))
        continue;
      std::string event = Event_isSetId(e) ? Event_getId(e) : "at position " + std::to_string(i);
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL,
                        "Event %s assigns to %s, which is not a variable of the model",
                        event.c_str(), id ? id : "(no variable)");
    }
  }
}

} // namespace

extern "C" {

/* ---- creation and release ---- */

odeModel_t *ODEModel_create(Model_t *m)
{
  if (!m) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                      "ODE model could not be constructed");
    return nullptr;
  }
  /* Level 1 has no concentrations or typed rules to build from. */
  if (SBase_getLevel((SBase_t *)m) == 1) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_DOCUMENTLEVEL_ONE,
                      "SBML Level %d cannot be processed", 1);
    return nullptr;
  }
  /* Names are what formulas bind to: a quantity without an id, or a
   * reaction that refers to no species, cannot be numbered.  libsbml's
   * own checks refuse such files; a model built in code may still hold
   * them. */
  if (hasMissingIdentifiers(m)) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                      "ODE model could not be constructed");
    return nullptr;
  }
  /* A comp model is simulated as libsbml flattens it, from a copy of its
   * document that the ODE model keeps: the caller's stays as it was. */
  SBMLDocument_t *flat = nullptr;
  SBMLDocument *doc = static_cast<Model *>(m)->getSBMLDocument();
  if (doc && doc->getModel() == m && doc->isPackageEnabled("comp")) {
    flat = SBMLDocument_clone(doc);
    if (!flat || !CompFlatten_document(flat, "SBML document")) {
      SBMLDocument_free(flat);
      return nullptr;
    }
    m = SBMLDocument_getModel(flat);
  }
  HeldFormulas held;
  Model_t *r = OdeConstruct_reduceHolding(m, &held);
  /* libsbml reads any text as an id, but its setters refuse what is no
   * SBML identifier: the reduced model then lacks that name. */
  if (r && !hasErrors() && hasMissingIdentifiers(r))
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                      "ODE model could not be constructed");
  if (hasErrors()) {
    HeldFormulas_clear(&held);
    Model_free(r);
    SBMLDocument_free(flat);
    return nullptr;
  }
  odeModel_t *om = ODEModel_fillStructures(r);
  if (!om) {
    HeldFormulas_clear(&held);
    Model_free(r);
    SBMLDocument_free(flat);
    return nullptr;
  }
  om->m = m;
  om->d = flat;
  om->held = Held_create(om, held);
  HeldFormulas_clear(&held);
  checkEventTargets(om);
  if (hasErrors()) {
    ODEModel_free(om);
    return nullptr;
  }
  return om;
}

odeModel_t *ODEModel_createFromSBML2(SBMLDocument_t *d)
{
  if (!d) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED,
                      "ODE model could not be constructed");
    return nullptr;
  }
  if (SBMLDocument_getLevel(d) == 1) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_DOCUMENTLEVEL_ONE,
                      "SBML Level %d cannot be processed", (int)SBMLDocument_getLevel(d));
    return nullptr;
  }
  odeModel_t *om = ODEModel_create(SBMLDocument_getModel(d));
  if (om && hasErrors()) {
    ODEModel_free(om);
    return nullptr;
  }
  return om;
}

odeModel_t *ODEModel_createFromFile(const char *sbmlFileName)
{
  SBMLDocument_t *d = parseModel(sbmlFileName, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!d || hasErrors()) {
    SBMLDocument_free(d);
    return nullptr;
  }
  odeModel_t *om = ODEModel_createFromSBML2(d);
  if (!om || hasErrors()) {
    ODEModel_free(om);
    SBMLDocument_free(d);
    return nullptr;
  }
  /* (a file's comp model is flattened when read: the ODE model holds no
   * copy of its own then) */
  if (om->d)
    SBMLDocument_free(d);
  else
    om->d = d;
  return om;
}

void ODEModel_free(odeModel_t *om)
{
  if (!om)
    return;
  if (om->names)
    for (int i = 0; i < ODEModel_getNumValues(om); i++)
      free(om->names[i]);
  free(om->names);
  freeFormulas(om->ode, om->neq);
  freeFormulas(om->assignment, om->nass);
  freeFormulas(om->algebraic, om->nalg);
  releaseJacobian(om);
  ODEModel_freeSensitivity(om);
  Held_free(om->held);
  ModelPrograms_free(om);
  OdeModelStart_free(om->initial);
  OdeEvents_free(om->events);
  if (om->simple)
    Model_free(om->simple);
  if (om->d)
    SBMLDocument_free(om->d);
  free(om);
}

/* ---- counts ---- */

int ODEModel_getNumValues(odeModel_t *om) { return om->neq + om->nass + om->nconst + om->nalg; }

int ODEModel_getNeq(odeModel_t *om) { return om->neq; }
int ODEModel_getNalg(odeModel_t *om) { return om->nalg; }
int ODEModel_getNumAssignments(odeModel_t *om) { return om->nass; }
int ODEModel_getNumConstants(odeModel_t *om) { return om->nconst; }
int ODEModel_getNsens(odeModel_t *om) { return om->nsens; }

/* ---- variables ---- */

int ODEModel_hasVariable(odeModel_t *model, const char *symbol)
{
  return ODEModel_getVariableIndexFields(model, symbol) != -1;
}

variableIndex_t *ODEModel_getVariableIndex(odeModel_t *om, const char *symbol)
{
  int i = ODEModel_getVariableIndexFields(om, symbol);
  if (i == -1) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL,
                      "symbol %s is not in the model", symbol ? symbol : "");
    return nullptr;
  }
  return ODEModel_getVariableIndexByNum(om, i);
}

/* The block of slot i and its position there. */
static void fillVariableIndex(odeModel_t *om, int i, variableIndex_t *vi)
{
  vi->index = i;
  if (i < om->neq) {
    vi->type = ODE_VARIABLE;
    vi->type_index = i;
  } else if (i < om->neq + om->nass) {
    vi->type = ASSIGNMENT_VARIABLE;
    vi->type_index = i - om->neq;
  } else if (i < om->neq + om->nass + om->nconst) {
    vi->type = CONSTANT;
    vi->type_index = i - om->neq - om->nass;
  } else {
    vi->type = ALGEBRAIC_VARIABLE;
    vi->type_index = i - om->neq - om->nass - om->nconst;
  }
}

variableIndex_t *ODEModel_getVariableIndexByNum(odeModel_t *om, int i)
{
  if (i < 0 || i >= ODEModel_getNumValues(om)) {
    SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL,
                      "No such variable in the model");
    return nullptr;
  }
  variableIndex_t *vi;
  ASSIGN_NEW_MEMORY(vi, variableIndex_t, nullptr);
  fillVariableIndex(om, i, vi);
  return vi;
}

int ODEModel_findVariableIndex(odeModel_t *om, const char *id, variableIndex_t *vi)
{
  int i = ODEModel_getVariableIndexFields(om, id);
  if (i == -1)
    return 0;
  fillVariableIndex(om, i, vi);
  return 1;
}

variableIndex_t *ODEModel_getOdeVariableIndex(odeModel_t *om, int i)
{
  if (i < 0 || i >= om->neq)
    return nullptr;
  return ODEModel_getVariableIndexByNum(om, i);
}

variableIndex_t *ODEModel_getAssignedVariableIndex(odeModel_t *om, int i)
{
  if (i < 0 || i >= om->nass)
    return nullptr;
  return ODEModel_getVariableIndexByNum(om, om->neq + i);
}

variableIndex_t *ODEModel_getConstantIndex(odeModel_t *om, int i)
{
  if (i < 0 || i >= om->nconst)
    return nullptr;
  return ODEModel_getVariableIndexByNum(om, om->neq + om->nass + i);
}

const char *ODEModel_getVariableName(odeModel_t *om, const variableIndex_t *vi)
{
  if (!om || !vi || vi->index < 0 || vi->index >= ODEModel_getNumValues(om))
    return nullptr;
  return om->names[vi->index];
}

ASTNode_t *ODEModel_getOde(odeModel_t *om, const variableIndex_t *vi)
{
  if (!om || !vi || vi->type != ODE_VARIABLE || vi->index < 0 || vi->index >= om->neq)
    return nullptr;
  return om->ode[vi->index];
}

ASTNode_t *ODEModel_getAssignment(odeModel_t *om, const variableIndex_t *vi)
{
  if (!om || !vi || vi->type != ASSIGNMENT_VARIABLE || vi->type_index < 0 ||
      vi->type_index >= om->nass)
    return nullptr;
  return om->assignment[vi->type_index];
}

void VariableIndex_free(variableIndex_t *vi) { free(vi); }

Model_t *ODEModel_getModel(odeModel_t *om) { return om->simple; }

void ODEModel_dumpNames(odeModel_t *om)
{
  for (int i = 0; i < ODEModel_getNumValues(om); i++)
    printf("%s ", om->names[i]);
  printf("\n");
}

/* ---- Jacobian and parametric matrices ---- */

int ODEModel_constructJacobian(odeModel_t *om)
{
  if (!om)
    return 0;
  /* A matrix built earlier would otherwise be lost. */
  releaseJacobian(om);
  om->jacobian = 0;
  std::vector<int> columns((size_t)om->neq);
  for (int k = 0; k < om->neq; k++)
    columns[k] = k;
  int failures = 0;
  om->jacobSparse = buildDerivatives(om, columns, &failures);
  if (!om->jacobSparse || !viewOf(om->jacobSparse, &om->jacob)) {
    releaseJacobian(om);
    return 0;
  }
  if (failures > 0) {
    SolverError_error(WARNING_ERROR_TYPE,
                      SOLVER_ERROR_ENTRIES_OF_THE_JACOBIAN_MATRIX_COULD_NOT_BE_CONSTRUCTED,
                      "%d entries of the Jacobian matrix could not be constructed, due to "
                      "failure of differentiation. Cvode will use internal approximation of "
                      "the Jacobian instead.",
                      failures);
    om->jacobian = 0;
  } else {
    om->jacobian = 1;
  }
  return om->jacobian;
}

ASTNode_t *ODEModel_getJacobianIJEntry(odeModel_t *om, int i, int j)
{
  if (!om)
    return nullptr;
  return SparseMatrix_get(om->jacobSparse, i, j);
}

int ODEModel_getJacobianNonzeros(odeModel_t *om)
{
  return om && om->jacobSparse ? om->jacobSparse->nnz : 0;
}

ASTNode_t *ODEModel_getJacobianEntry(odeModel_t *om, const variableIndex_t *vi1,
                                     const variableIndex_t *vi2)
{
  if (!vi1 || !vi2)
    return nullptr;
  return ODEModel_getJacobianIJEntry(om, vi1->index, vi2->index);
}

ASTNode_t *ODEModel_constructDeterminant(odeModel_t *om)
{
  if (!om || !om->jacobSparse || !om->jacobian)
    return nullptr;
  if (om->jacob)
    return determinantNAST(om->jacob, om->neq);
  ASTNode_t ***view = SparseMatrix_view(om->jacobSparse);
  if (!view)
    return nullptr;
  ASTNode_t *det = determinantNAST(view, om->neq);
  SparseMatrix_freeView(view, om->neq);
  return det;
}

int ODEModel_constructSensitivity(odeModel_t *om)
{
  if (!om)
    return 0;
  ODEModel_freeSensitivity(om);
  om->sensitivity = 0;
  om->nsens = om->nconst;
  ASSIGN_NEW_MEMORY_BLOCK(om->index_sens, om->nsens, int, 0);
  std::vector<int> columns((size_t)om->nsens);
  for (int j = 0; j < om->nsens; j++)
    columns[j] = om->index_sens[j] = om->neq + om->nass + j;
  int failures = 0;
  om->sensSparse = buildDerivatives(om, columns, &failures);
  if (!om->sensSparse || !viewOf(om->sensSparse, &om->jacob_sens)) {
    SparseMatrix_free(om->sensSparse);
    om->sensSparse = nullptr;
    return 0;
  }
  if (failures > 0)
    SolverError_error(WARNING_ERROR_TYPE,
                      SOLVER_ERROR_ENTRIES_OF_THE_PARAMETRIC_MATRIX_COULD_NOT_BE_CONSTRUCTED,
                      "%d entries of the parametric `Jacobian' matrix could not be "
                      "constructed, due to failure of differentiation. Cvode will use internal "
                      "approximation instead.",
                      failures);
  om->sensitivity = failures == 0;
  return om->sensitivity;
}

void ODEModel_freeSensitivity(odeModel_t *om)
{
  if (!om)
    return;
  ModelPrograms_dropParametric(om);
  free(om->index_sens);
  om->index_sens = nullptr;
  SparseMatrix_freeView(om->jacob_sens, om->neq);
  om->jacob_sens = nullptr;
  SparseMatrix_free(om->sensSparse);
  om->sensSparse = nullptr;
}

ASTNode_t *ODEModel_getSensIJEntry(odeModel_t *om, int i, int j)
{
  if (!om || !om->index_sens || j >= om->nsens)
    return nullptr;
  return SparseMatrix_get(om->sensSparse, i, j);
}

/* The column is the sensitivity parameter whose slot is vi2's, so that a
 * variable that is no sensitivity parameter gets no entry rather than
 * another parameter's. */
ASTNode_t *ODEModel_getSensEntry(odeModel_t *om, const variableIndex_t *vi1,
                                 const variableIndex_t *vi2)
{
  if (!om || !vi1 || !vi2 || !om->index_sens)
    return nullptr;
  for (int j = 0; j < om->nsens; j++)
    if (om->index_sens[j] == vi2->index)
      return ODEModel_getSensIJEntry(om, vi1->index, j);
  return nullptr;
}

variableIndex_t *ODEModel_getSensParamIndexByNum(odeModel_t *om, int j)
{
  if (!om || !om->index_sens || j < 0 || j >= om->nsens)
    return nullptr;
  return ODEModel_getVariableIndexByNum(om, om->index_sens[j]);
}

} // extern "C"
