// What the menu asks of the system: its version (as Wine reports it for a program),
// the Shift key's real state, and a fresh temporary file for the list of paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "environment/UviDadazUrovaTools.h"
#include "support/ChildProcess.h"
#include "support/Keyboard.h"
#include "support/ImportPatch.h"
#include "support/TempDir.h"

using testsupport::IsChildRun;
using testsupport::RunChildTest;
using testsupport::TChildOptions;
using testsupport::SendShift;
using testsupport::TShiftHeld;

namespace {

// ---- IsVistaOrLater ----------------------------------------------------------------------

OSVERSIONINFOA ReportedVersion() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  GetVersionExA(&info);
  return info;
}

TEST(SystemVersion, IsTheMajorVersionTheSystemReports) {
  environment::CaptureSystemVersion();
  const DWORD major = ReportedVersion().dwMajorVersion;
  ASSERT_GT(major, 0u);
  EXPECT_EQ(environment::SystemMajorVersion(), major);
  EXPECT_EQ(environment::IsVistaOrLater(), major >= 6);
}

DWORD g_SizeSeen = 0;
BOOL WINAPI FailingGetVersionEx(LPOSVERSIONINFOA info) {
  g_SizeSeen = info ? info->dwOSVersionInfoSize : 0;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

TEST(SystemVersion, IsZeroWhenTheSystemCannotTell) {
  {
    testsupport::TImportPatch patch(GetModuleHandleA(nullptr), "kernel32.dll", "GetVersionExA",
                                    reinterpret_cast<void*>(&FailingGetVersionEx));
    ASSERT_TRUE(patch.Applied());
    environment::CaptureSystemVersion();
  }
  EXPECT_EQ(g_SizeSeen, 148u);  // the plain record, not the extended one
  EXPECT_EQ(environment::SystemMajorVersion(), 0u);
  EXPECT_FALSE(environment::IsVistaOrLater());
  environment::CaptureSystemVersion();
  EXPECT_EQ(environment::SystemMajorVersion(), ReportedVersion().dwMajorVersion);
}

TEST(SystemVersion, IsTakenOnceAndNotAskedAgain) {
  environment::CaptureSystemVersion();
  const bool vista = environment::IsVistaOrLater();
  testsupport::TImportPatch patch(GetModuleHandleA(nullptr), "kernel32.dll", "GetVersionExA",
                                  reinterpret_cast<void*>(&FailingGetVersionEx));
  ASSERT_TRUE(patch.Applied());
  g_SizeSeen = 0;
  EXPECT_EQ(environment::IsVistaOrLater(), vista);
  EXPECT_EQ(g_SizeSeen, 0u) << "the version was asked for again";
}

// Runs in a child that Wine gives another Windows version; the parent names the version
// it expects as "major.minor".
TEST(SystemVersionChild, FollowsTheVersionWineReports) {
  if (!IsChildRun()) GTEST_SKIP() << "runs as a child of SystemVersion.OnEachWindowsVersion";
  const char* expected = std::getenv("VIDADAZUROVA_EXPECT_VERSION");
  ASSERT_NE(expected, nullptr);
  char* dot = nullptr;
  const DWORD major = std::strtoul(expected, &dot, 10);
  const DWORD minor = std::strtoul(dot + 1, nullptr, 10);
  const OSVERSIONINFOA info = ReportedVersion();
  ASSERT_EQ(info.dwMajorVersion, major) << "Wine did not take the version setting";
  ASSERT_EQ(info.dwMinorVersion, minor);
  environment::CaptureSystemVersion();
  EXPECT_EQ(environment::SystemMajorVersion(), major);
  EXPECT_EQ(environment::IsVistaOrLater(), major >= 6);
}

TEST(SystemVersion, OnEachWindowsVersion) {
  struct TCase {
    const char* Wine;
    const char* Version;
  };
  const TCase cases[] = {{"winxp", "5.1"}, {"vista", "6.0"}, {"win7", "6.1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Wine);
    TChildOptions options;
    options.WindowsVersion = c.Wine;
    options.ExtraEnvironment = std::string("VIDADAZUROVA_EXPECT_VERSION=") + c.Version;
    EXPECT_EQ(RunChildTest("SystemVersionChild.FollowsTheVersionWineReports", options), 0u);
  }
  TChildOptions xp;
  xp.WindowsXp = true;
  xp.ExtraEnvironment = "VIDADAZUROVA_EXPECT_VERSION=5.1";
  EXPECT_EQ(RunChildTest("SystemVersionChild.FollowsTheVersionWineReports", xp), 0u);
}

// ---- IsShiftDown ------------------------------------------------------------------------

TEST(ShiftKey, FollowsTheKeysRealState) {
  SendShift(false);
  EXPECT_FALSE(environment::IsShiftDown());
  {
    TShiftHeld shift;
    EXPECT_TRUE(shift.Held());
    EXPECT_TRUE(environment::IsShiftDown());
    EXPECT_TRUE(environment::IsShiftDown());  // still down when asked again
  }
  EXPECT_FALSE(environment::IsShiftDown());
}

SHORT g_KeyState = 0;
int g_KeyAsked = 0;
SHORT WINAPI StandGetAsyncKeyState(int key) {
  g_KeyAsked = key;
  return g_KeyState;
}

TEST(ShiftKey, CountsOnlyTheKeyBeingDownNow) {
  // Wine never sets the bit for "pressed since the last call", so the answers are made here.
  testsupport::TImportPatch patch(GetModuleHandleA(nullptr), "user32.dll", "GetAsyncKeyState",
                                  reinterpret_cast<void*>(&StandGetAsyncKeyState));
  ASSERT_TRUE(patch.Applied());
  const struct {
    USHORT State;
    bool Down;
  } cases[] = {{0x0000, false}, {0x0001, false}, {0x8000, true}, {0x8001, true}, {0x7FFF, false}, {0xFFFF, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.State);
    g_KeyState = static_cast<SHORT>(c.State);
    g_KeyAsked = 0;
    EXPECT_EQ(environment::IsShiftDown(), c.Down);
    EXPECT_EQ(g_KeyAsked, VK_SHIFT);
  }
}

// ---- GetTempListFileName ------------------------------------------------------------

// Points the user's temporary directory elsewhere for one test.
class TTempVariables {
public:
  explicit TTempVariables(const std::string& value) {
    for (const char* name : {"TMP", "TEMP"}) {
      char old[32768];
      DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
      FSaved.push_back({name, n ? std::string(old, n) : std::string(), n != 0});
      SetEnvironmentVariableA(name, value.c_str());
    }
  }
  ~TTempVariables() {
    for (const TSaved& s : FSaved) SetEnvironmentVariableA(s.Name, s.Had ? s.Value.c_str() : nullptr);
  }
  TTempVariables(const TTempVariables&) = delete;
  TTempVariables& operator=(const TTempVariables&) = delete;

private:
  struct TSaved {
    const char* Name;
    std::string Value;
    bool Had;
  };
  std::vector<TSaved> FSaved;
};

bool IsEmptyFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.nFileSizeLow == 0 && data.nFileSizeHigh == 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "~zq" + hexadecimal digits + ".tmp", in any case.
bool IsListFileName(const std::string& name) {
  const std::string n = Lower(name);
  if (n.size() < 8 || n.compare(0, 3, "~zq") != 0 || n.compare(n.size() - 4, 4, ".tmp") != 0) return false;
  for (size_t i = 3; i < n.size() - 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(n[i]))) return false;
  return true;
}

// The list file's path in the test's ANSI code page (its folders here are ASCII).
std::string NewListFile() {
  const std::wstring wide = environment::GetTempListFileName();
  std::string narrow;
  for (wchar_t c : wide) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

TEST(TempListFile, IsAFreshEmptyFileInTheUsersTemporaryDirectory) {
  testsupport::TTempDir dir("tmpl");
  TTempVariables tmp(dir.Path());
  const std::string first = NewListFile();
  const std::string second = NewListFile();
  for (const std::string& path : {first, second}) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    const size_t slash = path.find_last_of('\\');
    ASSERT_NE(slash, std::string::npos);
    EXPECT_EQ(Lower(path.substr(0, slash)), Lower(dir.Path()));
    EXPECT_TRUE(IsListFileName(path.substr(slash + 1)));
    EXPECT_TRUE(IsEmptyFile(path));
  }
  EXPECT_NE(Lower(first), Lower(second));
}

TEST(TempListFile, IsEmptyWhenNoFileCanBeMade) {
  testsupport::TTempDir dir("tmpl");
  const struct {
    const char* Name;
    std::string Tmp;
  } cases[] = {
      {"MissingDirectory", dir / "missing"},
      {"DirectoryPathTooLong", dir.Path() + "\\" + std::string(300, 'd')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempVariables tmp(c.Tmp);
    EXPECT_TRUE(environment::GetTempListFileName().empty());
  }
  // Nothing was left behind.
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir / "*").c_str(), &fd);
  int entries = 0;
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = fd.cFileName;
      if (name != "." && name != "..") ++entries;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  EXPECT_EQ(entries, 0);
}

} // namespace
