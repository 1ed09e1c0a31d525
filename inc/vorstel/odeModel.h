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

typedef enum variableType {
  ODE_VARIABLE = 0,
  ASSIGNMENT_VARIABLE = 1,
  CONSTANT = 2,
  ALGEBRAIC_VARIABLE = 3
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

/* Field order is relied upon by the Java bridge: do not reorder. */
#ifndef VORSTEL_TYPEDEF_ODEMODEL_T
#define VORSTEL_TYPEDEF_ODEMODEL_T
typedef struct odeModel odeModel_t;
#endif
struct odeModel {
  SBMLDocument_t *d;       /* read by ODEModel_createFromFile or a comp copy; owned */
  Model_t *m;              /* source model, not owned */
  Model_t *simple;         /* reduced model, owned */
  char **names;            /* names[i]: SBML id of slot i, owned */
  int neq;                 /* ODE variables */
  int nalg;                /* algebraic rules */
  int nass;                /* assigned variables */
  int nconst;              /* constants */
  ASTNode_t **assignment;  /* nass indexed formulas; assignment[k] defines slot neq+k */
  ASTNode_t **algebraic;   /* nalg indexed formulas */
  ASTNode_t **ode;         /* neq indexed right-hand sides; ode[k] for slot k */
  ASTNode_t ***jacob;      /* neq x neq, or null */
  int jacobian;            /* 1 when jacob is complete and usable */
  int nsens;               /* number of sensitivity parameters */
  int *index_sens;         /* nsens slots, or null */
  ASTNode_t ***jacob_sens; /* neq x nsens, or null */
  int sensitivity;         /* 1 when jacob_sens is complete and usable */
};

/* Creation and release */
odeModel_t *ODEModel_create(Model_t *m);
odeModel_t *ODEModel_createFromSBML2(SBMLDocument_t *d);
odeModel_t *ODEModel_createFromFile(const char *sbmlFileName);
void ODEModel_free(odeModel_t *om);

/* Counts */
int ODEModel_getNumValues(odeModel_t *om);
int ODEModel_getNeq(odeModel_t *om);
int ODEModel_getNalg(odeModel_t *om);
int ODEModel_getNumAssignments(odeModel_t *om);
int ODEModel_getNumConstants(odeModel_t *om);
int ODEModel_getNsens(odeModel_t *om);

/* Variables */
int ODEModel_hasVariable(odeModel_t *model, const char *symbol);
variableIndex_t *ODEModel_getVariableIndex(odeModel_t *om, const char *symbol);
variableIndex_t *ODEModel_getVariableIndexByNum(odeModel_t *om, int i);
variableIndex_t *ODEModel_getOdeVariableIndex(odeModel_t *om, int i);
variableIndex_t *ODEModel_getAssignedVariableIndex(odeModel_t *om, int i);
variableIndex_t *ODEModel_getConstantIndex(odeModel_t *om, int i);
const char *ODEModel_getVariableName(odeModel_t *om, const variableIndex_t *vi);
ASTNode_t *ODEModel_getOde(odeModel_t *om, const variableIndex_t *vi);
ASTNode_t *ODEModel_getAssignment(odeModel_t *om, const variableIndex_t *vi);
void VariableIndex_free(variableIndex_t *vi);
Model_t *ODEModel_getModel(odeModel_t *om);
void ODEModel_dumpNames(odeModel_t *om);

/* Jacobian and parametric matrices */
int ODEModel_constructJacobian(odeModel_t *om);
ASTNode_t *ODEModel_getJacobianIJEntry(odeModel_t *om, int i, int j);
ASTNode_t *ODEModel_getJacobianEntry(odeModel_t *om, const variableIndex_t *vi1,
                                     const variableIndex_t *vi2);
ASTNode_t *ODEModel_constructDeterminant(odeModel_t *om);
int ODEModel_constructSensitivity(odeModel_t *om);
void ODEModel_freeSensitivity(odeModel_t *om);
ASTNode_t *ODEModel_getSensIJEntry(odeModel_t *om, int i, int j);
ASTNode_t *ODEModel_getSensEntry(odeModel_t *om, const variableIndex_t *vi1,
                                 const variableIndex_t *vi2);
variableIndex_t *ODEModel_getSensParamIndexByNum(odeModel_t *om, int j);

#ifdef __cplusplus
}
#endif

#endif
