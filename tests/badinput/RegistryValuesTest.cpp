// Registry values of every type and of sizes from 0 to 65 536 bytes where the module
// reads "Language", "InstallDir", the Shell Folders values and "Uninstallstring": each
// gives a stated result, never a crash, an escaped error or a read past its data.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "cryptmenu/MenuGlobals.h"
#include "cryptmenu/ProtectedLocations.h"
#include "environment/UviDadazUrovaTools.h"
#include "setup/UCheckIfAlreadyInstalled.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestRegistry.h"

using testsupport::TScopedKey;

namespace {

const char* const kProductKey = "Software\\Orvell\\Tessmar2002";
const char* const kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vanterholm";

// REG_NONE to REG_QWORD, and a type no system defines.
const DWORD kTypes[] = {REG_NONE,
                        REG_SZ,
                        REG_EXPAND_SZ,
                        REG_BINARY,
                        REG_DWORD,
                        REG_DWORD_BIG_ENDIAN,
                        REG_LINK,
                        REG_MULTI_SZ,
                        REG_RESOURCE_LIST,
                        REG_FULL_RESOURCE_DESCRIPTOR,
                        REG_RESOURCE_REQUIREMENTS_LIST,
                        REG_QWORD,
                        0x7FFF};
// Around an integer, around the string reader's path buffer (260 bytes) and far beyond.
const size_t kSizes[] = {0, 1, 3, 4, 5, 255, 256, 259, 260, 261, 4096, 65536};

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

struct TValueCase {
  DWORD Type;
  size_t Size;
};

std::vector<TValueCase> AllValueCases() {
  std::vector<TValueCase> cases;
  for (DWORD type : kTypes)
    for (size_t size : kSizes) cases.push_back({type, size});
  return cases;
}

std::string Describe(const TValueCase& c) {
  return "type " + std::to_string(c.Type) + ", " + std::to_string(c.Size) + " bytes";
}

class BadRegistryValues : public ::testing::Test {
protected:
  void SetUp() override { savedLanguage = cryptmenu::UiLanguage; }
  void TearDown() override { cryptmenu::UiLanguage = savedLanguage; }
  BYTE savedLanguage = 1;
};

} // namespace

// Only a REG_DWORD of at most four bytes is a language; its missing bytes count as zeros.
// Everything else leaves English.
TEST_F(BadRegistryValues, LanguageIsReadOnlyFromAShortIntegerValue) {
  for (const TValueCase& c : AllValueCases()) {
    SCOPED_TRACE(Describe(c));
    TScopedKey user(HKEY_CURRENT_USER, kProductKey);
    user.SetRaw("Language", c.Type, std::string(c.Size, '\0'));
    const BYTE expected = c.Type == REG_DWORD && c.Size <= 4 ? 0 : 1;
    EXPECT_EQ(environment::GetUiLanguage(), expected);
  }
}

// A string of any length is the directory as stored (up to its first NUL); a value with
// no data is an empty directory; any other value is a missing one, with the "#02" box.
TEST_F(BadRegistryValues, InstallDirIsOnlyEverAString) {
  testsupport::TMessageBoxRecorder boxes(GetModuleHandleA(nullptr));
  ASSERT_TRUE(boxes.Applied());
  const BYTE english = 1;  // Vanterholm.exe first, Tessmar.exe as the fallback
  for (const TValueCase& c : AllValueCases()) {
    SCOPED_TRACE(Describe(c));
    TScopedKey machine(HKEY_LOCAL_MACHINE, kProductKey);
    std::string data(c.Size, 'D');
    if (c.Size >= 5) data[c.Size / 2] = '\0';  // a string ends at its first NUL
    machine.SetRaw("InstallDir", c.Type, data);
    const bool usable = IsStringType(c.Type) || c.Size == 0;
    const std::string dir = IsStringType(c.Type) ? data.substr(0, data.find('\0')) : "";

    boxes.Clear();
    EXPECT_TRUE(environment::GetInstallDir(english) == dir);
    EXPECT_TRUE(environment::GetProductExePath(english) == (usable ? dir + "\\Tessmar.exe" : ""));
    EXPECT_EQ(boxes.Calls().size(), usable ? 0u : 2u);
  }
}

// A Shell Folders value protects its folder only when it is a string.
TEST_F(BadRegistryValues, ShellFolderValuesAreOnlyEverStrings) {
  for (const char* name : {"Start Menu", "Fonts", "Desktop"}) {
    testsupport::TScopedValue value(HKEY_CURRENT_USER, kShellFolders, name);
    for (const TValueCase& c : AllValueCases()) {
      SCOPED_TRACE(std::string(name) + ", " + Describe(c));
      const std::string data(c.Size, 'F');
      value.SetRaw(c.Type, data);
      // Set through the ANSI function, kept by the registry (and read) in UTF-16.
      const std::wstring wide(data.begin(), data.end());
      const std::wstring wideName(name, name + strlen(name));
      EXPECT_TRUE(cryptmenu::GetShellFolderPath(wideName) == (IsStringType(c.Type) ? wide : L""));
    }
  }
}

// The setup side's registry class raises nothing: a value of any type is read as the raw
// bytes the registry gives back (a string up to its first NUL), and a text that names no
// file finds nothing.
TEST_F(BadRegistryValues, UninstallStringOfAnyTypeNamesNoFile) {
  for (const TValueCase& c : AllValueCases()) {
    SCOPED_TRACE(Describe(c));
    TScopedKey key(HKEY_LOCAL_MACHINE, kUninstallKey);
    key.SetRaw("Uninstallstring", c.Type, std::string(c.Size, 'U'));
    std::string stored;
    ASSERT_TRUE(testsupport::ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, "Uninstallstring", stored));
    const std::string expected = IsStringType(c.Type) ? stored.substr(0, stored.find('\0')) : stored;
    std::string command = "untouched";
    EXPECT_FALSE(setup::FindPreviousUninstaller(command));
    EXPECT_TRUE(command == expected) << command.size() << " bytes read, " << expected.size() << " expected";
  }
}
