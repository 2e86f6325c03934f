#include "support/ChildProcess.h"

#include <vector>

#include "support/ModulePaths.h"

namespace testsupport {

namespace {
const char* const kChildVariable = "VIDADAZUROVA_CHILD_RUN";

std::string SelfPath() {
  char path[MAX_PATH * 4] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  return path;
}

// Wine reads the version per program name, so such a child runs as a copy of its own.
std::string VersionCopyOf(const std::string& self, const std::string& version) {
  std::string copy = self.substr(0, self.size() - 4) + "_" + version + ".exe";
  CopyFileA(self.c_str(), copy.c_str(), FALSE);
  std::string exe = copy.substr(copy.find_last_of('\\') + 1);
  HKEY key = nullptr;
  std::string path = "Software\\Wine\\AppDefaults\\" + exe;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>(version.size() + 1));
    RegCloseKey(key);
  }
  return copy;
}
} // namespace

bool IsChildRun() { return GetEnvironmentVariableA(kChildVariable, nullptr, 0) > 0; }

DWORD RunChildTest(const std::string& filter, const TChildOptions& options) {
  const std::string self = SelfPath();
  const std::string version = !options.WindowsVersion.empty() ? options.WindowsVersion
                              : options.WindowsXp               ? std::string("winxp")
                                                                : std::string();
  const std::string program = version.empty() ? self : VersionCopyOf(self, version);

  // The child's environment: ours, the child marker and the extra pairs.
  std::string block;
  LPCH env = GetEnvironmentStringsA();
  for (LPCH p = env; *p; p += lstrlenA(p) + 1) block.append(p, lstrlenA(p) + 1);
  FreeEnvironmentStringsA(env);
  block.append(std::string(kChildVariable) + "=1");
  block.push_back('\0');
  size_t start = 0;
  while (start < options.ExtraEnvironment.size()) {
    size_t end = options.ExtraEnvironment.find('\n', start);
    if (end == std::string::npos) end = options.ExtraEnvironment.size();
    if (end > start) {
      block.append(options.ExtraEnvironment, start, end - start);
      block.push_back('\0');
    }
    start = end + 1;
  }
  block.push_back('\0');

  std::string cmd = "\"" + program + "\" --gtest_filter=" + filter;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  std::string desktop = options.Desktop;
  if (!desktop.empty()) si.lpDesktop = &desktop[0];
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(program.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, &block[0], nullptr, &si, &pi))
    return static_cast<DWORD>(-1);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, options.TimeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

} // namespace testsupport
