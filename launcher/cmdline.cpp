/*
** Splitting the launcher's command line, only to find the user directory
** option; the command line itself is passed on unchanged.
*/
#include "launcher.h"
#include "text.h"

bool Launcher_nextArgument(const char **text, char *arg, size_t cap)
{
  const char *p = *text;
  size_t n = 0;
  /* Characters beyond the capacity are dropped; the argument still ends where it ends. */
#define PUT(c)                                                                                     \
  do {                                                                                             \
    if (n < cap - 1)                                                                               \
      arg[n++] = (c);                                                                              \
  } while (0)
  while (Text_isBlank(*p))
    p++;
  if (!*p) {
    *text = p;
    return false;
  }
  if (*p == '"' || *p == '\'') {
    char quote = *p++;
    while (*p) {
      if (*p == quote) {
        if (p[1] != quote) {
          p++;
          break;
        }
        p++; /* a doubled quote stands for one */
      }
      PUT(*p);
      p++;
    }
  } else {
    while (*p && !Text_isBlank(*p)) {
      PUT(*p);
      p++;
    }
  }
#undef PUT
  arg[n] = '\0';
  *text = p;
  return true;
}

static bool isUserDirOption(const char *arg)
{
  return strcmp(arg, "-userdir") == 0 || strcmp(arg, "--userdir") == 0;
}

void Launcher_scanCommandLine(launcherSettings_t *s, const char *commandLine)
{
  bool takeNext = false;
  for (int count = 0; count < LAUNCHER_ARG_MAX &&
                      Launcher_nextArgument(&commandLine, s->argument, sizeof s->argument);
       count++) {
    /* A directory too long for its buffer, or one with a double quote
    ** (which would end the quotes it is written in), is refused. */
    if (takeNext && !strchr(s->argument, '"'))
      Text_copy(s->userDir, sizeof s->userDir, s->argument);
    takeNext = isUserDirOption(s->argument);
  }
}
