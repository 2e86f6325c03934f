// The one-pass reader against the system's DragQueryFileA on many generated lists, and
// what it hands over for names the ANSI code page cannot carry: never a name that could
// name another file.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cryptmenu/HandOver.h"
#include "shellext/DropFiles.h"
#include "environment/UviDadazUrovaTools.h"
#include "support/DataObject.h"
#include "support/FileListing.h"
#include "support/ImportPatch.h"
#include "support/LiftedBound.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "environment/BoundedWork.h"
#include "environment/LongPath.h"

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

// The rules of a pick for this program's product: its code page, no redirection.
cryptmenu::THandOverRules ProductRules() {
  cryptmenu::THandOverRules rules;
  rules.CodePage = environment::ProductCodePage();
  return rules;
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
  const cryptmenu::THandOver handOver = cryptmenu::FindHandOverForms(names, ProductRules());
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
    testsupport::TListingMode Mode;
  };
  const TCase cases[] = {
      {"NoSuchFile", root + L"\\\u0141\u00F3d\u017A.txt", testsupport::lmReal},
      {"ListingFails", polish, testsupport::lmFails},
      {"NoShortName", polish, testsupport::lmNoShortNames},
      {"ShortNameNotCarriedEither", polish, testsupport::lmForeignShortNames},
  };
  HMODULE self = GetModuleHandleA(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::TListingPatch patch(self);
    ASSERT_TRUE(patch.Applied());
    patch.State().Mode = c.Mode;
    testsupport::TGlobalBlock block(testsupport::MakeDropFilesW({root + L"\\plain.txt", c.Path, root + L"\\other.txt"}));
    shellext::TSelection names;
    ASSERT_EQ(shellext::ReadDropFiles(block.Get(), names), shellext::dropRead);
    EXPECT_EQ(patch.State().Firsts, 0) << "the reader asks the file system nothing";
    ASSERT_EQ(names.size(), 3u);
    const cryptmenu::THandOver handOver = cryptmenu::FindHandOverForms(names, ProductRules());
    EXPECT_FALSE(handOver.Late);
    ASSERT_EQ(handOver.Missing.size(), 1u);
    EXPECT_TRUE(handOver.Missing[0] == c.Path) << "the item that cannot be handed over is named";
    EXPECT_GE(patch.State().Firsts, 1);
    // Never a form that could name another file.
    for (const std::string& name : handOver.Names) EXPECT_EQ(name.find('?'), std::string::npos) << name;
  }
}

// Names the code page carries are handed over as they are: no file-system call at all.
TEST(SelectionReader, NamesTheCodePageCarriesNeedNoLookup) {
  testsupport::TListingPatch patch(GetModuleHandleA(nullptr));
  ASSERT_TRUE(patch.Applied());
  testsupport::TGlobalBlock wide(testsupport::MakeDropFilesW({L"C:\\M\u00FCller\\\u20AC.txt", L"C:\\a b\\c"}));
  testsupport::TGlobalBlock ansi(testsupport::MakeDropFilesA({"C:\\M\xFCller\\\x80.txt", "C:\\a b\\c"}));
  for (HGLOBAL block : {wide.Get(), ansi.Get()}) {
    shellext::TSelection names;
    ASSERT_EQ(shellext::ReadDropFiles(block, names), shellext::dropRead);
    patch.State().Firsts = 0;
    const cryptmenu::THandOver handOver = cryptmenu::FindHandOverForms(names, ProductRules());
    EXPECT_EQ(patch.State().Firsts, 0);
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

// ---- The product's side: its code page, its view of the system folder, long paths ----

namespace {

std::wstring Extended(const std::wstring& path) { return environment::ExtendedLengthForm(path); }

bool WriteWide(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return written == bytes.size();
}

// What a file holds, opened by the UTF-16 form of a name that the product was handed.
std::string ContentOf(const std::string& handedOver, UINT codePage) {
  std::wstring wide(handedOver.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(codePage, 0, handedOver.data(), static_cast<int>(handedOver.size()),
                                                      &wide[0], static_cast<int>(wide.size()))));
  HANDLE f = CreateFileW(Extended(wide).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "(does not open)";
  char bytes[64];
  DWORD got = 0;
  ReadFile(f, bytes, sizeof bytes, &got, nullptr);
  CloseHandle(f);
  return std::string(bytes, got);
}

shellext::TSelection WideSelection(const std::vector<std::wstring>& paths) {
  shellext::TSelection names(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) names[i].Wide = paths[i];
  return names;
}

std::wstring WideTempDir(const testsupport::TTempDir& dir) { return std::wstring(dir.Path().begin(), dir.Path().end()); }

} // namespace

// The product converts with its own code page, which need not be the host's: each name
// is carried exactly in that code page or not at all; with UTF-8, a name that is not
// valid UTF-16 is not carried (it would arrive as U+FFFD, a look-alike).
TEST(ProductCodePage, ANameIsCarriedExactlyInTheProductsCodePageOrNotAtAll) {
  struct TCase {
    const char* Name;
    UINT CodePage;
    std::wstring Wide;
    bool Carried;
    std::string Bytes;
  };
  const TCase cases[] = {
      {"Utf8", CP_UTF8, L"J\u00FCrgen.txt", true, "J\xC3\xBCrgen.txt"},
      {"Utf8UnpairedHigh", CP_UTF8, std::wstring(L"a") + wchar_t(0xD800) + L"b.txt", false, ""},
      {"Utf8UnpairedLow", CP_UTF8, std::wstring(L"a") + wchar_t(0xDC00) + L".txt", false, ""},
      {"Utf8Pair", CP_UTF8, std::wstring(L"a") + wchar_t(0xD83D) + wchar_t(0xDE00), true, "a\xF0\x9F\x98\x80"},
      {"Western", 1252, L"J\u00FCrgen.txt", true, "J\xFCrgen.txt"},
      {"CentralEuropean", 1250, L"Za\u017C\u00F3\u0142\u0107.txt", true, "Za\xBF\xF3\xB3\xE6.txt"},
      {"CentralEuropeanNoLookAlike", 1250, L"\u00E6", false, ""},
      {"WesternNoLookAlike", 1252, L"Za\u017C\u00F3\u0142\u0107.txt", false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string bytes = "x";
    EXPECT_EQ(shellext::WideToAnsiLossless(c.Wide.c_str(), c.Wide.size(), c.CodePage, bytes), c.Carried);
    EXPECT_EQ(bytes, c.Bytes);
  }
}

// An ANSI list from the shell is in the host's code page; where the product's differs,
// each name goes anew in the product's, or not at all, never as the host's bytes.
TEST(ProductCodePage, AnAnsiListIsReEncodedFromTheHostsCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "this program runs with code page 1252";
  testsupport::TGlobalBlock ansi(testsupport::MakeDropFilesA({"C:\\J\xFCrgen.txt", "C:\\caf\xE9", "C:\\\xE6.txt"}));
  shellext::TSelection names;
  ASSERT_EQ(shellext::ReadDropFiles(ansi.Get(), names), shellext::dropRead);
  ASSERT_EQ(names.size(), 3u);
  struct TCase {
    UINT CodePage;
    bool Carried[3];
    const char* Bytes[3];
  };
  const TCase cases[] = {
      {1252, {true, true, true}, {"C:\\J\xFCrgen.txt", "C:\\caf\xE9", "C:\\\xE6.txt"}},
      {CP_UTF8, {true, true, true}, {"C:\\J\xC3\xBCrgen.txt", "C:\\caf\xC3\xA9", "C:\\\xC3\xA6.txt"}},
      {1250, {true, true, false}, {"C:\\J\xFCrgen.txt", "C:\\caf\xE9", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.CodePage);
    for (size_t i = 0; i < 3; ++i) {
      std::string bytes;
      EXPECT_EQ(shellext::ProductAnsiForm(names[i], c.CodePage, bytes), c.Carried[i]) << i;
      EXPECT_EQ(bytes, c.Bytes[i]) << i;
    }
  }
}

// With UTF-8 as the product's code page, a valid name goes as it is and one with an
// unpaired surrogate needs its short form: here there is none, and it is named.
TEST(ProductCodePage, WithUtf8ANameThatIsNotValidUtf16NeedsItsShortForm) {
  testsupport::TLiftedBound lifted(GetModuleHandleA(nullptr));
  ASSERT_TRUE(lifted.Applied());
  testsupport::TListingPatch patch(GetModuleHandleA(nullptr));
  ASSERT_TRUE(patch.Applied());
  patch.State().Mode = testsupport::lmNoShortNames;
  cryptmenu::THandOverRules rules;
  rules.CodePage = CP_UTF8;
  const std::wstring unpaired = std::wstring(L"C:\\users\\a") + wchar_t(0xD800) + L".txt";
  const cryptmenu::THandOver handOver =
      cryptmenu::FindHandOverForms(WideSelection({L"C:\\users\\J\u00FCrgen.txt", unpaired}), rules);
  EXPECT_EQ(handOver.Names[0], "C:\\users\\J\xC3\xBCrgen.txt");
  EXPECT_EQ(patch.State().Firsts, 1) << "only the name that is not valid UTF-16 is looked for";
  ASSERT_EQ(handOver.Missing.size(), 1u);
  EXPECT_TRUE(handOver.Missing[0] == unpaired);
}

// A hundred names of one folder and the folder's own foreign name: one listing of each
// folder, not one lookup a name; every form opens its own file.
TEST(HandOverListing, OneListingServesEveryNameOfAFolder) {
  testsupport::TLiftedBound lifted(GetModuleHandleA(nullptr));
  ASSERT_TRUE(lifted.Applied());
  testsupport::TTempDir dir("listing");
  const std::wstring folder = WideTempDir(dir) + L"\\\u0141\u00F3d\u017A";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::vector<std::wstring> paths;
  for (int i = 0; i < 100; ++i) {
    paths.push_back(folder + L"\\zdj\u0119cie " + std::to_wstring(i) + L".jpg");
    ASSERT_TRUE(WriteWide(paths.back(), "photo " + std::to_string(i)));
  }
  paths.push_back(folder + L"\\plain.txt");
  ASSERT_TRUE(WriteWide(paths.back(), "plain"));
  testsupport::TListingPatch patch(GetModuleHandleA(nullptr));
  ASSERT_TRUE(patch.Applied());
  const cryptmenu::THandOver handOver = cryptmenu::FindHandOverForms(WideSelection(paths), ProductRules());
  ASSERT_TRUE(handOver.Missing.empty());
  EXPECT_EQ(patch.State().Firsts, 2) << "the folder's own listing and its parent's entry";
  ASSERT_EQ(handOver.Names.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ContentOf(handOver.Names[i], 1252), "photo " + std::to_string(i)) << i;
  EXPECT_EQ(ContentOf(handOver.Names[100], 1252), "plain");
  EXPECT_EQ(handOver.Names[100].substr(handOver.Names[100].size() - 10), "\\plain.txt") << "a carried name stays";
}

// Past MAX_PATH, Windows refuses plain paths to a host that is not long-path aware: the
// listings go by the extended-length form, and the product gets the plain short form.
TEST(HandOverListing, LongPathsAreListedByTheirExtendedLengthForm) {
  testsupport::TLiftedBound lifted(GetModuleHandleA(nullptr));
  ASSERT_TRUE(lifted.Applied());
  testsupport::TTempDir dir("longpath");
  std::wstring folder = WideTempDir(dir);
  while (folder.size() < MAX_PATH + 20) {
    folder += L"\\" + std::wstring(60, L'd');
    ASSERT_TRUE(CreateDirectoryW(Extended(folder).c_str(), nullptr));
  }
  folder += L"\\\u0141\u00F3d\u017A";
  ASSERT_TRUE(CreateDirectoryW(Extended(folder).c_str(), nullptr));
  const std::vector<std::wstring> paths = {folder + L"\\a \u0105.txt", folder + L"\\b \u0105.txt", folder + L"\\plain.txt"};
  for (size_t i = 0; i < paths.size(); ++i) ASSERT_TRUE(WriteWide(paths[i], "long " + std::to_string(i)));
  testsupport::TListingPatch patch(GetModuleHandleA(nullptr));
  ASSERT_TRUE(patch.Applied());
  patch.State().PlainPathLimit = true;
  const cryptmenu::THandOver handOver = cryptmenu::FindHandOverForms(WideSelection(paths), ProductRules());
  EXPECT_EQ(patch.State().RefusedLong, 0) << "no plain path of MAX_PATH or more was asked for";
  EXPECT_EQ(patch.State().Firsts, 2);
  ASSERT_TRUE(handOver.Missing.empty());
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(handOver.Names[i].rfind(dir.Path(), 0), 0u) << "plain, without the prefix: " << handOver.Names[i];
    EXPECT_EQ(ContentOf(handOver.Names[i], 1252), "long " + std::to_string(i));
  }
}

// The 64-bit system folder seen from a 32-bit product: every item at or below it goes by
// the alias that the product sees as that folder; without an alias, nothing goes. Made
// here with stand-in folders; tests/selection/SelectionMenuTest.cpp redirects for real.
TEST(HandOverRedirection, ItemsOfTheRedirectedFolderGoByItsAlias) {
  testsupport::TLiftedBound lifted(GetModuleHandleA(nullptr));
  ASSERT_TRUE(lifted.Applied());
  testsupport::TTempDir dir("redirect");
  const std::wstring root = WideTempDir(dir);
  const std::wstring system = root + L"\\System64";
  ASSERT_TRUE(CreateDirectoryW(system.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((system + L"\\drivers").c_str(), nullptr));
  ASSERT_TRUE(WriteWide(system + L"\\drivers\\etc.txt", "etc"));
  ASSERT_TRUE(WriteWide(system + L"\\Za\u017C\u00F3\u0142\u0107.dll", "foreign"));
  ASSERT_TRUE(CreateDirectoryW((root + L"\\System64x").c_str(), nullptr));
  cryptmenu::THandOverRules rules = ProductRules();
  rules.RedirectedFolder = system;
  rules.RedirectedFolderAlias = L"C:\\Windows\\Sysnative";
  const std::vector<std::wstring> paths = {system, system + L"\\drivers\\etc.txt", root + L"\\SYSTEM64\\drivers",
                                           system + L"\\Za\u017C\u00F3\u0142\u0107.dll", root + L"\\System64x"};
  testsupport::TListingPatch patch(GetModuleHandleA(nullptr));
  ASSERT_TRUE(patch.Applied());
  const cryptmenu::THandOver handOver = cryptmenu::FindHandOverForms(WideSelection(paths), rules);
  ASSERT_TRUE(handOver.Missing.empty());
  EXPECT_FALSE(handOver.SystemFolder);
  EXPECT_EQ(handOver.Names[0], "C:\\Windows\\Sysnative");
  EXPECT_EQ(handOver.Names[1], "C:\\Windows\\Sysnative\\drivers\\etc.txt");
  EXPECT_EQ(handOver.Names[2], "C:\\Windows\\Sysnative\\drivers") << "the file system's case rule";
  const std::string foreign = handOver.Names[3];
  ASSERT_EQ(foreign.rfind("C:\\Windows\\Sysnative\\", 0), 0u) << foreign;
  EXPECT_EQ(ContentOf(dir.Path() + "\\System64\\" + foreign.substr(21), 1252), "foreign") << "the short name of the real file";
  EXPECT_EQ(handOver.Names[4], dir.Path() + "\\System64x") << "a sibling is not below the folder";

  rules.RedirectedFolderAlias.clear();
  const cryptmenu::THandOver none = cryptmenu::FindHandOverForms(WideSelection(paths), rules);
  EXPECT_TRUE(none.SystemFolder);
  EXPECT_EQ(none.Missing.size(), 4u) << "every item that the product would find redirected";
  // The rules a pick takes: only a 64-bit module on behalf of a 32-bit product redirects.
  environment::CaptureSystemVersion();
  const cryptmenu::THandOverRules real = cryptmenu::ProductSideRules(1);
#ifdef _WIN64
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  EXPECT_TRUE(real.RedirectedFolder == folder) << "no product installed: taken as the 32-bit program it is";
  EXPECT_NE(real.RedirectedFolderAlias.find(L"\\Sysnative"), std::wstring::npos);
#else
  EXPECT_TRUE(real.RedirectedFolder.empty());
#endif
}

// A share that stops answering: picks give up after their bound, four at most are left
// late, and those count against their own cap, not the menu's rules'. What the late
// listings found when they ended serves the user's retry without the file system.
TEST(HandOverListing, LatePicksHaveTheirOwnCapAndTheirAnswersServeTheRetry) {
  testsupport::TTempDir dir("late");
  const std::wstring polish = WideTempDir(dir) + L"\\Za\u017C\u00F3\u0142\u0107.txt";
  ASSERT_TRUE(WriteWide(polish, "selected"));
  const shellext::TSelection names = WideSelection({polish});
  cryptmenu::ForgetShortNames();
  {
    testsupport::TListingPatch patch(GetModuleHandleA(nullptr));
    ASSERT_TRUE(patch.Applied());
    patch.State().Hold = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (LONG pick = 0; pick < environment::kMaxLateWork; ++pick) {
      const cryptmenu::THandOver late = cryptmenu::FindHandOverForms(names, ProductRules());
      EXPECT_TRUE(late.Late);
      EXPECT_EQ(late.Missing.size(), 1u);
    }
    EXPECT_EQ(environment::LateWorkCount(), environment::kMaxLateWork);
    const LONG asked = patch.State().Firsts;
    const cryptmenu::THandOver fifth = cryptmenu::FindHandOverForms(names, ProductRules());
    EXPECT_TRUE(fifth.Late);
    EXPECT_EQ(patch.State().Firsts, asked) << "no new work beyond the cap";
    // The Decrypt rule and the step-aside check still get their work done.
    struct TNothing : environment::TFileWork {
      void Run() override {}
    };
    std::unique_ptr<environment::TFileWork> nothing(new TNothing);
    EXPECT_TRUE(environment::RunWithinBound(std::move(nothing), testsupport::kGenerousWaitMs));
    ASSERT_TRUE(patch.Drain());
    ASSERT_TRUE(testsupport::WaitUntil([] { return environment::LateWorkCount() == 0; }));
    CloseHandle(patch.State().Hold);
    patch.State().Hold = nullptr;
    // The retry, with the share gone altogether: what the late listings found serves.
    patch.State().Mode = testsupport::lmFails;
    patch.State().Firsts = 0;
    const cryptmenu::THandOver retry = cryptmenu::FindHandOverForms(names, ProductRules());
    EXPECT_EQ(patch.State().Firsts, 0);
    ASSERT_TRUE(retry.Missing.empty());
    EXPECT_FALSE(retry.Late);
    EXPECT_EQ(ContentOf(retry.Names[0], 1252), "selected");
  }
  cryptmenu::ForgetShortNames();
}

namespace {

// What became of one piece of bounded work; it runs until the test lets it end, or at once.
struct TWorkLife {
  volatile LONG Runs = 0;
  volatile LONG Destroyed = 0;
  HANDLE Release = nullptr;
};

class TRecordedWork : public environment::TFileWork {
public:
  explicit TRecordedWork(TWorkLife& life) : FLife(life) {}
  ~TRecordedWork() override { InterlockedIncrement(&FLife.Destroyed); }
  void Run() override {
    InterlockedIncrement(&FLife.Runs);
    if (FLife.Release) WaitForSingleObject(FLife.Release, INFINITE);
  }

private:
  TWorkLife& FLife;
};

} // namespace

// Whoever ends up with the work deletes it, once: the caller when it came in time, its
// worker when it was late, the bound at once when it never started.
TEST(BoundedWork, GivesTheWorkBackOnlyWhenItEndedInTime) {
  environment::TLateWorkCap cap = {1, 0};
  const LONG lateBefore = environment::LateWorkCount();
  {
    TWorkLife life;
    TRecordedWork* made = new TRecordedWork(life);
    std::unique_ptr<TRecordedWork> back =
        environment::RunWithinBound(std::unique_ptr<TRecordedWork>(made), testsupport::kGenerousWaitMs, cap);
    EXPECT_EQ(back.get(), made);
    EXPECT_EQ(life.Runs, 1);
    EXPECT_EQ(life.Destroyed, 0);
    back.reset();
    EXPECT_EQ(life.Destroyed, 1);
  }
  // Held until long after its bound.
  TWorkLife late;
  late.Release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(late.Release, nullptr);
  EXPECT_FALSE(environment::RunWithinBound(std::unique_ptr<TRecordedWork>(new TRecordedWork(late)), 10, cap));
  EXPECT_EQ(late.Destroyed, 0) << "late work is its worker's";
  EXPECT_EQ(cap.Late, 1);
  // With the cap full, new work never starts.
  TWorkLife refused;
  EXPECT_FALSE(environment::RunWithinBound(std::unique_ptr<TRecordedWork>(new TRecordedWork(refused)),
                                           testsupport::kGenerousWaitMs, cap));
  EXPECT_EQ(refused.Runs, 0);
  EXPECT_EQ(refused.Destroyed, 1);
  SetEvent(late.Release);
  EXPECT_TRUE(testsupport::WaitUntil([&late] { return late.Destroyed == 1; }));
  EXPECT_TRUE(testsupport::WaitUntil([&cap, lateBefore] { return cap.Late == 0 && environment::LateWorkCount() == lateBefore; }));
  EXPECT_EQ(late.Runs, 1);
  EXPECT_EQ(late.Destroyed, 1);
  CloseHandle(late.Release);
}

// A temporary folder named outside the code page (a Cyrillic user name on a Western
// system): the ANSI functions see a best-fit folder that does not exist; the wide ones
// make the file where the user's folder is, a new one at each call.
TEST(TempListFile, IsMadeInAFolderNamedOutsideTheCodePage) {
  testsupport::TTempDir dir("tmpl");
  const std::wstring folder = std::wstring(dir.Path().begin(), dir.Path().end()) + L"\\\u0414\u043C\u0438\u0442\u0440\u0438\u0439";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::vector<std::wstring> made;
  {
    testsupport::TSavedTemp saved;  // gives the user's own values back at its end
    saved.Point(folder);
    for (int i = 0; i < 3; ++i) made.push_back(environment::GetTempListFileName());
  }
  for (const std::wstring& path : made) {
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.compare(0, folder.size() + 1, folder + L"\\") == 0);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 0u);
    std::string name;
    for (wchar_t c : path.substr(folder.size() + 1)) name += static_cast<char>(c);
    EXPECT_TRUE(name.size() > 7 && name.compare(0, 3, "~zq") == 0 && name.compare(name.size() - 4, 4, ".tmp") == 0) << name;
    DeleteFileW(path.c_str());
  }
  EXPECT_TRUE(made[0] != made[1] && made[1] != made[2] && made[0] != made[2]);
  RemoveDirectoryW(folder.c_str());
}


namespace {

// The system's ANSI code page value, set for one test and given back.
class TCodePageValue {
public:
  TCodePageValue() {
    FOpened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, &FKey) == ERROR_SUCCESS;
    DWORD size = sizeof FSaved - 1;
    FHad = FOpened && RegQueryValueExA(FKey, "ACP", nullptr, nullptr, reinterpret_cast<BYTE*>(FSaved), &size) == ERROR_SUCCESS;
  }
  ~TCodePageValue() {
    if (!FOpened) return;
    if (FHad) Set(FSaved);
    else RegDeleteValueA(FKey, "ACP");
    RegCloseKey(FKey);
  }
  TCodePageValue(const TCodePageValue&) = delete;
  TCodePageValue& operator=(const TCodePageValue&) = delete;
  bool Opened() const { return FOpened; }
  void Set(const char* value) {
    RegSetValueExA(FKey, "ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
  }
  void Remove() { RegDeleteValueA(FKey, "ACP"); }

private:
  HKEY FKey = nullptr;
  bool FOpened = false;
  bool FHad = false;
  char FSaved[16] = {};
};

} // namespace

// The product's code page is the one the system maps for every process at start-up, the
// region settings' UTF-8 option included, which the system locale's default does not
// show; where that value is missing or names no code page, the locale's default serves.
TEST(ProductCodePage, IsTheSystemsValueWhateverTheHostHas) {
  UINT fromLocale = 0;
  ASSERT_GT(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&fromLocale), sizeof fromLocale / sizeof(wchar_t)),
            0);
  TCodePageValue value;
  ASSERT_TRUE(value.Opened());
  EXPECT_EQ(environment::ProductCodePage(), fromLocale) << "this prefix's value";
  const struct {
    const char* Value;  // nullptr: no value
    UINT CodePage;
  } cases[] = {{"65001", CP_UTF8}, {"1250", 1250u}, {"junk", fromLocale}, {"4294967297", fromLocale},
               {"", fromLocale}, {nullptr, fromLocale}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value ? c.Value : "(none)");
    if (c.Value) value.Set(c.Value);
    else value.Remove();
    EXPECT_EQ(environment::ProductCodePage(), c.CodePage);
  }
}
