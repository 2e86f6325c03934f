// Where Windows 11's Explorer shows the packaged command, the classic handler leaves its
// own menu out, so that the product appears once in each menu; in every other state the
// classic menu stays as it is. The states are made as the module reads them: the Windows
// version (RtlGetVersion) and the package API, both looked up at run time, through the
// module's GetProcAddress import; the packaged-COM index in the real registry.
#include <cstring>

#include "ExplorerFixture.h"
#include "support/ChildProcess.h"
#include "support/ImportPatch.h"

using testsupport::TRef;

namespace explorertest {
namespace {

const char* const kIndexKey = "PackagedCom\\ClassIndex\\{55D61EA3-BE54-4FE9-B273-6A2CD866B784}";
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
  int Opens = 0, Successes = 0, Closes = 0;
};
TSystem g_system;

LONG WINAPI FakeRtlGetVersion(RTL_OSVERSIONINFOW* info) {
  if (g_system.VersionStatus != 0) return g_system.VersionStatus;
  info->dwMajorVersion = g_system.Major;
  info->dwMinorVersion = g_system.Minor;
  info->dwBuildNumber = g_system.Build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return 0;
}

LONG WINAPI FakeOpenPackageInfo(PCWSTR fullName, UINT32, void** info) {
  ++g_system.Opens;
  if (!fullName || g_system.Installed.empty() || g_system.Installed != fullName) return kNotInstalledForUser;
  ++g_system.Successes;
  *info = &g_system;
  return ERROR_SUCCESS;
}

LONG WINAPI FakeClosePackageInfo(void*) {
  ++g_system.Closes;
  return ERROR_SUCCESS;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<UINT_PTR>(name)) != 0) {
    if (g_system.FakeVersion && std::strcmp(name, "RtlGetVersion") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeRtlGetVersion));
    if (std::strcmp(name, "OpenPackageInfoByFullName") == 0)
      return g_system.PackageApi ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeOpenPackageInfo)) : nullptr;
    if (std::strcmp(name, "ClosePackageInfo") == 0)
      return g_system.PackageApi ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeClosePackageInfo)) : nullptr;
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
    // Wine has no packaged COM: the whole tree is the test's.
    packagedCom.reset(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, "PackagedCom", false));
  }
  void TearDown() override {
    patch.reset();
    packagedCom.reset();
    ExplorerTest::TearDown();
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
    selection = {files->WriteFile("plain.txt", "text")};
    ASSERT_EQ(Select(selection), S_OK);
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

  std::unique_ptr<testsupport::TScopedKey> packagedCom;
  std::vector<std::unique_ptr<testsupport::TScopedKey>> keys;
  std::unique_ptr<testsupport::TImportPatch> patch;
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
  TRef<IShellItemArray> items(testsupport::MakeSystemItemArray(selection));
  TRef<IExplorerCommand> command(NewRoot());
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

// The state is asked at each menu build: a package registered or removed while the shell
// keeps the module loaded shows in the next menu.
TEST_F(StepAside, AskedAgainForEveryMenu) {
  MakeIndex(indexPackage);
  LoadPatched();
  g_system.FakeVersion = true;
  g_system.Installed = kPackage;
  EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside);
  g_system.Installed.clear();  // removed for this user
  EXPECT_TRUE(ClassicMenuBuilt());
  g_system.Installed = kPackage;
  EXPECT_EQ(ClassicMenuBuilt(), !kModuleStepsAside);
  keys.clear();  // the index entry gone
  EXPECT_TRUE(ClassicMenuBuilt());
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
