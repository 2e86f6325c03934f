// Where Windows 11's Explorer shows the packaged command, the classic handler leaves its
// own menu out, so that the product appears once in each menu; in every other state the
// classic menu stays as it is. The states are made as the module reads them: the Windows
// version (RtlGetVersion) and the package API, both looked up at run time, through the
// module's GetProcAddress import, the package's status from the WinRT package manager
// that support/FakePackageManager stands in for; the packaged-COM index in the real
// registry. The answer is kept per process: the catalog calls are counted, the clock is
// the module's GetTickCount import, and a catalog that hangs waits on the test's event.
#include <cstring>
#include <cwctype>

#include "ModuleIdentifiers.h"
#include "support/ChildProcess.h"
#include "support/ExplorerFixture.h"
#include "support/FakePackageManager.h"
#include "support/ImportPatch.h"
#include "support/Waits.h"

using vcl::TComPtr;

namespace explorertest {
namespace {

const char* const kIndexKey = "PackagedCom\\ClassIndex\\" VIDADAZUROVA_EXPLORER_COMMAND_CLSID_TEXT;
const wchar_t* const kPackage = L"Orvell.viDadazUrova_2.0.0.0_x64__0123456789abc";
const wchar_t* const kOldPackage = L"Orvell.viDadazUrova_1.9.0.0_x64__0123456789abc";
const LONG kNotInstalledForUser = ERROR_NOT_FOUND;

// The system as the module's run-time look-ups see it.
struct TSystem {
  bool FakeVersion = false;  // false: the version Wine reports
  DWORD Major = 10, Minor = 0, Build = 22000;
  LONG VersionStatus = 0;
  bool PackageApi = true;    // false: a system without packages (before Windows 8, Wine)
  std::wstring Installed;    // the package full name installed for this user; "" none
  bool OldInstalled = false; // the old package installed for this user too
  // The packages' external locations (GetPackagePathByFullName2); "" none. The package's
  // is the folder the module was loaded from unless a case says otherwise.
  std::wstring Location, OldLocation;
  bool PathApi = true;
  volatile LONG PathQueries = 0;
  volatile LONG Opens = 0, Successes = 0, Closes = 0, Returned = 0;
  HANDLE Hang = nullptr;  // set: the catalog answers once this event is signalled
};
TSystem g_system;

// The module's clock, moved on by the test.
volatile LONG g_clockAhead = 0;
DWORD WINAPI FakeTickCount() { return GetTickCount() + static_cast<DWORD>(g_clockAhead); }

LONG WINAPI FakeRtlGetVersion(RTL_OSVERSIONINFOW* info) {
  if (g_system.VersionStatus != 0) return g_system.VersionStatus;
  info->dwMajorVersion = g_system.Major;
  info->dwMinorVersion = g_system.Minor;
  info->dwBuildNumber = g_system.Build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return 0;
}

LONG WINAPI FakeOpenPackageInfo(PCWSTR fullName, UINT32, void** info) {
  InterlockedIncrement(&g_system.Opens);
  if (g_system.Hang) WaitForSingleObject(g_system.Hang, INFINITE);
  LONG rc = kNotInstalledForUser;
  if (fullName && ((!g_system.Installed.empty() && g_system.Installed == fullName) ||
                   (g_system.OldInstalled && std::wstring(kOldPackage) == fullName))) {
    InterlockedIncrement(&g_system.Successes);
    *info = &g_system;
    rc = ERROR_SUCCESS;
  }
  InterlockedIncrement(&g_system.Returned);
  return rc;
}

LONG WINAPI FakeClosePackageInfo(void*) {
  InterlockedIncrement(&g_system.Closes);
  return ERROR_SUCCESS;
}

LONG WINAPI FakeGetPackagePath(PCWSTR fullName, int pathType, UINT32* length, PWSTR path) {
  InterlockedIncrement(&g_system.PathQueries);
  const int effectiveExternal = 5;
  if (!fullName || !length || pathType != effectiveExternal) return ERROR_INVALID_PARAMETER;
  const std::wstring location = std::wstring(kOldPackage) == fullName ? g_system.OldLocation : g_system.Location;
  // A package without an external location: "an error", which one is not documented.
  if (location.empty()) return APPMODEL_ERROR_NO_PACKAGE;
  const UINT32 needed = static_cast<UINT32>(location.size() + 1);
  if (!path || *length < needed) {
    *length = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(path, location.c_str(), needed * sizeof(wchar_t));
  *length = needed;
  return ERROR_SUCCESS;
}

// The package manager of the WinRT package API (RoActivateInstance) finds the packages
// installed for this user; the status it reports for them is the case's.
bool InstalledForUser(const std::wstring& fullName) {
  return fullName == g_system.Installed || (g_system.OldInstalled && fullName == kOldPackage);
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<UINT_PTR>(name)) != 0) {
    if (g_system.FakeVersion && std::strcmp(name, "RtlGetVersion") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeRtlGetVersion));
    if (std::strcmp(name, "OpenPackageInfoByFullName") == 0)
      return g_system.PackageApi ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeOpenPackageInfo)) : nullptr;
    if (std::strcmp(name, "ClosePackageInfo") == 0)
      return g_system.PackageApi ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeClosePackageInfo)) : nullptr;
    if (std::strcmp(name, "RoActivateInstance") == 0)
      return reinterpret_cast<FARPROC>(testsupport::FakeRoActivateInstance());
    if (std::strcmp(name, "GetPackagePathByFullName2") == 0)
      return g_system.PackageApi && g_system.PathApi
                 ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeGetPackagePath))
                 : nullptr;
  }
  return GetProcAddress(module, name);
}

enum TIndex { indexNone, indexWithoutPackage, indexPackage, indexOldAndPackage };

struct TStepAsideCase {
  const char* Name;
  bool FakeVersion;
  DWORD Build;
  LONG VersionStatus;
  TIndex Index;
  bool PackageApi;
  bool Installed;
  bool StepsAside;  // in the 64-bit module; the 32-bit one always keeps its menu
};
void PrintTo(const TStepAsideCase& c, std::ostream* os) { *os << c.Name; }

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class StepAside : public ExplorerTest {
protected:
  void SetUp() override {
    ExplorerTest::SetUp();
    g_system = TSystem();
    testsupport::ResetFakePackageManager(&InstalledForUser);
    // Wine has no packaged COM: the whole tree is the test's.
    packagedCom.reset(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, "PackagedCom", false));
  }
  void TearDown() override {
    const bool hung = g_system.Hang != nullptr;
    if (hung) {
      // The late question ends before the stand-ins go.
      SetEvent(g_system.Hang);
      EXPECT_TRUE(testsupport::WaitUntil([] { return g_system.Returned == g_system.Opens; }));
    }
    clock.reset();
    patch.reset();
    packagedCom.reset();
    ExplorerTest::TearDown();
    if (hung) {
      // It drops its hold on the module as it ends: the next test loads the module afresh.
      EXPECT_TRUE(testsupport::WaitUntil([] { return GetModuleHandleA(testsupport::DllName()) == nullptr; }));
      CloseHandle(g_system.Hang);
      g_system.Hang = nullptr;
    }
  }
  void MakeIndex(TIndex index) {
    if (index == indexNone) return;
    keys.emplace_back(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, kIndexKey));
    if (index == indexOldAndPackage)
      keys.emplace_back(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, std::string(kIndexKey) + "\\" + Narrow(kOldPackage)));
    if (index == indexPackage || index == indexOldAndPackage)
      keys.emplace_back(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, std::string(kIndexKey) + "\\" + Narrow(kPackage)));
  }
  void LoadPatched() {
    SetLanguage(1);
    LoadModules();
    patch.reset(new testsupport::TImportPatch(dll->Get(), "kernel32.dll", "GetProcAddress",
                                              reinterpret_cast<void*>(&FakeGetProcAddress)));
    ASSERT_TRUE(patch->Applied());
    g_clockAhead = 0;
    clock.reset(new testsupport::TImportPatch(dll->Get(), "kernel32.dll", "GetTickCount",
                                              reinterpret_cast<void*>(&FakeTickCount)));
    selection = {files->WriteFile("plain.txt", "text")};
    ASSERT_EQ(Select(selection), S_OK);
    g_system.Location = ModuleFolder();
    ASSERT_FALSE(g_system.Location.empty());
  }
  // The folder the module was loaded from, as the loader names it.
  std::wstring ModuleFolder() const {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(dll->Get(), path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\'));
  }
  // True when the classic handler built its menu; false when it stepped aside.
  bool ClassicMenuBuilt() {
    const HRESULT used = BuildAt(1, 100);
    const size_t entries = Entries().size();
    if (used == 15 && entries == 6) return true;
    EXPECT_EQ(used, 1) << "stepping aside reports idCmdFirst + 0, as a protected selection does";
    EXPECT_EQ(entries, 3u) << "nothing inserted";
    return false;
  }

  testsupport::TFakePackageManager& packages = testsupport::FakePackageManager();
  std::unique_ptr<testsupport::TScopedKey> packagedCom;
  std::vector<std::unique_ptr<testsupport::TScopedKey>> keys;
  std::unique_ptr<testsupport::TImportPatch> patch;
  std::unique_ptr<testsupport::TImportPatch> clock;
  std::vector<std::string> selection;
};

class StepAsideStates : public StepAside, public ::testing::WithParamInterface<TStepAsideCase> {};

#ifdef _WIN64
const bool kModuleStepsAside = true;
#else
const bool kModuleStepsAside = false;
#endif

} // namespace

TEST_P(StepAsideStates, TheClassicMenuStepsAsideOnlyWhereWindows11ShowsThePackagedCommand) {
  const TStepAsideCase& c = GetParam();
  MakeIndex(c.Index);
  LoadPatched();
  g_system.FakeVersion = c.FakeVersion;
  g_system.Build = c.Build;
  g_system.VersionStatus = c.VersionStatus;
  g_system.PackageApi = c.PackageApi;
  g_system.Installed = c.Installed ? kPackage : L"";

  const bool stepsAside = c.StepsAside && kModuleStepsAside;
  EXPECT_EQ(ClassicMenuBuilt(), !stepsAside);
  EXPECT_EQ(g_system.Closes, g_system.Successes) << "every package information opened is closed";
  if (!kModuleStepsAside) {
    EXPECT_EQ(g_system.Opens, 0) << "the 32-bit module never asks";
  }

  // Windows 11's command itself is there in every state.
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray(selection));
  auto command = TComPtr<IExplorerCommand>::Adopt(NewRoot());
  ASSERT_NE(command.Get(), nullptr);
  EXPCMDSTATE state = 0xFF;
  EXPECT_EQ(command->GetState(items.Get(), FALSE, &state), S_OK);
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
}

INSTANTIATE_TEST_SUITE_P(
    States, StepAsideStates,
    ::testing::Values(
        TStepAsideCase{"Windows11Registered", true, 22000, 0, indexPackage, true, true, true},
        TStepAsideCase{"Windows11Build26100Registered", true, 26100, 0, indexPackage, true, true, true},
        TStepAsideCase{"Windows11OldIndexEntryBesideTheInstalledPackage", true, 22621, 0, indexOldAndPackage, true, true,
                       true},
        TStepAsideCase{"Windows10Registered", true, 19045, 0, indexPackage, true, true, false},
        TStepAsideCase{"Windows11WithoutIndex", true, 22000, 0, indexNone, true, true, false},
        TStepAsideCase{"Windows11IndexWithoutPackage", true, 22000, 0, indexWithoutPackage, true, true, false},
        TStepAsideCase{"Windows11PackageNotInstalledForThisUser", true, 22000, 0, indexPackage, true, false, false},
        TStepAsideCase{"Windows11WithoutPackageApi", true, 22000, 0, indexPackage, false, true, false},
        TStepAsideCase{"VersionQueryFails", true, 22000, static_cast<LONG>(0xC0000001), indexPackage, true, true, false},
        TStepAsideCase{"TheVersionWineReports", false, 0, 0, indexPackage, true, true, false}),
    [](const ::testing::TestParamInfo<TStepAsideCase>& i) { return std::string(i.param.Name); });

// The catalog is asked once per process, not at every menu build: the answer is kept
// while the packaged-COM index stays as it is.
TEST_F(StepAside, TheCatalogIsAskedOnceAcrossManyMenus) {
  MakeIndex(indexPackage);
  LoadPatched();
  g_system.FakeVersion = true;
  g_system.Installed = kPackage;
  for (int build = 0; build < 25; ++build) {
    SCOPED_TRACE(build);
    ASSERT_EQ(ClassicMenuBuilt(), !kModuleStepsAside);
  }
  EXPECT_EQ(g_system.Opens, kModuleStepsAside ? 1 : 0);
  EXPECT_EQ(g_system.Closes, g_system.Successes);
}

// Menus built on many threads at once, from the first on, share one question.
namespace {
struct TThreadMenus {
  HMODULE Dll = nullptr;
  std::string File;
  HANDLE Start = nullptr;
  volatile LONG Built = 0, SteppedAside = 0, Other = 0;
};
const int kMenuThreads = 8, kMenusPerThread = 5;

DWORD WINAPI BuildMenusOnAThread(void* arg) {
  TThreadMenus& shared = *static_cast<TThreadMenus*>(arg);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    testsupport::TShellHost host(shared.Dll);
    WaitForSingleObject(shared.Start, testsupport::kGenerousWaitMs);
    for (int i = 0; i < kMenusPerThread; ++i) {
      if (!host.Create() || host.Initialize({shared.File}) != S_OK) {
        InterlockedIncrement(&shared.Other);
        continue;
      }
      HMENU menu = testsupport::MakeShellMenu(0);
      const HRESULT used = host.Query(menu, 0, 100);
      // Stepping aside reports idCmdFirst + 0, as a protected selection does.
      InterlockedIncrement(used == 15 ? &shared.Built : used == 1 ? &shared.SteppedAside : &shared.Other);
      DestroyMenu(menu);
      host.Release();
    }
  }
  CoUninitialize();
  return 0;
}
} // namespace

TEST_F(StepAside, MenusOnManyThreadsShareOneQuestion) {
  MakeIndex(indexPackage);
  LoadPatched();
  g_system.FakeVersion = true;
  g_system.Installed = kPackage;
  TThreadMenus shared;
  shared.Dll = dll->Get();
  shared.File = selection[0];
  shared.Start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> threads;
  for (int i = 0; i < kMenuThreads; ++i) threads.push_back(CreateThread(nullptr, 0, &BuildMenusOnAThread, &shared, 0, nullptr));
  SetEvent(shared.Start);
  for (HANDLE t : threads) {
    EXPECT_EQ(WaitForSingleObject(t, testsupport::kGenerousWaitMs), WAIT_OBJECT_0);
    CloseHandle(t);
  }
  CloseHandle(shared.Start);
  const LONG all = kMenuThreads * kMenusPerThread;
  EXPECT_EQ(shared.Other, 0);
  EXPECT_EQ(shared.SteppedAside, kModuleStepsAside ? all : 0);
  EXPECT_EQ(shared.Built, kModuleStepsAside ? 0 : all);
  EXPECT_EQ(g_system.Opens, kModuleStepsAside ? 1 : 0);
}

// A package registered or removed while the shell keeps the module loaded changes the
// index, and the next menu asks again.
TEST_F(StepAside, AskedAgainWhenThePackageIndexChanges) {
  MakeIndex(indexPackage);
  LoadPatched();
  g_system.FakeVersion = true;
  g_system.Installed = kPackage;
  EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside);
  EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside);
  const LONG asked = kModuleStepsAside ? 1 : 0;
  EXPECT_EQ(g_system.Opens, asked);

  // The package removed: Windows takes its entry out of the index.
  g_system.Installed.clear();
  keys.pop_back();
  EXPECT_TRUE(ClassicMenuBuilt());
  EXPECT_TRUE(ClassicMenuBuilt());
  EXPECT_EQ(g_system.Opens, asked) << "an index without a package is not a question for the catalog";

  // Registered again.
  keys.emplace_back(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, std::string(kIndexKey) + "\\" + Narrow(kPackage)));
  g_system.Installed = kPackage;
  EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside);
  EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside);
  EXPECT_EQ(g_system.Opens, 2 * asked);

  // Another package's class comes into the index: asked once more, the same answer.
  {
    testsupport::TScopedKey other(HKEY_CLASSES_ROOT,
                                  "PackagedCom\\ClassIndex\\{0C5C1B66-0E7A-4B7E-9D5A-3A1F0E2B7C11}");
    EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside);
    EXPECT_EQ(g_system.Opens, 3 * asked);
  }

  // The whole index gone.
  keys.clear();
  EXPECT_TRUE(ClassicMenuBuilt());
  EXPECT_EQ(g_system.Closes, g_system.Successes);
}

// Whether a package is installed for this user is the catalog's alone: a package removed
// for this user while other users keep it leaves the machine's index as it was. The kept
// answer stands for a minute at most.
TEST_F(StepAside, TheKeptAnswerIsAskedAgainAfterAMinute) {
  MakeIndex(indexPackage);
  LoadPatched();
  g_system.FakeVersion = true;
  g_system.Installed = kPackage;
  EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside);
  g_system.Installed.clear();  // removed for this user only; the index stays
  g_clockAhead = 50 * 1000;
  EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside) << "kept within the minute";
  g_clockAhead = 61 * 1000;
  EXPECT_TRUE(ClassicMenuBuilt());
  EXPECT_EQ(g_system.Opens, kModuleStepsAside ? 2 : 0);
}

// A catalog that does not answer (a state repository that hangs) does not hang the menu:
// the question is bounded like the file system's work, and the classic menu stays.
TEST_F(StepAside, AHungCatalogDoesNotHangTheMenu) {
  liftBound = false;
  MakeIndex(indexPackage);
  LoadPatched();
  g_system.FakeVersion = true;
  g_system.Installed = kPackage;
  g_system.Hang = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(g_system.Hang, nullptr);
  const DWORD started = GetTickCount();
  EXPECT_TRUE(ClassicMenuBuilt()) << "a doubt keeps the classic menu";
  EXPECT_LT(GetTickCount() - started, testsupport::kGenerousWaitMs) << "the menu waited for the catalog";
  if (!kModuleStepsAside) return;
  EXPECT_EQ(g_system.Opens, 1);

  // The catalog answers after all: its late answer is dropped, and the next menu asks again.
  SetEvent(g_system.Hang);
  EXPECT_TRUE(testsupport::WaitUntil([] { return g_system.Closes == 1; })) << "the late question never ended";
  EXPECT_FALSE(ClassicMenuBuilt());
  EXPECT_EQ(g_system.Opens, 2);
  EXPECT_EQ(g_system.Closes, g_system.Successes);
}

// Only a package that can serve this DLL's menu makes the classic entry step aside: its
// external location is the folder the module was loaded from, in any of the forms Windows
// takes for the same folder. A package left registered for another folder (the product
// reinstalled elsewhere, the DLLs registered there) keeps the classic menu.
TEST_F(StepAside, OnlyAPackageWhoseExternalLocationIsThisFolderCounts) {
  MakeIndex(indexOldAndPackage);
  LoadPatched();
  g_system.FakeVersion = true;
  const std::wstring folder = ModuleFolder();
  wchar_t shortForm[MAX_PATH] = {};
  const DWORD shortLength = GetShortPathNameW(folder.c_str(), shortForm, MAX_PATH);
  ASSERT_GT(shortLength, 0u);
  const std::wstring upper = [&] {
    std::wstring u = folder;
    for (wchar_t& ch : u) ch = static_cast<wchar_t>(towupper(ch));
    return u;
  }();
  const std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
  struct Case {
    const char* what;
    std::wstring location;  // of the installed package
    bool pathApi;
    bool stepsAside;
  };
  const Case cases[] = {
      {"this folder", folder, true, true},
      {"this folder, other case", upper, true, true},
      {"this folder with a trailing backslash", folder + L"\\", true, true},
      {"this folder in the extended-length form", L"\\\\?\\" + folder, true, true},
      {"this folder by its short name", std::wstring(shortForm, shortLength), true, true},
      {"the folder above", parent, true, false},
      {"a folder below", folder + L"\\package", true, false},
      {"a folder whose name begins with this one's", folder + L"2", true, false},
      {"the old install folder", L"C:\\Program Files (x86)\\Vanterholm", true, false},
      {"no external location", L"", true, false},
      {"no path function", folder, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_system.Installed = kPackage;
    g_system.Location = c.location;
    g_system.PathApi = c.pathApi;
    g_clockAhead += 61 * 1000;  // asked afresh
    EXPECT_EQ(ClassicMenuBuilt(), !(c.stepsAside && kModuleStepsAside));
  }
  EXPECT_EQ(g_system.Closes, g_system.Successes);
}

// After a move, the old package (its location the old folder) may stay registered beside
// the new one: the new one decides. The old one alone keeps the classic menu: its command
// cannot start, and the user would have neither.
TEST_F(StepAside, AnOldPackageForAnotherFolderDoesNotCount) {
  MakeIndex(indexOldAndPackage);
  LoadPatched();
  g_system.FakeVersion = true;
  g_system.OldLocation = L"D:\\Old place\\Vanterholm";
  g_system.OldInstalled = true;
  g_system.Installed.clear();
  EXPECT_TRUE(ClassicMenuBuilt()) << "only the old package, for the old folder";
  g_system.Installed = kPackage;
  g_clockAhead += 61 * 1000;
  EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside) << "the new package serves this folder";
  if (kModuleStepsAside) {
    EXPECT_EQ(g_system.PathQueries, 3) << "the old package's location asked twice, the new one's once";
  }
  EXPECT_EQ(g_system.Closes, g_system.Successes);
}

// A package that Windows reports unusable (it needs repair, was tampered with, is disabled
// or being serviced: VerifyIsOK false) cannot start its command: the classic menu stays.
// So it does where the package manager cannot be asked.
TEST_F(StepAside, OnlyAPackageWhoseStatusIsOkCounts) {
  MakeIndex(indexPackage);
  LoadPatched();
  g_system.FakeVersion = true;
  g_system.Installed = kPackage;
  struct Case {
    const char* what;
    bool packageManager, statusOk, stepsAside;
  };
  const Case cases[] = {
      {"status ok", true, true, true},
      {"status not ok", true, false, false},
      {"no package manager", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    packages.Present = c.packageManager;
    packages.StatusOk = c.statusOk;
    g_clockAhead += 61 * 1000;  // asked afresh
    EXPECT_EQ(ClassicMenuBuilt(), !(c.stepsAside && kModuleStepsAside));
  }
  if (kModuleStepsAside) {
    EXPECT_EQ(packages.StatusQueries, 2) << "asked where the package manager was there";
    EXPECT_TRUE(packages.StatusAskedFor == kPackage) << "for the installed package, as the current user";
  }
  EXPECT_EQ(packages.WrongSlots, 0) << "a slot of another method was called";
}

// Windows 10 as Wine reports it (10.0, an earlier build), with everything else registered.
TEST_F(StepAside, ChildAsWindows10) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "runs in a child process as Windows 10";
  typedef LONG(WINAPI * TGetVersion)(RTL_OSVERSIONINFOW*);
  auto getVersion = reinterpret_cast<TGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  ASSERT_NE(getVersion, nullptr);
  RTL_OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_EQ(getVersion(&v), 0);
  ASSERT_EQ(v.dwMajorVersion, 10u);
  ASSERT_LT(v.dwBuildNumber, 22000u);
  MakeIndex(indexPackage);
  LoadPatched();
  g_system.Installed = kPackage;
  EXPECT_TRUE(ClassicMenuBuilt());
}

TEST_F(StepAside, KeepsTheMenuOnWindows10AsWineReportsIt) {
  if (testsupport::IsChildRun()) GTEST_SKIP();
  testsupport::TChildOptions windows10;
  windows10.WindowsVersion = "win10";
  EXPECT_EQ(testsupport::RunChildTest("StepAside.ChildAsWindows10", windows10), 0u);
}

} // namespace explorertest
