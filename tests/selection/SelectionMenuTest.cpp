// Right-click on files whose names the ANSI code page cannot carry, through the real
// module: the menu is built from the names as the shell gives them, without asking the
// file system for short names; a picked command hands the product a name that opens the
// selected file, or, where there is none, tells the user and starts nothing.
#include "support/MenuFixture.h"

#include "support/Desktop.h"
#include "support/FileListing.h"
#include "support/ImportPatch.h"
#include "support/MessageBoxRecorder.h"

namespace menutest {
namespace {

std::wstring Widen(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  w.resize(MultiByteToWideChar(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), &w[0], static_cast<int>(w.size())));
  return w;
}

class ForeignSelection : public MenuTest {
protected:
  void SetUp() override {
    MenuTest::SetUp();
    polish = Widen(files->Path()) + L"\\Za\u017C\u00F3\u0142\u0107.txt";
    HANDLE f = CreateFileW(polish.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, "selected", 8, &written, nullptr);
    CloseHandle(f);
    // What best fit would make of the name: another file, which Wipe would destroy.
    lookAlike = files->WriteFile("Zaz\xF3lc.txt", "not selected");
    plain = files->WriteFile("plain.txt", "plain");
    SetLanguage(1);
    InstallProduct({"Vanterholm.exe"});
    LoadModule();
  }
  std::wstring polish;
  std::string lookAlike, plain;
};

std::wstring WriteWide(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return path;
}

// The list files of the module in the temporary folder of this process.
size_t ListFilesInTemp() {
  char dir[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, dir);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(dir) + "~zq*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  size_t count = 0;
  do ++count;
  while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

// The module's listings, from which a pick takes short names, as the test makes them:
// counted, slowed, held, failing, or as a volume without short names answers.
class LookupsCounted : public ForeignSelection {
protected:
  void SetUp() override {
    ForeignSelection::SetUp();
    patch.reset(new testsupport::TListingPatch(dll->Get()));
    ASSERT_TRUE(patch->Applied());
  }
  void TearDown() override {
    EXPECT_TRUE(patch->Drain());
    if (lookups().Hold) CloseHandle(lookups().Hold);
    lookups().Hold = nullptr;
    patch.reset();
    ForeignSelection::TearDown();
  }
  testsupport::TListingState& lookups() { return patch->State(); }
  std::unique_ptr<testsupport::TListingPatch> patch;
};

} // namespace

TEST_F(ForeignSelection, WipeGetsTheShortNameOfTheSelectedFileNeverItsLookAlike) {
  ASSERT_EQ(host->InitializeW({Widen(plain), polish}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  ASSERT_EQ(host->Invoke(5), S_OK);
  std::vector<TStart> starts = WaitForStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  const std::string list = ListFileOf(ParametersOf(starts[0]), " /pwd=i");
  std::string bytes;
  ASSERT_TRUE(testsupport::ReadFileBytes(list, bytes)) << list;
  DeleteFileA(list.c_str());

  const size_t end = bytes.find("\r\n", plain.size() + 2);
  ASSERT_EQ(bytes.substr(0, plain.size() + 2), plain + "\r\n");
  ASSERT_NE(end, std::string::npos);
  const std::string second = bytes.substr(plain.size() + 2, end - plain.size() - 2);
  EXPECT_EQ(bytes.size(), end + 2) << "two lines and nothing else";
  EXPECT_EQ(bytes.find(lookAlike), std::string::npos);
  std::string content;
  ASSERT_TRUE(testsupport::ReadFileBytes(second, content)) << second;
  EXPECT_EQ(content, "selected");
}

// A volume without short names (turned off, ReFS, many network devices), or a lookup that
// fails: the menu is there as for any other selection; the picked command names the item
// that cannot be handed over, in the menu's language, owned by the shell's window, and
// starts nothing: no list file, no product, no look-alike.
TEST_F(LookupsCounted, WithoutAShortNameThePickTellsTheUserAndStartsNothing) {
  ASSERT_TRUE(testsupport::DesktopReady());
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  struct Case {
    const char* Name;
    testsupport::TListingMode Mode;
    DWORD Language;
    UINT Offset;
  };
  const Case cases[] = {
      {"NoShortNamesWipe", testsupport::lmNoShortNames, 1, 5},
      {"FailsEncrypt", testsupport::lmFails, 1, 10},
      {"NoShortNamesGermanDecrypt", testsupport::lmNoShortNames, 0, 1},
      {"FailsGermanSendExe", testsupport::lmFails, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    lookups().Mode = c.Mode;
    SetLanguage(c.Language);
    lookups().Firsts = 0;
    ASSERT_EQ(host->InitializeW({Widen(plain), polish}), S_OK);
    ASSERT_EQ(BuildAt(0), 15);
    ASSERT_EQ(Entries().size(), 6u) << "the product's menu is there";
    EXPECT_EQ(lookups().Firsts, 0) << "no short name is asked for while the menu is built";
    const size_t listsBefore = ListFilesInTemp();
    testsupport::TMessageBoxRecorder boxes(dll->Get());
    ASSERT_TRUE(boxes.AppliedW());
    EXPECT_EQ(host->Invoke(c.Offset, owner), S_OK);
    EXPECT_GE(lookups().Firsts, 1);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    const testsupport::TMessageBoxCall& box = boxes.Calls()[0];
    EXPECT_TRUE(box.Wide);
    EXPECT_EQ(box.Owner, owner);
    EXPECT_NE(box.Style & MB_ICONWARNING, 0u);
    EXPECT_NE(box.TextW.find(polish), std::wstring::npos) << "the item is named as the shell named it";
    EXPECT_EQ(box.TextW.find(Widen(plain)), std::wstring::npos) << "only the item that cannot be handed over";
    if (c.Language == 0) {
      EXPECT_EQ(box.Caption, "Tessmar");
      EXPECT_EQ(box.Text.find("Diese Objekte k\xF6nnen nicht an Tessmar \xFC" "bergeben werden"), 0u) << box.Text;
      EXPECT_NE(box.Text.find("Bitte benennen Sie die Objekte um"), std::string::npos) << box.Text;
    } else {
      EXPECT_EQ(box.Caption, "Vanterholm");
      EXPECT_EQ(box.Text.find("These items cannot be handed over to Vanterholm"), 0u) << box.Text;
      EXPECT_NE(box.Text.find("Please rename the items"), std::string::npos) << box.Text;
    }
    EXPECT_EQ(ListFilesInTemp(), listsBefore) << "no list file";
    EXPECT_TRUE(StartsAfterSettling().empty()) << "nothing started";
  }
  // Options takes no list: it starts the product all the same, without a lookup.
  lookups().Firsts = 0;
  testsupport::TMessageBoxRecorder boxes(dll->Get());
  ASSERT_EQ(host->Invoke(2, owner), S_OK);
  EXPECT_EQ(WaitForStarts(1).size(), 1u);
  EXPECT_TRUE(boxes.Calls().empty());
  EXPECT_EQ(lookups().Firsts, 0);
  // A later selection that can be carried is handed over.
  ASSERT_EQ(host->InitializeW({Widen(plain)}), S_OK);
  ASSERT_EQ(BuildAt(1), 15);
  ASSERT_EQ(host->Invoke(10, owner), S_OK);
  EXPECT_EQ(WaitForStarts(2).size(), 2u);
  DestroyWindow(owner);
}

// Listings that take 300 ms each, as on a slow share or VPN: the menu for eight
// such names asks for none of them; the picked command waits for them (the bound lifted,
// as for every rule here) and hands over all eight.
TEST_F(LookupsCounted, SlowLookupsDoNotHoldUpTheMenu) {
  lookups().DelayMs = 300;
  std::vector<std::wstring> names;
  for (int i = 0; i < 8; ++i)
    names.push_back(WriteWide(Widen(files->Path()) + L"\\\u0141\u00F3d\u017A " + std::to_wstring(i) + L".txt",
                              "file " + std::to_string(i)));
  ASSERT_EQ(host->InitializeW(names), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  EXPECT_EQ(lookups().Firsts, 0);
  EXPECT_EQ(host->HelpText(10), "Encrypt selected objects");
  EXPECT_EQ(lookups().Firsts, 0);

  ASSERT_EQ(host->Invoke(10), S_OK);
  EXPECT_EQ(lookups().Firsts, 1) << "one listing of their folder, not one lookup a name";
  std::vector<TStart> starts = WaitForStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  const std::string list = ListFileOf(ParametersOf(starts[0]), "");
  std::string bytes;
  ASSERT_TRUE(testsupport::ReadFileBytes(list, bytes)) << list;
  DeleteFileA(list.c_str());
  size_t at = 0;
  for (int i = 0; i < 8; ++i) {
    const size_t end = bytes.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string content;
    ASSERT_TRUE(testsupport::ReadFileBytes(bytes.substr(at, end - at), content));
    EXPECT_EQ(content, "file " + std::to_string(i)) << "in the selection's order";
    at = end + 2;
  }
  EXPECT_EQ(at, bytes.size());
}

// A share that stops answering while the short names are asked for: the pick gives up
// after its bound and tells the user; the lookups end later on their own.
TEST_F(LookupsCounted, AHungLookupEndsThePickWithAMessage) {
  LiftBound(false);
  lookups().Hold = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(host->InitializeW({Widen(plain), polish}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  EXPECT_EQ(lookups().Firsts, 0);
  testsupport::TMessageBoxRecorder boxes(dll->Get());
  const DWORD started = GetTickCount();
  ASSERT_EQ(host->Invoke(5), S_OK);
  EXPECT_LT(GetTickCount() - started, testsupport::kGenerousWaitMs) << "the pick waited for the share";
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_NE(boxes.Calls()[0].Text.find("did not answer in time"), std::string::npos) << boxes.Calls()[0].Text;
  EXPECT_NE(boxes.Calls()[0].TextW.find(polish), std::wstring::npos);
  EXPECT_TRUE(StartsAfterSettling().empty());
  SetEvent(lookups().Hold);
}

// Names the code page carries are handed over as they are: no lookup at all.
TEST_F(LookupsCounted, ANameTheCodePageCarriesMakesNoLookup) {
  ASSERT_EQ(host->InitializeW({Widen(plain), Widen(files->WriteFile("M\xFCller \x80.txt", "m"))}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  ASSERT_EQ(host->Invoke(10), S_OK);
  EXPECT_EQ(WaitForStarts(1).size(), 1u);
  EXPECT_EQ(lookups().Firsts, 0);
}

// The Decrypt rule for one such name reads the file by its UTF-16 name: no short name
// needed, none asked for.
TEST_F(LookupsCounted, DecryptForOneSuchNameNeedsNoShortName) {
  lookups().Mode = testsupport::lmFails;
  const std::wstring encrypted = WriteWide(Widen(files->Path()) + L"\\\u0141\u00F3d\u017A.dat", EncryptedBytes());
  const std::wstring folder = Widen(files->Path()) + L"\\\u0141\u00F3d\u017A";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // Recognised by its name alone: no version resource, in a folder outside the code page.
  const std::wstring sfx = WriteWide(folder + L"\\Vanterholm SFX.exe", "MZ");
  struct Case {
    std::wstring Path;
    UINT State;
  };
  const Case cases[] = {{polish, MFS_GRAYED}, {encrypted, 0u}, {folder, 0u}, {sfx, 0u}};
  for (const Case& c : cases) {
    ASSERT_EQ(host->InitializeW({c.Path}), S_OK);
    ASSERT_EQ(BuildAt(0), 15);
    std::vector<testsupport::TMenuEntry> menu = Entries();
    ASSERT_GE(menu.size(), 2u);
    ASSERT_GE(menu[1].Sub.size(), 2u);
    EXPECT_EQ(menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED), c.State);
  }
  EXPECT_EQ(lookups().Firsts, 0);
}

} // namespace menutest

namespace menutest {
namespace {

size_t EntriesIn(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  size_t count = 0;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

} // namespace

// A user whose temporary folder is named outside the code page (a Cyrillic profile on a
// Western system): the list file is made there by the wide functions and handed over by
// its short form, which the product opens; without a short name the user is told in the
// menu's language and nothing starts, and no list file is left.
TEST_F(LookupsCounted, AListFileInAFolderNamedOutsideTheCodePageReachesTheProduct) {
  ASSERT_TRUE(testsupport::DesktopReady());
  const std::wstring temp = Widen(files->Path()) + L"\\Temp\\\u0414\u043C\u0438\u0442\u0440\u0438\u0439";
  ASSERT_TRUE(CreateDirectoryW((Widen(files->Path()) + L"\\Temp").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  testsupport::TSavedTemp saved;
  saved.Point(temp);
  ASSERT_EQ(host->InitializeW({Widen(plain)}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  ASSERT_EQ(host->Invoke(10), S_OK);
  std::vector<TStart> starts = WaitForStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  const std::string list = ListFileOf(ParametersOf(starts[0]), "");
  EXPECT_EQ(list.find('?'), std::string::npos) << list;
  EXPECT_EQ(starts[0].Read, std::vector<std::string>{"plain"}) << "the product opened its list and the item: " << list;
  EXPECT_EQ(EntriesIn(temp), 1u) << "the list file is in the user's own temporary folder";

  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  lookups().Mode = testsupport::lmNoShortNames;
  for (DWORD language : {1u, 0u}) {
    SCOPED_TRACE(language);
    SetLanguage(language);
    ASSERT_EQ(host->InitializeW({Widen(plain)}), S_OK);
    ASSERT_EQ(BuildAt(0), 15);
    testsupport::TMessageBoxRecorder boxes(dll->Get());
    ASSERT_TRUE(boxes.AppliedW());
    ASSERT_EQ(host->Invoke(5, owner), S_OK);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    const testsupport::TMessageBoxCall& box = boxes.Calls()[0];
    EXPECT_EQ(box.Owner, owner);
    EXPECT_NE(box.TextW.find(temp), std::wstring::npos) << "the list file is named";
    if (language == 0) {
      EXPECT_EQ(box.Caption, "Tessmar");
      EXPECT_EQ(box.Text.find("Die Liste der Objekte kann nicht an Tessmar \xFC" "bergeben werden"), 0u) << box.Text;
    } else {
      EXPECT_EQ(box.Caption, "Vanterholm");
      EXPECT_EQ(box.Text.find("The list of the items cannot be handed over to Vanterholm"), 0u) << box.Text;
    }
  }
  EXPECT_EQ(StartsAfterSettling().size(), 1u) << "nothing more started";
  EXPECT_EQ(EntriesIn(temp), 1u) << "no list file left";
  DestroyWindow(owner);
}

#if defined(_WIN64) && defined(__x86_64__)
// Redirection for real, in the 64-bit prefix: a file of the 64-bit system folder beside a
// namesake of other content in SysWOW64. The 32-bit product, which WOW64 redirects, is
// handed the alias and reads the selected file; a 64-bit product gets the plain name and
// reads it too. (The ARM64 Wine has no 32-bit side.)
TEST_F(MenuTest, TheSystemFoldersItemsReachTheProductThemselves) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring name = L"vidadazurova-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  const std::wstring selected = std::wstring(system) + L"\\" + name;
  const std::wstring namesake = std::wstring(windows) + L"\\SysWOW64\\" + name;
  WriteWide(selected, "the 64-bit folder's file");
  WriteWide(namesake, "its namesake in SysWOW64");
  struct TCase {
    const char* Name;
    const char* Image;  // below the bin folder; "" for the build's own
    const char* Folder;  // as the list names it
  };
  const TCase cases[] = {{"ThirtyTwoBitProduct", "product32\\Vanterholm.exe", "\\sysnative\\"},
                         {"SixtyFourBitProduct", "", "\\system32\\"}};
  SetLanguage(1);
  size_t startsSoFar = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    InstallProduct({"Vanterholm.exe"});
    if (c.Image[0]) {
      ASSERT_TRUE(CopyFileA((testsupport::BinDir() + c.Image).c_str(), (*install / "Vanterholm.exe").c_str(), FALSE));
    }
    LoadModule();
    ASSERT_EQ(host->InitializeW({selected}), S_OK);
    ASSERT_EQ(BuildAt(0), 15);
    ASSERT_EQ(host->Invoke(10), S_OK);
    std::vector<TStart> starts = WaitForStarts(++startsSoFar);
    ASSERT_EQ(starts.size(), startsSoFar);
    const std::string list = Lower(ListFileOf(ParametersOf(starts.back()), ""));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(list, bytes)) << list;
    EXPECT_NE(Lower(bytes).find(c.Folder), std::string::npos) << bytes;
    EXPECT_EQ(starts.back().Read, std::vector<std::string>{"the 64-bit folder's file"}) << bytes;
    DeleteFileA(list.c_str());
    UnloadModule();
  }
  DeleteFileW(selected.c_str());
  DeleteFileW(namesake.c_str());
}
#endif

} // namespace menutest
