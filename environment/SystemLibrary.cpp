#include "environment/SystemLibrary.h"

#include <string>

namespace environment {

namespace {

// The search flag of LoadLibraryEx (Windows 8, or Windows 7 and Vista with KB2533623): as
// Microsoft documents, a kernel32 that exports AddDllDirectory knows it.
bool SystemFolderSearchAvailable() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel && GetProcAddress(kernel, "AddDllDirectory");
}

std::wstring SystemFolder() {
  std::wstring dir(MAX_PATH, L'\0');
  for (;;) {
    const UINT n = GetSystemDirectoryW(&dir[0], static_cast<UINT>(dir.size()));
    if (n == 0) return std::wstring();
    if (n < dir.size()) {
      dir.resize(n);
      return dir;
    }
    dir.assign(n, L'\0');  // n counts the terminator when the buffer is too small
  }
}

// The system's version.dll once a load of it succeeded (in this load of the module).
HMODULE volatile g_Version = nullptr;

void* Function(HMODULE module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }

HMODULE VersionLibrary() {
  HMODULE version = static_cast<HMODULE>(InterlockedCompareExchangePointer(
      reinterpret_cast<void* volatile*>(&g_Version), nullptr, nullptr));
  if (version) return version;
  version = LoadSystemLibrary(L"version.dll");
  if (!version) return nullptr;
  // Kept for the rest of the process. Its release would belong to the module's unload,
  // where only DllMain runs and FreeLibrary must not be called; and a shell that loads
  // and unloads the module many times must not pile up references. A late Decrypt rule
  // still inside the version functions holds the module itself, so nothing of the
  // module's calls there at its unload either way.
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(version), &pinned);
  // Threads that loaded it at the same time got the same module: one publishes it.
  InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_Version), version, nullptr);
  return version;
}

} // namespace

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (SystemFolderSearchAvailable()) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const std::wstring dir = SystemFolder();
  if (dir.empty()) return nullptr;
  // By its full path; its own imports are then looked for beside it first.
  return LoadLibraryExW((dir + L"\\" + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool GetVersionFunctions(TVersionFunctions& functions) {
  HMODULE version = VersionLibrary();
  if (!version) return false;
  // Looked up at each use (a few hundred nanoseconds beside the file's reads).
  void* size = Function(version, "GetFileVersionInfoSizeA");
  void* info = Function(version, "GetFileVersionInfoA");
  void* sizeW = Function(version, "GetFileVersionInfoSizeW");
  void* infoW = Function(version, "GetFileVersionInfoW");
  void* query = Function(version, "VerQueryValueA");
  if (!size || !info || !sizeW || !infoW || !query) return false;
  functions.GetInfoSize = reinterpret_cast<DWORD(WINAPI*)(LPCSTR, LPDWORD)>(size);
  functions.GetInfo = reinterpret_cast<BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID)>(info);
  functions.GetInfoSizeW = reinterpret_cast<DWORD(WINAPI*)(LPCWSTR, LPDWORD)>(sizeW);
  functions.GetInfoW = reinterpret_cast<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID)>(infoW);
  functions.QueryValue = reinterpret_cast<BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT)>(query);
  return true;
}

} // namespace environment
