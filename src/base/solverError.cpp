/*
 * solverError.cpp - the process-wide error log.
 *
 * Messages are kept in three lists, one per severity, in recording order.
 * Running out of memory is reported by a fixed message that needs no
 * memory of its own, counted as one extra fatal message.
 */
#include "vorstel/solverError.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

namespace {

typedef std::vector<solverErrorMessage_t *> MessageList;

/* Created on first use and never destroyed, so the log survives static
 * destruction and its records stay reachable until the process ends. */
MessageList *solverErrors[NUMBER_OF_ERROR_TYPES];
int memoryExhaustion = 0;

char memoryExhaustionText[] = "No more memory avaliable";
solverErrorMessage_t memoryExhaustionFixedMessage = {memoryExhaustionText,
                                                     SOLVER_ERROR_NO_MORE_MEMORY_AVAILABLE};
char memoryExhaustionDump[] = "Fatal Error\t30000\tNo more memory avaliable\n";

const char *const typeWords[NUMBER_OF_ERROR_TYPES] = {"Fatal Error", "      Error", "    Warning"};

bool validType(int type) { return type >= 0 && type < NUMBER_OF_ERROR_TYPES; }

int storedCount(int type) { return solverErrors[type] ? (int)solverErrors[type]->size() : 0; }

void freeMessage(solverErrorMessage_t *m)
{
  if (m) {
    free(m->message);
    free(m);
  }
}

/* Appends m to the list of type; false when memory ran out. */
bool appendMessage(int type, solverErrorMessage_t *m)
{
  try {
    if (!solverErrors[type])
      solverErrors[type] = new MessageList();
    solverErrors[type]->push_back(m);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

} // namespace

extern "C" {

void SolverError_error(errorType_t type, int errorCode, const char *fmt, ...)
{
  if (!validType(type))
    return;
  char buffer[2000];
  buffer[0] = '\0';
  if (fmt) {
    va_list args;
    va_start(args, fmt);
    if (vsnprintf(buffer, sizeof buffer, fmt, args) < 0)
      buffer[0] = '\0';
    va_end(args);
  }
  solverErrorMessage_t *m = (solverErrorMessage_t *)calloc(1, sizeof(solverErrorMessage_t));
  if (!m) {
    memoryExhaustion = 1;
    return;
  }
  size_t len = strlen(buffer);
  m->message = (char *)calloc(len + 1, 1);
  if (!m->message) {
    free(m);
    memoryExhaustion = 1;
    return;
  }
  memcpy(m->message, buffer, len + 1);
  m->errorCode = errorCode;
  if (!appendMessage(type, m)) {
    freeMessage(m);
    memoryExhaustion = 1;
  }
}

int SolverError_getNum(errorType_t type)
{
  if (!validType(type))
    return 0;
  int n = storedCount(type);
  if (type == FATAL_ERROR_TYPE && memoryExhaustion)
    n++;
  return n;
}

solverErrorMessage_t *SolverError_getError(errorType_t type, int errorNum)
{
  if (!validType(type) || errorNum < 0)
    return nullptr;
  int n = storedCount(type);
  if (errorNum < n)
    return (*solverErrors[type])[errorNum];
  if (type == FATAL_ERROR_TYPE && memoryExhaustion && errorNum == n)
    return &memoryExhaustionFixedMessage;
  return nullptr;
}

/* An invalid position answers null and 0 rather than crashing. */
char *SolverError_getMessage(errorType_t type, int errorNum)
{
  solverErrorMessage_t *m = SolverError_getError(type, errorNum);
  return m ? m->message : nullptr;
}

errorCode_t SolverError_getCode(errorType_t type, int errorNum)
{
  solverErrorMessage_t *m = SolverError_getError(type, errorNum);
  return m ? (errorCode_t)m->errorCode : (errorCode_t)0;
}

errorCode_t SolverError_getLastCode(errorType_t type)
{
  int n = SolverError_getNum(type);
  return n ? SolverError_getCode(type, n - 1) : (errorCode_t)0;
}

void SolverError_clear(void)
{
  for (int type = 0; type < NUMBER_OF_ERROR_TYPES; type++) {
    if (!solverErrors[type])
      continue;
    for (solverErrorMessage_t *m : *solverErrors[type])
      freeMessage(m);
    solverErrors[type]->clear();
  }
  memoryExhaustion = 0;
}

void SolverError_dump(void)
{
  char *text = SolverError_dumpToString();
  fputs(text, stderr);
  SolverError_freeDumpString(text);
}

void SolverError_dumpAndClearErrors(void)
{
  SolverError_dump();
  SolverError_clear();
}

char *SolverError_dumpToString(void)
{
  if (memoryExhaustion)
    return memoryExhaustionDump;
  int size = SolverError_dumpHelper(nullptr);
  char *text = (char *)SolverError_calloc((size_t)size, 1);
  if (memoryExhaustion || !text)
    return memoryExhaustionDump;
  SolverError_dumpHelper(text);
  return text;
}

/* Compares against the fixed text rather than testing the memory flag, so
 * a buffer is released even when memory ran out after the dump was made,
 * and the fixed text is never released even after a clear. */
void SolverError_freeDumpString(char *message)
{
  if (message != memoryExhaustionDump)
    free(message);
}

int SolverError_dumpHelper(char *s)
{
  int total = 1;
  char *out = s;
  for (int type = 0; type < NUMBER_OF_ERROR_TYPES; type++) {
    int n = storedCount(type);
    for (int i = 0; i < n; i++) {
      const solverErrorMessage_t *m = (*solverErrors[type])[i];
      char code[35];
      SolverError_itoa(m->errorCode, code, 10);
      if (out)
        out += sprintf(out, "%s\t%s\t%s\n", typeWords[type], code, m->message);
      else
        total += (int)(strlen(typeWords[type]) + strlen(code) + strlen(m->message) + 3);
    }
  }
  if (out) {
    *out = '\0';
    return (int)(out - s) + 1;
  }
  return total;
}

void SolverError_haltOnErrors(void)
{
  if (SolverError_getNum(ERROR_ERROR_TYPE) || SolverError_getNum(FATAL_ERROR_TYPE))
    exit(1);
}

int SolverError_isMemoryExhausted(void) { return memoryExhaustion; }

void *SolverError_calloc(size_t num, size_t size)
{
  void *p = calloc(num, size);
  if (!p)
    memoryExhaustion = 1;
  return p;
}

char *SolverError_itoa(int value, char *result, int base)
{
  if (base < 2 || base > 16) {
    result[0] = '\0';
    return result;
  }
  static const char digits[] = "0123456789abcdef";
  char *p = result;
  int v = value;
  do {
    int r = v % base; /* sign of the dividend: never negate INT_MIN */
    *p++ = digits[r < 0 ? -r : r];
    v /= base;
  } while (v != 0);
  if (value < 0)
    *p++ = '-';
  *p = '\0';
  for (char *a = result, *b = p - 1; a < b; a++, b--) {
    char t = *a;
    *a = *b;
    *b = t;
  }
  return result;
}

} // extern "C"
