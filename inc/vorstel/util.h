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

/* Attributes that let GCC and Clang check format arguments and know that
 * a function does not return. */
#if defined(__GNUC__)
#define VORSTEL_NORETURN __attribute__((noreturn))
#define VORSTEL_UTIL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VORSTEL_NORETURN
#define VORSTEL_UTIL_PRINTF(f, a)
#endif

/* A zero-filled block of size bytes, owned by the caller (free or xfree);
 * ends the process when memory is exhausted (ENOMEM) or the size is
 * refused (EINVAL), returns null on any other failure. */
void *space(unsigned int size);
/* A zero-filled block of nmemb * size bytes, owned by the caller; never
 * null: any failure ends the process with "FATAL ERROR: ...". */
void *xalloc(size_t nmemb, size_t size);
/* Resizes p to size bytes (at least one is kept; null p: as space) and
 * returns the block, which may have moved.  Ends the process as space
 * does; on another failure returns null and leaves p allocated and
 * unchanged. */
void *xrealloc(void *p, unsigned int size);
/* Releases ptr.  Null is accepted. */
void xfree(void *ptr);

/* "a/b", with no second '/' when a already ends in one, as new text owned
 * by the caller (free).  An empty or null directory yields a copy of b; a
 * null b counts as "".  Ends the process when memory is exhausted. */
char *concat(const char *a, const char *b);
/* The next line of fp without its newline, of any length, as new text
 * owned by the caller (free); null at end of input, or after a failed
 * allocation that does not end the process. */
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
