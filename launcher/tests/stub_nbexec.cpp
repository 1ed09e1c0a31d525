/*
** Stands in for the platform's start program in the wine test: writes the
** command line it was started with to "cmdline.txt", the arguments its C
** runtime split it into to "args.txt" and those CommandLineToArgvW splits
** it into to "argvw.txt" (one a line, both), and how it was asked
** to show its window to "startup.txt", all next to itself, then fails with
** status 7 (which the launcher must not pass on).  It writes only after a
** pause, so a launcher that does not wait leaves no files behind by the time
** it has exited.
*/
#include <windows.h>

#include <shellapi.h>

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
  int count = 0;
  LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string argvw;
  for (int i = 0; argv && i < count; i++) {
    int bytes = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, NULL, 0, NULL, NULL);
    std::string arg(bytes > 0 ? bytes : 1, '\0');
    if (bytes > 0)
      WideCharToMultiByte(CP_ACP, 0, argv[i], -1, &arg[0], bytes, NULL, NULL);
    argvw += arg.c_str() + std::string("\n");
  }
  LocalFree(argv);
  writeNextToSelf("argvw.txt", argvw.c_str());
  writeNextToSelf("cmdline.txt", GetCommandLineA());
  return 7;
}
