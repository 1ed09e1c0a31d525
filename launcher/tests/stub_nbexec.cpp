/*
** Stands in for the platform's start program in the wine test: writes the
** command line it was started with to "cmdline.txt", the arguments its C
** runtime split it into to "args.txt" (one a line), and how it was asked
** to show its window to "startup.txt", all next to itself, then fails with
** status 7 (which the launcher must not pass on).  It writes only after a
** pause, so a launcher that does not wait leaves no files behind by the time
** it has exited.
*/
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static void writeNextToSelf(const char *name, const char *text)
{
  char path[MAX_PATH + 32];
  DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH)
    return;
  char *slash = strrchr(path, '\\');
  strcpy(slash ? slash + 1 : path, name);
  FILE *f = fopen(path, "wb");
  if (!f)
    return;
  fputs(text, f);
  fclose(f);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
  Sleep(500);
  STARTUPINFOA start;
  GetStartupInfoA(&start);
  char startup[64];
  snprintf(startup, sizeof startup, "useshowwindow=%d show=%u",
           (start.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0, (unsigned)start.wShowWindow);
  writeNextToSelf("startup.txt", startup);
  std::string args;
  for (int i = 0; i < __argc; i++)
    args += std::string(__argv[i]) + "\n";
  writeNextToSelf("args.txt", args.c_str());
  writeNextToSelf("cmdline.txt", GetCommandLineA());
  return 7;
}
