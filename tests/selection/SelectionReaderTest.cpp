// The one-pass reader against the system's DragQueryFileA on many generated lists, and
// what it hands over for names the ANSI code page cannot carry: never a name that could
// name another file.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <random>
#include <string>
#include <vector>

#include "cryptmenu/HandOver.h"
#include "shellext/DropFiles.h"
#include "support/DataObject.h"
#include "support/ImportPatch.h"
#include "support/LiftedBound.h"
#include "support/TempDir.h"

namespace {


// Characters a generated name may hold: ASCII, and letters and signs that code page 1252
// carries (as their Unicode code points for wide lists, as their bytes for ANSI lists).
const wchar_t kWideExtra[] = L"\u00E9\u00FC\u00DF\u00C4\u20AC\u201E\u00F1\u00E5\u0152\u00A0";
const char kAnsiExtra[] = "\xE9\xFC\xDF\xC4\x80\x84\xF1\xE5\x8C\xA0";

struct TGenerated {
  bool Wide;
  std::vector<std::string> Ansi;
  std::vector<std::wstring> WidePaths;
};

TGenerated Generate(std::mt19937& rng) {
  TGenerated g;
  g.Wide = rng() % 2 == 0;
  const size_t count = 1 + rng() % 40;
  for (size_t i = 0; i < count; ++i) {
    const bool longPath = rng() % 5 == 0;
    const size_t length = longPath ? 260 + rng() % 400 : 3 + rng() % 40;
    std::string a = "C:\\";
    std::wstring w = L"C:\\";
    while (a.size() < length) {
      const unsigned pick = rng() % 20;
      if (pick == 0) {
        a += '\\';
        w += L'\\';
      } else if (pick < 4) {
        const size_t k = rng() % 10;
        a += kAnsiExtra[k];
        w += kWideExtra[k];
      } else {
        const char c = static_cast<char>(' ' + rng() % 95);
        a += c;
        w += static_cast<wchar_t>(c);
      }
    }
    g.Ansi.push_back(a);
    g.WidePaths.push_back(w);
  }
  return g;
}

} // namespace

TEST(SelectionReader, GivesWhatDragQueryFileAGivesOnGeneratedLists) {
  const unsigned seed = 20261218;
  std::mt19937 rng(seed);
  for (int round = 0; round < 400; ++round) {
    TGenerated g = Generate(rng);
    testsupport::TGlobalBlock block(g.Wide ? testsupport::MakeDropFilesW(g.WidePaths) : testsupport::MakeDropFilesA(g.Ansi));
    shellext::TSelection names;
    ASSERT_EQ(shellext::ReadDropFiles(block.Get(), names), shellext::dropRead) << "seed " << seed << " round " << round;
    std::vector<std::string> paths;
    std::vector<std::wstring> wide;
    for (const shellext::TSelectedName& name : names) {
      std::string ansi;
      ASSERT_TRUE(shellext::LosslessAnsiForm(name, ansi)) << "round " << round;
      paths.push_back(ansi);
      wide.push_back(name.Wide);
    }
    ASSERT_EQ(paths, testsupport::DragQueryAll(block.Get())) << "seed " << seed << " round " << round;
    ASSERT_EQ(paths, g.Ansi) << "round " << round;  // each character carried as its 1252 byte
    ASSERT_TRUE(wide == g.WidePaths) << "round " << round;  // and each name kept as the shell wrote it
  }
}

// Real files whose names hold characters outside code page 1252, each beside the
// look-alike that the system's best-fit conversion would turn its name into.
struct TForeignName {
  const char* Language;
  const wchar_t* Name;
  const char* LookAlike;  // "" when best fit gives only "?"
};

class ForeignNames : public ::testing::TestWithParam<TForeignName> {
protected:
  void SetUp() override {
    dir.reset(new testsupport::TTempDir("foreign"));
    widePath = Widen(dir->Path()) + L"\\" + GetParam().Name;
    HANDLE f = CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, "the selected file", 17, &written, nullptr);
    CloseHandle(f);
    if (GetParam().LookAlike[0]) lookAlike = dir->WriteFile(GetParam().LookAlike, "another file");
  }
  static std::wstring Widen(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    w.resize(MultiByteToWideChar(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), &w[0], static_cast<int>(w.size())));
    return w;
  }
  std::unique_ptr<testsupport::TTempDir> dir;
  std::wstring widePath;
  std::string lookAlike;
};

// The reader keeps the name as it is; a picked command hands it over as its short name.
TEST_P(ForeignNames, AreHandedOverAsTheirShortNameThatOpensTheSameFile) {
  testsupport::TLiftedBound lifted(GetModuleHandleA(nullptr));
  ASSERT_TRUE(lifted.Applied());
  const std::wstring other = Widen(dir->Path()) + L"\\plain.txt";
  testsupport::TGlobalBlock block(testsupport::MakeDropFilesW({other, widePath}));
  shellext::TSelection names;
  ASSERT_EQ(shellext::ReadDropFiles(block.Get(), names), shellext::dropRead);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].Wide == widePath) << "read as the shell wrote it";
  const cryptmenu::THandOver handOver = cryptmenu::FindHandOverForms(names);
  EXPECT_TRUE(handOver.Missing.empty());
  EXPECT_FALSE(handOver.Late);
  const std::vector<std::string>& paths = handOver.Names;
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], dir->Path() + "\\plain.txt");  // a name the code page carries stays as it is
  EXPECT_NE(paths[1], lookAlike);
  std::string content;
  ASSERT_TRUE(testsupport::ReadFileBytes(paths[1], content)) << paths[1];
  EXPECT_EQ(content, "the selected file") << paths[1];

  // What the system's own conversion makes of it: "?" or a look-alike, never the file.
  std::vector<std::string> system = testsupport::DragQueryAll(block.Get());
  ASSERT_EQ(system.size(), 2u);
  EXPECT_NE(system[1], paths[1]);
  if (!lookAlike.empty()) {
    EXPECT_EQ(system[1], lookAlike) << "best fit names the other file";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ForeignNames,
    ::testing::Values(TForeignName{"Polish", L"Za\u017C\u00F3\u0142\u0107.txt", "Zaz\xF3lc.txt"},
                      TForeignName{"Cyrillic", L"\u041F\u0440\u0438\u0432\u0435\u0442.txt", ""},
                      TForeignName{"Chinese", L"\u6587\u4EF6.txt", ""}),
    [](const ::testing::TestParamInfo<TForeignName>& i) { return std::string(i.param.Language); });

namespace {
volatile LONG g_lookups = 0;
DWORD WINAPI NoShortName(LPCWSTR, LPWSTR, DWORD) {
  InterlockedIncrement(&g_lookups);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}
// A volume without short names (short names turned off, ReFS, many network devices):
// the long form comes back unchanged.
DWORD WINAPI LongFormBack(LPCWSTR name, LPWSTR out, DWORD size) {
  InterlockedIncrement(&g_lookups);
  const DWORD needed = lstrlenW(name) + 1;
  if (!out || size < needed) return needed;
  lstrcpyW(out, name);
  return needed - 1;
}
// A short form that itself does not survive the code page.
DWORD WINAPI ForeignShortName(LPCWSTR, LPWSTR out, DWORD size) {
  InterlockedIncrement(&g_lookups);
  const wchar_t name[] = L"C:\\\u0141~1.TXT";
  const DWORD needed = sizeof name / sizeof name[0];
  if (!out || size < needed) return needed;
  memcpy(out, name, sizeof name);
  return needed - 1;
}
// The system's own function, never this program's import slot, which the tests patch.
DWORD WINAPI CountedShortName(LPCWSTR name, LPWSTR out, DWORD size) {
  typedef DWORD(WINAPI * TShortPathName)(LPCWSTR, LPWSTR, DWORD);
  static const TShortPathName real = reinterpret_cast<TShortPathName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetShortPathNameW")));
  InterlockedIncrement(&g_lookups);
  return real(name, out, size);
}
} // namespace

TEST(SelectionReader, ASelectionWithANameThatCannotBeCarriedIsNotHandedOver) {
  testsupport::TLiftedBound lifted(GetModuleHandleA(nullptr));
  ASSERT_TRUE(lifted.Applied());
  testsupport::TTempDir dir("foreign");
  const std::wstring root(dir.Path().begin(), dir.Path().end());
  const std::wstring polish = root + L"\\Za\u017C\u00F3\u0142\u0107.txt";
  HANDLE f = CreateFileW(polish.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);

  struct TCase {
    const char* Name;
    std::wstring Path;
    void* ShortNameStandIn;
  };
  const TCase cases[] = {
      {"NoSuchFile", root + L"\\\u0141\u00F3d\u017A.txt", reinterpret_cast<void*>(&CountedShortName)},
      {"NoShortName", polish, reinterpret_cast<void*>(&NoShortName)},
      {"LongFormBack", polish, reinterpret_cast<void*>(&LongFormBack)},
      {"ShortNameNotCarriedEither", polish, reinterpret_cast<void*>(&ForeignShortName)},
  };
  HMODULE self = GetModuleHandleA(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::TImportPatch patch(self, "kernel32.dll", "GetShortPathNameW", c.ShortNameStandIn);
    ASSERT_TRUE(patch.Applied());
    testsupport::TGlobalBlock block(testsupport::MakeDropFilesW({root + L"\\plain.txt", c.Path, root + L"\\other.txt"}));
    shellext::TSelection names;
    g_lookups = 0;
    ASSERT_EQ(shellext::ReadDropFiles(block.Get(), names), shellext::dropRead);
    EXPECT_EQ(g_lookups, 0) << "the reader asks the file system nothing";
    ASSERT_EQ(names.size(), 3u);
    const cryptmenu::THandOver handOver = cryptmenu::FindHandOverForms(names);
    EXPECT_FALSE(handOver.Late);
    ASSERT_EQ(handOver.Missing.size(), 1u);
    EXPECT_TRUE(handOver.Missing[0] == c.Path) << "the item that cannot be handed over is named";
    EXPECT_GE(g_lookups, 1);
    // Never a form that could name another file.
    for (const std::string& name : handOver.Names) EXPECT_EQ(name.find('?'), std::string::npos) << name;
  }
}

// Names the code page carries are handed over as they are: no file-system call at all.
TEST(SelectionReader, NamesTheCodePageCarriesNeedNoLookup) {
  testsupport::TImportPatch patch(GetModuleHandleA(nullptr), "kernel32.dll", "GetShortPathNameW",
                                  reinterpret_cast<void*>(&CountedShortName));
  ASSERT_TRUE(patch.Applied());
  testsupport::TGlobalBlock wide(testsupport::MakeDropFilesW({L"C:\\M\u00FCller\\\u20AC.txt", L"C:\\a b\\c"}));
  testsupport::TGlobalBlock ansi(testsupport::MakeDropFilesA({"C:\\M\xFCller\\\x80.txt", "C:\\a b\\c"}));
  for (HGLOBAL block : {wide.Get(), ansi.Get()}) {
    shellext::TSelection names;
    ASSERT_EQ(shellext::ReadDropFiles(block, names), shellext::dropRead);
    g_lookups = 0;
    const cryptmenu::THandOver handOver = cryptmenu::FindHandOverForms(names);
    EXPECT_EQ(g_lookups, 0);
    EXPECT_TRUE(handOver.Missing.empty());
    EXPECT_EQ(handOver.Names, (std::vector<std::string>{"C:\\M\xFCller\\\x80.txt", "C:\\a b\\c"}));
  }
}

TEST(SelectionReader, LosslessConversionRefusesLookAlikesAndDefaults) {
  struct TCase {
    const wchar_t* Wide;
    bool Carried;
    const char* Ansi;
  };
  const TCase cases[] = {
      {L"M\u00FCller \u20AC.txt", true, "M\xFCller \x80.txt"},
      {L"\u0142", false, ""},       // best fit would give "l"
      {L"\u2260", false, ""},       // no form at all: "?"
      {L"a\u00A0b", true, "a\xA0" "b"},
      {L"", true, ""},
  };
  for (const TCase& c : cases) {
    std::string ansi = "x";
    EXPECT_EQ(shellext::WideToAnsiLossless(c.Wide, wcslen(c.Wide), ansi), c.Carried);
    EXPECT_EQ(ansi, c.Ansi);
  }
}
