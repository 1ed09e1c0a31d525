/*
** The launcher's portable logic: locating the installation, reading the
** configuration and cluster files, scanning the command line and composing
** the command line of the platform's start program.  Everything the logic
** needs from Windows goes through launcherHost_t, so the same code runs
** natively against a fake host in the unit tests.
**
** Every text lives in a buffer of fixed capacity (the capacities below count
** the terminating NUL).  Input that does not fit is refused; no write ever
** goes past a buffer.
*/
#ifndef VORSTEL_LAUNCHER_H
#define VORSTEL_LAUNCHER_H

#include <cstddef>
#include <cstdio>

enum {
  LAUNCHER_PATH_CAP = 2600,         /* module path, directories, names, file paths */
  LAUNCHER_PIECE_CAP = 2048,        /* one line of a file: 2047 characters */
  LAUNCHER_OPTION_CAP = 4096,       /* default options, extra clusters, JDK option */
  LAUNCHER_CLUSTER_MAX = 128,       /* cluster names kept from the cluster file */
  LAUNCHER_CLUSTER_PATH_CAP = 8192, /* the joined cluster path */
  LAUNCHER_COMMAND_CAP = 10240,     /* the composed command line */
  LAUNCHER_ARG_MAX = 2048,          /* arguments scanned for the user directory */
  LAUNCHER_ARG_CAP = 65536,         /* one scanned argument: 65535 characters */
  LAUNCHER_MESSAGE_CAP = 2800       /* the text of an error box, a file path in it */
};

/* What the launcher asks of the operating system. */
struct launcherHost_t {
  virtual ~launcherHost_t() {}
  /* Full path of the running executable; false when unknown or too long. */
  virtual bool moduleFileName(char *buf, size_t cap) = 0;
  /* The user's application-data folder; false when it cannot be read or does not fit. */
  virtual bool appDataFolder(char *buf, size_t cap) = 0;
  /* A file opened for reading bytes as they are (no line-end translation), or null. */
  virtual FILE *openText(const char *path) = 0;
  /* Whether anything exists under the path. */
  virtual bool exists(const char *path) = 0;
  /* Starts the command line hidden and waits for its end; false when it cannot be started. */
  virtual bool runAndWait(char *commandLine) = 0;
  /* An error message box without owner, caption "Error". */
  virtual void errorBox(const char *text) = 0;
};

/* The settings the launcher builds, plus scratch space, all of fixed size. */
struct launcherSettings_t {
  char installDir[LAUNCHER_PATH_CAP];
  char appName[LAUNCHER_PATH_CAP];
  char branding[LAUNCHER_PATH_CAP];
  char userDir[LAUNCHER_PATH_CAP];
  char defaultOptions[LAUNCHER_OPTION_CAP];
  char extraClusters[LAUNCHER_OPTION_CAP];
  char jdkOption[LAUNCHER_OPTION_CAP];
  char clusters[LAUNCHER_CLUSTER_MAX][LAUNCHER_PIECE_CAP];
  int clusterCount;
  char clusterPath[LAUNCHER_CLUSTER_PATH_CAP];
  /* scratch */
  char path[LAUNCHER_PATH_CAP];
  char file[LAUNCHER_PATH_CAP]; /* the file being read */
  char savedUserDir[LAUNCHER_PATH_CAP];
  char piece[LAUNCHER_PIECE_CAP];
  char argument[LAUNCHER_ARG_CAP];
  char command[LAUNCHER_COMMAND_CAP];
  char message[LAUNCHER_MESSAGE_CAP]; /* why the launch was refused */
};

/* Clears every setting and sets the initial user directory. */
void Launcher_init(launcherSettings_t *s);

/* Install directory, application name and branding from the executable's path. */
void Launcher_locate(launcherSettings_t *s, const char *modulePath);

/* One line of a configuration file, without its line end.  A value too
** long for its setting is refused: the setting keeps its earlier value. */
void Launcher_applyConfigLine(launcherSettings_t *s, launcherHost_t *host, const char *line);
/* Reads "<dir>\etc\<name>.conf"; a missing file changes nothing.  False,
** with the reason in s->message, when a line is longer than 2047 characters. */
bool Launcher_readConfig(launcherSettings_t *s, launcherHost_t *host, const char *dir);
/* Reads "<install>\etc\<name>.clusters".  False, with the reason in
** s->message, when it cannot be opened, a line is longer than 2047
** characters or it names more than LAUNCHER_CLUSTER_MAX clusters. */
bool Launcher_readClusters(launcherSettings_t *s, launcherHost_t *host);

/* Takes the next argument of *text into arg (cut to cap-1 characters) by the
** rules of CommandLineToArgvW for every argument after the program's name;
** false when only spaces and tabs remain. */
bool Launcher_nextArgument(const char **text, char *arg, size_t cap);
/* Whether text, split so, ends inside double quotes: the program it is
** passed to would then read what follows it as part of its last argument. */
bool Launcher_leavesQuoteOpen(const char *text);
/* Sets the user directory from -userdir / --userdir on the command line.  A
** directory that is too long or holds a double quote is refused (the earlier
** one stays); false, with the reason in s->message, when the last one given
** was refused or the line has more than LAUNCHER_ARG_MAX arguments. */
bool Launcher_scanCommandLine(launcherSettings_t *s, const char *commandLine);

/* Joins the existing clusters and the extra clusters into the cluster path.
** False, with the reason in s->message, when a cluster's path or the whole
** cluster path does not fit. */
bool Launcher_buildClusterPath(launcherSettings_t *s, launcherHost_t *host);
/* Composes the start program's command line into s->command; false when it
** does not fit, or when the default options leave a double quote open (the
** started program would take the user's arguments for part of them). */
bool Launcher_compose(launcherSettings_t *s, const char *commandLine);

/* The whole launch; returns the exit status. */
int Launcher_run(launcherHost_t *host, launcherSettings_t *s, const char *commandLine);

#endif
