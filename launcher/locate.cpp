/*
** Where the application is installed and what it is called, from the
** launcher's own path: "<install>\bin\<Name>_w.exe" names application
** "name" installed in "<install>".
*/
#include "launcher.h"
#include "text.h"

void Launcher_init(launcherSettings_t *s)
{
  memset(s, 0, sizeof *s);
  Text_copy(s->userDir, sizeof s->userDir, "c:\\nbuser");
}

void Launcher_locate(launcherSettings_t *s, const char *modulePath)
{
  const char *slash = strrchr(modulePath, '\\');
  const char *file = slash ? slash + 1 : modulePath;
  size_t dirLen = slash ? (size_t)(slash - modulePath) : 0;

  /* Both parts are shorter than the whole; cut them to be safe all the same. */
  s->installDir[0] = '\0';
  if (dirLen >= sizeof s->installDir)
    dirLen = sizeof s->installDir - 1;
  Text_appendN(s->installDir, sizeof s->installDir, modulePath, dirLen);

  size_t n = 0;
  for (; file[n] && n < sizeof s->appName - 1; n++)
    s->appName[n] = Text_lower(file[n]);
  s->appName[n] = '\0';

  char *dot = strrchr(s->appName, '.');
  if (dot)
    *dot = '\0';
  char *underscore = strrchr(s->appName, '_');
  if (underscore && strcmp(underscore, "_w") == 0)
    *underscore = '\0';

  /* The executable may lie in a subdirectory of the installation. */
  char *last = strrchr(s->installDir, '\\');
  if (last && (Text_equalsNoCase(last, "\\bin") || Text_equalsNoCase(last, "\\launchers")))
    *last = '\0';

  Text_copy(s->branding, sizeof s->branding, s->appName);
}
