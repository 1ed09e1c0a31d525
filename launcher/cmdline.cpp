/*
** Splitting the launcher's command line, only to find the user directory
** option; the command line itself is passed on unchanged.  It is split as
** the started program's C runtime will split it (the rules of
** CommandLineToArgvW), so that both take the same argument for the user
** directory.
*/
#include "launcher.h"
#include "text.h"

#include <cstdio>

static bool isSeparator(char c) { return c == ' ' || c == '\t'; }

/* The next argument as Launcher_nextArgument takes it; *open tells whether
** the text ended inside double quotes. */
static bool nextArgument(const char **text, char *arg, size_t cap, bool *open)
{
  const char *p = *text;
  *open = false;
  size_t n = 0;
  /* Characters beyond the capacity are dropped; the argument still ends where it ends. */
  auto put = [&](char c) {
    if (n < cap - 1)
      arg[n++] = c;
  };
  while (isSeparator(*p))
    p++;
  if (!*p) {
    *text = p;
    return false;
  }
  /* quotes counts the double quotes of the current run: 1 inside quotes, 0 outside. */
  int quotes = 0;
  while (*p && !(isSeparator(*p) && quotes == 0)) {
    if (*p == '\\') {
      size_t backslashes = strspn(p, "\\");
      p += backslashes;
      if (*p != '"') {
        /* Backslashes not followed by a quote stand for themselves. */
        for (size_t i = 0; i < backslashes; i++)
          put('\\');
        continue;
      }
      /* Before a quote, two stand for one, and an odd one out makes the quote literal. */
      for (size_t i = 0; i < backslashes / 2; i++)
        put('\\');
      if (backslashes % 2) {
        put('"');
        p++;
        continue;
      }
    }
    if (*p == '"') {
      /* A run of quotes: each opens or closes; the third of three in a row
      ** (counting an opening one before the run) is a literal quote. */
      quotes++;
      for (p++; *p == '"'; p++)
        if (++quotes == 3) {
          put('"');
          quotes = 0;
        }
      if (quotes == 2)
        quotes = 0;
      continue;
    }
    put(*p++);
  }
  arg[n] = '\0';
  *text = p;
  *open = quotes != 0;
  return true;
}

bool Launcher_nextArgument(const char **text, char *arg, size_t cap)
{
  bool open;
  return nextArgument(text, arg, cap, &open);
}

bool Launcher_leavesQuoteOpen(const char *text)
{
  char none[1];
  bool open = false, lastOpen = false;
  while (nextArgument(&text, none, sizeof none, &open))
    lastOpen = open;
  return lastOpen;
}

static bool isUserDirOption(const char *arg)
{
  return strcmp(arg, "-userdir") == 0 || strcmp(arg, "--userdir") == 0;
}

bool Launcher_scanCommandLine(launcherSettings_t *s, const char *commandLine)
{
  bool takeNext = false, usable = true;
  int count = 0;
  for (; count < LAUNCHER_ARG_MAX &&
         Launcher_nextArgument(&commandLine, s->argument, sizeof s->argument);
       count++) {
    if (takeNext) {
      /* A directory too long for its buffer, or one with a double quote
      ** (which would end the quotes it is written in), is refused.  The
      ** started program still sees it, later than the launcher's own
      ** --userdir, so the launch cannot go on. */
      bool fits = strlen(s->argument) < sizeof s->userDir;
      if (fits && !strchr(s->argument, '"')) {
        Text_copy(s->userDir, sizeof s->userDir, s->argument);
        usable = true;
      } else if (fits) {
        Text_copy(s->message, sizeof s->message,
                  "The user directory on the command line holds a double quote");
        usable = false;
      } else {
        snprintf(s->message, sizeof s->message,
                 "The user directory on the command line is longer than %d characters",
                 LAUNCHER_PATH_CAP - 1);
        usable = false;
      }
    }
    takeNext = isUserDirOption(s->argument);
  }
  /* The started program looks at the arguments not scanned here too, and
  ** may find another user directory among them. */
  if (count == LAUNCHER_ARG_MAX && Launcher_nextArgument(&commandLine, s->argument, 1)) {
    snprintf(s->message, sizeof s->message, "The command line has more than %d arguments",
             LAUNCHER_ARG_MAX);
    return false;
  }
  return usable;
}
