// The menu the shell gets: entries, order, nesting, captions, states, identifiers and
// help texts, in German and English, and no entry at all on a protected selection.
#include <shlobj.h>

#include "support/ImportPatch.h"
#include "support/MenuFixture.h"

using testsupport::TMenuEntry;

namespace menutest {
namespace {

struct TExpected {
  bool Separator;
  UINT Offset;  // the identifier is idCmdFirst + Offset
  const char* Caption;
  UINT State;
  int Sub;  // 0 none, 1 the product submenu, 2 the e-mail submenu
};

struct TLanguageTexts {
  const char* Top;
  const char* Encrypt;
  const char* Decrypt;
  const char* Wipe;
  const char* SendExe;
  const char* SendEncrypted;
  const char* CreateMail;
  const char* Options;
};

const TLanguageTexts kGerman = {"&Tessmar",
                                "&Verschl\xFCsseln",
                                "&Entschl\xFCsseln",
                                "&Vernichten",
                                "Als selbstentschl\xFCsselnde &Exe-Datei senden",
                                "Als &verschl\xFCsselte Datei senden",
                                "Verschl\xFCsselte &Nachricht erstellen",
                                "&Optionen"};
const TLanguageTexts kEnglish = {"&Vanterholm",
                                 "&Encrypt",
                                 "&Decrypt",
                                 "&Wipe",
                                 "Send as self-decrypting &exe-file",
                                 "&Send as encrypted file",
                                 "&Create encrypted EMail",
                                 "&Options"};

void ExpectEntry(const TMenuEntry& actual, const TExpected& want, UINT idCmdFirst, const std::string& where) {
  SCOPED_TRACE(where);
  if (want.Separator) {
    EXPECT_TRUE(actual.Type & MFT_SEPARATOR);
    EXPECT_EQ(actual.Id, 0u);
    EXPECT_FALSE(actual.HasSubMenu);
    return;
  }
  EXPECT_EQ(actual.Type, static_cast<UINT>(MFT_STRING));
  EXPECT_EQ(actual.Id, idCmdFirst + want.Offset);
  EXPECT_EQ(actual.Caption, want.Caption);
  EXPECT_EQ(actual.State & (MFS_GRAYED | MFS_DISABLED | MFS_CHECKED | MFS_DEFAULT), want.State);
  EXPECT_EQ(actual.HasSubMenu, want.Sub != 0);
}

// Checks the whole tree below the shell's own items: separator, top entry with the
// product submenu (and its e-mail submenu), separator, at indexMenu.
void ExpectProductMenu(const std::vector<TMenuEntry>& menu, UINT indexMenu, UINT idCmdFirst,
                       const TLanguageTexts& t, UINT decryptState, const char* topCaption = nullptr) {
  ASSERT_GE(menu.size(), indexMenu + 3);
  ExpectEntry(menu[indexMenu], {true, 0, "", 0, 0}, idCmdFirst, "separator before");
  ExpectEntry(menu[indexMenu + 1], {false, 0, topCaption ? topCaption : t.Top, 0, 1}, idCmdFirst, "top entry");
  ExpectEntry(menu[indexMenu + 2], {true, 0, "", 0, 0}, idCmdFirst, "separator after");

  const std::vector<TExpected> product = {
      {false, 10, t.Encrypt, 0, 0}, {false, 1, t.Decrypt, decryptState, 0}, {false, 5, t.Wipe, 0, 0},
      {true, 0, "", 0, 0},          {false, 6, "E&Mail", 0, 2},               {true, 0, "", 0, 0},
      {false, 2, t.Options, 0, 0}};
  const std::vector<TMenuEntry>& sub = menu[indexMenu + 1].Sub;
  ASSERT_EQ(sub.size(), product.size());
  for (size_t i = 0; i < product.size(); ++i) ExpectEntry(sub[i], product[i], idCmdFirst, "product item " + std::to_string(i));

  const std::vector<TExpected> mail = {
      {false, 7, t.SendExe, 0, 0}, {false, 8, t.SendEncrypted, 0, 0}, {true, 0, "", 0, 0}, {false, 9, t.CreateMail, 0, 0}};
  const std::vector<TMenuEntry>& mailSub = sub[4].Sub;
  ASSERT_EQ(mailSub.size(), mail.size());
  for (size_t i = 0; i < mail.size(); ++i) ExpectEntry(mailSub[i], mail[i], idCmdFirst, "mail item " + std::to_string(i));
}

// The menu calls of one build, through the module's imports: which insertion or which
// creation fails, and every popup menu the module made.
int g_InsertCalls = 0;
int g_FailInsertAt = 0;  // 1-based; 0 fails none
int g_CreateCalls = 0;
int g_FailCreateAt = 0;
std::vector<HMENU> g_Created;

BOOL WINAPI FailingInsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  if (++g_InsertCalls == g_FailInsertAt) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return InsertMenuItemA(menu, item, byPosition, info);
}

HMENU WINAPI RecordingCreatePopupMenu() {
  if (++g_CreateCalls == g_FailCreateAt) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HMENU menu = CreatePopupMenu();
  if (menu) g_Created.push_back(menu);
  return menu;
}

} // namespace

TEST_F(MenuTest, InsertsTheProductMenuAtTheShellsPositionAndReportsFifteenIdentifiers) {
  SetLanguage(1);
  ASSERT_EQ(Select({files->WriteFile("plain.txt", "hello")}), S_OK);
  EXPECT_EQ(BuildAt(1, 100), 15);
  std::vector<TMenuEntry> menu = Entries();
  ASSERT_EQ(menu.size(), 6u);  // three of the shell's own, three of ours
  EXPECT_EQ(menu[0].Caption, "Shell item 0");
  ExpectProductMenu(menu, 1, 100, kEnglish, MFS_GRAYED);
  EXPECT_EQ(menu[4].Caption, "Shell item 1");
}

TEST_F(MenuTest, FifthPositionGetsSeparatorTopEntryAndSeparator) {
  SetLanguage(0);
  ASSERT_EQ(Select({files->WriteFile("a.txt", "a"), files->WriteFile("b.txt", "b")}), S_OK);
  EXPECT_EQ(BuildAt(5, 2000), 15);
  ExpectProductMenu(Entries(), 5, 2000, kGerman, 0);
}

// Language values: only 0 is German, and only the low byte of the value counts.
struct TLanguageCase {
  DWORD Value;
  bool German;
};

class MenuLanguage : public MenuTest, public ::testing::WithParamInterface<TLanguageCase> {};

TEST_P(MenuLanguage, CaptionsAndHelpTextsFollowTheStoredLanguage) {
  SetLanguage(GetParam().Value);
  ASSERT_EQ(Select({files->WriteFile("x.txt", "x")}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  ExpectProductMenu(Entries(), 0, 100, GetParam().German ? kGerman : kEnglish, MFS_GRAYED);
  EXPECT_EQ(host->HelpText(10), GetParam().German ? "Markierte Objekte verschl\xFCsseln" : "Encrypt selected objects");
}

INSTANTIATE_TEST_SUITE_P(Values, MenuLanguage,
                         ::testing::Values(TLanguageCase{0, true}, TLanguageCase{1, false}, TLanguageCase{2, false},
                                           TLanguageCase{256, true}));

TEST_F(MenuTest, ALanguageChangeShowsInTheNextMenuWithoutReloading) {
  SetLanguage(1);
  ASSERT_EQ(Select({files->WriteFile("x.txt", "x")}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  ExpectProductMenu(Entries(), 0, 100, kEnglish, MFS_GRAYED);
  userKey->SetDword("Language", 0);
  ASSERT_EQ(BuildAt(0), 15);
  ExpectProductMenu(Entries(), 0, 100, kGerman, MFS_GRAYED);
  EXPECT_EQ(host->HelpText(1), "Markierte Objekte entschl\xFCsseln");
}

// Decrypt is grayed only for a single path that is neither the product's file nor a directory.
class MenuDecrypt : public MenuTest, public ::testing::WithParamInterface<TDecryptCase> {};

TEST_P(MenuDecrypt, StateFollowsTheSelection) {
  SetLanguage(1);
  ASSERT_EQ(Select(MakeDecryptSelection(*files, GetParam().Selection)), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  std::vector<TMenuEntry> menu = Entries();
  ASSERT_GE(menu.size(), 2u);
  ASSERT_GE(menu[1].Sub.size(), 2u);
  EXPECT_EQ(menu[1].Sub[1].Caption, "&Decrypt");
  EXPECT_EQ(menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED), GetParam().State);
}

INSTANTIATE_TEST_SUITE_P(Selections, MenuDecrypt, ::testing::ValuesIn(kDecryptCases),
                         [](const ::testing::TestParamInfo<TDecryptCase>& i) { return std::string(i.param.Name); });

// A self-decrypting executable is told by its version resource, the slowest step of the
// rule: the first translation's description, exactly and in the same case.
TEST_F(MenuTest, DecryptForAnExecutableFollowsItsVersionResource) {
  SetLanguage(1);
  struct TProbe {
    const char* Name;
    UINT State;
  };
  const TProbe probes[] = {{"exact", 0u},
                           {"german", 0u},
                           {"neutral", 0u},
                           {"one_more_character", static_cast<UINT>(MFS_GRAYED)},
                           {"other_case", static_cast<UINT>(MFS_GRAYED)},
                           {"second_translation", static_cast<UINT>(MFS_GRAYED)},
                           {"no_translation", static_cast<UINT>(MFS_GRAYED)},
                           {"long_text", static_cast<UINT>(MFS_GRAYED)}};
  for (const TProbe& probe : probes) {
    SCOPED_TRACE(probe.Name);
    // Whatever the file is called: the name must not be what recognises it.
    const std::string path = *files / (std::string(probe.Name) + ".dat");
    ASSERT_TRUE(CopyFileA((testsupport::BinDir() + "probe_" + probe.Name + ".exe").c_str(), path.c_str(), FALSE));
    ASSERT_EQ(Select({path}), S_OK);
    ASSERT_EQ(BuildAt(0), 15);
    std::vector<TMenuEntry> menu = Entries();
    ASSERT_GE(menu.size(), 2u);
    ASSERT_GE(menu[1].Sub.size(), 2u);
    EXPECT_EQ(menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED), probe.State);
  }
}

TEST_F(MenuTest, ProtectedSelectionInsertsNothing) {
  SetLanguage(1);
  // A drive root, and a share's root in both forms the shell hands it over.
  for (const char* root : {"C:\\", "\\\\fileserver\\public", "\\\\FILESERVER\\PUBLIC\\"}) {
    SCOPED_TRACE(root);
    ASSERT_EQ(Select({files->WriteFile("x.txt", "x"), root}), S_OK);
    // The handler reports idCmdFirst + 0, which the shell reads as one identifier used.
    EXPECT_EQ(BuildAt(1, 100), 1);
    EXPECT_EQ(Entries().size(), 3u);
    // With idCmdFirst 0 the same answer becomes a failure.
    EXPECT_EQ(BuildAt(1, 0), E_FAIL);
    EXPECT_EQ(Entries().size(), 3u);
  }
  // A folder on the share gets the menu.
  ASSERT_EQ(Select({"\\\\fileserver\\public\\reports"}), S_OK);
  EXPECT_EQ(BuildAt(1, 100), 15);
}

// A menu that cannot be built whole is not half given to the shell: the host would reserve
// identifiers for entries that are not there, and the popups made for it would leak at
// every right-click. Only the separator after the top entry may be missing.
TEST_F(MenuTest, AnInsertionThatFailsLeavesTheShellsMenuAsItWasAndNoPopupBehind) {
  SetLanguage(1);
  ASSERT_EQ(Select({files->WriteFile("plain.txt", "hello")}), S_OK);
  struct Case {
    const char* Name;
    int FailInsertAt;  // in the order of the fourteen insertions
    int FailCreateAt;
    bool Built;
  };
  const Case cases[] = {
      {"the product submenu's first entry", 1, 0, false},
      {"an e-mail entry", 8, 0, false},
      {"the e-mail submenu into the product submenu", 9, 0, false},
      {"the separator before the top entry", 12, 0, false},
      {"the top entry", 13, 0, false},
      {"the separator after the top entry", 14, 0, true},
      {"the product submenu's creation", 0, 1, false},
      {"the e-mail submenu's creation", 0, 2, false},
  };
  testsupport::TImportPatch insert(dll->Get(), "user32.dll", "InsertMenuItemA",
                                   reinterpret_cast<void*>(&FailingInsertMenuItemA));
  testsupport::TImportPatch create(dll->Get(), "user32.dll", "CreatePopupMenu",
                                   reinterpret_cast<void*>(&RecordingCreatePopupMenu));
  ASSERT_TRUE(insert.Applied());
  ASSERT_TRUE(create.Applied());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    g_InsertCalls = g_CreateCalls = 0;
    g_FailInsertAt = c.FailInsertAt;
    g_FailCreateAt = c.FailCreateAt;
    g_Created.clear();
    const HRESULT hr = BuildAt(1, 100);
    const std::vector<TMenuEntry> menu = Entries();
    if (c.Built) {
      EXPECT_EQ(hr, 15);
      ASSERT_EQ(menu.size(), 5u);
      EXPECT_TRUE(menu[1].Type & MFT_SEPARATOR);
      EXPECT_EQ(menu[2].Caption, "&Vanterholm");
      EXPECT_EQ(menu[2].Sub.size(), 7u);
      EXPECT_EQ(menu[3].Caption, "Shell item 1");
      for (HMENU m : g_Created) EXPECT_TRUE(IsMenu(m)) << "held by the shell's menu";
    } else {
      // As for a protected selection: idCmdFirst + 0, which the shell reads as one identifier.
      EXPECT_EQ(hr, 1);
      ASSERT_EQ(menu.size(), 3u) << "nothing of ours left in the shell's menu";
      for (size_t i = 0; i < menu.size(); ++i) EXPECT_EQ(menu[i].Caption, "Shell item " + std::to_string(i));
      EXPECT_EQ(g_Created.size(), c.FailCreateAt ? 1u : 2u);
      for (HMENU m : g_Created) EXPECT_FALSE(IsMenu(m)) << "a popup menu left behind";
    }
  }
  g_FailInsertAt = g_FailCreateAt = 0;
}

// A host that may only read the user's Shell Folders key (a sandboxed program's file
// dialog) is refused the full access the load-time step asks first: the Desktop folder is
// protected there all the same, in both menus' rule, while a file in it gets the menu.
TEST_F(MenuTest, TheDesktopGetsNoMenuWhereTheShellFoldersMayOnlyBeRead) {
  SetLanguage(1);
  const char* const shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const std::string desktopFolder = files->MakeDir("Desktop");
  testsupport::TScopedValue desktop(HKEY_CURRENT_USER, shellFolders, "Desktop");
  desktop.Set(desktopFolder);
  testsupport::TReadOnlyKey readOnly(HKEY_CURRENT_USER, shellFolders);
  ASSERT_TRUE(readOnly.Applied());
  LoadModule();  // the load-time step reads the key now
  ASSERT_EQ(Select({desktopFolder}), S_OK);
  EXPECT_EQ(BuildAt(1, 100), 1) << "the handler reports idCmdFirst + 0";
  EXPECT_EQ(Entries().size(), 3u) << "nothing inserted on the Desktop folder";
  ASSERT_EQ(Select({files->WriteFile("Desktop\\notes.txt", "x")}), S_OK);
  EXPECT_EQ(BuildAt(1, 100), 15);
}

// A host whose range idCmdFirst..idCmdLast cannot hold the fifteen identifiers gets
// nothing: an identifier past idCmdLast may be one of the host's own commands.
TEST_F(MenuTest, ARangeTooNarrowForFifteenIdentifiersGetsNothing) {
  SetLanguage(1);
  ASSERT_EQ(Select({files->WriteFile("plain.txt", "hello")}), S_OK);
  struct Case {
    UINT First;
    UINT Identifiers;  // idCmdLast - idCmdFirst + 1; 0: idCmdLast below idCmdFirst
    bool Fits;
  };
  const Case cases[] = {
      {100, 10, false}, {100, 14, false}, {100, 15, true}, {100, 16, true},
      {0xFFF0, 15, true}, {0xFFF0, 14, false}, {100, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + " with " + std::to_string(c.Identifiers) + " identifiers");
    const UINT last = c.Identifiers ? c.First + c.Identifiers - 1 : c.First - 1;
    if (shellMenu) DestroyMenu(shellMenu);
    shellMenu = testsupport::MakeShellMenu(3);
    const HRESULT hr = host->Menu()->QueryContextMenu(shellMenu, 1, c.First, last, CMF_EXPLORE);
    std::vector<TMenuEntry> menu = Entries();
    if (c.Fits) {
      EXPECT_EQ(hr, 15);
      ExpectProductMenu(menu, 1, c.First, kEnglish, MFS_GRAYED);
    } else {
      // As for a protected selection: idCmdFirst + 0, which the shell reads as one identifier.
      EXPECT_EQ(hr, 1);
      EXPECT_EQ(menu.size(), 3u) << "nothing inserted";
    }
    // No identifier of the menu lies outside the host's range.
    std::vector<const std::vector<TMenuEntry>*> open = {&menu};
    while (!open.empty()) {
      const std::vector<TMenuEntry>* level = open.back();
      open.pop_back();
      for (const TMenuEntry& e : *level) {
        if (e.Caption.rfind("Shell item", 0) == 0 || (e.Type & MFT_SEPARATOR)) continue;
        EXPECT_GE(e.Id, c.First) << e.Caption;
        EXPECT_LE(e.Id, last) << e.Caption;
        if (!e.Sub.empty()) open.push_back(&e.Sub);
      }
    }
  }
}

TEST_F(MenuTest, HelpTextsAndVerbForEveryOffset) {
  struct TRow {
    UINT Offset;
    const char* German;
    const char* English;
  };
  const TRow rows[] = {
      {0, "", ""},
      {1, "Markierte Objekte entschl\xFCsseln", "Decrypt selected objects"},
      {2, "Tessmar starten...", "Launch Vanterholm..."},
      {3, "", ""},
      {4, "", ""},
      {5, "Markierte Dateien vernichten", "Wipe selected objects"},
      {6, "", ""},
      {7, "Markierte Dateien als selbstenschl\xFCsselnde Exe-Datei per EMail versenden",
       "Send selected objects as self-decrypting exe-file via Email"},
      {8, "Markierte Dateien verschl\xFCsselt per EMail versenden", "Encrypt and email selected Objects"},
      {9, "Neue verschl\xFCsselte EMail erstellen (Text-Nachricht)", "Create an encrypted EMail"},
      {10, "Markierte Objekte verschl\xFCsseln", "Encrypt selected objects"},
      {11, "", ""},
      {14, "", ""},
      {15, "", ""},
      {99, "", ""},
  };
  for (DWORD language : {0u, 1u}) {
    SetLanguage(language);
    ASSERT_EQ(Select({files->WriteFile("x.txt", "x")}), S_OK);
    ASSERT_EQ(BuildAt(0), 15);  // the build takes the language
    for (const TRow& row : rows) {
      EXPECT_EQ(host->HelpText(row.Offset), language == 0 ? row.German : row.English) << row.Offset;
      char verb[16] = {};
      EXPECT_EQ(host->Menu()->GetCommandString(row.Offset, GCS_VERBA, nullptr, verb, sizeof verb), S_OK);
      EXPECT_STREQ(verb, "rodided");
    }
  }
}

TEST_F(MenuTest, AFolderOnlyInitializeFailsAndAFolderSelectionBuildsOnePositionDown) {
  SetLanguage(1);
  LoadModule();
  // A folder ID list alone: the handler reports its failure; the shell then drops it.
  ITEMIDLIST empty = {};
  EXPECT_EQ(host->Init()->Initialize(&empty, nullptr, nullptr), E_INVALIDARG);
  // Background of a folder: the folder list and a data object; built one position down.
  ASSERT_EQ(host->Initialize({files->MakeDir("sub")}, &empty), S_OK);
  EXPECT_EQ(BuildAt(0, 100), 15);
  ExpectProductMenu(Entries(), 1, 100, kEnglish, 0);
}

// The legacy generation's handler, registered before the module loads, names the English
// top entry "&Vanterholm 3"; the German one stays "&Tessmar".
TEST_F(MenuTest, LegacyHandlerChangesOnlyTheEnglishTopCaption) {
  testsupport::TScopedKey legacy(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\Tessmar2000");
  SetLanguage(1);
  ASSERT_EQ(Select({files->WriteFile("x.txt", "x")}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  ExpectProductMenu(Entries(), 0, 100, kEnglish, MFS_GRAYED, "&Vanterholm 3");
  userKey->SetDword("Language", 0);
  ASSERT_EQ(BuildAt(0), 15);
  ExpectProductMenu(Entries(), 0, 100, kGerman, MFS_GRAYED, "&Tessmar");
}


// Without a stored language the user's default language decides; this suite runs once
// with an English and once with a German user language.
class MenuUserLanguage : public MenuTest {};

TEST_F(MenuUserLanguage, WithoutAStoredLanguageTheUsersLanguageDecides) {
  const bool germanUser = PRIMARYLANGID(GetUserDefaultLangID()) == LANG_GERMAN;
  ASSERT_EQ(Select({files->WriteFile("x.txt", "x")}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  ExpectProductMenu(Entries(), 0, 100, germanUser ? kGerman : kEnglish, MFS_GRAYED);
}

} // namespace menutest
