#include "environment/PackagedCommand.h"

#include "ModuleIdentifiers.h"
#include "environment/BoundedWork.h"
#include "environment/LongPath.h"
#include "vcl/AutoHandle.h"

#include <objbase.h>

#include <string>

namespace environment {

namespace {

const DWORD kWindows11Build = 22000;

// Loaded at run time: ntdll's query exists on every system the module runs on, the package
// API from Windows 8 on.
typedef LONG(WINAPI* TRtlGetVersion)(RTL_OSVERSIONINFOW*);
typedef LONG(WINAPI* TOpenPackageInfoByFullName)(PCWSTR fullName, UINT32 reserved, void** info);
typedef LONG(WINAPI* TClosePackageInfo)(void* info);
typedef LONG(WINAPI* TGetPackagePathByFullName2)(PCWSTR fullName, int pathType, UINT32* length, PWSTR path);
typedef int(WINAPI* TCompareStringOrdinal)(LPCWSTR, int, LPCWSTR, int, BOOL);

// PackagePathType_EffectiveExternal: the package's external location, the user's where it
// has one, else the machine's.
const int kEffectiveExternalPath = 5;

// The package's status is only in the WinRT package API: the package manager's
// FindPackageForUser, the package's Status and the status's VerifyIsOK, called through
// their ABI by vtable slot (the MinGW headers have none of these interfaces). Slots count
// IUnknown's three methods and IInspectable's three first.
typedef void* TWinString;  // HSTRING
typedef HRESULT(WINAPI* TRoActivateInstance)(TWinString classId, IUnknown** instance);
typedef HRESULT(WINAPI* TWindowsCreateString)(LPCWSTR text, UINT32 length, TWinString* string);
typedef HRESULT(WINAPI* TWindowsDeleteString)(TWinString string);
typedef HRESULT(STDMETHODCALLTYPE* TFindPackageForUser)(IUnknown* self, TWinString userSid, TWinString fullName,
                                                         IUnknown** package);
typedef HRESULT(STDMETHODCALLTYPE* TGetStatus)(IUnknown* self, IUnknown** status);
typedef HRESULT(STDMETHODCALLTYPE* TVerifyIsOk)(IUnknown* self, BYTE* ok);
const wchar_t kPackageManagerClass[] = L"Windows.Management.Deployment.PackageManager";
// Windows.Management.Deployment.IPackageManager: FindPackageByUserSecurityIdPackageFullName.
const IID kIidPackageManager = {0x9A7D4B65, 0x5E8F, 0x4FC7, {0xA2, 0xE5, 0x7F, 0x69, 0x25, 0xCB, 0x8B, 0x53}};
const size_t kFindPackageForUserSlot = 21;
// Windows.ApplicationModel.IPackage3: get_Status.
const IID kIidPackage3 = {0x5F738B61, 0xF86A, 0x4917, {0x93, 0xD1, 0xF1, 0xEE, 0x9D, 0x3B, 0x35, 0xD9}};
const size_t kGetStatusSlot = 6;
// Windows.ApplicationModel.IPackageStatus: VerifyIsOK.
const IID kIidPackageStatus = {0x5FE74F71, 0xA365, 0x4C09, {0xA0, 0x2D, 0x04, 0x6D, 0x52, 0x5E, 0xA1, 0xDA}};
const size_t kVerifyIsOkSlot = 6;

template <class TMethod>
TMethod Slot(IUnknown* object, size_t slot) {
  return reinterpret_cast<TMethod>((*reinterpret_cast<void***>(object))[slot]);
}

// A string of the WinRT runtime, deleted on every path.
class TWinRtString {
public:
  TWinRtString(TWindowsCreateString create, TWindowsDeleteString remove, const std::wstring& text) : FDelete(remove) {
    if (FAILED(create(text.c_str(), static_cast<UINT32>(text.size()), &FString))) FString = nullptr;
  }
  ~TWinRtString() {
    if (FString) FDelete(FString);
  }
  TWinRtString(const TWinRtString&) = delete;
  TWinRtString& operator=(const TWinRtString&) = delete;
  TWinString Get() const { return FString; }

private:
  TWindowsDeleteString FDelete;
  TWinString FString = nullptr;
};

// The thread's part in COM for the length of one question, where the thread had none.
class TMultithreadedApartment {
public:
  TMultithreadedApartment() : FResult(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~TMultithreadedApartment() {
    if (SUCCEEDED(FResult)) CoUninitialize();
  }
  TMultithreadedApartment(const TMultithreadedApartment&) = delete;
  TMultithreadedApartment& operator=(const TMultithreadedApartment&) = delete;
  // A thread already in an apartment of the other kind may call as well.
  bool Usable() const { return SUCCEEDED(FResult) || FResult == RPC_E_CHANGED_MODE; }

private:
  HRESULT FResult;
};

FARPROC SystemFunction(const char* dll, const char* name) {
  HMODULE module = GetModuleHandleA(dll);  // both are in every process
  return module ? GetProcAddress(module, name) : nullptr;
}

const wchar_t* const kClassIndexKey = L"PackagedCom\\ClassIndex\\" VIDADAZUROVA_EXPLORER_COMMAND_CLSID_TEXT;

// A folder's path as the comparison takes it: without the extended-length prefix, and in
// its long form where the file system gives one (the registration may name the DLL by its
// short path: Explorer then loads it by that name), without a trailing backslash unless it
// is a drive's root.
std::wstring ComparableFolder(const std::wstring& folder) {
  std::wstring path = WithoutExtendedPrefix(folder);
  if (path.empty()) return path;
  std::wstring longForm(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n = GetLongPathNameW(path.c_str(), &longForm[0], static_cast<DWORD>(longForm.size()));
    if (n == 0) break;
    if (n < longForm.size()) {
      path.assign(longForm.c_str(), n);
      path = WithoutExtendedPrefix(path);
      break;
    }
    longForm.assign(n, L'\0');
  }
  while (path.size() > 1 && path.back() == L'\\' && !(path.size() == 3 && path[1] == L':')) path.pop_back();
  return path;
}

// The folder this DLL was loaded from, as the loader names it.
std::wstring ModuleFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ModuleFolder), &self))
    return std::wstring();
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  // As the file system compares names: ordinal, ignoring case. Looked up at run time: the
  // 64-bit module loads on Windows XP x64 too, and asks only on Windows 11.
  auto compare = reinterpret_cast<TCompareStringOrdinal>(
      reinterpret_cast<void*>(SystemFunction("kernel32.dll", "CompareStringOrdinal")));
  const std::wstring x = ComparableFolder(a), y = ComparableFolder(b);
  if (!compare || x.empty() || y.empty()) return false;
  return compare(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

LONG PackageExternalLocation(const wchar_t* fullName, std::wstring& location) {
  auto getPath = reinterpret_cast<TGetPackagePathByFullName2>(
      reinterpret_cast<void*>(SystemFunction("kernel32.dll", "GetPackagePathByFullName2")));
  if (!getPath) return ERROR_PROC_NOT_FOUND;
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    UINT32 length = static_cast<UINT32>(path.size());
    const LONG rc = getPath(fullName, kEffectiveExternalPath, &length, &path[0]);
    if (rc == ERROR_INSUFFICIENT_BUFFER && length > path.size() && length <= 32768) {
      path.assign(length, L'\0');
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    path.resize(path.find(L'\0') == std::wstring::npos ? path.size() : path.find(L'\0'));
    location = path;
    return ERROR_SUCCESS;
  }
  return ERROR_INSUFFICIENT_BUFFER;
}

bool PackageServesFolder(const wchar_t* fullName, const std::wstring& folder) {
  std::wstring location;
  // No external location (a package of another kind under our class), or any error.
  return PackageExternalLocation(fullName, location) == ERROR_SUCCESS && SameFolder(location, folder);
}

bool PackageServesThisFolder(const wchar_t* fullName) { return PackageServesFolder(fullName, ModuleFolder()); }

bool PackageStatusIsOk(const wchar_t* fullName) {
  auto activate = reinterpret_cast<TRoActivateInstance>(
      reinterpret_cast<void*>(SystemFunction("combase.dll", "RoActivateInstance")));
  auto create = reinterpret_cast<TWindowsCreateString>(
      reinterpret_cast<void*>(SystemFunction("combase.dll", "WindowsCreateString")));
  auto remove = reinterpret_cast<TWindowsDeleteString>(
      reinterpret_cast<void*>(SystemFunction("combase.dll", "WindowsDeleteString")));
  if (!activate || !create || !remove) return false;
  TMultithreadedApartment apartment;
  if (!apartment.Usable()) return false;
  TWinRtString className(create, remove, kPackageManagerClass), name(create, remove, fullName);
  if (!className.Get() || !name.Get()) return false;
  vcl::TComPtr<IUnknown> instance, manager, package, package3, status, packageStatus;
  if (FAILED(activate(className.Get(), instance.Receive())) || !instance.QueryInto(kIidPackageManager, manager))
    return false;
  // No user's security identifier (the empty string): the current user's package.
  if (FAILED(Slot<TFindPackageForUser>(manager.Get(), kFindPackageForUserSlot)(manager.Get(), nullptr, name.Get(),
                                                                               package.Receive())) ||
      !package.QueryInto(kIidPackage3, package3))
    return false;
  if (FAILED(Slot<TGetStatus>(package3.Get(), kGetStatusSlot)(package3.Get(), status.Receive())) ||
      !status.QueryInto(kIidPackageStatus, packageStatus))
    return false;
  BYTE ok = 0;
  return SUCCEEDED(Slot<TVerifyIsOk>(packageStatus.Get(), kVerifyIsOkSlot)(packageStatus.Get(), &ok)) && ok != 0;
}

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
    return IsPackagedCommandRegisteredFor(ModuleFolder());
  } catch (...) {
    return false;
  }
}

bool IsPackagedCommandRegisteredFor(const std::wstring& dllFolder) {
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
      if (openInfo(fullName, 0, &info) != ERROR_SUCCESS) continue;
      closeInfo(info);
      // Only a package whose external location is the folder the DLL is loaded from can
      // serve its menu: an old package left registered after the product moved names DLLs
      // that are gone, and the user would have neither menu.
      // And one that Windows reports usable: not one that needs repair, was tampered with,
      // is disabled or is being serviced, whose command would not start.
      if (PackageServesFolder(fullName, dllFolder) && PackageStatusIsOk(fullName)) return true;
    }
  } catch (...) {
    return false;
  }
}

namespace {

#ifdef _WIN64
// The packaged-COM index as a whole: Windows writes a package's classes there when it
// registers the package and removes them with it. Watched with its subtree, so that the
// first package (a new class key below it) is seen too.
const wchar_t* const kIndexRootKey = L"PackagedCom\\ClassIndex";

// How long a kept answer stands without a change of the index. The index is the
// machine's; whether a package is installed for this user is the catalog's alone, and a
// package removed for this user while others keep it leaves the index as it was. The
// classic menu then comes back within this time rather than at the next start of Explorer.
const DWORD kAnswerLifetimeMs = 60 * 1000;

const DWORD kThreadAgnostic = 0x10000000;  // REG_NOTIFY_THREAD_AGNOSTIC, Windows 8 and later

// The answer of the last question, kept for the process (for this load of the module).
// Menus are built on many threads at once; one of them asks, the others wait for its
// answer (at most the bound on the catalog's question). Plain handles, not owners: they
// go when FreeLibrary unloads the module (ReleaseStepAside), never at process exit, where
// a static owner's destructor would run while other threads are stopped anywhere.
struct TKeptAnswer {
  CRITICAL_SECTION Lock;
  bool LockMade = false;
  bool Known = false;
  bool StepsAside = false;
  DWORD AskedAt = 0;
  // Signalled when the index changes; checked without waiting.
  HANDLE Changed = nullptr;
  HKEY Watched = nullptr;
};
TKeptAnswer g_kept;

// The catalog's question, on another thread and bounded like the file system's work: a
// catalog that hangs (a state repository that does not answer) must not hang the menu.
class TPackageQuery : public TFileWork {
public:
  void Run() override { FRegistered = IsPackagedCommandRegistered(); }
  bool Registered() const { return FRegistered; }

private:
  bool FRegistered = false;
};

// Arms the notification on the index before it is read, so that a change while the
// question runs is not lost. False when there is nothing to watch: no index at all (no
// packaged COM on this machine yet), or no event.
bool WatchIndex() {
  if (g_kept.Watched) {
    RegCloseKey(g_kept.Watched);
    g_kept.Watched = nullptr;
  }
  if (!g_kept.Changed) g_kept.Changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_kept.Changed) return false;
  ResetEvent(g_kept.Changed);
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kIndexRootKey, 0, KEY_NOTIFY, &g_kept.Watched) != ERROR_SUCCESS) {
    g_kept.Watched = nullptr;
    return false;
  }
  const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
  // Tied to no thread where the system allows it: the shell's menu threads come and go,
  // and a notification tied to one ends with it (which would only cost one more question).
  LONG rc = RegNotifyChangeKeyValue(g_kept.Watched, TRUE, filter | kThreadAgnostic, g_kept.Changed, TRUE);
  if (rc != ERROR_SUCCESS) rc = RegNotifyChangeKeyValue(g_kept.Watched, TRUE, filter, g_kept.Changed, TRUE);
  if (rc == ERROR_SUCCESS) return true;
  RegCloseKey(g_kept.Watched);
  g_kept.Watched = nullptr;
  return false;
}

bool StillValid() {
  return g_kept.Known && g_kept.Changed && WaitForSingleObject(g_kept.Changed, 0) == WAIT_TIMEOUT &&
         GetTickCount() - g_kept.AskedAt < kAnswerLifetimeMs;
}

bool KeptOrAskedStepAside() {
  if (!g_kept.LockMade) return false;  // every doubt keeps the classic menu
  EnterCriticalSection(&g_kept.Lock);
  bool stepsAside = false;
  try {
    if (StillValid()) {
      stepsAside = g_kept.StepsAside;
    } else {
      g_kept.Known = false;
      const bool watching = WatchIndex();
      // Without an index there is no package: the catalog is not asked.
      if (watching) {
        const std::unique_ptr<TPackageQuery> query = RunWithinBound(std::unique_ptr<TPackageQuery>(new TPackageQuery));
        if (query) {
          stepsAside = query->Registered();
          g_kept.Known = true;
          g_kept.StepsAside = stepsAside;
          g_kept.AskedAt = GetTickCount();
        }
        // A late answer is dropped and the next menu asks again.
      }
    }
  } catch (...) {
    stepsAside = false;
  }
  LeaveCriticalSection(&g_kept.Lock);
  return stepsAside;
}
#endif

} // namespace

bool ClassicMenuStepsAside() {
#ifdef _WIN64
  // The version first: before Windows 11 the registry is not even asked.
  return IsWindows11OrLater() && KeptOrAskedStepAside();
#else
  return false;
#endif
}

void InitStepAside() {
#ifdef _WIN64
  g_kept.LockMade = InitializeCriticalSectionAndSpinCount(&g_kept.Lock, 0) != FALSE;
#endif
}

void ReleaseStepAside() {
#ifdef _WIN64
  // Closing the key ends its notification; nothing of it calls into the image.
  if (g_kept.Watched) RegCloseKey(g_kept.Watched);
  if (g_kept.Changed) CloseHandle(g_kept.Changed);
  if (g_kept.LockMade) DeleteCriticalSection(&g_kept.Lock);
  g_kept.Watched = nullptr;
  g_kept.Changed = nullptr;
  g_kept.LockMade = false;
  g_kept.Known = false;
#endif
}

} // namespace environment
