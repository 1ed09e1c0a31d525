/*
 * callocFailure.h - makes one chosen calloc fail.  Include it in exactly one
 * file of a test program that is linked with -Wl,--wrap=calloc (see the
 * program's .cmake file).
 */
#ifndef VORSTEL_CALLOC_FAILURE_H
#define VORSTEL_CALLOC_FAILURE_H

#include <cstddef>

/* Calls that succeed before one fails; -1: none fails.  After the failure
 * it is -1 again, so a test can tell whether the failure was reached. */
static int callocPasses = -1;

extern "C" void *__real_calloc(size_t num, size_t size);
extern "C" void *__wrap_calloc(size_t num, size_t size)
{
  if (callocPasses == 0) {
    callocPasses = -1;
    return nullptr;
  }
  if (callocPasses > 0)
    callocPasses--;
  return __real_calloc(num, size);
}

#endif
