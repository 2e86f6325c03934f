// The protected locations and the load-time step that fills them, white-box: the
// registry and the system directories are Wine's real ones, set up by each test.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "cryptmenu/MenuGlobals.h"
#include "cryptmenu/ProtectedLocations.h"
#include "environment/UviDadazUrovaTools.h"
#include "support/ImportPatch.h"
#include "support/TestRegistry.h"

using namespace cryptmenu;
using testsupport::TScopedKey;
using testsupport::TScopedValue;

namespace {

const char* const kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The tables below are written in ANSI (code page 1252) bytes, as the registry values are
// set; the module compares UTF-16.
std::wstring W(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  if (!text.empty())
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                                        static_cast<int>(wide.size()))));
  return wide;
}

shellext::TSelection ListOf(const std::vector<std::string>& paths) {
  shellext::TSelection list(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) list[i].Wide = W(paths[i]);
  return list;
}

shellext::TSelection WideListOf(const std::vector<std::wstring>& paths) {
  shellext::TSelection list(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) list[i].Wide = paths[i];
  return list;
}

// A Shell Folders value written as the system writes it, in UTF-16 (TScopedValue has
// recorded the old one and puts it back).
void SetWideValue(const char* name, const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring wideName(name, name + strlen(name));
  RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

std::string Joined(const std::vector<std::string>& paths) {
  std::string s;
  for (const std::string& p : paths) s += "[" + p + "]";
  return s;
}

// The user's three shell folders, the product's language setting and the legacy handler
// key as a test sets them before the load-time step runs; all put back afterwards.
class AtLoad : public ::testing::Test {
protected:
  void TearDown() override { ReleaseMenuGlobals(); }

  TScopedValue startMenu{HKEY_CURRENT_USER, kShellFolders, "Start Menu"};
  TScopedValue fonts{HKEY_CURRENT_USER, kShellFolders, "Fonts"};
  TScopedValue desktop{HKEY_CURRENT_USER, kShellFolders, "Desktop"};
  TScopedKey product{HKEY_CURRENT_USER, environment::kProductKey};
  TScopedKey legacy{HKEY_CLASSES_ROOT, environment::kLegacyHandlerKey, false};
};

// Stands in for GetWindowsDirectoryW or GetSystemDirectoryW of this program: writes text
// into the caller's buffer as far as it fits and returns the given count.
struct TDirectoryAnswer {
  static std::wstring Text;
  static UINT Result;
  static UINT WINAPI Answer(LPWSTR buffer, UINT size) {
    lstrcpynW(buffer, Text.c_str(), static_cast<int>(size));
    return Result;
  }
};
std::wstring TDirectoryAnswer::Text;
UINT TDirectoryAnswer::Result = 0;

} // namespace

TEST(DrivePart, OfDriveLettersAndServerShares) {
  struct Case {
    std::string path, drive;
  };
  const Case cases[] = {
      {"C:\\WINDOWS", "C:"},
      {"C:", "C:"},
      {"c:\\", "c:"},
      {"D:relative", "D:"},
      {"\\\\SERVER\\SHARE\\DIR", "\\\\SERVER\\SHARE"},
      {"\\\\SERVER\\SHARE\\DIR\\FILE", "\\\\SERVER\\SHARE"},
      {"\\\\SERVER\\SHARE\\", "\\\\SERVER\\SHARE"},
      {"\\\\SERVER\\SHARE", "\\\\SERVER\\SHARE"},
      {"\\\\SERVER\\", "\\\\SERVER"},
      {"\\\\SERVER", "\\\\SERVER"},
      {"\\\\", "\\\\"},
      {"DIR\\FILE", ""},
      {"\\DIR", ""},
      {"C", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_TRUE(ExtractFileDrive(W(c.path)) == W(c.drive)) << c.path;
}

TEST(DriveRoot, IsTheDrivePartWithOneBackslash) {
  struct Case {
    std::string path;
    bool root;
  };
  const Case cases[] = {
      {"C:\\", true},
      {"d:\\", true},
      {"\\\\SERVER\\SHARE\\", true},
      {"C:", false},
      {"C:\\DATA", false},
      {"C:\\\\", false},
      {"\\\\SERVER\\SHARE", false},
      {"\\\\SERVER\\SHARE\\DIR", false},
      {"DATA\\", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDriveRoot(W(c.path)), c.root) << c.path;
}

TEST(UpperCaseAscii, ChangesOnlyTheLettersAToZ) {
  EXPECT_TRUE(UpperCaseAscii(L"c:\\windows\\system32") == L"C:\\WINDOWS\\SYSTEM32");
  EXPECT_TRUE(UpperCaseAscii(W("c:\\j\xFCrgen \xE9t\xE9")) == W("C:\\J\xFCRGEN \xE9T\xE9"));  // ü and é keep their case
  EXPECT_TRUE(UpperCaseAscii(W("@[`{az AZ\xFF")) == W("@[`{AZ AZ\xFF"));
  // Letters outside the code page too: Ł, ł and the Greek and Cyrillic letters keep their case.
  EXPECT_TRUE(UpperCaseAscii(L"c:\\users\\\u0141ukasz \u0142 \u03B1\u0436") == L"C:\\USERS\\\u0141UKASZ \u0142 \u03B1\u0436");
}

TEST(ShellFolderPath, TakesStringValuesAsStored) {
  struct Case {
    const char* what;
    DWORD type;  // REG_NONE: no value
    std::string data;
    std::string path;
  };
  const Case cases[] = {
      {"string", REG_SZ, std::string("C:\\Users\\Test\\Desktop\0", 22), "C:\\Users\\Test\\Desktop"},
      {"lower case kept", REG_SZ, std::string("c:\\users\\test\0", 14), "c:\\users\\test"},
      {"trailing backslash kept", REG_SZ, std::string("C:\\Fonts\\\0", 10), "C:\\Fonts\\"},
      {"not expanded", REG_EXPAND_SZ, std::string("%USERPROFILE%\\Desktop\0", 22), "%USERPROFILE%\\Desktop"},
      {"up to the first NUL", REG_SZ, std::string("C:\\A\0C:\\B\0", 10), "C:\\A"},
      {"stored without NUL", REG_SZ, std::string("C:\\A", 4), "C:\\A"},
      {"empty", REG_SZ, std::string("\0", 1), ""},
      {"no data", REG_SZ, "", ""},
      {"a number", REG_DWORD, std::string("\x01\x00\x00\x00", 4), ""},
      {"binary", REG_BINARY, "C:\\A", ""},
      {"several strings", REG_MULTI_SZ, std::string("C:\\A\0C:\\B\0\0", 11), ""},
      {"missing", REG_NONE, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScopedValue value(HKEY_CURRENT_USER, kShellFolders, "Vidadazurova Test Folder");
    if (c.type != REG_NONE) value.SetRaw(c.type, c.data);
    EXPECT_TRUE(GetShellFolderPath(L"Vidadazurova Test Folder") == W(c.path)) << c.path;
  }
}

// A host that may only read the key (a sandboxed program's file dialog) is refused full
// access: the key's access list allows everyone reading only, as Wine enforces it.
TEST(ShellFolderPath, IsReadWhereTheKeyMayOnlyBeRead) {
  TScopedValue value(HKEY_CURRENT_USER, kShellFolders, "Desktop");
  value.Set("C:\\Users\\Test\\Desktop");
  testsupport::TReadOnlyKey readOnly(HKEY_CURRENT_USER, kShellFolders);
  ASSERT_TRUE(readOnly.Applied());
  HKEY full = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_ALL_ACCESS, &full), ERROR_ACCESS_DENIED)
      << "the access list is not enforced";
  EXPECT_TRUE(GetShellFolderPath(L"Desktop") == L"C:\\Users\\Test\\Desktop");
}

namespace {
// RegOpenKeyExW as this program's import of it sees the key: every access asked is
// recorded, and the answer to each is the case's.
struct TOpenAnswer {
  static std::vector<REGSAM> Asked;
  static LONG FullAccess, Reading;
  static LONG WINAPI Open(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
    Asked.push_back(access);
    const LONG answer = access == KEY_ALL_ACCESS ? FullAccess : access == KEY_READ ? Reading : ERROR_ACCESS_DENIED;
    if (answer != ERROR_SUCCESS) {
      *key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0xBAD0));  // what a failed call may leave
      return answer;
    }
    // This program's own import of it is the one patched: the real function by its address.
    typedef LONG(WINAPI * TOpen)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
    static const TOpen real = reinterpret_cast<TOpen>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegOpenKeyExW")));
    return real(root, path, options, access, key);
  }
};
std::vector<REGSAM> TOpenAnswer::Asked;
LONG TOpenAnswer::FullAccess = ERROR_SUCCESS;
LONG TOpenAnswer::Reading = ERROR_SUCCESS;
} // namespace

// Full access first, as the registry class asks; reading only where that is refused, and
// never for a key that is not there.
TEST(ShellFolderPath, AsksForReadingOnlyWhenFullAccessIsRefused) {
  struct Case {
    const char* what;
    LONG fullAccess, reading;
    std::vector<REGSAM> asked;
    bool read;
  };
  const Case cases[] = {
      {"full access granted", ERROR_SUCCESS, ERROR_SUCCESS, {KEY_ALL_ACCESS}, true},
      {"reading only", ERROR_ACCESS_DENIED, ERROR_SUCCESS, {KEY_ALL_ACCESS, KEY_READ}, true},
      {"refused with another error", ERROR_WRITE_PROTECT, ERROR_SUCCESS, {KEY_ALL_ACCESS, KEY_READ}, true},
      {"not even reading", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, {KEY_ALL_ACCESS, KEY_READ}, false},
      {"no key", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, {KEY_ALL_ACCESS}, false},
  };
  TScopedValue value(HKEY_CURRENT_USER, kShellFolders, "Desktop");
  value.Set("C:\\Users\\Test\\Desktop");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOpenAnswer::Asked.clear();
    TOpenAnswer::FullAccess = c.fullAccess;
    TOpenAnswer::Reading = c.reading;
    testsupport::TImportPatch patch(GetModuleHandleA(nullptr), "advapi32.dll", "RegOpenKeyExW",
                                    reinterpret_cast<void*>(&TOpenAnswer::Open));
    ASSERT_TRUE(patch.Applied());
    const std::wstring path = GetShellFolderPath(L"Desktop");
    EXPECT_TRUE(TOpenAnswer::Asked == c.asked);
    EXPECT_TRUE(path == (c.read ? L"C:\\Users\\Test\\Desktop" : L""));
  }
}

TEST(SystemDirectories, AreTakenWhenTheyFit256Bytes) {
  struct Case {
    const char* what;
    const char* function;
    std::wstring text;
    UINT result;
    std::wstring directory, driveRoot;
  };
  const std::wstring longest = L"C:\\" + std::wstring(252, L'W');  // 255 characters and the NUL
  const Case cases[] = {
      {"fits", "GetWindowsDirectoryW", longest, 255, longest, L"C:\\"},
      {"one character too long", "GetWindowsDirectoryW", L"C:\\" + std::wstring(252, L'W'), 256, L"", L"\\"},
      {"far too long", "GetWindowsDirectoryW", L"C:\\stale", 300, L"", L"\\"},
      {"fails", "GetWindowsDirectoryW", L"C:\\stale", 0, L"", L"\\"},
      {"share root", "GetWindowsDirectoryW", L"\\\\SERVER\\SHARE\\WINDOWS", 22, L"\\\\SERVER\\SHARE\\WINDOWS",
       L"\\\\SERVER\\SHARE\\"},
      // A Windows directory outside the code page is kept whole.
      {"outside the code page", "GetWindowsDirectoryW", L"D:\\\u0141\u00F3d\u017A", 7, L"D:\\\u0141\u00F3d\u017A", L"D:\\"},
      {"system directory fails", "GetSystemDirectoryW", L"C:\\stale", 0, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDirectoryAnswer::Text = c.text;
    TDirectoryAnswer::Result = c.result;
    testsupport::TImportPatch patch(GetModuleHandleA(nullptr), "kernel32.dll", c.function,
                                    reinterpret_cast<void*>(&TDirectoryAnswer::Answer));
    ASSERT_TRUE(patch.Applied());
    if (std::string(c.function) == "GetWindowsDirectoryW") {
      EXPECT_TRUE(GetWindowsDir() == c.directory);
      EXPECT_TRUE(GetWindowsDriveRoot() == c.driveRoot);
    } else {
      EXPECT_TRUE(GetSystemDir() == c.directory);
    }
  }
}

TEST_F(AtLoad, FillsTheSixPathsUpperCased) {
  startMenu.Set("C:\\users\\Tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu");
  fonts.Set("c:\\windows\\fonts", REG_EXPAND_SZ);
  desktop.Set("C:\\users\\J\xFCrgen\\Desktop");
  InitMenuGlobals();
  EXPECT_TRUE(ProtectedPaths[ppStartMenu] == L"C:\\USERS\\TESTER\\APPDATA\\ROAMING\\MICROSOFT\\WINDOWS\\START MENU");
  EXPECT_TRUE(ProtectedPaths[ppFonts] == L"C:\\WINDOWS\\FONTS");
  EXPECT_TRUE(ProtectedPaths[ppDesktop] == L"C:\\USERS\\J\u00FCRGEN\\DESKTOP");
  EXPECT_TRUE(ProtectedPaths[ppWindowsDir] == L"C:\\WINDOWS");
  EXPECT_TRUE(ProtectedPaths[ppSystemDir] == L"C:\\WINDOWS\\SYSTEM32");
  EXPECT_TRUE(ProtectedPaths[ppWindowsDriveRoot] == L"C:\\");
}

TEST_F(AtLoad, StoresTheLanguageUnchangedAndTheLegacyHandler) {
  struct Case {
    DWORD language;
    bool legacyKey;
    BYTE uiLanguage;
  };
  const Case cases[] = {{0, true, 0}, {1, false, 1}, {2, true, 2}, {256, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    product.SetDword("Language", c.language);
    std::unique_ptr<TScopedKey> legacyKey;
    if (c.legacyKey) legacyKey.reset(new TScopedKey(HKEY_CLASSES_ROOT, environment::kLegacyHandlerKey));
    InitMenuGlobals();
    EXPECT_EQ(UiLanguage, c.uiLanguage);
    EXPECT_EQ(LegacyHandlerInstalled, c.legacyKey);
  }
}

TEST_F(AtLoad, SelectionsOfProtectedLocations) {
  startMenu.Set("C:\\users\\Tester\\Start Menu");
  fonts.Set("C:\\windows\\Fonts");
  desktop.Set("C:\\users\\J\xFCrgen\\Desktop");
  InitMenuGlobals();

  struct Case {
    std::vector<std::string> files;
    bool protectedSelection;
  };
  const Case cases[] = {
      {{}, false},
      {{"C:\\data\\report.doc"}, false},
      // Drive and share roots, whatever drive.
      {{"C:\\"}, true},
      {{"c:\\"}, true},
      {{"D:\\"}, true},
      {{"\\\\SERVER\\SHARE\\"}, true},
      {{"\\\\server\\share\\"}, true},
      // A share as the shell hands it over (no trailing backslash) is its root as well;
      // what lies below it, and the server alone, keep their answers.
      {{"\\\\SERVER\\SHARE"}, true},
      {{"\\\\server\\share"}, true},
      {{"\\\\Server\\Share"}, true},
      {{"\\\\SERVER\\SHARE\\DIR"}, false},
      {{"\\\\server\\share\\dir\\"}, false},
      {{"\\\\SERVER\\SHARE\\\\"}, false},
      {{"\\\\SERVER\\"}, true},
      {{"\\\\SERVER"}, false},
      {{"\\\\\\SHARE"}, false},
      {{"C:"}, false},
      {{"C:\\DATA"}, false},
      // The Desktop folder itself, not what is in it; ASCII case does not count, ü and Ü differ.
      {{"C:\\users\\J\xFCrgen\\Desktop"}, true},
      {{"c:\\USERS\\j\xFCrgen\\desktop"}, true},
      {{"C:\\USERS\\J\xDCRGEN\\DESKTOP"}, false},
      {{"C:\\users\\J\xFCrgen\\Desktop\\notes.txt"}, false},
      {{"C:\\users\\J\xFCrgen\\Desktop\\"}, false},
      {{"C:\\users\\Tester\\Start Menu"}, true},
      {{"C:\\users\\Tester\\STARTM~1"}, false},
      // The Windows and System directories exactly.
      {{"c:\\windows"}, true},
      {{"C:\\WINDOWS\\"}, false},
      {{"C:\\WINDOWS\\TEMP"}, false},
      {{"C:/WINDOWS"}, false},
      {{"C:\\windows\\system32"}, true},
      {{"C:\\windows\\system32\\drivers"}, false},
      // One protected path among many suppresses the menu.
      {{"C:\\data\\a.txt", "C:\\windows\\Fonts", "C:\\data\\b.txt"}, true},
      {{"C:\\data\\a.txt", "C:\\data\\b.txt", "E:\\"}, true},
      {{"C:\\data\\a.txt", "\\\\fileserver\\public", "C:\\data\\b.txt"}, true},
      {{"\\\\fileserver\\public\\a.txt", "\\\\fileserver\\public\\b.txt"}, false},
      {{"C:\\data\\a.txt", "C:\\windows\\Fonts\\arial.ttf", "C:\\data\\b.txt"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsProtectedSelection(ListOf(c.files)), c.protectedSelection) << Joined(c.files);
}

TEST_F(AtLoad, MissingOrUnusableValuesProtectNothingElseChanges) {
  startMenu.Set("C:\\users\\Tester\\Start Menu\\");  // stored with a trailing backslash
  fonts.Remove();
  desktop.SetRaw(REG_DWORD, std::string("\x01\x00\x00\x00", 4));
  InitMenuGlobals();
  EXPECT_TRUE(ProtectedPaths[ppFonts].empty());
  EXPECT_TRUE(ProtectedPaths[ppDesktop].empty());

  struct Case {
    std::vector<std::string> files;
    bool protectedSelection;
  };
  const Case cases[] = {
      {{""}, false},  // an empty entry matches nothing, not even an empty path
      {{"C:\\users\\Tester\\Start Menu"}, false},
      {{"C:\\users\\Tester\\Start Menu\\"}, true},
      {{"C:\\windows\\Fonts"}, false},
      {{"C:\\WINDOWS"}, true},
      {{"C:\\WINDOWS\\SYSTEM32"}, true},
      {{"C:\\"}, true},
      {{"F:\\"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsProtectedSelection(ListOf(c.files)), c.protectedSelection) << Joined(c.files);
}

// The protection holds in a host that may only read the key: the Desktop folder itself is
// protected, what is in it is not.
TEST_F(AtLoad, TheDesktopIsProtectedWhereTheKeyMayOnlyBeRead) {
  desktop.Set("C:\\users\\Tester\\Desktop");
  fonts.Set("C:\\windows\\Fonts");
  testsupport::TReadOnlyKey readOnly(HKEY_CURRENT_USER, kShellFolders);
  ASSERT_TRUE(readOnly.Applied());
  InitMenuGlobals();
  EXPECT_TRUE(ProtectedPaths[ppDesktop] == L"C:\\USERS\\TESTER\\DESKTOP");
  EXPECT_TRUE(IsProtectedSelection(ListOf({"C:\\users\\Tester\\Desktop"})));
  EXPECT_TRUE(IsProtectedSelection(ListOf({"C:\\windows\\Fonts"})));
  EXPECT_FALSE(IsProtectedSelection(ListOf({"C:\\users\\Tester\\Desktop\\notes.txt"})));
}

TEST_F(AtLoad, PathsStayAsTheyWereAtLoad) {
  desktop.Set("C:\\users\\Tester\\Desktop");
  InitMenuGlobals();
  desktop.Set("D:\\Moved\\Desktop");
  EXPECT_TRUE(IsProtectedSelection(ListOf({"C:\\users\\Tester\\Desktop"})));
  EXPECT_FALSE(IsProtectedSelection(ListOf({"D:\\Moved\\Desktop"})));
}

// A profile folder that the ANSI code page cannot carry (C:\users\Łukasz on a Western
// European system). The folders are kept in UTF-16 and the selection arrives in UTF-16:
// the folders themselves are protected, whatever their case of ASCII letters, and nothing
// beside or below them is.
TEST_F(AtLoad, ProfileFoldersOutsideTheCodePageAreProtected) {
  const std::wstring profile = L"C:\\users\\\u0141ukasz";
  TScopedValue* values[] = {&startMenu, &fonts, &desktop};
  for (TScopedValue* value : values) value->Set("placeholder");
  SetWideValue("Start Menu", profile + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu");
  SetWideValue("Fonts", profile + L"\\AppData\\Local\\Microsoft\\Windows\\Fonts");
  SetWideValue("Desktop", profile + L"\\Desktop");
  InitMenuGlobals();
  EXPECT_TRUE(ProtectedPaths[ppDesktop] == L"C:\\USERS\\\u0141UKASZ\\DESKTOP");

  struct Case {
    std::wstring file;
    bool protectedSelection;
  };
  const Case cases[] = {
      {profile + L"\\Desktop", true},
      {L"c:\\USERS\\\u0141UKASZ\\desktop", true},
      {profile + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu", true},
      {profile + L"\\AppData\\Local\\Microsoft\\Windows\\Fonts", true},
      // Ł and ł differ: case is folded for ASCII letters only.
      {L"C:\\users\\\u0142ukasz\\Desktop", false},
      // What the ANSI code page makes of the name is another folder.
      {L"C:\\users\\?ukasz\\Desktop", false},
      {L"C:\\users\\Lukasz\\Desktop", false},
      // Beside and below the protected folders, and the exact form only.
      {profile + L"\\Documents", false},
      {profile, false},
      {profile + L"\\Desktop\\notes.txt", false},
      {profile + L"\\Desktop\\", false},
      {profile + L"\\AppData\\Local\\Microsoft\\Windows\\Fonts\\arial.ttf", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProtectedSelection(WideListOf({c.file})), c.protectedSelection);
    EXPECT_EQ(IsProtectedSelection(WideListOf({L"C:\\data\\a.txt", c.file})), c.protectedSelection);
  }
}
