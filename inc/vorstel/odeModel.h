/*
 * odeModel.h - the ODE model: every quantity of a reduced SBML model
 * numbered as one slot of the value vector, the right-hand sides and
 * assignment formulas bound to those slots, and the optional symbolic
 * Jacobian and parametric matrices.
 *
 * Value-vector layout: slots 0..neq-1 are the ODE variables (rate rules in
 * rule order), then nass assigned variables (assignment rules in rule
 * order), then nconst constants (compartments, species, parameters not
 * governed by a rule, in model order), then nalg algebraic variables
 * (always none in a record creation returns).
 */
#ifndef VORSTEL_ODEMODEL_H
#define VORSTEL_ODEMODEL_H

#include <sbml/SBMLTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The block of the value vector a variable lies in. */
typedef enum variableType {
  ODE_VARIABLE = 0,        /* governed by a rate rule: slots 0 .. neq - 1 */
  ASSIGNMENT_VARIABLE = 1, /* governed by an assignment rule */
  CONSTANT = 2,            /* compartment, species or parameter of no rule */
  ALGEBRAIC_VARIABLE = 3   /* never produced: algebraic rules become assignment or rate rules */
} variableType_t;

/* A lookup result; owned by the caller, released with VariableIndex_free,
 * valid only for the model that made it. */
#ifndef VORSTEL_TYPEDEF_VARIABLEINDEX_T
#define VORSTEL_TYPEDEF_VARIABLEINDEX_T
typedef struct variableIndex variableIndex_t;
#endif
struct variableIndex {
  variableType_t type; /* block of the variable */
  int type_index;      /* position within its block */
  int index;           /* slot in the value vector */
};

/* The ODE model, owned by its caller (see the creators).  Field order is
 * relied upon by the Java bridge: do not reorder. */
#ifndef VORSTEL_TYPEDEF_ODEMODEL_T
#define VORSTEL_TYPEDEF_ODEMODEL_T
typedef struct odeModel odeModel_t;
#endif
struct odeModel {
  SBMLDocument_t *d;      /* read by ODEModel_createFromFile or a comp copy; owned */
  Model_t *m;             /* source model, not owned */
  Model_t *simple;        /* reduced model, owned */
  char **names;           /* names[i]: SBML id of slot i, owned */
  int neq;                /* ODE variables */
  int nalg;               /* algebraic rules */
  int nass;               /* assigned variables */
  int nconst;             /* constants */
  ASTNode_t **assignment; /* nass indexed formulas, owned; assignment[k] defines slot neq+k */
  ASTNode_t **algebraic;  /* nalg indexed formulas, owned */
  ASTNode_t **ode;        /* neq indexed right-hand sides, owned; ode[k] for slot k */
  /* neq x neq view of the Jacobian, or null; owned.  Built only while
   * neq * neq is at most 1,000,000: the entries outside the sparsity
   * pattern all point to one shared zero.  Larger models have only the
   * pattern (jacobSparse); ODEModel_getJacobianIJEntry answers for both. */
  ASTNode_t ***jacob;
  int jacobian;    /* 1 when jacob is complete and usable */
  int nsens;       /* number of sensitivity parameters */
  int *index_sens; /* the slots of the nsens parameters, or null; owned */
  /* neq x nsens view of the parametric matrix, or null; owned; built
   * only while neq * nsens is at most 1,000,000, as jacob */
  ASTNode_t ***jacob_sens;
  int sensitivity; /* 1 when jacob_sens is complete and usable */
  /* The entries of the two matrices whose right-hand side mentions the
   * column's variable (after the assignment rules were inserted), in
   * compressed-column order; every other entry is zero.  Null until
   * built; owned.  Internal layout: use the accessors below. */
  struct odeSparseMatrix *jacobSparse;
  struct odeSparseMatrix *sensSparse;
  /* The fast equilibria and differentiated algebraic rules a jump of the
   * state is moved back onto, or null; owned.  Internal. */
  struct vorstelHeld *held;
  /* The formulas above compiled for evaluation, built by the first
   * integration that needs them and kept for every later one, or null;
   * owned.  Internal. */
  struct odePrograms *programs;
  /* Whether a formula of the model calls delay: 0 until first asked,
   * then 1 (none) or 2; the walk over every formula is made once, not at
   * every run.  Internal. */
  int delayScan;
  /* The start value of every slot, in the unit the slot holds (a
   * species' amount or concentration), read from the reduced model when
   * an integration record is created for it; null until then.  Owned.
   * Internal. */
  struct odeModelStart *initial;
  /* The events and the formulas delay() reads before the start, copied
   * from the reduced and the source model when an integrator instance
   * makes its first run (resets of the instance run on what it read), so
   * that the run reads no SBML model; null until then.  Owned.
   * Internal. */
  struct odeEvents *events;
};

/* ------------------------------------------------ creation and release */

/* Reduces the SBML Level 2 or 3 model m to ODE form (Model_reduceToOdes) and
 * numbers its quantities as slots of the value vector, with every rule's
 * formula bound to those slots.  m stays the caller's, is only read and
 * must outlive the result; the caller releases the result with
 * ODEModel_free.  Returns null when the log holds an error or fatal entry
 * afterwards, also one left from earlier work, e.g. error 10003 "ODE model
 * could not be constructed" for a null m, a quantity without id or two
 * rules for one variable, 100032 for a Level 1 model, 10002 for an
 * algebraic rule that cannot be solved, 10004 for a reacting species' reaction without kinetic law,
 * 40000 for an event assigning to a name that is no slot of the model.  A
 * model with events is accepted with warning 10001.  The model of a comp
 * document is built from a flattened copy of the document, which the
 * result owns; the caller's document is left as it is (error 10031, with
 * libsbml's reasons, when it cannot be flattened). */
odeModel_t *ODEModel_create(Model_t *m);

/* ODEModel_create on the model of the Level 2 or 3 document d, which stays the
 * caller's and must outlive the result (a comp document: see
 * ODEModel_create).  Null (error 10003) for a null d, (error 100032) for a Level 1 document,
 * and as for ODEModel_create. */
odeModel_t *ODEModel_createFromSBML2(SBMLDocument_t *d);

/* Reads the SBML file sbmlFileName (parseModel, without schema validation;
 * Level 1 is converted to Level 2) and builds its ODE model, which then
 * owns the document.  Null when the log holds an error or fatal entry
 * afterwards, also one left from earlier work: libsbml's messages for the
 * file (with libsbml's ids as codes), 10031 for a file that cannot be
 * read or a comp model that cannot be flattened, 10008 for a file nested
 * too deep, and the entries of ODEModel_create. */
odeModel_t *ODEModel_createFromFile(const char *sbmlFileName);

/* Writes n values into the SBML model m before it is reduced: ids[k]
 * gets values[k], in the given order (a later value for the same id wins).
 * A compartment gets its size, a parameter its value, and a species its
 * initial amount when amounts is nonzero or the species has only substance
 * units, its initial concentration otherwise (the other one is unset).
 * The initial assignment of each id is removed, since the value given
 * replaces the one the model would compute at the start; every other
 * initial assignment, also one reading an id given here, stays and is
 * evaluated by the reduction with the values given.  m is changed in
 * place and stays the caller's.  Returns 1 when every value was written;
 * 0 at the first id that cannot be given a value, with error 10010
 * "<id>: '<id>' is given by an assignment rule at every time; it has no
 * value of its own to set" or "<id>: the model has no compartment,
 * species or parameter '<id>'" (the values before it are written), and 0
 * with error 10003 for a null m, a negative n or a null ids, values or
 * id. */
int ODEModel_writeValues(Model_t *m, int n, const char *const *ids, const double *values,
                         int amounts);

/* ODEModel_create on a copy of m's document with the n values written
 * into its model by ODEModel_writeValues (species values as
 * concentrations unless amounts is nonzero or the species has only
 * substance units), so that initial assignments and the start of
 * everything else are computed from the values given.  m stays the
 * caller's, unchanged, and may be released before the result: the result
 * owns the copy (its m points into it) and the caller releases the result
 * with ODEModel_free.  With n 0 the result equals ODEModel_create's on
 * the copy.  Null, with the entries of ODEModel_writeValues (10010,
 * 10003) or of ODEModel_create, when the log holds an error or fatal entry
 * afterwards, also one left from earlier work; null with error 10003 for a
 * model that belongs to no document. */
odeModel_t *ODEModel_createWithValues(Model_t *m, int n, const char *const *ids,
                                      const double *values, int amounts);

/* 0 when giving the n ids of om's source model new values changes the
 * start of nothing but those ids' own slots, so that setting the slots of
 * an instance of om (IntegratorInstance_setVariableValue, then the
 * assigned variables evaluated anew) starts a run exactly where a model
 * built by ODEModel_createWithValues would; 1 when it may change more, or
 * when that is not known.  The answer is 1 unless every id is a parameter
 * or species of the source and the source has no initial assignment, no
 * event, no algebraic rule, no fast reaction, no rule for a compartment,
 * no species reference with an id or a stoichiometry formula, no delay
 * and no held constraint: with all of these away, the reduction copies a
 * parameter's or species' value into its own slot only.  1 for a null om
 * or ids, or an n below 0.  Nothing is logged. */
int ODEModel_startDependsOnValues(odeModel_t *om, int n, const char *const *ids);

/* Releases om with its names, formulas, matrices, reduced model and, when
 * it read the file itself, the document; the source model stays the
 * caller's.  Null is accepted. */
void ODEModel_free(odeModel_t *om);

/* --------------------------------------------------------------- counts */

/* Number of slots of the value vector (neq + nass + nconst + nalg). */
int ODEModel_getNumValues(odeModel_t *om);
/* Number of ODE variables. */
int ODEModel_getNeq(odeModel_t *om);
/* Number of algebraic rules (0 in every model creation returns). */
int ODEModel_getNalg(odeModel_t *om);
/* Number of assigned variables. */
int ODEModel_getNumAssignments(odeModel_t *om);
/* Number of constants. */
int ODEModel_getNumConstants(odeModel_t *om);
/* Number of sensitivity parameters, once ODEModel_constructSensitivity or
 * an instance with sensitivities set them (0 before). */
int ODEModel_getNsens(odeModel_t *om);

/* ------------------------------------------------------------ variables */

/* 1 when symbol is the SBML id of a slot (exact, case-sensitive), else 0;
 * a null symbol gives 0.  Nothing is logged. */
int ODEModel_hasVariable(odeModel_t *model, const char *symbol);

/* A new index of the slot whose id is symbol, owned by the caller (release
 * with VariableIndex_free).  Null, with error 40000 "symbol <symbol> is not
 * in the model", when there is no such slot; null when memory runs out or
 * the log already holds a fatal entry. */
variableIndex_t *ODEModel_getVariableIndex(odeModel_t *om, const char *symbol);

/* A new index of slot i (0 .. ODEModel_getNumValues - 1), owned by the
 * caller.  Null, with error 40000 "No such variable in the model", for
 * another i; null when memory runs out or the log already holds a fatal
 * entry. */
variableIndex_t *ODEModel_getVariableIndexByNum(odeModel_t *om, int i);

/* A new index of the i-th ODE variable, assigned variable or constant (from
 * 0 within the block), owned by the caller; null without a log entry when i
 * lies outside the block, and as ODEModel_getVariableIndexByNum. */
variableIndex_t *ODEModel_getOdeVariableIndex(odeModel_t *om, int i);
variableIndex_t *ODEModel_getAssignedVariableIndex(odeModel_t *om, int i);
variableIndex_t *ODEModel_getConstantIndex(odeModel_t *om, int i);

/* The SBML id of the slot vi, owned by the model; null for a null om or vi
 * or a slot outside the model. */
const char *ODEModel_getVariableName(odeModel_t *om, const variableIndex_t *vi);

/* The indexed right-hand side of the ODE variable vi, owned by the model
 * (do not free or change it); null when vi is no ODE variable of om. */
ASTNode_t *ODEModel_getOde(odeModel_t *om, const variableIndex_t *vi);

/* The indexed formula of the assigned variable vi, owned by the model;
 * null when vi is no assigned variable of om. */
ASTNode_t *ODEModel_getAssignment(odeModel_t *om, const variableIndex_t *vi);

/* Releases an index.  Null is accepted. */
void VariableIndex_free(variableIndex_t *vi);

/* The reduced model (a libsbml model holding the ODEs as rate rules), owned
 * by the ODE model. */
Model_t *ODEModel_getModel(odeModel_t *om);

/* The SBML id of every slot, in slot order, each followed by a blank, then
 * a newline, on standard output. */
void ODEModel_dumpNames(odeModel_t *om);

/* -------------------------------- Jacobian and parametric matrices */

/* Builds the symbolic Jacobian: entry (i, j) is the derivative of the
 * right-hand side of ODE variable i, with the assignment rules inserted,
 * by ODE variable j, simplified and indexed.  Only the entries whose
 * right-hand side mentions variable j are built (the sparsity pattern);
 * all others are one shared zero.  A matrix built before is
 * replaced.  Returns 1 when every entry could be differentiated (the
 * jacobian flag is then 1); 0 otherwise, with warning 10005 "<n> entries of
 * the Jacobian matrix could not be constructed, ..." (the matrix is kept,
 * the failed entries naming "differentiation_failed"), and 0 with no
 * matrix for a null om or when memory runs out. */
int ODEModel_constructJacobian(odeModel_t *om);

/* Jacobian entry (i, j), owned by the model (a shared zero outside the
 * sparsity pattern); null without a Jacobian or for indexes outside
 * 0 .. neq - 1. */
ASTNode_t *ODEModel_getJacobianIJEntry(odeModel_t *om, int i, int j);

/* Jacobian entry of the ODE variables vi1 (row) and vi2 (column), owned by
 * the model; null as for ODEModel_getJacobianIJEntry or for a null index. */
ASTNode_t *ODEModel_getJacobianEntry(odeModel_t *om, const variableIndex_t *vi1,
                                     const variableIndex_t *vi2);

/* The determinant of a complete Jacobian as a new formula, owned by the
 * caller (ASTNode_free); null without a complete Jacobian. */
ASTNode_t *ODEModel_constructDeterminant(odeModel_t *om);

/* Makes every constant a sensitivity parameter and builds the parametric
 * matrix: entry (i, j) is the derivative of the right-hand side of ODE
 * variable i, with the assignment rules inserted, by parameter j,
 * simplified and indexed.  Whatever was built before is replaced.  Returns
 * 1 when every entry could be differentiated (the sensitivity flag is then
 * 1); 0 otherwise, with warning 10007 (the matrix is kept), and 0 for a
 * null om or when memory runs out. */
int ODEModel_constructSensitivity(odeModel_t *om);

/* Releases the parametric matrix and the parameter slots; the counts and
 * flags stay.  Null is accepted. */
void ODEModel_freeSensitivity(odeModel_t *om);

/* Parametric entry (i, j), owned by the model (a shared zero outside the
 * sparsity pattern); null without the matrix or for indexes outside it. */
ASTNode_t *ODEModel_getSensIJEntry(odeModel_t *om, int i, int j);

/* Parametric entry of the ODE variable vi1 by the sensitivity parameter
 * whose slot is vi2's, owned by the model; null when vi2 is no sensitivity
 * parameter or there is no matrix. */
ASTNode_t *ODEModel_getSensEntry(odeModel_t *om, const variableIndex_t *vi1,
                                 const variableIndex_t *vi2);

/* Number of entries of the Jacobian's sparsity pattern (those whose
 * right-hand side mentions the column's variable); 0 without a Jacobian
 * or for a null om. */
int ODEModel_getJacobianNonzeros(odeModel_t *om);

/* A new index of sensitivity parameter j, owned by the caller; null
 * without sensitivity parameters or for j outside 0 .. nsens - 1. */
variableIndex_t *ODEModel_getSensParamIndexByNum(odeModel_t *om, int j);

#ifdef __cplusplus
}
#endif

#endif
