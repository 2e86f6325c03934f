#include "support/ModulePaths.h"

namespace testsupport {

std::string BinDir() {
  char path[MAX_PATH * 4] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p(path);
  return p.substr(0, p.find_last_of('\\') + 1);
}

std::string DllPath() { return BinDir() + DllName(); }

// Each build's tests load the DLL of their own architecture.
const char* DllName() {
#if defined(_M_ARM64) || defined(__aarch64__)
  return "viDadazUrovaARM64.dll";
#elif defined(_WIN64)
  return "viDadazUrova64.dll";
#else
  return "viDadazUrova.dll";
#endif
}

TLoadedDll::TLoadedDll() : TLoadedDll(DllPath()) {}
TLoadedDll::TLoadedDll(const std::string& path) : FModule(LoadLibraryA(path.c_str())) {}
TLoadedDll::~TLoadedDll() {
  if (FModule) FreeLibrary(FModule);
}

std::string ServingModule(IUnknown* object) {
  HMODULE module = nullptr;
  if (!object ||
      !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(*reinterpret_cast<void**>(object)), &module))
    return std::string();
  char name[MAX_PATH] = {};
  GetModuleFileNameA(module, name, MAX_PATH);
  return name;
}

DWORD RunProcess(const std::string& application, const std::string& commandLine, DWORD timeoutMs) {
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::string cmd = commandLine;
  if (!CreateProcessA(application.empty() ? nullptr : application.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &si, &pi))
    return static_cast<DWORD>(-1);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

} // namespace testsupport
