/*
 * util.h - small helpers for native programs built on the library:
 * allocation that ends the process instead of returning null, joining a
 * directory and a file name, reading a whole line, and printing fatal
 * errors and warnings.
 *
 * Unlike the rest of the library these helpers never use the error log:
 * on failure they print to the standard error stream and exit with
 * status 1.
 */
#ifndef VORSTEL_UTIL_H
#define VORSTEL_UTIL_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VORSTEL_NORETURN __attribute__((noreturn))
#define VORSTEL_UTIL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VORSTEL_NORETURN
#define VORSTEL_UTIL_PRINTF(f, a)
#endif

/* Zero-filled block; ends the process when memory is exhausted (ENOMEM)
 * or the size is refused (EINVAL), returns null on any other failure. */
void *space(unsigned int size);
/* Zero-filled block of nmemb * size bytes; never null. */
void *xalloc(size_t nmemb, size_t size);
/* Resizes p (null: as space); on a failure that does not end the process
 * returns null and leaves p allocated and unchanged. */
void *xrealloc(void *p, unsigned int size);
void xfree(void *ptr);

/* "a/b", with no second '/' when a already ends in one; new text owned by
 * the caller.  An empty or null directory yields a copy of b. */
char *concat(const char *a, const char *b);
/* Next line of fp without its newline, any length; null at end of input. */
char *get_line(FILE *fp);

/* Print "FATAL ERROR: " (with the errno text when errno is set), the
 * formatted text and a newline to hdl (null: stderr), then exit(1). */
void fatal(FILE *hdl, const char *fmt, ...) VORSTEL_NORETURN VORSTEL_UTIL_PRINTF(2, 3);
/* Print "WARNING: ", the formatted text and a newline to hdl (null: stderr). */
void Warn(FILE *hdl, const char *fmt, ...) VORSTEL_UTIL_PRINTF(2, 3);
/* Print "\n<message>\n" to stderr, then exit(1). */
void nrerror(const char *message) VORSTEL_NORETURN;

#ifdef __cplusplus
}
#endif

#endif
