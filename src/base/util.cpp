/*
 * util.cpp - allocation that ends the process on failure, path joining,
 * whole-line reading and fatal/warning printing.
 */
#include "vorstel/util.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

extern "C" {

/* Shared failure policy of space and xrealloc: exhaustion and refused sizes
 * end the process; anything else is left to the caller. */
static void allocationFailed(int err, const char *sizeFormat, unsigned int size,
                             const char *invalidText, const char *noMemoryText)
{
  if (err == EINVAL) {
    fprintf(stderr, sizeFormat, size);
    nrerror(invalidText);
  }
  if (err == ENOMEM)
    nrerror(noMemoryText);
}

void *space(unsigned int size)
{
  errno = 0;
  void *p = calloc(1, size);
  if (!p)
    allocationFailed(errno, "SPACE: requested size: %u\n", size,
                     "SPACE allocation failure -> EINVAL", "SPACE allocation failure -> no memory");
  return p;
}

void *xalloc(size_t nmemb, size_t size)
{
  void *p = calloc(nmemb, size);
  if (!p) {
    errno = ENOMEM;
    fatal(stderr, "xalloc(): %s\n", strerror(ENOMEM));
  }
  return p;
}

void *xrealloc(void *p, unsigned int size)
{
  if (!p)
    return space(size);
  /* realloc(p, 0) may free p and answer null, which a caller would take
   * for a failure with p still allocated; keep at least one byte. */
  errno = 0;
  void *q = realloc(p, size ? size : 1);
  if (!q)
    allocationFailed(errno, "xrealloc: requested size: %u\n", size,
                     "xrealloc allocation failure -> EINVAL",
                     "xrealloc allocation failure -> no memory");
  return q;
}

void xfree(void *ptr)
{
  if (ptr)
    free(ptr);
}

char *concat(const char *a, const char *b)
{
  if (!a)
    a = "";
  if (!b)
    b = "";
  size_t la = strlen(a), lb = strlen(b);
  char *s = (char *)xalloc(la + lb + 2, 1);
  memcpy(s, a, la);
  /* An empty directory means the current one: no separator, so the name
   * stays relative instead of becoming "/name". */
  if (la > 0 && a[la - 1] != '/')
    s[la++] = '/';
  memcpy(s + la, b, lb + 1);
  return s;
}

char *get_line(FILE *fp)
{
  char chunk[512];
  char *line = nullptr;
  size_t len = 0;
  while (fgets(chunk, sizeof chunk, fp)) {
    char *nl = strchr(chunk, '\n');
    if (nl)
      *nl = '\0';
    size_t n = strlen(chunk);
    if (!line) {
      line = (char *)space((unsigned int)(n + 1));
    } else {
      char *grown = (char *)xrealloc(line, (unsigned int)(len + n + 1));
      if (!grown) {
        free(line);
        return nullptr;
      }
      line = grown;
    }
    if (!line)
      return nullptr;
    memcpy(line + len, chunk, n + 1);
    len += n;
    if (nl)
      break;
  }
  return line;
}

void fatal(FILE *hdl, const char *fmt, ...)
{
  int err = errno; /* before any printing can change it */
  FILE *out = hdl ? hdl : stderr;
  if (err)
    fprintf(out, "FATAL ERROR: %s: ", strerror(err));
  else
    fputs("FATAL ERROR: ", out);
  va_list args;
  va_start(args, fmt);
  vfprintf(out, fmt, args);
  va_end(args);
  fputc('\n', out);
  fflush(out);
  exit(1);
}

void Warn(FILE *hdl, const char *fmt, ...)
{
  FILE *out = hdl ? hdl : stderr;
  fputs("WARNING: ", out);
  va_list args;
  va_start(args, fmt);
  vfprintf(out, fmt, args);
  va_end(args);
  fputc('\n', out);
  fflush(out);
}

void nrerror(const char *message)
{
  fprintf(stderr, "\n%s\n", message);
  exit(1);
}

} // extern "C"
