// Stands in for an earlier generation's uninstaller: appends one line
//   <its own path>|<its command line>|<startup flags>|<show command>
// to the file named by VIDADAZUROVA_UNINSTALL_MARKER, so the test sees which program
// was started and how.
#include <windows.h>

#include <string>

int main() {
  char marker[MAX_PATH * 2] = {};
  if (!GetEnvironmentVariableA("VIDADAZUROVA_UNINSTALL_MARKER", marker, sizeof marker)) return 2;
  char self[MAX_PATH * 2] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  std::string line = std::string(self) + "|" + GetCommandLineA() + "|" + std::to_string(startup.dwFlags) + "|" +
                     std::to_string(startup.wShowWindow) + "\n";
  HANDLE file = CreateFileA(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
