/*
** The configuration files ("<dir>\etc\<name>.conf") and the cluster file
** ("<install>\etc\<name>.clusters").  Both are read in pieces of at most
** LAUNCHER_PIECE_CAP-1 characters; the rest of a longer line is read as a
** line of its own.
*/
#include "launcher.h"
#include "text.h"

static const char *skipBlanks(const char *p)
{
  while (Text_isBlank(*p))
    p++;
  return p;
}

/* Text after key when the line starts with it, else null. */
static const char *afterKey(const char *line, const char *key)
{
  size_t n = strlen(key);
  return strncmp(line, key, n) == 0 ? line + n : nullptr;
}

/* Copies a value without trailing blanks and without one enclosing pair of
** double quotes into out (of capacity LAUNCHER_PIECE_CAP). */
static void extractValue(const char *value, char *out)
{
  size_t n = strlen(value);
  while (n > 0 && Text_isBlank(value[n - 1]))
    n--;
  if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
    value++;
    n -= 2;
  }
  if (n >= LAUNCHER_PIECE_CAP)
    n = LAUNCHER_PIECE_CAP - 1;
  memcpy(out, value, n);
  out[n] = '\0';
}

/* The user directory of a default_userdir= value with its placeholders
** filled.  It is refused, keeping the earlier one, when the application-data
** folder cannot be read or the result does not fit: a cut or half-expanded
** path would name some other directory. */
static void setUserDir(launcherSettings_t *s, launcherHost_t *host, const char *value)
{
  char *dir = s->path;
  dir[0] = '\0';
  const char *rest = afterKey(value, "${HOME}");
  if (rest) {
    if (!host->appDataFolder(dir, sizeof s->path))
      return;
  } else {
    rest = value;
  }
  const char *app = strstr(rest, "${APPNAME}");
  if (app) {
    if (!Text_appendN(dir, sizeof s->path, rest, (size_t)(app - rest)) ||
        !Text_append(dir, sizeof s->path, s->appName))
      return;
    rest = app + 10;
  }
  if (!Text_append(dir, sizeof s->path, rest) || strchr(dir, '"'))
    return;
  Text_copy(s->userDir, sizeof s->userDir, dir);
}

void Launcher_applyConfigLine(launcherSettings_t *s, launcherHost_t *host, const char *line)
{
  line = skipBlanks(line);
  if (*line == '#')
    return;
  char value[LAUNCHER_PIECE_CAP];
  const char *v;
  if ((v = afterKey(line, "default_userdir="))) {
    extractValue(v, value);
    setUserDir(s, host, value);
  } else if ((v = afterKey(line, "default_options="))) {
    extractValue(v, value);
    Text_copy(s->defaultOptions, sizeof s->defaultOptions, value);
  } else if ((v = afterKey(line, "extra_clusters="))) {
    extractValue(v, value);
    Text_copy(s->extraClusters, sizeof s->extraClusters, value);
  } else if ((v = afterKey(line, "jdkhome="))) {
    extractValue(v, value);
    /* The value is written inside quotes: one of its own would end them. */
    if (strchr(value, '"'))
      return;
    char option[LAUNCHER_OPTION_CAP] = "--jdkhome ";
    if (Text_appendQuoted(option, sizeof option, value))
      Text_copy(s->jdkOption, sizeof s->jdkOption, option);
  }
}

/* Opens "<dir>\etc\<name><ext>"; null when missing or the path is too long. */
static FILE *openEtcFile(launcherSettings_t *s, launcherHost_t *host, const char *dir,
                         const char *ext)
{
  s->path[0] = '\0';
  const char *parts[] = {dir, "\\etc\\", s->appName, ext, nullptr};
  if (!Text_appendAll(s->path, sizeof s->path, parts))
    return nullptr;
  return host->openText(s->path);
}

void Launcher_readConfig(launcherSettings_t *s, launcherHost_t *host, const char *dir)
{
  FILE *f = openEtcFile(s, host, dir, ".conf");
  if (!f)
    return;
  while (fgets(s->piece, sizeof s->piece, f))
    Launcher_applyConfigLine(s, host, s->piece);
  fclose(f);
}

bool Launcher_readClusters(launcherSettings_t *s, launcherHost_t *host)
{
  FILE *f = openEtcFile(s, host, s->installDir, ".clusters");
  if (!f)
    return false;
  s->clusterCount = 0;
  while (fgets(s->piece, sizeof s->piece, f)) {
    const char *name = skipBlanks(s->piece);
    size_t n = strcspn(name, "\t\n\r");
    /* An empty name names no directory, so it is not kept; names beyond
    ** the table's capacity are dropped. */
    if (*name == '#' || n == 0 || s->clusterCount >= LAUNCHER_CLUSTER_MAX)
      continue;
    char *slot = s->clusters[s->clusterCount++];
    memcpy(slot, name, n);
    slot[n] = '\0';
  }
  fclose(f);
  return true;
}
