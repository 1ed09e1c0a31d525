/*
** The cluster path and the command line of the platform's start program.
*/
#include "launcher.h"
#include "text.h"

/* Appends an entry ("<dir>\<name>", or just name when dir is null) to the
** cluster path, after sep when one is given.  All or nothing. */
static bool appendEntry(launcherSettings_t *s, const char *sep, const char *dir, const char *name,
                        size_t nameLen)
{
  char *path = s->clusterPath;
  size_t cap = sizeof s->clusterPath;
  size_t len = strlen(path);
  bool ok = (!sep || Text_append(path, cap, sep)) &&
            (!dir || (Text_append(path, cap, dir) && Text_append(path, cap, "\\"))) &&
            Text_appendN(path, cap, name, nameLen);
  if (!ok)
    path[len] = '\0';
  return ok;
}

/* Adds one extra cluster: a path with a drive letter as written, any
** other below the install directory.  False when the path is full. */
static bool appendExtra(launcherSettings_t *s, const char *piece, size_t n)
{
  /* A double quote would end the quotes the cluster path is written in. */
  if (memchr(piece, '"', n))
    return true;
  bool absolute = n >= 2 && piece[1] == ':';
  return appendEntry(s, ";", absolute ? nullptr : s->installDir, piece, n);
}

static bool pathTooLong(launcherSettings_t *s)
{
  snprintf(s->message, sizeof s->message, "The cluster path is longer than %d characters",
           LAUNCHER_CLUSTER_PATH_CAP - 1);
  return false;
}

bool Launcher_buildClusterPath(launcherSettings_t *s, launcherHost_t *host)
{
  s->clusterPath[0] = '\0';
  /* A cluster left out would start the program without its modules: an
  ** entry that does not fit stops the launch instead. */
  for (int i = 0; i < s->clusterCount; i++) {
    const char *name = s->clusters[i];
    s->path[0] = '\0';
    const char *parts[] = {s->installDir, "\\", name, nullptr};
    if (strchr(name, '"'))
      continue;
    if (!Text_appendAll(s->path, sizeof s->path, parts)) {
      snprintf(s->message, sizeof s->message, "The path of cluster %s is longer than %d characters",
               name, LAUNCHER_PATH_CAP - 1);
      return false;
    }
    if (!host->exists(s->path))
      continue;
    if (!appendEntry(s, s->clusterPath[0] ? ";" : nullptr, nullptr, s->path, strlen(s->path)))
      return pathTooLong(s);
  }
  /* An empty setting or a final ';' adds nothing; an empty piece elsewhere
  ** is a relative piece like any other. */
  const char *p = s->extraClusters;
  while (*p) {
    size_t n = strcspn(p, ";");
    if (!appendExtra(s, p, n))
      return pathTooLong(s);
    p += n;
    if (*p == ';')
      p++;
  }
  return true;
}

bool Launcher_compose(launcherSettings_t *s, const char *commandLine)
{
  if (Launcher_leavesQuoteOpen(s->defaultOptions))
    return false;
  char program[LAUNCHER_PATH_CAP] = "";
  const char *programParts[] = {s->installDir, "\\platform6\\lib\\nbexec.exe", nullptr};
  if (!Text_appendAll(program, sizeof program, programParts))
    return false;
  s->command[0] = '\0';
  char *command = s->command;
  size_t cap = sizeof s->command;
  const char *head[] = {"\"",           program,     "\" ",          s->jdkOption,
                        " --branding ", s->branding, " --clusters ", nullptr};
  const char *tail[] = {" ", s->defaultOptions, " ", commandLine, nullptr};
  return Text_appendAll(command, cap, head) && Text_appendQuoted(command, cap, s->clusterPath) &&
         Text_append(command, cap, " --userdir ") && Text_appendQuoted(command, cap, s->userDir) &&
         Text_appendAll(command, cap, tail);
}
