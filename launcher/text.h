/*
** Bounded text helpers shared by the launcher's modules.  A buffer of
** capacity cap holds at most cap-1 characters and its NUL.  Appending is
** all or nothing: text that does not fit leaves the buffer as it was.
*/
#ifndef VORSTEL_LAUNCHER_TEXT_H
#define VORSTEL_LAUNCHER_TEXT_H

#include <cstddef>
#include <cstring>

static inline bool Text_appendN(char *buf, size_t cap, const char *text, size_t n)
{
  size_t len = strlen(buf);
  if (n >= cap - len)
    return false;
  memcpy(buf + len, text, n);
  buf[len + n] = '\0';
  return true;
}

static inline bool Text_append(char *buf, size_t cap, const char *text)
{
  return Text_appendN(buf, cap, text, strlen(text));
}

static inline bool Text_copy(char *buf, size_t cap, const char *text)
{
  size_t n = strlen(text);
  if (n >= cap)
    return false;
  memcpy(buf, text, n + 1);
  return true;
}

/* Appends each of a null-terminated list of texts, or nothing at all. */
static inline bool Text_appendAll(char *buf, size_t cap, const char *const *texts)
{
  size_t len = strlen(buf);
  for (; *texts; texts++)
    if (!Text_append(buf, cap, *texts)) {
      buf[len] = '\0';
      return false;
    }
  return true;
}

/* Appends text in double quotes, all or nothing.  Backslashes that end the
** text are doubled: the C runtime of a Windows program reads a backslash
** before a quote as escaping it, and reads a doubled one as one backslash. */
static inline bool Text_appendQuoted(char *buf, size_t cap, const char *text)
{
  size_t len = strlen(buf), n = strlen(text), trailing = 0;
  while (trailing < n && text[n - 1 - trailing] == '\\')
    trailing++;
  if (!(Text_append(buf, cap, "\"") && Text_append(buf, cap, text) &&
        Text_appendN(buf, cap, text + n - trailing, trailing) && Text_append(buf, cap, "\""))) {
    buf[len] = '\0';
    return false;
  }
  return true;
}

static inline bool Text_isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static inline char Text_lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

/* ASCII comparison without regard to case, as the C runtime's _stricmp does. */
static inline bool Text_equalsNoCase(const char *a, const char *b)
{
  for (; *a && *b; a++, b++)
    if (Text_lower(*a) != Text_lower(*b))
      return false;
  return *a == *b;
}

#endif
