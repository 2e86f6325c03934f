// Benchmarks of the module against the floors of the system calls it cannot avoid, each
// measured in this one process and run. Prints a Markdown table of the results.
//
//   bench.exe [menu] [selection] [load] [size] [stepaside] [pick] [nodrag] [dll=PATH]
//   (no argument: all six; dll= times another build of the module, for a figure before a change)
//
// nodrag leaves out the DragQueryFileA loops of 2., which take minutes at 100 000 paths
// and hours under an emulator.
//
// 1. menu: QueryContextMenu for one plain file against the same Win32 calls made bare.
// 2. selection: Initialize + QueryContextMenu + InvokeCommand(Encrypt) for 1 000, 10 000
//    and 100 000 paths in a wide list, beside a DragQueryFileA-per-index loop.
// 3. load: LoadLibrary + FreeLibrary of the module against a minimal C++ DLL and the bare
//    registry and system calls of the load-time steps; kernel handles left per cycle.
// 4. size: the stripped DLL beside the minimal C++ DLL.
// 5. stepaside: QueryContextMenu for one plain file on Windows 11 (faked through the
//    module's run-time look-ups: the version, the package catalog, the package's external
//    location in the DLL's folder and its status from the package manager of the tests'
//    support) without the package and with it registered, the answer kept and asked anew
//    after each change of the package index (64-bit modules only).
// 6. pick: InvokeCommand(Encrypt) for 100 names outside the code page in one folder of a
//    share whose every file-system call (made through the module's imports) takes 40 ms.
//    Run it with a UTF-8 LC_CTYPE, in which Wine can make such names.
//
// The product is never started: ShellExecuteA is replaced in the module's imports by a
// stand-in that only answers success, so that the figures are the module's own.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "ModuleIdentifiers.h"
#include "Probes.h"
#include "Timing.h"
#include "support/DataObject.h"
#include "support/FakePackageManager.h"
#include "support/ImportPatch.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModulePaths.h"
#include "support/TempDir.h"
#include "support/TestRegistry.h"
#include "vcl/AutoGdi.h"
#include "vcl/AutoHandle.h"

namespace {

const CLSID kHandlerClass = VIDADAZUROVA_HANDLER_CLSID_INIT;
typedef HRESULT(WINAPI* TGetClassObject)(REFCLSID, REFIID, void**);

const char* const kProductKey = "Software\\Orvell\\Tessmar2002";
const char* const kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kLegacyHandler = "*\\shellex\\ContextMenuHandlers\\Tessmar2000";

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void Row(const std::string& what, const std::string& figure, const std::string& note = "") {
  std::printf("| %s | %s | %s |\n", what.c_str(), figure.c_str(), note.c_str());
  std::fflush(stdout);
}

// --- the module, driven as the shell drives it ----------------------------------------

// The list file of the last start the module asked for; the stand-in starts nothing.
std::string g_LastListFile;

HINSTANCE WINAPI ShellExecuteStandIn(HWND, LPCSTR, LPCSTR, LPCSTR parameters, LPCSTR, INT) {
  const char* list = parameters ? std::strstr(parameters, "/filelist=") : nullptr;
  g_LastListFile = list ? list + 10 : "";
  return reinterpret_cast<HINSTANCE>(42);
}

class TModule {
public:
  explicit TModule(const std::string& path = testsupport::DllPath())
      : FDll(path),
        FStart(FDll.Get(), "shell32.dll", "ShellExecuteA", reinterpret_cast<void*>(&ShellExecuteStandIn)),
        FBoxes(FDll.Get()) {
    auto get = reinterpret_cast<TGetClassObject>(reinterpret_cast<void*>(FDll.Proc("DllGetClassObject")));
    if (get) get(kHandlerClass, IID_IClassFactory, reinterpret_cast<void**>(FFactory.Receive()));
  }
  bool Ready() const { return FFactory.Get() && FStart.Applied() && FBoxes.Applied(); }
  HMODULE Dll() const { return FDll.Get(); }
  size_t Boxes() const { return FBoxes.Calls().size(); }

  // A fresh handler; empty when the module gives none.
  vcl::TComPtr<IShellExtInit> Create() {
    vcl::TComPtr<IShellExtInit> init;
    if (FAILED(FFactory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(init.Receive()))))
      return vcl::TComPtr<IShellExtInit>();
    return init;
  }

private:
  testsupport::TLoadedDll FDll;
  testsupport::TImportPatch FStart;
  testsupport::TMessageBoxRecorder FBoxes;
  vcl::TComPtr<IClassFactory> FFactory;
};

vcl::TComPtr<IContextMenu> MenuOf(const vcl::TComPtr<IShellExtInit>& init) {
  vcl::TComPtr<IContextMenu> menu;
  init.QueryInto(IID_IContextMenu, menu);
  return menu;
}

vcl::TComPtr<testsupport::TTestDataObject> DataOf(const std::vector<std::wstring>& paths) {
  return vcl::TComPtr<testsupport::TTestDataObject>::Adopt(testsupport::TTestDataObject::CreateW(paths));
}

HRESULT Invoke(IContextMenu* menu, UINT offset) {
  CMINVOKECOMMANDINFO invoke = {};
  invoke.cbSize = sizeof invoke;
  invoke.lpVerb = MAKEINTRESOURCEA(offset);
  invoke.nShow = SW_SHOWNORMAL;
  return menu->InvokeCommand(&invoke);
}

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// --- 1. QueryContextMenu for one plain file ------------------------------------------

// The calls a menu build for one plain file cannot do without, bare, in the order of the
// recognition: the language setting, the attribute query (where the content lives, and
// whether it is a directory), the byte tests, the version-size query, the two popup menus,
// the fourteen insertions, and the padlock (made once, like the module's) beside the top
// entry at the small-icon size.
void FloorOfOneFileMenu(HMENU shellMenu, const std::string& path, bool withVersionQuery, HBITMAP padlock) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kProductKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD value = 0, size = sizeof value, type = 0;
    RegQueryValueExA(key, "Language", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
  }
  GetFileAttributesA(path.c_str());
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  char bytes[9];
  DWORD got = 0, high = 0;
  ReadFile(file, bytes, 7, &got, nullptr);
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  ReadFile(file, bytes, 2, &got, nullptr);
  const DWORD size = GetFileSize(file, &high);
  SetFilePointer(file, static_cast<LONG>(size - 9), nullptr, FILE_BEGIN);
  ReadFile(file, bytes, 9, &got, nullptr);
  CloseHandle(file);
  if (withVersionQuery) {
    DWORD handle = 0;
    GetFileVersionInfoSizeA(path.c_str(), &handle);
  }

  HMENU product = CreatePopupMenu();
  HMENU mail = CreatePopupMenu();
  MENUITEMINFOA info = {};
  info.cbSize = offsetof(MENUITEMINFOA, hbmpItem);
  char caption[] = "&Caption";
  struct TInsert {
    HMENU Into;
    UINT Item;
    UINT Mask;
    UINT Type;
    HMENU Sub;
  };
  const UINT end = 0xFFFFFFFF;
  const TInsert inserts[] = {
      {product, end, 0x12, MFT_STRING, nullptr},    {product, end, 0x13, MFT_STRING, nullptr},
      {product, end, 0x12, MFT_STRING, nullptr},    {product, end, 0x12, MFT_SEPARATOR, nullptr},
      {mail, end, 0x12, MFT_STRING, nullptr},       {mail, end, 0x12, MFT_STRING, nullptr},
      {mail, end, 0x12, MFT_SEPARATOR, nullptr},    {mail, end, 0x12, MFT_STRING, nullptr},
      {product, end, 0x16, MFT_STRING, mail},       {product, end, 0x12, MFT_SEPARATOR, nullptr},
      {product, end, 0x12, MFT_STRING, nullptr},    {shellMenu, 0, 0x12, MFT_SEPARATOR, nullptr},
      {shellMenu, 1, 0x16, MFT_STRING, product},    {shellMenu, 2, 0x12, MFT_SEPARATOR, nullptr},
  };
  UINT id = 1;
  for (const TInsert& i : inserts) {
    info.fMask = i.Mask;
    info.fType = i.Type;
    info.fState = i.Mask & MIIM_STATE ? MFS_GRAYED : 0;
    info.wID = i.Type == MFT_SEPARATOR ? 0 : id++;
    info.dwTypeData = caption;
    info.hSubMenu = i.Sub;
    InsertMenuItemA(i.Into, i.Item, TRUE, &info);
  }
  GetSystemMetrics(SM_CXSMICON);
  GetSystemMetrics(SM_CYSMICON);
  MENUITEMINFOA bitmap = {};
  bitmap.cbSize = sizeof bitmap;
  bitmap.fMask = MIIM_BITMAP;
  bitmap.hbmpItem = padlock;
  SetMenuItemInfoA(shellMenu, 1, TRUE, &bitmap);
}

// The module as it runs on Windows XP, which has no thread pool: its run-time look-up
// finds none, and each build starts a thread of its own for the file-system work.
FARPROC WINAPI WithoutThreadPool(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<UINT_PTR>(name)) != 0 && std::strcmp(name, "TrySubmitThreadpoolCallback") == 0)
    return nullptr;
  return GetProcAddress(module, name);
}

// One QueryContextMenu into a fresh shell menu; negative when it failed.
double TimeModuleBuild(IContextMenu* menu) {
  HMENU shellMenu = CreatePopupMenu();
  bench::TStopwatch a;
  const HRESULT hr = menu->QueryContextMenu(shellMenu, 0, 1, 0x7FFF, CMF_EXPLORE);
  const double t = a.Micros();
  DestroyMenu(shellMenu);
  return hr == 15 ? t : -1;
}

double TimeFloor(const std::string& path, bool withVersionQuery, HBITMAP padlock) {
  HMENU shellMenu = CreatePopupMenu();
  bench::TStopwatch a;
  FloorOfOneFileMenu(shellMenu, path, withVersionQuery, padlock);
  const double t = a.Micros();
  DestroyMenu(shellMenu);
  return t;
}

void BenchOneFileMenu() {
  testsupport::TTempDir dir("benchmenu");
  const std::string path = dir.WriteFile("plain.txt", std::string(100, 'p'));
  testsupport::TScopedKey user(HKEY_CURRENT_USER, kProductKey);
  user.SetDword("Language", 1);
  TModule module;
  if (!module.Ready()) return Row("1. one plain file", "module not usable");
  vcl::TComPtr<IShellExtInit> init = module.Create();
  vcl::TComPtr<testsupport::TTestDataObject> data = DataOf({Widen(path)});
  init->Initialize(nullptr, data.Get(), nullptr);
  data.Reset();
  vcl::TComPtr<IContextMenu> menu = MenuOf(init);

  // The floor's padlock: a 32-bit bitmap at the small-icon size, made once as the module's is.
  BITMAPINFO padlockInfo = {};
  padlockInfo.bmiHeader.biSize = sizeof padlockInfo.bmiHeader;
  padlockInfo.bmiHeader.biWidth = GetSystemMetrics(SM_CXSMICON);
  padlockInfo.bmiHeader.biHeight = -GetSystemMetrics(SM_CYSMICON);
  padlockInfo.bmiHeader.biPlanes = 1;
  padlockInfo.bmiHeader.biBitCount = 32;
  void* padlockBits = nullptr;
  HBITMAP padlock = CreateDIBSection(nullptr, &padlockInfo, DIB_RGB_COLORS, &padlockBits, nullptr, 0);
  const vcl::TAutoGdiObject padlockOwner(padlock);

  const int rounds = 3000;
  std::vector<double> moduleTimes, floorTimes, floorWithoutVersion;
  for (int i = 0; i < rounds + 100; ++i) {  // the first hundred warm caches up
    const double tModule = TimeModuleBuild(menu.Get());
    if (tModule < 0) return Row("1. one plain file", "QueryContextMenu failed");
    const double tFloor = TimeFloor(path, true, padlock);
    const double tFloorWithout = TimeFloor(path, false, padlock);
    if (i >= 100) {
      moduleTimes.push_back(tModule);
      floorTimes.push_back(tFloor);
      floorWithoutVersion.push_back(tFloorWithout);
    }
  }

  // The same builds with a thread of their own, against the floor measured beside them.
  const int threadRounds = 300;
  std::vector<double> threadTimes, threadFloorTimes;
  {
    testsupport::TImportPatch lookUp(module.Dll(), "kernel32.dll", "GetProcAddress",
                                     reinterpret_cast<void*>(&WithoutThreadPool));
    for (int i = 0; i < threadRounds + 10 && lookUp.Applied(); ++i) {
      const double tModule = TimeModuleBuild(menu.Get());
      const double tFloor = TimeFloor(path, true, padlock);
      if (tModule < 0) return Row("1. one plain file", "QueryContextMenu failed");
      if (i >= 10) {
        threadTimes.push_back(tModule);
        threadFloorTimes.push_back(tFloor);
      }
    }
  }
  menu.Reset();
  init.Reset();
  const double m = bench::Median(moduleTimes), f = bench::Median(floorTimes), g = bench::Median(floorWithoutVersion);
  Row("1. QueryContextMenu, one plain file (median of 3 000)", Format("%.1f us", m),
      "file-system work on the system's thread pool");
  Row("   floor: the same calls bare, with the version-size query", Format("%.1f us", f));
  Row("   floor without the version-size query", Format("%.1f us", g), "the module skips it for files without \"MZ\"");
  Row("   **ratio module / floor**", Format("**%.2f**", m / f), "target at most 1.1");
  Row("   ratio module / floor without the version-size query", Format("%.2f", m / g));
  if (threadTimes.empty()) return Row("   with a thread of its own per build", "GetProcAddress not patched");
  const double t = bench::Median(threadTimes), tf = bench::Median(threadFloorTimes);
  Row("   the same with a thread of its own per build, as without a thread pool (median of 300)",
      Format("%.1f us", t), "Windows XP");
  Row("   ratio of that build / floor measured beside it", Format("%.2f", t / tf), "floor " + Format("%.1f us", tf));
}

// --- 5. Windows 11: the step-aside question -----------------------------------------------

#ifdef _WIN64
const char* const kIndexKey = "PackagedCom\\ClassIndex\\" VIDADAZUROVA_EXPLORER_COMMAND_CLSID_TEXT;
const wchar_t* const kBenchPackage = L"Orvell.viDadazUrova_2.0.0.0_x64__0123456789abc";
DWORD g_CatalogDelayMs = 0;
volatile LONG g_CatalogCalls = 0;

LONG WINAPI Windows11Version(RTL_OSVERSIONINFOW* info) {
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 22631;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return 0;
}
// The catalog, installed for this user; it answers after g_CatalogDelayMs.
LONG WINAPI CatalogOpen(PCWSTR fullName, UINT32, void** info) {
  InterlockedIncrement(&g_CatalogCalls);
  if (g_CatalogDelayMs) Sleep(g_CatalogDelayMs);
  if (!fullName || std::wcscmp(fullName, kBenchPackage) != 0) return ERROR_NOT_FOUND;
  *info = const_cast<LONG*>(&g_CatalogCalls);
  return ERROR_SUCCESS;
}
LONG WINAPI CatalogClose(void*) { return ERROR_SUCCESS; }

// The package's external location: the folder the module was loaded from, so that the
// package serves this DLL's menu.
std::wstring g_PackageLocation;
LONG WINAPI PackageLocation(PCWSTR fullName, int pathType, UINT32* length, PWSTR path) {
  const int effectiveExternal = 5;
  if (!fullName || !length || std::wcscmp(fullName, kBenchPackage) != 0 || pathType != effectiveExternal)
    return ERROR_NOT_FOUND;
  const UINT32 needed = static_cast<UINT32>(g_PackageLocation.size() + 1);
  if (!path || *length < needed) {
    *length = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(path, g_PackageLocation.c_str(), needed * sizeof(wchar_t));
  *length = needed;
  return ERROR_SUCCESS;
}

// The package manager finds the benchmark's package for this user, its status OK.
bool BenchPackageInstalled(const std::wstring& fullName) { return fullName == kBenchPackage; }

std::wstring FolderOf(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  const std::wstring file(path, n);
  const size_t slash = file.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
}

FARPROC WINAPI AsWindows11(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<UINT_PTR>(name)) != 0) {
    if (std::strcmp(name, "RtlGetVersion") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&Windows11Version));
    if (std::strcmp(name, "OpenPackageInfoByFullName") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&CatalogOpen));
    if (std::strcmp(name, "ClosePackageInfo") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&CatalogClose));
    if (std::strcmp(name, "GetPackagePathByFullName2") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&PackageLocation));
    if (std::strcmp(name, "RoActivateInstance") == 0) return reinterpret_cast<FARPROC>(testsupport::FakeRoActivateInstance());
  }
  return GetProcAddress(module, name);
}

// The median of rounds builds that answer expected; before each, change (if given) runs
// untimed. Negative when a build answered otherwise.
double MedianBuild(IContextMenu* menu, HRESULT expected, int rounds, void (*change)()) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    if (change) change();
    HMENU shellMenu = CreatePopupMenu();
    bench::TStopwatch a;
    const HRESULT hr = menu->QueryContextMenu(shellMenu, 0, 1, 0x7FFF, CMF_EXPLORE);
    const double t = a.Micros();
    DestroyMenu(shellMenu);
    if (hr != expected) return -1;
    times.push_back(t);
  }
  return bench::Median(times);
}

// A change of the package index that leaves the answer as it is (a value of the
// package's entry written anew), as another package's registration would.
void TouchIndex() {
  static DWORD counter = 0;
  ++counter;
  HKEY entry = nullptr;
  const std::string path = std::string(kIndexKey) + "\\Orvell.viDadazUrova_2.0.0.0_x64__0123456789abc";
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_SET_VALUE, &entry) != ERROR_SUCCESS) return;
  RegSetValueExA(entry, "Touched", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&counter), sizeof counter);
  RegCloseKey(entry);
}
#endif

void BenchStepAside() {
#ifndef _WIN64
  Row("5. Windows 11, a menu build without and with the package", "not measured", "the 32-bit module never asks");
#else
  testsupport::TTempDir dir("benchstep");
  const std::string path = dir.WriteFile("plain.txt", std::string(100, 'p'));
  testsupport::TScopedKey user(HKEY_CURRENT_USER, kProductKey);
  user.SetDword("Language", 1);
  // Wine has no packaged COM: the index is the benchmark's, removed before and after.
  testsupport::TScopedKey packagedCom(HKEY_CLASSES_ROOT, "PackagedCom", false);
  TModule module;
  if (!module.Ready()) return Row("5. Windows 11", "module not usable");
  testsupport::TImportPatch lookUp(module.Dll(), "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&AsWindows11));
  if (!lookUp.Applied()) return Row("5. Windows 11", "GetProcAddress not patched");
  g_PackageLocation = FolderOf(module.Dll());
  if (g_PackageLocation.empty()) return Row("5. Windows 11", "the module's folder not found");
  testsupport::TFakePackageManager& packages = testsupport::ResetFakePackageManager(&BenchPackageInstalled);
  vcl::TComPtr<IShellExtInit> init = module.Create();
  vcl::TComPtr<testsupport::TTestDataObject> data = DataOf({Widen(path)});
  init->Initialize(nullptr, data.Get(), nullptr);
  data.Reset();
  vcl::TComPtr<IContextMenu> menu = MenuOf(init);

  const int rounds = 2000;
  const double without = MedianBuild(menu.Get(), 15, rounds, nullptr);
  std::unique_ptr<testsupport::TScopedKey> index(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, kIndexKey));
  std::unique_ptr<testsupport::TScopedKey> entry(
      new testsupport::TScopedKey(HKEY_CLASSES_ROOT, std::string(kIndexKey) + "\\Orvell.viDadazUrova_2.0.0.0_x64__0123456789abc"));
  g_CatalogCalls = 0;
  const double kept = MedianBuild(menu.Get(), 1, rounds, nullptr);
  const LONG keptCalls = g_CatalogCalls;
  const double changed = MedianBuild(menu.Get(), 1, 300, &TouchIndex);
  // A state repository that takes 5 ms to answer, as a busy one may.
  g_CatalogDelayMs = 5;
  const double slowKept = MedianBuild(menu.Get(), 1, 300, nullptr);
  const double slowChanged = MedianBuild(menu.Get(), 1, 100, &TouchIndex);
  g_CatalogDelayMs = 0;
  entry.reset();
  index.reset();
  menu.Reset();
  init.Reset();
  // What the module asked, so that a refused run says where the fake and the module parted.
  if (without < 0 || kept < 0 || changed < 0 || slowKept < 0 || slowChanged < 0)
    return Row("5. Windows 11", "QueryContextMenu answered otherwise",
               "catalog asked " + std::to_string(g_CatalogCalls) + ", status " + std::to_string(packages.StatusQueries) +
                   ", other slots " + std::to_string(packages.WrongSlots));
  Row("5. Windows 11, one plain file, no package registered (median of 2 000)", Format("%.1f us", without),
      "the classic menu; the index is looked for, the catalog not asked");
  Row("   package registered, the kept answer (median of 2 000)", Format("%.1f us", kept),
      "the classic menu steps aside; the catalog asked " + std::to_string(keptCalls) + " time(s) in all");
  Row("   package registered, asked anew after each change of the index (median of 300)", Format("%.1f us", changed),
      "the catalog's question on the thread pool, within the bound");
  Row("   the same with a catalog that takes 5 ms: the kept answer / asked anew", Format("%.1f us", slowKept),
      Format("%.1f us asked anew", slowChanged));
#endif
}

// --- 2. selections of 1 000 to 100 000 paths -------------------------------------------

struct TSelectionTimes {
  double Initialize, Query, Invoke, Total;
};

TSelectionTimes TimeSelection(TModule& module, const std::vector<std::wstring>& paths, int rounds) {
  std::vector<double> init, query, invoke, total;
  for (int r = 0; r < rounds; ++r) {
    vcl::TComPtr<IShellExtInit> handler = module.Create();
    vcl::TComPtr<testsupport::TTestDataObject> data = DataOf(paths);
    HMENU shellMenu = CreatePopupMenu();
    vcl::TComPtr<IContextMenu> menu = MenuOf(handler);

    bench::TStopwatch a;
    handler->Initialize(nullptr, data.Get(), nullptr);
    const double t1 = a.Micros();
    menu->QueryContextMenu(shellMenu, 0, 1, 0x7FFF, CMF_EXPLORE);
    const double t2 = a.Micros();
    Invoke(menu.Get(), 10);  // Encrypt: the list file is written
    const double t3 = a.Micros();

    init.push_back(t1);
    query.push_back(t2 - t1);
    invoke.push_back(t3 - t2);
    total.push_back(t3);
    menu.Reset();
    handler.Reset();
    data.Reset();
    DestroyMenu(shellMenu);
    if (!g_LastListFile.empty()) DeleteFileA(g_LastListFile.c_str());
  }
  return {bench::Median(init), bench::Median(query), bench::Median(invoke), bench::Median(total)};
}

// What reading the list costs with one DragQueryFileA call per index, each of which walks
// the list from its start.
double TimeDragQueryLoop(const std::vector<std::wstring>& paths, int rounds) {
  HGLOBAL block = testsupport::MakeDropFilesW(paths);
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    bench::TStopwatch a;
    HDROP drop = static_cast<HDROP>(block);
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    char path[MAX_PATH];
    for (UINT i = 0; i < count; ++i) DragQueryFileA(drop, i, path, MAX_PATH);
    times.push_back(a.Micros());
  }
  GlobalFree(block);
  return bench::Median(times);
}

// An installed product (English) for the benchmarks that pick: its folder, the machine's
// InstallDir and the user's Language, all removed again at the end.
struct TBenchProduct {
  TBenchProduct() {
    install.WriteFile("Vanterholm.exe", "");
    machine.SetString("InstallDir", install.Path());
    user.SetDword("Language", 1);
  }
  testsupport::TTempDir install{"benchinstall"};
  testsupport::TScopedKey machine{HKEY_LOCAL_MACHINE, kProductKey};
  testsupport::TScopedKey user{HKEY_CURRENT_USER, kProductKey};
};

void BenchSelections(bool withDragLoop) {
  TBenchProduct product;
  TModule module;
  if (!module.Ready()) return Row("2. selections", "module not usable");

  struct TSize {
    size_t Paths;
    int Rounds;
    int DragRounds;
  };
  const TSize sizes[] = {{1000, 31, 5}, {10000, 11, 3}, {100000, 5, 1}};
  double perPathAt1000 = 0, perPathAt100000 = 0, dragPerPathAt1000 = 0, dragPerPathAt100000 = 0;
  for (const TSize& size : sizes) {
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < size.Paths; ++i)
      paths.push_back(L"C:\\users\\Tester\\Documents\\project " + std::to_wstring(i / 100) + L"\\file " +
                      std::to_wstring(i) + L".dat");
    TimeSelection(module, paths, 1);  // warm-up
    const TSelectionTimes t = TimeSelection(module, paths, size.Rounds);
    const double perPath = t.Total / static_cast<double>(size.Paths);
    const double drag = withDragLoop ? TimeDragQueryLoop(paths, size.DragRounds) : 0;
    const double dragPerPath = drag / static_cast<double>(size.Paths);
    const std::string n = std::to_string(size.Paths);
    Row("2. " + n + " paths: Initialize + QueryContextMenu + InvokeCommand (median of " +
            std::to_string(size.Rounds) + ")",
        Format("%.1f ms", t.Total / 1000), Format("%.3f us per path", perPath));
    Row("   of which Initialize / QueryContextMenu / InvokeCommand",
        Format("%.1f", t.Initialize / 1000) + " / " + Format("%.1f", t.Query / 1000) + " / " +
            Format("%.1f ms", t.Invoke / 1000));
    if (withDragLoop)
      Row("   DragQueryFileA per index, " + n + " paths" + (size.DragRounds > 1 ? " (median of " + std::to_string(size.DragRounds) + ")" : " (one run)"),
          Format("%.1f ms", drag / 1000), Format("%.3f us per path", dragPerPath));
    if (size.Paths == 1000) perPathAt1000 = perPath, dragPerPathAt1000 = dragPerPath;
    if (size.Paths == 100000) perPathAt100000 = perPath, dragPerPathAt100000 = dragPerPath;
  }
  Row("   **time per path, 100 000 / 1 000**", Format("**%.2f**", perPathAt100000 / perPathAt1000),
      "target at most 1.3");
  if (withDragLoop)
    Row("   the same ratio for the DragQueryFileA loop", Format("%.1f", dragPerPathAt100000 / dragPerPathAt1000));
  if (module.Boxes()) Row("   message boxes shown", std::to_string(module.Boxes()), "expected none");
}

// --- 3. loading and unloading ---------------------------------------------------------

// The registry and system calls of the load-time steps, bare: the system version, the
// legacy handler probes, the language, the three Shell Folders values, the Windows and
// System directories; and the event of the factory list's lock.
void FloorOfLoadSteps() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  HKEY key = nullptr;
  for (int probe = 0; probe < 2; ++probe)
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kLegacyHandler, 0, KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kProductKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD value = 0, size = sizeof value;
    RegQueryValueExA(key, "Language", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
  } else {
    GetUserDefaultLangID();
  }
  for (const char* name : {"Start Menu", "Fonts", "Desktop"}) {
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
    char text[MAX_PATH];
    DWORD size = sizeof text, type = 0;
    RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
  }
  char dir[256];
  GetWindowsDirectoryA(dir, sizeof dir);
  GetSystemDirectoryA(dir, sizeof dir);
  GetWindowsDirectoryA(dir, sizeof dir);
  CloseHandle(CreateEventA(nullptr, TRUE, TRUE, nullptr));
}

double TimeLoad(const std::string& path) {
  bench::TStopwatch a;
  FreeLibrary(LoadLibraryA(path.c_str()));
  return a.Micros();
}

void BenchLoad() {
  // A shell host has the system DLLs that the module imports loaded already; held here,
  // they are not loaded and unloaded with the module at every cycle.
  std::vector<std::unique_ptr<testsupport::TLoadedDll>> held;
  for (const char* name : {"ole32.dll", "shell32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "version.dll"})
    held.emplace_back(new testsupport::TLoadedDll(name));
  const std::string module = testsupport::DllPath();
  const std::string minimal = testsupport::BinDir() + "bench_minimal.dll";
  TimeLoad(module);  // warm-up: both files are in the cache
  TimeLoad(minimal);

  // Rounds alternate between the three, so that drift of the machine hits all alike.
  const int rounds = 500;
  std::vector<double> moduleTimes, minimalTimes, steps, floorTimes;
  const DWORD before = bench::CountOpenHandles();
  for (int r = 0; r < rounds; ++r) {
    const double m = TimeLoad(module);
    const double n = TimeLoad(minimal);
    bench::TStopwatch a;
    FloorOfLoadSteps();
    floorTimes.push_back(a.Micros());
    moduleTimes.push_back(m);
    minimalTimes.push_back(n);
    steps.push_back(m - n);
  }
  const double handlesPerCycle = static_cast<double>(bench::CountOpenHandles() - before) / rounds;
  const DWORD minimalBefore = bench::CountOpenHandles();
  for (int r = 0; r < rounds; ++r) TimeLoad(minimal);
  const double minimalHandlesPerCycle = static_cast<double>(bench::CountOpenHandles() - minimalBefore) / rounds;

  const double floor = bench::Median(floorTimes), step = bench::Median(steps);
  Row("3. LoadLibrary + FreeLibrary of the module (median of 500)", Format("%.0f us", bench::Median(moduleTimes)));
  Row("   the same for the minimal C++ DLL (static runtime, no load-time steps)",
      Format("%.0f us", bench::Median(minimalTimes)));
  Row("   the module's extra: load-time steps, larger image, more imports (median of the differences)",
      Format("%.0f us", step));
  Row("   floor: the load-time steps' registry and system calls, bare", Format("%.0f us", floor));
  Row("   **ratio extra / floor**", Format("**%.2f**", step / floor));
  Row("   kernel handles left per load and unload: module / minimal DLL",
      Format("%.2f", handlesPerCycle - minimalHandlesPerCycle) + " / " + Format("%.2f", minimalHandlesPerCycle),
      "static libgcc registers its EH frames with a lock it never closes");
}

// --- 4. size ------------------------------------------------------------------------------

LONGLONG FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void BenchSize() {
  const double module = static_cast<double>(FileSize(testsupport::DllPath()));
  const double minimal = static_cast<double>(FileSize(testsupport::BinDir() + "bench_minimal.dll"));
  Row(std::string("4. ") + testsupport::DllName() + ", stripped, static C++ runtime", Format("%.0f bytes", module),
      Format("%.0f KB; target at most 300 KB", module / 1024));
  Row("   the minimal C++ DLL of that kind", Format("%.0f bytes", minimal), Format("%.0f KB", minimal / 1024));
}

// --- 6. a pick on a slow share ---------------------------------------------------------

// A share with a round trip of CallMs: each call that goes to the server waits that long
// first. A listing brings EntriesPerFetch entries per round trip (SMB answers a directory
// query with as many entries as its buffer holds); 1 makes every entry a round trip.
struct TSlowShare {
  DWORD CallMs = 40;
  LONG EntriesPerFetch = 64;
  volatile LONG RoundTrips = 0;
  volatile LONG Listed = 0;
};
TSlowShare g_Share;

typedef DWORD(WINAPI* TShortPathName)(LPCWSTR, LPWSTR, DWORD);
typedef HANDLE(WINAPI* TFindFirstEx)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
typedef BOOL(WINAPI* TFindNext)(HANDLE, LPWIN32_FIND_DATAW);

FARPROC Kernel32(const char* name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

void RoundTrip() {
  InterlockedIncrement(&g_Share.RoundTrips);
  Sleep(g_Share.CallMs);
}

DWORD WINAPI SlowShortPathName(LPCWSTR name, LPWSTR out, DWORD size) {
  RoundTrip();
  return reinterpret_cast<TShortPathName>(reinterpret_cast<void*>(Kernel32("GetShortPathNameW")))(name, out, size);
}

HANDLE WINAPI SlowFindFirst(LPCWSTR name, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS op, LPVOID filter,
                            DWORD flags) {
  RoundTrip();
  g_Share.Listed = 1;
  return reinterpret_cast<TFindFirstEx>(reinterpret_cast<void*>(Kernel32("FindFirstFileExW")))(name, level, data, op,
                                                                                                filter, flags);
}

BOOL WINAPI SlowFindNext(HANDLE search, LPWIN32_FIND_DATAW data) {
  if (InterlockedIncrement(&g_Share.Listed) % g_Share.EntriesPerFetch == 0) RoundTrip();
  return reinterpret_cast<TFindNext>(reinterpret_cast<void*>(Kernel32("FindNextFileW")))(search, data);
}

struct TPick {
  double Ms;
  bool HandedOver;
  LONG RoundTrips;
};

TPick TimePick(TModule& module, const std::vector<std::wstring>& paths) {
  vcl::TComPtr<IShellExtInit> handler = module.Create();
  vcl::TComPtr<testsupport::TTestDataObject> data = DataOf(paths);
  HMENU shellMenu = CreatePopupMenu();
  vcl::TComPtr<IContextMenu> menu = MenuOf(handler);
  handler->Initialize(nullptr, data.Get(), nullptr);
  menu->QueryContextMenu(shellMenu, 0, 1, 0x7FFF, CMF_EXPLORE);
  g_LastListFile.clear();
  g_Share.RoundTrips = 0;
  const size_t boxes = module.Boxes();
  bench::TStopwatch watch;
  Invoke(menu.Get(), 10);
  TPick pick = {watch.Micros() / 1000, !g_LastListFile.empty() && module.Boxes() == boxes, g_Share.RoundTrips};
  menu.Reset();
  handler.Reset();
  data.Reset();
  DestroyMenu(shellMenu);
  if (!g_LastListFile.empty()) DeleteFileA(g_LastListFile.c_str());
  return pick;
}

// Until the late work of a pick has ended: the module can be unloaded then.
void WaitForLateWork(HMODULE dll) {
  typedef HRESULT(WINAPI * TCanUnload)();
  TCanUnload canUnload = reinterpret_cast<TCanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  for (int i = 0; canUnload && i < 1200 && canUnload() != S_OK; ++i) Sleep(50);
}

std::string Outcome(const TPick& pick) {
  return std::string(pick.HandedOver ? "handed over" : "not handed over (the user is told)") + ", " +
         std::to_string(pick.RoundTrips) + " round trips";
}

void BenchPick(const std::string& dllPath) {
  TBenchProduct product;
  testsupport::TTempDir share("benchshare");
  std::vector<std::wstring> paths;
  for (int i = 0; i < 100; ++i) {
    paths.push_back(Widen(share.Path()) + L"\\zdj\u0119cie \u017C\u00F3\u0142w " + std::to_wstring(i) + L".jpg");
    HANDLE f = CreateFileW(paths.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return Row("6. pick", "names outside the code page cannot be made: run with a UTF-8 LC_CTYPE");
    CloseHandle(f);
  }
  TModule module(dllPath);
  if (!module.Ready()) return Row("6. pick", "module not usable");
  testsupport::TImportPatch shortNames(module.Dll(), "kernel32.dll", "GetShortPathNameW",
                                       reinterpret_cast<void*>(&SlowShortPathName));
  testsupport::TImportPatch first(module.Dll(), "kernel32.dll", "FindFirstFileExW", reinterpret_cast<void*>(&SlowFindFirst));
  testsupport::TImportPatch next(module.Dll(), "kernel32.dll", "FindNextFileW", reinterpret_cast<void*>(&SlowFindNext));
  const std::string how = shortNames.Applied() ? "one GetShortPathNameW a name" : "listings";
  const std::string title = "6. pick (Encrypt), 100 names outside the code page in one folder, 40 ms a round trip";
  g_Share.EntriesPerFetch = 64;
  const TPick usual = TimePick(module, paths);
  Row(title + ", 64 listed entries a round trip", Format("%.0f ms", usual.Ms), how + ": " + Outcome(usual));
  WaitForLateWork(module.Dll());
  g_Share.EntriesPerFetch = 1;
  const TPick slow = TimePick(module, paths);
  Row("   the same, every listed entry a round trip of its own", Format("%.0f ms", slow.Ms), how + ": " + Outcome(slow));
  WaitForLateWork(module.Dll());
  const TPick retry = TimePick(module, paths);
  Row("   its retry, once the late work has ended", Format("%.0f ms", retry.Ms), how + ": " + Outcome(retry));
  WaitForLateWork(module.Dll());
}

bool Given(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

// A benchmark runs when it is named, or when none is.
bool Wanted(int argc, char** argv, const char* name) {
  for (const char* benchmark : {"menu", "selection", "load", "size", "stepaside", "pick"})
    if (Given(argc, argv, benchmark)) return Given(argc, argv, name);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  std::printf("| Benchmark | Result | Note |\n|---|---|---|\n");
  if (Wanted(argc, argv, "menu")) BenchOneFileMenu();
  if (Wanted(argc, argv, "selection")) BenchSelections(!Given(argc, argv, "nodrag"));
  if (Wanted(argc, argv, "load")) BenchLoad();
  if (Wanted(argc, argv, "size")) BenchSize();
  if (Wanted(argc, argv, "stepaside")) BenchStepAside();
  std::string dll = testsupport::DllPath();
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "dll=", 4) == 0) dll = argv[i] + 4;
  if (Wanted(argc, argv, "pick")) BenchPick(dll);
  return 0;
}
