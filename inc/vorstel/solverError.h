/*
 * solverError.h - the process-wide error log of the Vorstel library.
 *
 * Every operation of the library reports failure by recording a message of
 * one of three severities into this log and returning null or 0.  Callers
 * test the log (see the RETURN_ON_* checks below) rather than return codes.
 * The log is not thread safe; use the library from one thread at a time.
 */
#ifndef VORSTEL_SOLVERERROR_H
#define VORSTEL_SOLVERERROR_H

#include <stddef.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Severity of a message; the order is the order of the dump. */
typedef enum errorType {
  FATAL_ERROR_TYPE = 0,
  ERROR_ERROR_TYPE = 1,
  WARNING_ERROR_TYPE = 2,
  NUMBER_OF_ERROR_TYPES = 3
} errorType_t;

/* Codes recorded by the library.  Messages copied from libsbml carry
 * libsbml's ids and CVODES failures carry CVODES flags, so a stored code is
 * any int. */
typedef enum errorCode {
  SOLVER_ERROR_ODE_COULD_NOT_BE_CONSTRUCTED_FOR_SPECIES = 10000,
  SOLVER_ERROR_THE_MODEL_CONTAINS_EVENTS = 10001,
  SOLVER_ERROR_THE_MODEL_CONTAINS_ALGEBRAIC_RULES = 10002,
  SOLVER_ERROR_ODE_MODEL_COULD_NOT_BE_CONSTRUCTED = 10003,
  SOLVER_ERROR_NO_KINETIC_LAW_FOUND_FOR_REACTION = 10004,
  SOLVER_ERROR_ENTRIES_OF_THE_JACOBIAN_MATRIX_COULD_NOT_BE_CONSTRUCTED = 10005,
  SOLVER_ERROR_MODEL_NOT_SIMPLIFIED = 10006,
  SOLVER_ERROR_ENTRIES_OF_THE_PARAMETRIC_MATRIX_COULD_NOT_BE_CONSTRUCTED = 10007,
  /* An SBML document nested deeper than the reader survives; it is refused
   * before libsbml parses it (error entry). */
  SOLVER_ERROR_DOCUMENT_TOO_DEEP = 10008,
  /* Inlining a function definition or a formula would make a formula larger
   * than the library builds; the formula is left as it was (error entry). */
  SOLVER_ERROR_EXPANDED_FORMULA_TOO_LARGE = 10009,
  SOLVER_ERROR_MAKE_SURE_SCHEMA_IS_ON_PATH = 10030,
  SOLVER_ERROR_CANNOT_PARSE_MODEL = 10031,
  SOLVER_ERROR_DOCUMENTLEVEL_ONE = 100032,
  SOLVER_ERROR_NO_GRAPHVIZ = 10050,
  SOLVER_ERROR_INTEGRATOR_SETTINGS = 10100,
  SOLVER_ERROR_VARY_SETTINGS = 10101,
  SOLVER_ERROR_INTEGRATION_NOT_SUCCESSFUL = 20000,
  SOLVER_ERROR_EVENT_TRIGGER_FIRED = 20001,
  SOLVER_ERROR_CVODE_MALLOC_FAILED = 20002,
  /* An ODE variable became NaN or infinite in a step CVODES reported as
   * successful; the step fails (error entry). */
  SOLVER_ERROR_STATE_NOT_FINITE = 20003,
  SOLVER_ERROR_AST_UNKNOWN_NODE_TYPE = 20100,
  SOLVER_ERROR_AST_UNKNOWN_FAILURE = 20101,
  SOLVER_ERROR_AST_EVALUATION_FAILED_MISSING_VALUE = 20102,
  SOLVER_ERROR_AST_EVALUATION_FAILED_DELAY = 20103,
  SOLVER_ERROR_AST_EVALUATION_FAILED_LAMBDA = 20104,
  SOLVER_ERROR_AST_EVALUATION_FAILED_FUNCTION = 20105,
  SOLVER_ERROR_AST_EVALUATION_FAILED_FLOAT_FACTORIAL = 20106,
  SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_CONSTANT = 20110,
  SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_OPERATOR = 20111,
  SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_LAMBDA = 20112,
  SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_DELAY = 20114,
  SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_FACTORIAL = 20115,
  SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_PIECEWISE = 20117,
  SOLVER_ERROR_AST_DIFFERENTIATION_FAILED_LOGICAL_OR_RELATIONAL = 20118,
  SOLVER_ERROR_CVODE_RESULTS_FAILED = 20201,
  SOLVER_ERROR_SBML_RESULTS_FAILED = 20202,
  SOLVER_MESSAGE_RERUN_WITH_OR_WO_JACOBIAN = 20500,
  SOLVER_MESSAGE_STEADYSTATE_FOUND = 20501,
  SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE = 30000,
  SOLVER_ERROR_SYMBOL_IS_NOT_IN_MODEL = 40000,
  SOLVER_ERROR_ATTEMPTING_TO_COPY_VARIABLE_STATE_BETWEEN_INSTANCES_OF_DIFFERENT_MODELS = 40001,
  /* Never recorded: they widen the enumeration to every int, so libsbml
   * ids and negative CVODES flags are valid errorCode_t values in C++. */
  SOLVER_ERROR_CODE_MIN_ = -2147483647 - 1,
  SOLVER_ERROR_CODE_MAX_ = 2147483647
} errorCode_t;

/* One stored message. */
typedef struct solverErrorMessage {
  char *message; /* formatted text, owned by the log */
  int errorCode; /* code given when recorded */
} solverErrorMessage_t;

#if defined(__GNUC__)
#define VORSTEL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VORSTEL_PRINTF(f, a)
#endif

void SolverError_error(errorType_t type, int errorCode, const char *fmt, ...) VORSTEL_PRINTF(3, 4);
int SolverError_getNum(errorType_t type);
solverErrorMessage_t *SolverError_getError(errorType_t type, int errorNum);
char *SolverError_getMessage(errorType_t type, int errorNum);
errorCode_t SolverError_getCode(errorType_t type, int errorNum);
errorCode_t SolverError_getLastCode(errorType_t type);
void SolverError_clear(void);
void SolverError_dump(void);
void SolverError_dumpAndClearErrors(void);
char *SolverError_dumpToString(void);
void SolverError_freeDumpString(char *message);
int SolverError_dumpHelper(char *s);
void SolverError_haltOnErrors(void);
int SolverError_isMemoryExhausted(void);
void *SolverError_calloc(size_t num, size_t size);
char *SolverError_itoa(int value, char *result, int base);

#ifdef __cplusplus
}
#endif

/* Checks for callers; each takes effect in the function that uses it. */
#define RETURN_ON_ERRORS_WITH(x)                                                                   \
  do {                                                                                             \
    if (SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE))              \
      return x;                                                                                    \
  } while (0)

#define RETURN_ON_FATALS_WITH(x)                                                                   \
  do {                                                                                             \
    if (SolverError_getNum(FATAL_ERROR_TYPE))                                                      \
      return x;                                                                                    \
  } while (0)

/* A block obtained while an earlier fatal message is still in the log is
 * released again, so the early return leaks nothing; _ref is then null. */
#define ASSIGN_NEW_MEMORY_BLOCK(_ref, _num, _type, _return)                                        \
  do {                                                                                             \
    (_ref) = (_type *)SolverError_calloc((_num), sizeof(_type));                                   \
    if (SolverError_getNum(FATAL_ERROR_TYPE)) {                                                    \
      free(_ref);                                                                                  \
      (_ref) = NULL;                                                                               \
      return _return;                                                                              \
    }                                                                                              \
  } while (0)

#define ASSIGN_NEW_MEMORY(_ref, _type, _return) ASSIGN_NEW_MEMORY_BLOCK(_ref, 1, _type, _return)

#endif
