/*
** For the wine test: splits many command lines both with the launcher's
** Launcher_nextArgument and with Windows' own CommandLineToArgvW, and reports
** every line on which they differ, or on which Launcher_leavesQuoteOpen is
** wrong about whether an argument put after it would run into it.  The
** lines are all short texts over letters, blanks, line ends, quotes,
** apostrophes and backslashes (every one up to 7 or 5 characters over two
** smaller alphabets, then random ones), so every rule of the runtime's
** splitting is met many times.
** usage: argv_probe   (status 0 when the two agree on every line)
*/
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher.h"

static std::vector<std::string> launcherSplit(const std::string &text)
{
  static char arg[LAUNCHER_ARG_CAP];
  std::vector<std::string> args;
  const char *p = text.c_str();
  while (Launcher_nextArgument(&p, arg, sizeof arg))
    args.push_back(arg);
  return args;
}

/* The arguments after the program's name, as CommandLineToArgvW finds them. */
static std::vector<std::string> windowsSplit(const std::string &text)
{
  std::wstring wide = L"probe.exe ";
  for (char c : text)
    wide += (wchar_t)(unsigned char)c;
  int count = 0;
  LPWSTR *argv = CommandLineToArgvW(wide.c_str(), &count);
  std::vector<std::string> args;
  for (int i = 1; argv && i < count; i++) {
    std::string arg;
    for (const wchar_t *w = argv[i]; *w; w++)
      arg += (char)*w;
    args.push_back(arg);
  }
  LocalFree(argv);
  return args;
}

static std::string show(const std::vector<std::string> &args)
{
  std::string out;
  for (const std::string &a : args)
    out += "[" + a + "]";
  return out;
}

static int failures = 0, lines = 0;

static void check(const std::string &text)
{
  lines++;
  std::vector<std::string> ours = launcherSplit(text), theirs = windowsSplit(text);
  if (ours != theirs && ++failures <= 20)
    printf("differs on [%s]: launcher %s, CommandLineToArgvW %s\n", text.c_str(),
           show(ours).c_str(), show(theirs).c_str());
  std::vector<std::string> followed = theirs;
  followed.push_back("z");
  bool runsInto = windowsSplit(text + " z") != followed;
  if (Launcher_leavesQuoteOpen(text.c_str()) != runsInto && ++failures <= 20)
    printf("on [%s] an argument after it %s, but the launcher says otherwise\n", text.c_str(),
           runsInto ? "runs into it" : "stands apart");
}

/* Every text of up to maxLength characters over the alphabet. */
static void everyText(const std::string &alphabet, size_t maxLength, std::string prefix = "")
{
  check(prefix);
  if (prefix.size() == maxLength)
    return;
  for (char c : alphabet)
    everyText(alphabet, maxLength, prefix + c);
}

int main()
{
  everyText("a \"\\'", 7);
  everyText("a \t\"\\\n\r", 5);
  unsigned long state = 12345;
  const char alphabet[] = "ab \t\"\"\"\\\\\\'\r\n";
  for (int i = 0; i < 20000; i++) {
    std::string text;
    state = state * 1103515245 + 12345;
    size_t length = (state >> 16) % 24;
    for (size_t k = 0; k < length; k++) {
      state = state * 1103515245 + 12345;
      text += alphabet[(state >> 16) % (sizeof alphabet - 1)];
    }
    check(text);
  }
  printf("%d of %d command lines split differently\n", failures, lines);
  return failures ? 1 : 0;
}
