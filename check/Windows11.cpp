#include "check/Windows11.h"

#include <windows.h>

#include "ModuleIdentifiers.h"
#include "check/FileFacts.h"
#include "check/RegistryRead.h"
#include "environment/PackagedCommand.h"

namespace check {

namespace {

const char* const kGroup = "windows11";
const wchar_t* const kClassIndexKey = L"PackagedCom\\ClassIndex\\" VIDADAZUROVA_EXPLORER_COMMAND_CLSID_TEXT;
// The class whose empty per-user InprocServer32 makes Windows 11's Explorer show the
// classic menu at once (a tweak that tools and guides spread).
const wchar_t* const kClassicMenuTweak =
    L"Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}\\InprocServer32";

// Looked up at run time, as the module looks them up: the package API exists from
// Windows 8 on.
typedef LONG(WINAPI* TRtlGetVersion)(RTL_OSVERSIONINFOW*);
typedef LONG(WINAPI* TOpenPackageInfoByFullName)(PCWSTR fullName, UINT32 reserved, void** info);
typedef LONG(WINAPI* TClosePackageInfo)(void* info);

template <class F>
F SystemFunction(const char* dll, const char* name) {
  HMODULE module = GetModuleHandleA(dll);
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

std::string SystemVersion() {
  auto getVersion = SystemFunction<TRtlGetVersion>("ntdll.dll", "RtlGetVersion");
  if (!getVersion) return "unknown";
  RTL_OSVERSIONINFOW info;
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (getVersion(&info) != 0) return "unknown";
  return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + ", build " +
         std::to_string(info.dwBuildNumber);
}

// The package's external location (the folder its manifest's DLL path is relative to),
// as the module reads it.
bool ExternalLocation(const std::wstring& fullName, std::wstring& folder, std::string& why) {
  const LONG rc = environment::PackageExternalLocation(fullName.c_str(), folder);
  if (rc == ERROR_SUCCESS) return true;
  why = rc == ERROR_PROC_NOT_FOUND
            ? "the system does not tell (no GetPackagePathByFullName2 before Windows 10 version 2004)"
            : "the system does not tell (" + ErrorText(rc) + ")";
  return false;
}

} // namespace

void CheckWindows11(TReport& report, const std::wstring& explorerDll) {
  const bool windows11 = environment::IsWindows11OrLater();
  report.Add(kGroup, "Windows version", SystemVersion(), windows11 ? "Windows 11 or later" : "before Windows 11");

  TReadStatus status = rdAbsent;
  const std::vector<std::wstring> packages = SubkeyNames(HKEY_CLASSES_ROOT, kClassIndexKey, 0, status);
  if (status != rdFound) {
    report.Add(kGroup, "package", status == rdAbsent ? "none registered on this machine" : StatusText(status, 0),
               windows11 ? "Windows 11's first menu has no product entry; the classic menu (\"Show more options\") has it"
                         : "");
  }
  auto open = SystemFunction<TOpenPackageInfoByFullName>("kernel32.dll", "OpenPackageInfoByFullName");
  auto close = SystemFunction<TClosePackageInfo>("kernel32.dll", "ClosePackageInfo");
  const std::wstring dllFolder = explorerDll.empty() ? std::wstring() : FolderOf(explorerDll);
  for (const std::wstring& name : packages) {
    const std::string item = "package " + Utf8(name);
    if (!open || !close) {
      report.Add(kGroup, item, "the system has no package API");
      continue;
    }
    void* info = nullptr;
    const LONG rc = open(name.c_str(), 0, &info);
    if (rc != ERROR_SUCCESS) {
      report.Add(kGroup, item, rc == ERROR_NOT_FOUND ? "not installed for this user" : "not usable (" + ErrorText(rc) + ")",
                 "an index entry of another user's package, or one left behind");
      continue;
    }
    close(info);
    report.Add(kGroup, item, "installed for this user");
    std::wstring folder;
    std::string why;
    if (!ExternalLocation(name, folder, why)) {
      report.Add(kGroup, item + ", external location", why);
      continue;
    }
    const bool same = !dllFolder.empty() && environment::SameFolder(folder, dllFolder);
    std::string meaning;
    TReason reason = rsNone;
    if (!same) {
      meaning = dllFolder.empty() ? "Explorer's registry view names no DLL to compare with"
                                  : "the package declares the DLL of another folder than the registered one (" +
                                        Utf8(dllFolder) + "): register the package again from the product's folder";
      if (windows11 && !dllFolder.empty()) reason = rsPackageElsewhere;
    }
    report.Add(kGroup, item + ", external location", Utf8(folder), meaning, reason);

    // Any error counts as not ok, as it does for the module: a package manager that
    // cannot be asked keeps the classic entry in its place too.
    const bool ok = environment::PackageStatusIsOk(name.c_str());
    report.Add(kGroup, item + ", status", ok ? "ok" : "not ok",
               ok ? "Windows reports the package usable for this user"
                  : "Windows does not report the package usable for this user (it needs repair, was tampered with, "
                    "is disabled or is being serviced; Settings > Apps shows which), or could not be asked: its "
                    "command does not start, and the classic entry stays under \"Show more options\"",
               !ok && windows11 && same ? rsPackageStatusNotOk : rsNone);
  }

  // The 64-bit module's answer for the DLL that Explorer's view names, wherever the check
  // runs from; the 32-bit one never steps aside (its hosts are 32-bit programs' dialogs),
  // so every check asks what the 64-bit one asks.
  const bool stepsAside =
      !dllFolder.empty() && windows11 && environment::IsPackagedCommandRegisteredFor(dllFolder);
  report.Add(kGroup, "classic entry steps aside now", stepsAside ? "yes" : "no",
             stepsAside ? "64-bit Explorer shows the product in Windows 11's first menu, not under \"Show more options\""
                        : "");

  const TRegValue tweak = ReadValue(HKEY_CURRENT_USER, kClassicMenuTweak, nullptr, KEY_WOW64_64KEY);
  const bool tweaked = tweak.Status == rdFound || KeyStatus(HKEY_CURRENT_USER, kClassicMenuTweak, KEY_WOW64_64KEY) == rdFound;
  report.Add(kGroup, "per-user classic-menu tweak", tweaked ? "present" : "absent",
             tweaked ? "Explorer shows the classic menu instead of Windows 11's first menu" : "");
  if (windows11 && tweaked && stepsAside)
    report.Add(kGroup, "product in the menu", "in neither menu",
               "the classic entry steps aside for the package, whose menu the tweak hides: remove the tweak (delete "
               "HKCU\\Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}) and restart Explorer",
               rsStepsAsideUnderClassic);
}

} // namespace check
