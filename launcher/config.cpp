/*
** The configuration files ("<dir>\etc\<name>.conf") and the cluster file
** ("<install>\etc\<name>.clusters").  Lines end at CR, LF or CRLF; a UTF-8
** byte order mark before the first line is skipped.  A line longer than
** LAUNCHER_PIECE_CAP-1 characters stops the launch: read in pieces, its tail
** would be taken for a line of its own (a comment's tail for a setting).
*/
#include "launcher.h"
#include "text.h"

#include <cstdio>

namespace {

enum lineResult_t { LINE_END_OF_FILE, LINE_READ, LINE_TOO_LONG };

/* A file read line by line, counting the lines. */
struct lineReader_t {
  FILE *file;
  unsigned long number; /* of the line read last, from 1 */
};

/* Reads the next line, without its line end, into buf of capacity cap.  A
** line too long for buf leaves the reader inside it. */
lineResult_t readLine(lineReader_t *r, char *buf, size_t cap)
{
  size_t n = 0;
  bool bom = r->number == 0; /* only the first line may begin with one */
  int c = getc(r->file);
  if (c == EOF)
    return LINE_END_OF_FILE;
  r->number++;
  for (; c != EOF && c != '\n' && c != '\r'; c = getc(r->file)) {
    if (n == cap - 1)
      return LINE_TOO_LONG;
    buf[n++] = (char)c;
    if (bom && n == 3) {
      bom = false;
      if (memcmp(buf, "\xEF\xBB\xBF", 3) == 0)
        n = 0;
    }
  }
  if (c == '\r') {
    c = getc(r->file);
    if (c != '\n' && c != EOF)
      ungetc(c, r->file);
  }
  buf[n] = '\0';
  return LINE_READ;
}

/* Reads every line of an open file into s->piece and hands it to apply;
** closes the file.  False, with the reason in s->message, when a line is too
** long: s->file names the file. */
template <class Apply>
bool readLines(launcherSettings_t *s, FILE *f, Apply apply)
{
  lineReader_t reader = {f, 0};
  lineResult_t result;
  while ((result = readLine(&reader, s->piece, sizeof s->piece)) == LINE_READ)
    apply(s->piece);
  fclose(f);
  if (result == LINE_TOO_LONG) {
    snprintf(s->message, sizeof s->message, "Line %lu of %s is longer than %d characters",
             reader.number, s->file, LAUNCHER_PIECE_CAP - 1);
    return false;
  }
  return true;
}

} // namespace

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
** double quotes into out (of capacity LAUNCHER_PIECE_CAP); false, with out
** untouched, when it does not fit (only a line given by a caller can be that
** long; the files' lines are shorter). */
static bool extractValue(const char *value, char *out)
{
  size_t n = strlen(value);
  while (n > 0 && Text_isBlank(value[n - 1]))
    n--;
  if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
    value++;
    n -= 2;
  }
  if (n >= LAUNCHER_PIECE_CAP)
    return false;
  memcpy(out, value, n);
  out[n] = '\0';
  return true;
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
    if (extractValue(v, value))
      setUserDir(s, host, value);
  } else if ((v = afterKey(line, "default_options="))) {
    if (extractValue(v, value))
      Text_copy(s->defaultOptions, sizeof s->defaultOptions, value);
  } else if ((v = afterKey(line, "extra_clusters="))) {
    if (extractValue(v, value))
      Text_copy(s->extraClusters, sizeof s->extraClusters, value);
  } else if ((v = afterKey(line, "jdkhome="))) {
    if (!extractValue(v, value))
      return;
    /* The value is written inside quotes: one of its own would end them. */
    if (strchr(value, '"'))
      return;
    char option[LAUNCHER_OPTION_CAP] = "--jdkhome ";
    if (Text_appendQuoted(option, sizeof option, value))
      Text_copy(s->jdkOption, sizeof s->jdkOption, option);
  }
}

/* Opens "<dir>\etc\<name><ext>", named in s->file (s->path is scratch for
** the settings); null when missing or the path is too long. */
static FILE *openEtcFile(launcherSettings_t *s, launcherHost_t *host, const char *dir,
                         const char *ext)
{
  s->file[0] = '\0';
  const char *parts[] = {dir, "\\etc\\", s->appName, ext, nullptr};
  if (!Text_appendAll(s->file, sizeof s->file, parts))
    return nullptr;
  return host->openText(s->file);
}

bool Launcher_readConfig(launcherSettings_t *s, launcherHost_t *host, const char *dir)
{
  FILE *f = openEtcFile(s, host, dir, ".conf");
  if (!f)
    return true;
  return readLines(s, f, [&](const char *line) { Launcher_applyConfigLine(s, host, line); });
}

bool Launcher_readClusters(launcherSettings_t *s, launcherHost_t *host)
{
  FILE *f = openEtcFile(s, host, s->installDir, ".clusters");
  if (!f) {
    Text_copy(s->message, sizeof s->message, "Cannot read cluster file!");
    return false;
  }
  s->clusterCount = 0;
  bool tooMany = false;
  bool read = readLines(s, f, [&](const char *line) {
    const char *name = skipBlanks(line);
    size_t n = strcspn(name, "\t\n\r");
    /* An empty name names no directory, so it is not kept. */
    if (*name == '#' || n == 0)
      return;
    if (s->clusterCount >= LAUNCHER_CLUSTER_MAX) {
      tooMany = true;
      return;
    }
    char *slot = s->clusters[s->clusterCount++];
    memcpy(slot, name, n);
    slot[n] = '\0';
  });
  if (!read)
    return false;
  /* The program started without some of its clusters would be missing
  ** modules nobody asked to leave out. */
  if (tooMany) {
    snprintf(s->message, sizeof s->message, "%s names more than %d clusters", s->file,
             LAUNCHER_CLUSTER_MAX);
    return false;
  }
  return true;
}
