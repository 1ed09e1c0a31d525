/*
** Starts a program with an exact command line for the wine test: the quoted
** program path, one space, then the bytes of a file as they are (wine would
** quote arguments given to it its own way).  Waits for the program and exits
** with its status.
** usage: run_raw PROGRAM.exe FILE
*/
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
  if (argc != 3)
    return 100;
  FILE *f = fopen(argv[2], "rb");
  if (!f)
    return 101;
  std::string command = std::string("\"") + argv[1] + "\" ";
  for (int c; (c = getc(f)) != EOF;)
    command += (char)c;
  fclose(f);
  STARTUPINFOA start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(argv[1], &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &start, &process))
    return 102;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 103;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return (int)status;
}
