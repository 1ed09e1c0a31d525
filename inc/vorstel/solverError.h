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
  FATAL_ERROR_TYPE = 0,     /* stops all further work that tests the log */
  ERROR_ERROR_TYPE = 1,     /* stops creators and the integration */
  WARNING_ERROR_TYPE = 2,   /* informs only */
  NUMBER_OF_ERROR_TYPES = 3 /* the number of severities, not one itself */
} errorType_t;

/* Codes recorded by the library; the severity a code is recorded with is
 * fixed:
 * - errors: 10000 a species' ODE could not be built, 10002 an algebraic
 *   rule of the model cannot be solved, 10003 the ODE model could not be built, 10004 a
 *   reaction of a reacting species has no kinetic law, 10008 an SBML
 *   document nested too deep to be read, 10009 a formula that expanding
 *   the function definitions would make too large (naming the function),
 *   10010 a value given for an id that cannot be given one,
 *   10031 an SBML file could not be
 *   read, validated or flattened, 100032 (six digits) the document is of
 *   Level 1, 10100 settings without output times or with an end or output
 *   time that is not a finite time after the start, or sensitivities for
 *   a model that uses delay (with located events
 *   also an event without trigger formula, a negative delay, or events
 *   that keep firing without time advancing), 20001 an event fired
 *   while HaltOnEvent is set, 20003 an ODE variable became NaN or
 *   infinite, 20106 factorial of a non-integer, 40000 a name not in the
 *   model (also an event assigning to one), 40001 copying state between
 *   instances of different models;
 * - fatal: 20002 CVODES structures could not be created, 20100 an unknown
 *   node type or empty formula in evaluation, 20102 a name without a
 *   value, 20103 delay (no longer recorded: delays are evaluated), 20104 lambda, 20105 a call of an undefined
 *   function (all in evaluation, which yields 0 for them), 30000 memory
 *   exhausted;
 * - warnings: 10001 the model has events (checked only at output times
 *   unless the settings locate them), and, with located events,
 *   sensitivities not corrected for a jump (an event, or a switch of a
 *   right-hand side), 10005 and 10007 Jacobian or parametric entries
 *   could not be differentiated, 10006 Jacobian construction skipped,
 *   10030 a schema file is missing or unreadable, 20000 an integration
 *   step failed, 20100 and 20111 to 20118 differentiation failed, 20500
 *   the automatic rerun with the other Jacobian, 20501 a steady state
 *   stopped the run.
 * 10050, 10101, 20101, 20110, 20201 and 20202 are never recorded.
 * Messages copied from libsbml carry libsbml's ids, schema violations
 * libxml2's error numbers, and failed CVODES steps negative flags in the
 * library's numbering (see cvodeSolver.h), so a stored code is any int. */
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
  /* A value given to ODEModel_writeValues or ODEModel_createWithValues
   * names no compartment, species or parameter of the model, or one that
   * an assignment rule governs (error entry). */
  SOLVER_ERROR_VALUE_CANNOT_BE_SET = 10010,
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

/* One stored message, owned by the log. */
typedef struct solverErrorMessage {
  char *message; /* formatted text, owned by the log */
  int errorCode; /* code given when recorded */
} solverErrorMessage_t;

/* Lets GCC and Clang check the arguments of a format (position f) against
 * the values that follow it (from position a). */
#if defined(__GNUC__)
#define VORSTEL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VORSTEL_PRINTF(f, a)
#endif

/* Records a message of severity type with errorCode (any int: an
 * errorCode_t, a libsbml message id or a CVODES flag) and the text
 * formatted from fmt, cut to 1999 characters; a null fmt records an empty
 * text.  An invalid type records nothing.  When memory runs out the
 * message is dropped and the log counts the fixed fatal message 30000
 * instead (see SolverError_isMemoryExhausted).  Never ends the process. */
void SolverError_error(errorType_t type, int errorCode, const char *fmt, ...) VORSTEL_PRINTF(3, 4);

/* Number of messages of severity type; for FATAL_ERROR_TYPE one more while
 * memory is exhausted.  0 for an invalid type. */
int SolverError_getNum(errorType_t type);

/* The errorNum-th message (from 0, in recording order) of severity type,
 * owned by the log and valid until the next SolverError_clear.  Under
 * memory exhaustion the position after the last stored fatal message
 * holds the fixed message "No more memory avaliable" with code 30000.
 * Null for an invalid type or a position outside 0 ..
 * SolverError_getNum(type) - 1. */
solverErrorMessage_t *SolverError_getError(errorType_t type, int errorNum);

/* Text of the message at that position, owned by the log and valid until
 * the next SolverError_clear; null when there is no such message. */
char *SolverError_getMessage(errorType_t type, int errorNum);

/* Code of the message at that position; 0 when there is no such message. */
errorCode_t SolverError_getCode(errorType_t type, int errorNum);

/* Code of the last message of severity type (30000 for fatal messages
 * while memory is exhausted); 0 when there is none.  The integrator
 * returns it as the reason it stopped. */
errorCode_t SolverError_getLastCode(errorType_t type);

/* Releases every message of all severities and resets the memory flag.
 * Callers clear the log before a new unit of work, since the checks below
 * and several operations look at the whole log.  Invalidates every pointer
 * the reading functions returned. */
void SolverError_clear(void);

/* Writes the dump (see SolverError_dumpToString) to the standard error
 * stream; the log is unchanged. */
void SolverError_dump(void);

/* SolverError_dump, then SolverError_clear. */
void SolverError_dumpAndClearErrors(void);

/* The log as text: one line "<word>\t<code>\t<text>\n" per message, fatal
 * messages first, then errors, then warnings, each in recording order; the
 * words are "Fatal Error", "      Error" and "    Warning".  An empty log
 * gives "".  The caller releases the text with SolverError_freeDumpString
 * (not free).  While memory is exhausted, and when the text cannot be
 * allocated, the result is the fixed text
 * "Fatal Error\t30000\tNo more memory avaliable\n" alone. */
char *SolverError_dumpToString(void);

/* Releases a text of SolverError_dumpToString; the fixed text of memory
 * exhaustion is left alone.  Null is accepted. */
void SolverError_freeDumpString(char *message);

/* With s null: the number of bytes the dump of the stored messages needs,
 * its terminating zero included.  With s a buffer of at least that size:
 * writes the dump (without the fixed memory message) into s; the result
 * is then of no use.  SolverError_dumpToString is built on it. */
int SolverError_dumpHelper(char *s);

/* Ends the process with exit status 1, printing nothing, when the log
 * holds an error or a fatal message (the memory flag counts); otherwise
 * returns. */
void SolverError_haltOnErrors(void);

/* 1 once an allocation through the log failed, until SolverError_clear;
 * else 0. */
int SolverError_isMemoryExhausted(void);

/* The library's allocator: a zero-filled block of num * size bytes, owned
 * by the caller (release with free), or null.  A failure sets the memory
 * flag, so that it counts as a fatal message (code 30000) and every later
 * check of the log stops early; test SolverError_getNum(FATAL_ERROR_TYPE)
 * after each call, as ASSIGN_NEW_MEMORY_BLOCK does. */
void *SolverError_calloc(size_t num, size_t size);

/* Writes value in base (2 to 16, digits "0123456789abcdef", a leading '-'
 * when negative) into result and returns result; another base gives "".
 * result needs room for 34 characters (INT_MIN in base 2 with sign and
 * zero). */
char *SolverError_itoa(int value, char *result, int base);

#ifdef __cplusplus
}
#endif

/* Checks for callers; each takes effect in the function that uses it and
 * looks at the whole log, so a message left from earlier work counts as
 * well.  RETURN_ON_ERRORS_WITH(x) returns x from the calling function when
 * the log holds an error or fatal message (or memory ran out). */
#define RETURN_ON_ERRORS_WITH(x)                                                                   \
  do {                                                                                             \
    if (SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE))              \
      return x;                                                                                    \
  } while (0)

/* Returns x from the calling function when the log holds a fatal message
 * (or memory ran out). */
#define RETURN_ON_FATALS_WITH(x)                                                                   \
  do {                                                                                             \
    if (SolverError_getNum(FATAL_ERROR_TYPE))                                                      \
      return x;                                                                                    \
  } while (0)

/* Sets _ref to a zero-filled block of _num elements of _type from
 * SolverError_calloc and returns _return from the calling function when
 * the log then holds a fatal message.  A block obtained while an earlier
 * fatal message is still in the log is released again, so the early
 * return leaks nothing; _ref is then null. */
#define ASSIGN_NEW_MEMORY_BLOCK(_ref, _num, _type, _return)                                        \
  do {                                                                                             \
    (_ref) = (_type *)SolverError_calloc((_num), sizeof(_type));                                   \
    if (SolverError_getNum(FATAL_ERROR_TYPE)) {                                                    \
      free(_ref);                                                                                  \
      (_ref) = NULL;                                                                               \
      return _return;                                                                              \
    }                                                                                              \
  } while (0)

/* ASSIGN_NEW_MEMORY_BLOCK for a single element. */
#define ASSIGN_NEW_MEMORY(_ref, _type, _return) ASSIGN_NEW_MEMORY_BLOCK(_ref, 1, _type, _return)

#endif
