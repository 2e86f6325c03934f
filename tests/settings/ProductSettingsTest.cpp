// The product's settings as the menu reads them from Wine's real registry: the user's
// language, the install directory and executable with their "#02" message, and the
// legacy generation's handler key.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "environment/UviDadazUrovaTools.h"
#include "support/MessageBoxRecorder.h"
#include "support/RegistryCallLog.h"
#include "support/TempDir.h"
#include "support/TestRegistry.h"

using testsupport::TRegistryCall;
using testsupport::TRegistryCallLog;
using testsupport::TMessageBoxRecorder;
using testsupport::TScopedKey;

namespace {

const char* const kProductKey = "Software\\Orvell\\Tessmar2002";
const char* const kProductKeyWow = "Software\\WOW6432Node\\Orvell\\Tessmar2002";
const char* const kLegacyKey = "*\\shellex\\ContextMenuHandlers\\Tessmar2000";

const char* const kGermanText = "Ein Fehler (#02) ist aufgetretten. Bitte installieren Sie Tessmar erneut";
const char* const kEnglishText = "Error #02 occured. Please reinstall Vanterholm";

std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

// Whether the "Software\WOW6432Node" path is a key apart from "Software" for this
// program. It is on 32-bit Windows, and for a 64-bit program, to which it is the 32-bit
// view; a 32-bit program under WOW64 reaches its own view's one key through both paths.
bool WowPathIsAKeyApart() {
#ifdef _WIN64
  return true;
#else
  BOOL wow64 = FALSE;
  return !(IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
#endif
}

// ---- GetUiLanguage ---------------------------------------------------------------------

class UiLanguage : public ::testing::Test {
protected:
  TScopedKey key{HKEY_CURRENT_USER, kProductKey};
};

struct TLanguageValue {
  const char* Name;
  DWORD Type;
  std::string Bytes;
  BYTE Expected;
};

TEST_F(UiLanguage, TakesTheLowByteOfADwordAndNothingElse) {
  const TLanguageValue cases[] = {
      {"Zero", REG_DWORD, Dword(0), 0},
      {"One", REG_DWORD, Dword(1), 1},
      {"Two", REG_DWORD, Dword(2), 2},  // any value other than 0 is English
      {"Byte127", REG_DWORD, Dword(0x7F), 0x7F},
      {"Only256", REG_DWORD, Dword(256), 0},
      {"HighBytesDropped", REG_DWORD, Dword(0x101), 1},
      {"AllHighBytes", REG_DWORD, Dword(0xFFFFFF00u), 0},
      {"StringZero", REG_SZ, std::string("0\0", 2), 1},
      {"ExpandStringZero", REG_EXPAND_SZ, std::string("0\0", 2), 1},
      {"BinaryZero", REG_BINARY, Dword(0), 1},
      {"BigEndianZero", REG_DWORD_BIG_ENDIAN, Dword(0), 1},
      {"QwordZero", REG_QWORD, std::string(8, '\0'), 1},
      {"DwordOfEightBytes", REG_DWORD, std::string(8, '\0'), 1},
      {"DwordOfOneByte", REG_DWORD, std::string(1, '\0'), 0},
  };
  for (const TLanguageValue& c : cases) {
    SCOPED_TRACE(c.Name);
    key.SetRaw("Language", c.Type, c.Bytes);
    EXPECT_EQ(environment::GetUiLanguage(), c.Expected);
  }
}

TEST_F(UiLanguage, AKeyWithoutTheValueMeansEnglish) {
  key.SetString("Other", "0");
  key.SetDword("language ", 0);  // a near miss is another value
  EXPECT_EQ(environment::GetUiLanguage(), 1);
}

TEST_F(UiLanguage, ReadsAKeyThatOnlyGrantsReading) {
  key.SetDword("Language", 0);
  testsupport::TReadOnlyKey readOnly(HKEY_CURRENT_USER, kProductKey);
  ASSERT_TRUE(readOnly.Applied());
  HKEY probe = nullptr;
  ASSERT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, kProductKey, 0, KEY_ALL_ACCESS, &probe), ERROR_SUCCESS)
      << "the key still grants more than reading";
  EXPECT_EQ(environment::GetUiLanguage(), 0);
}

// ---- The user's default language, with the key absent ---------------------------------
// Run once per language setting (see CMakeLists.txt); the variables give what Wine must
// report for it and the language that follows.

class UserDefaultLanguage : public ::testing::Test {
protected:
  void SetUp() override {
    const char* langId = std::getenv("VIDADAZUROVA_USER_LANGID");
    const char* expected = std::getenv("VIDADAZUROVA_EXPECT_UI");
    ASSERT_TRUE(langId && expected) << "run through one of the language entries of CTest";
    ASSERT_EQ(GetUserDefaultLangID(), static_cast<LANGID>(std::strtoul(langId, nullptr, 16)))
        << "Wine did not take the user language from LC_MESSAGES";
    expectedUi = static_cast<BYTE>(std::atoi(expected));
  }
  TScopedKey key{HKEY_CURRENT_USER, kProductKey, false};
  BYTE expectedUi = 1;
};

TEST_F(UserDefaultLanguage, DecidesWhenTheKeyIsAbsent) { EXPECT_EQ(environment::GetUiLanguage(), expectedUi); }

TEST_F(UserDefaultLanguage, DoesNotMatterOnceTheKeyExists) {
  TScopedKey present(HKEY_CURRENT_USER, kProductKey);
  EXPECT_EQ(environment::GetUiLanguage(), 1);  // no value: English, whatever the user's language
  present.SetDword("Language", 0);
  EXPECT_EQ(environment::GetUiLanguage(), 0);
  present.SetDword("Language", 1);
  EXPECT_EQ(environment::GetUiLanguage(), 1);
}

// ---- GetInstallDir and GetProductExePath ---------------------------------------------

class Installation : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(boxes.Applied()); }

  void ExpectMessages(size_t count, BYTE language) {
    ASSERT_EQ(boxes.Calls().size(), count);
    for (const testsupport::TMessageBoxCall& call : boxes.Calls()) {
      EXPECT_EQ(call.Owner, nullptr);
      EXPECT_EQ(call.Text, language == 0 ? kGermanText : kEnglishText);
      EXPECT_EQ(call.Caption, language == 0 ? "Fehler" : "Vanterholm");
      EXPECT_EQ(call.Style, static_cast<UINT>(MB_ICONERROR));
    }
    boxes.Clear();
  }

  TScopedKey primary{HKEY_LOCAL_MACHINE, kProductKey, false};
  TScopedKey wow{HKEY_LOCAL_MACHINE, kProductKeyWow, false};
  TMessageBoxRecorder boxes{GetModuleHandleA(nullptr)};
};

enum class TWhere { Nowhere, Primary, Wow, Both, PrimaryEmptyWowValue };

struct TInstallCase {
  const char* Name;
  TWhere Where;
  DWORD Type;
  std::string Bytes;
  bool Found;
  std::string Dir;  // when found
};

std::string Sz(const std::string& s) { return s + std::string(1, '\0'); }

const std::string kLongDir = "C:\\" + std::string(200, 'p') + "\\" + std::string(200, 'q');

std::vector<TInstallCase> InstallCases() {
  return {
      {"Plain", TWhere::Primary, REG_SZ, Sz("C:\\Program Files\\Tessmar"), true, "C:\\Program Files\\Tessmar"},
      {"TrailingBackslashKept", TWhere::Primary, REG_SZ, Sz("C:\\Tessmar\\"), true, "C:\\Tessmar\\"},
      {"ExpandStringNotExpanded", TWhere::Primary, REG_EXPAND_SZ, Sz("%ProgramFiles%\\Tessmar"), true,
       "%ProgramFiles%\\Tessmar"},
      {"TextUpToTheFirstNul", TWhere::Primary, REG_SZ, std::string("C:\\A\0junk\0", 10), true, "C:\\A"},
      {"StoredWithoutTerminator", TWhere::Primary, REG_SZ, "C:\\NoNul", true, "C:\\NoNul"},
      {"LongerThanMaxPath", TWhere::Primary, REG_SZ, Sz(kLongDir), true, kLongDir},
      {"EmptyString", TWhere::Primary, REG_SZ, Sz(""), true, ""},
      {"OnlyUnderWow6432Node", TWhere::Wow, REG_SZ, Sz("C:\\Wow\\Tessmar"), true, "C:\\Wow\\Tessmar"},
      {"PrimaryBeforeWow6432Node", TWhere::Both, REG_SZ, Sz("C:\\Both"), true, "C:\\Both"},
      // The first key that opens is the one read, even without the value.
      {"PrimaryWithoutValue", TWhere::PrimaryEmptyWowValue, REG_SZ, Sz("C:\\Wow"), false, ""},
      {"NoKey", TWhere::Nowhere, REG_SZ, "", false, ""},
      // A value of another type names no directory.
      {"Dword", TWhere::Primary, REG_DWORD, Dword(1), false, ""},
      {"MultiString", TWhere::Primary, REG_MULTI_SZ, std::string("C:\\A\0\0", 6), false, ""},
      {"Binary", TWhere::Primary, REG_BINARY, "C:\\Bin", false, ""},
  };
}

class InstallationCase : public Installation, public ::testing::WithParamInterface<TInstallCase> {
protected:
  bool NeedsTwoKeys() const { return GetParam().Where == TWhere::Both || GetParam().Where == TWhere::PrimaryEmptyWowValue; }
  void Store() {
    const TInstallCase& c = GetParam();
    switch (c.Where) {
      case TWhere::Nowhere: break;
      case TWhere::Primary: primary.SetRaw("InstallDir", c.Type, c.Bytes); break;
      case TWhere::Wow: wow.SetRaw("InstallDir", c.Type, c.Bytes); break;
      case TWhere::Both:
        primary.SetRaw("InstallDir", c.Type, c.Bytes);
        wow.SetRaw("InstallDir", REG_SZ, Sz("C:\\Other"));
        break;
      case TWhere::PrimaryEmptyWowValue:
        primary.SetString("Version", "2002");
        wow.SetRaw("InstallDir", c.Type, c.Bytes);
        break;
    }
  }
};

TEST_P(InstallationCase, InstallDir) {
  if (NeedsTwoKeys() && !WowPathIsAKeyApart()) GTEST_SKIP() << "under WOW64 both paths name one key";
  Store();
  for (BYTE language : {0, 1}) {
    SCOPED_TRACE(language == 0 ? "German" : "English");
    EXPECT_EQ(environment::GetInstallDir(language), GetParam().Found ? GetParam().Dir : std::string());
    ExpectMessages(GetParam().Found ? 0 : 1, language);
  }
}

TEST_P(InstallationCase, ProductExePath) {
  if (NeedsTwoKeys() && !WowPathIsAKeyApart()) GTEST_SKIP() << "under WOW64 both paths name one key";
  Store();
  // No executable exists at any of these places: the path names the fallback.
  for (BYTE language : {0, 1}) {
    SCOPED_TRACE(language == 0 ? "German" : "English");
    const std::string exe = language == 0 ? "\\Vanterholm.exe" : "\\Tessmar.exe";
    EXPECT_EQ(environment::GetProductExePath(language), GetParam().Found ? GetParam().Dir + exe : std::string());
    ExpectMessages(GetParam().Found ? 0 : 1, language);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, InstallationCase, ::testing::ValuesIn(InstallCases()),
                         [](const ::testing::TestParamInfo<TInstallCase>& info) { return std::string(info.param.Name); });

TEST_F(Installation, MessageIsWordedByTheUiLanguage) {
  for (BYTE language : {0, 1, 2, 255}) {
    SCOPED_TRACE(static_cast<int>(language));
    EXPECT_EQ(environment::GetInstallDir(language), "");
    ExpectMessages(1, language);
    EXPECT_EQ(environment::GetProductExePath(language), "");
    ExpectMessages(1, language);
  }
}

struct TExeCase {
  const char* Name;
  BYTE Language;
  const char* Present;  // "T" Tessmar.exe, "V" Vanterholm.exe, "TV" both, "" none, "Td" Tessmar.exe a folder
  const char* Expected;
};

TEST_F(Installation, PrefersTheExecutableOfTheUiLanguage) {
  const TExeCase cases[] = {
      {"GermanBoth", 0, "TV", "Tessmar.exe"},
      {"GermanOnlyTessmar", 0, "T", "Tessmar.exe"},
      {"GermanOnlyVanterholm", 0, "V", "Vanterholm.exe"},
      {"GermanNeither", 0, "", "Vanterholm.exe"},
      {"GermanTessmarIsAFolder", 0, "Td", "Vanterholm.exe"},
      {"EnglishBoth", 1, "TV", "Vanterholm.exe"},
      {"EnglishOnlyTessmar", 1, "T", "Tessmar.exe"},
      {"EnglishOnlyVanterholm", 1, "V", "Vanterholm.exe"},
      {"EnglishNeither", 1, "", "Tessmar.exe"},
      {"OtherValueIsEnglish", 7, "TV", "Vanterholm.exe"},
  };
  for (const TExeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::TTempDir dir("inst");
    const std::string present = c.Present;
    if (present == "Td") dir.MakeDir("Tessmar.exe");
    else if (present.find('T') != std::string::npos) dir.WriteFile("Tessmar.exe", "MZ");
    if (present.find('V') != std::string::npos) dir.WriteFile("Vanterholm.exe", "MZ");
    primary.SetString("InstallDir", dir.Path());
    EXPECT_EQ(environment::GetProductExePath(c.Language), dir / c.Expected);
    EXPECT_EQ(environment::GetInstallDir(c.Language), dir.Path());
    ExpectMessages(0, c.Language);
  }
}

TEST_F(Installation, AlwaysInsertsTheBackslash) {
  testsupport::TTempDir dir("inst");
  primary.SetString("InstallDir", dir.Path() + "\\");
  EXPECT_EQ(environment::GetProductExePath(0), dir.Path() + "\\\\Vanterholm.exe");
  dir.WriteFile("Tessmar.exe", "MZ");
  EXPECT_EQ(environment::GetProductExePath(0), dir.Path() + "\\\\Tessmar.exe");
  ExpectMessages(0, 0);
}

TEST_F(Installation, ReadsKeysThatOnlyGrantReading) {
  primary.SetString("InstallDir", "C:\\ReadOnly");
  testsupport::TReadOnlyKey readOnly(HKEY_LOCAL_MACHINE, kProductKey);
  ASSERT_TRUE(readOnly.Applied());
  HKEY probe = nullptr;
  ASSERT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_ALL_ACCESS, &probe), ERROR_SUCCESS)
      << "the key still grants more than reading";
  EXPECT_EQ(environment::GetInstallDir(1), "C:\\ReadOnly");
  EXPECT_EQ(environment::GetProductExePath(1), "C:\\ReadOnly\\Tessmar.exe");
  ExpectMessages(0, 1);
}

// ---- IsLegacyHandlerInstalled ---------------------------------------------------------

TEST(LegacyHandler, IsInstalledWhenItsKeyExists) {
  TScopedKey key(HKEY_CLASSES_ROOT, kLegacyKey, false);
  EXPECT_FALSE(environment::IsLegacyHandlerInstalled());
  {
    TScopedKey other(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\Tessmar2002");
    EXPECT_FALSE(environment::IsLegacyHandlerInstalled());
  }
  TScopedKey present(HKEY_CLASSES_ROOT, kLegacyKey);
  EXPECT_TRUE(environment::IsLegacyHandlerInstalled());
  testsupport::TReadOnlyKey readOnly(HKEY_CLASSES_ROOT, kLegacyKey);
  ASSERT_TRUE(readOnly.Applied());
  EXPECT_TRUE(environment::IsLegacyHandlerInstalled());
}

TEST(LegacyHandler, AKeyThatCannotBeOpenedCountsAsAbsent) {
  TScopedKey present(HKEY_CLASSES_ROOT, kLegacyKey);
  TRegistryCallLog calls;
  ASSERT_TRUE(calls.Applied());
  calls.DenyOpen("Tessmar2000");
  EXPECT_FALSE(environment::IsLegacyHandlerInstalled());
  EXPECT_FALSE(calls.CallsOf(TRegistryCall::Open).empty());
}

// ---- Only reading, only with KEY_READ -------------------------------------------------

TEST(ReadOnlyAccess, EveryQueryOpensWithKeyReadAndChangesNothing) {
  struct TQuery {
    const char* Name;
    void (*Run)();
  };
  const TQuery queries[] = {
      {"GetUiLanguage", [] { environment::GetUiLanguage(); }},
      {"IsLegacyHandlerInstalled", [] { environment::IsLegacyHandlerInstalled(); }},
      {"GetInstallDir", [] { environment::GetInstallDir(1); }},
      {"GetProductExePath", [] { environment::GetProductExePath(1); }},
  };
  TMessageBoxRecorder boxes(GetModuleHandleA(nullptr));
  for (bool present : {false, true}) {
    TScopedKey user(HKEY_CURRENT_USER, kProductKey, present);
    TScopedKey machine(HKEY_LOCAL_MACHINE, kProductKey, present);
    TScopedKey wow(HKEY_LOCAL_MACHINE, kProductKeyWow, false);
    TScopedKey legacy(HKEY_CLASSES_ROOT, kLegacyKey, present);
    if (present) {
      user.SetDword("Language", 0);
      machine.SetString("InstallDir", "C:\\Tessmar");
    }
    for (const TQuery& q : queries) {
      SCOPED_TRACE(std::string(q.Name) + (present ? " with the keys" : " without the keys"));
      TRegistryCallLog calls;
      ASSERT_TRUE(calls.Applied());
      q.Run();
      const std::vector<TRegistryCall> opens = calls.CallsOf(TRegistryCall::Open);
      EXPECT_FALSE(opens.empty());
      for (const TRegistryCall& open : opens)
        EXPECT_EQ(open.Access, static_cast<REGSAM>(KEY_READ)) << open.Path;
      EXPECT_TRUE(calls.Changes().empty()) << calls.Changes().front().Path;
    }
    // Nothing was made where nothing was.
    EXPECT_EQ(testsupport::KeyExists(HKEY_CURRENT_USER, kProductKey), present);
    EXPECT_EQ(testsupport::KeyExists(HKEY_LOCAL_MACHINE, kProductKey), present);
    EXPECT_EQ(testsupport::KeyExists(HKEY_LOCAL_MACHINE, kProductKeyWow), !WowPathIsAKeyApart() && present);
    EXPECT_EQ(testsupport::KeyExists(HKEY_CLASSES_ROOT, kLegacyKey), present);
  }
}

} // namespace
