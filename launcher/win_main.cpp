/*
** The thin Windows layer under the launcher's logic, and its entry point.
** A GUI-subsystem program, so no console window appears; it opens no window
** of its own.
*/
#include <windows.h>

#include "launcher.h"

namespace {

struct WindowsHost : launcherHost_t {
  bool moduleFileName(char *buf, size_t cap) override
  {
    DWORD n = GetModuleFileNameA(nullptr, buf, (DWORD)cap);
    /* A path that filled the buffer was cut (and may lack its NUL). */
    if (n == 0 || n >= cap)
      return false;
    buf[n] = '\0';
    return true;
  }

  bool appDataFolder(char *buf, size_t cap) override
  {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    DWORD type = 0, size = (DWORD)(cap - 1);
    LONG rc = RegQueryValueExA(key, "AppData", nullptr, &type, (BYTE *)buf, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
      return false;
    /* A stored string need not carry its terminator; one byte was kept for it. */
    buf[size] = '\0';
    return true;
  }

  /* Binary: the logic reads CR, LF and CRLF line ends itself, and a ^Z is no end of file. */
  FILE *openText(const char *path) override { return fopen(path, "rb"); }

  bool exists(const char *path) override
  {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(path, &found);
    if (h == INVALID_HANDLE_VALUE)
      return false;
    FindClose(h);
    return true;
  }

  bool runAndWait(char *commandLine) override
  {
    STARTUPINFOA start;
    ZeroMemory(&start, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &start, &process))
      return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
  }

  void errorBox(const char *text) override
  {
    MessageBoxA(nullptr, text, "Error", MB_ICONERROR | MB_OK);
  }
};

/* Too large for the stack of a small program; lives until exit. */
launcherSettings_t settings;

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
  WindowsHost host;
  return Launcher_run(&host, &settings, commandLine ? commandLine : "");
}
