/*
** The launch from start to end: locate, read the configuration, find the
** clusters, start the platform's start program and wait for it.
*/
#include "launcher.h"
#include "text.h"

static int fail(launcherHost_t *host, const char *text)
{
  host->errorBox(text);
  return 1;
}

int Launcher_run(launcherHost_t *host, launcherSettings_t *s, const char *commandLine)
{
  Launcher_init(s);
  /* Without its own path the launcher cannot find the cluster file. */
  if (!host->moduleFileName(s->path, sizeof s->path))
    return fail(host, "Cannot read cluster file!");
  Launcher_locate(s, s->path);

  /* A file or command line the launcher cannot read as written stops it,
  ** rather than starting the program with settings nobody wrote. */
  if (!Launcher_readConfig(s, host, s->installDir) || !Launcher_scanCommandLine(s, commandLine))
    return fail(host, s->message);

  /* The user's own file may change options, clusters and JDK, never the user directory. */
  Text_copy(s->savedUserDir, sizeof s->savedUserDir, s->userDir);
  bool userFileRead = Launcher_readConfig(s, host, s->savedUserDir);
  Text_copy(s->userDir, sizeof s->userDir, s->savedUserDir);
  if (!userFileRead)
    return fail(host, s->message);

  if (!Launcher_readClusters(s, host) || !Launcher_buildClusterPath(s, host))
    return fail(host, s->message);

  /* Inserted as written, they would run into the user's own arguments. */
  if (Launcher_leavesQuoteOpen(s->defaultOptions))
    return fail(host, "The default options leave a double quote open");
  /* A command line that does not fit is not started cut short. */
  if (!Launcher_compose(s, commandLine) || !host->runAndWait(s->command))
    return fail(host, "Cannot start the IDE");
  return 0;
}
