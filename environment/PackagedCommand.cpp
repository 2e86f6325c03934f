#include "environment/PackagedCommand.h"

#include "ExplorerCommandClass.h"
#include "vcl/AutoHandle.h"

namespace environment {

namespace {

const DWORD kWindows11Build = 22000;

// Loaded at run time: ntdll's query exists on every system the module runs on, the package
// API from Windows 8 on.
typedef LONG(WINAPI* TRtlGetVersion)(RTL_OSVERSIONINFOW*);
typedef LONG(WINAPI* TOpenPackageInfoByFullName)(PCWSTR fullName, UINT32 reserved, void** info);
typedef LONG(WINAPI* TClosePackageInfo)(void* info);

FARPROC SystemFunction(const char* dll, const char* name) {
  HMODULE module = GetModuleHandleA(dll);  // both are in every process
  return module ? GetProcAddress(module, name) : nullptr;
}

const wchar_t* const kClassIndexKey = L"PackagedCom\\ClassIndex\\" VIDADAZUROVA_EXPLORER_COMMAND_CLSID_TEXT;

} // namespace

bool IsWindows11OrLater() {
  auto getVersion = reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(SystemFunction("ntdll.dll", "RtlGetVersion")));
  if (!getVersion) return false;
  RTL_OSVERSIONINFOW info;
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (getVersion(&info) != 0) return false;
  if (info.dwMajorVersion != 10) return info.dwMajorVersion > 10;
  return info.dwMinorVersion > 0 || info.dwBuildNumber >= kWindows11Build;
}

bool IsPackagedCommandRegistered() {
  try {
    vcl::TAutoRegKey index;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassIndexKey, 0, KEY_READ, index.Receive()) != ERROR_SUCCESS) return false;
    auto openInfo = reinterpret_cast<TOpenPackageInfoByFullName>(
        reinterpret_cast<void*>(SystemFunction("kernel32.dll", "OpenPackageInfoByFullName")));
    auto closeInfo =
        reinterpret_cast<TClosePackageInfo>(reinterpret_cast<void*>(SystemFunction("kernel32.dll", "ClosePackageInfo")));
    if (!openInfo || !closeInfo) return false;
    for (DWORD i = 0;; ++i) {
      // A package's full name has at most 127 characters; a longer subkey names none.
      wchar_t fullName[256];
      DWORD length = ARRAYSIZE(fullName);
      const LONG rc = RegEnumKeyExW(index.Get(), i, fullName, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) return false;
      void* info = nullptr;
      // Any error, ERROR_NOT_FOUND among them (not installed for this user), counts as absent.
      if (openInfo(fullName, 0, &info) == ERROR_SUCCESS) {
        closeInfo(info);
        return true;
      }
    }
  } catch (...) {
    return false;
  }
}

bool ClassicMenuStepsAside() {
#ifdef _WIN64
  // The version first: before Windows 11 the registry is not even asked.
  return IsWindows11OrLater() && IsPackagedCommandRegistered();
#else
  return false;
#endif
}

} // namespace environment
