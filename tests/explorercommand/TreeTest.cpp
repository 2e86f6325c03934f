// The tree Windows 11's Explorer shows: the root with the product's name and icon, the
// seven commands below it in the classic menu's order and texts, one language for each
// tree, and no tree at all where the classic handler inserts nothing.
#include <shellapi.h>

#include <algorithm>

#include "ModuleIdentifiers.h"
#include "support/ExplorerFixture.h"
#include "support/ImportPatch.h"

using menutest::Lower;
using testsupport::Describe;
using testsupport::TCommandInfo;
using testsupport::To1252;
using vcl::TComPtr;

namespace explorertest {
namespace {

struct TTexts {
  const char* Root;
  const char* Titles[7];
  const char* ToolTips[7];
};

const TTexts kGerman = {
    "Tessmar",
    {"Verschl\xFCsseln", "Entschl\xFCsseln", "Vernichten", "Als selbstentschl\xFCsselnde Exe-Datei senden",
     "Als verschl\xFCsselte Datei senden", "Verschl\xFCsselte Nachricht erstellen", "Optionen"},
    {"Markierte Objekte verschl\xFCsseln", "Markierte Objekte entschl\xFCsseln", "Markierte Dateien vernichten",
     "Markierte Dateien als selbstenschl\xFCsselnde Exe-Datei per EMail versenden",
     "Markierte Dateien verschl\xFCsselt per EMail versenden", "Neue verschl\xFCsselte EMail erstellen (Text-Nachricht)",
     "Tessmar starten..."}};
const TTexts kEnglish = {
    "Vanterholm",
    {"Encrypt", "Decrypt", "Wipe", "Send as self-decrypting exe-file", "Send as encrypted file", "Create encrypted EMail",
     "Options"},
    {"Encrypt selected objects", "Decrypt selected objects", "Wipe selected objects",
     "Send selected objects as self-decrypting exe-file via Email", "Encrypt and email selected Objects",
     "Create an encrypted EMail", "Launch Vanterholm..."}};

// Fixed for good: policies and Explorer may name a command by them.
const char* const kRootName = VIDADAZUROVA_COMMAND_ROOT_NAME_TEXT;
const char* const kCommandNames[7] = {
    VIDADAZUROVA_COMMAND_ENCRYPT_NAME_TEXT,       VIDADAZUROVA_COMMAND_DECRYPT_NAME_TEXT,
    VIDADAZUROVA_COMMAND_WIPE_NAME_TEXT,          VIDADAZUROVA_COMMAND_SENDEXE_NAME_TEXT,
    VIDADAZUROVA_COMMAND_SENDENCRYPTED_NAME_TEXT, VIDADAZUROVA_COMMAND_CREATEMAIL_NAME_TEXT,
    VIDADAZUROVA_COMMAND_OPTIONS_NAME_TEXT};

std::string WithoutAmpersands(std::string caption) {
  caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
  return caption;
}

struct TTreeCase {
  const char* Name;
  DWORD Language;
  bool Legacy;  // the legacy generation's handler is registered
  const TTexts* Texts;
  const char* Root;
};
void PrintTo(const TTreeCase& c, std::ostream* os) { *os << c.Name; }

class Tree : public ExplorerTest, public ::testing::WithParamInterface<TTreeCase> {};

} // namespace

TEST_P(Tree, RootAndCommandsWithTheClassicMenusTexts) {
  const TTreeCase& c = GetParam();
  std::unique_ptr<testsupport::TScopedKey> legacy;
  if (c.Legacy) legacy.reset(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers\\Tessmar2000"));
  SetLanguage(c.Language);
  LoadModules();
  const std::vector<std::string> paths = {files->WriteFile("plain.txt", "text")};
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray(paths));
  ASSERT_NE(items.Get(), nullptr);

  root = TComPtr<IExplorerCommand>::Adopt(NewRoot());
  ASSERT_NE(root.Get(), nullptr);
  const TCommandInfo top = Describe(root.Get(), items.Get());
  EXPECT_EQ(top.StateResult, S_OK);
  EXPECT_EQ(top.State, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  EXPECT_EQ(top.TitleResult, S_OK);
  EXPECT_EQ(To1252(top.Title), c.Root);
  EXPECT_EQ(top.Flags, static_cast<EXPCMDFLAGS>(ECF_HASSUBCOMMANDS));
  EXPECT_EQ(testsupport::GuidText(top.CanonicalName), kRootName);
  EXPECT_EQ(top.ToolTipResult, E_NOTIMPL) << "the classic top entry has no help text";
  // The icon: the padlock of this very DLL, by its resource number.
  ASSERT_EQ(top.IconResult, S_OK);
  const size_t comma = top.Icon.rfind(L',');
  ASSERT_NE(comma, std::wstring::npos);
  EXPECT_EQ(Lower(To1252(top.Icon.substr(0, comma))), Lower(testsupport::DllPath()));
  EXPECT_EQ(top.Icon.substr(comma), L",-101");
  HICON icon = nullptr;
  EXPECT_GT(ExtractIconExW(top.Icon.substr(0, comma).c_str(), -101, &icon, nullptr, 1), 0u);
  if (icon) DestroyIcon(icon);

  // The classic menu for the same selection, whose captions the titles are.
  ASSERT_EQ(Select(paths), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  const std::vector<testsupport::TMenuEntry> classic = Entries();
  ASSERT_GE(classic.size(), 2u);
  EXPECT_EQ(WithoutAmpersands(classic[1].Caption), c.Root);
  const std::vector<testsupport::TMenuEntry>& product = classic[1].Sub;
  ASSERT_EQ(product.size(), 7u);
  ASSERT_EQ(product[4].Sub.size(), 4u);
  // Encrypt, Decrypt, Wipe, the e-mail submenu's three, Options: one level, no separators.
  const testsupport::TMenuEntry* flat[7] = {&product[0], &product[1], &product[2], &product[4].Sub[0],
                                            &product[4].Sub[1], &product[4].Sub[3], &product[6]};

  ASSERT_EQ(testsupport::EnumerateCommands(root.Get(), commands), S_OK);
  ASSERT_EQ(commands.Size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(c.Texts->Titles[i]);
    const TCommandInfo info = Describe(commands[i], items.Get());
    EXPECT_EQ(To1252(info.Title), c.Texts->Titles[i]);
    EXPECT_EQ(To1252(info.Title), WithoutAmpersands(flat[i]->Caption));
    EXPECT_EQ(To1252(info.ToolTip), c.Texts->ToolTips[i]);
    EXPECT_EQ(To1252(info.ToolTip), host->HelpText(kCommandOffsets[i]));
    // The same UTF-16 text in both menus, whatever bytes a help text holds.
    EXPECT_EQ(info.ToolTip, host->WideHelpText(kCommandOffsets[i]));
    EXPECT_EQ(info.Flags, static_cast<EXPCMDFLAGS>(ECF_DEFAULT));
    EXPECT_EQ(testsupport::GuidText(info.CanonicalName), kCommandNames[i]);
    EXPECT_EQ(info.IconResult, E_NOTIMPL);
    EXPECT_TRUE(info.Icon.empty());
    TComPtr<IEnumExplorerCommand> none;
    EXPECT_EQ(commands[i]->EnumSubCommands(none.Receive()), E_NOTIMPL);
    EXPECT_EQ(none.Get(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    LanguagesAndGenerations, Tree,
    ::testing::Values(TTreeCase{"English", 1, false, &kEnglish, "Vanterholm"},
                      TTreeCase{"German", 0, false, &kGerman, "Tessmar"},
                      TTreeCase{"EnglishWithLegacyGeneration", 1, true, &kEnglish, "Vanterholm 3"},
                      TTreeCase{"GermanWithLegacyGeneration", 0, true, &kGerman, "Tessmar"},
                      TTreeCase{"StoredTwoIsEnglish", 2, false, &kEnglish, "Vanterholm"},
                      TTreeCase{"Stored256IsGerman", 256, false, &kGerman, "Tessmar"}),
    [](const ::testing::TestParamInfo<TTreeCase>& i) { return std::string(i.param.Name); });

// A tree keeps the language it was opened in, whatever the setting says meanwhile; the
// next tree, from a fresh root or from the same one, reads it anew.
TEST_F(ExplorerTest, OneLanguageForEachTree) {
  SetLanguage(1);
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray({files->WriteFile("plain.txt", "text")}));
  ASSERT_NE(items.Get(), nullptr);
  OpenTree(items.Get());
  userKey->SetDword("Language", 0);
  EXPECT_EQ(To1252(Describe(commands[0], items.Get()).Title), "Encrypt");
  EXPECT_EQ(To1252(Describe(commands[6], items.Get()).ToolTip), "Launch Vanterholm...");
  LPWSTR title = nullptr;
  ASSERT_EQ(root->GetTitle(items.Get(), &title), S_OK);
  EXPECT_EQ(To1252(title), "Vanterholm");
  CoTaskMemFree(title);
  // Commands enumerated again from the same tree keep its language too.
  testsupport::TCommandList again;
  ASSERT_EQ(testsupport::EnumerateCommands(root.Get(), again), S_OK);
  ASSERT_EQ(again.Size(), 7u);
  EXPECT_EQ(To1252(Describe(again[1], items.Get()).Title), "Decrypt");

  // The same root asked for a new selection's state: a new tree.
  EXPCMDSTATE state = 0;
  ASSERT_EQ(root->GetState(items.Get(), FALSE, &state), S_OK);
  ASSERT_EQ(testsupport::EnumerateCommands(root.Get(), again), S_OK);
  EXPECT_EQ(To1252(Describe(again[1], items.Get()).Title), "Entschl\xFCsseln");
  // A fresh root.
  auto fresh = TComPtr<IExplorerCommand>::Adopt(NewRoot());
  ASSERT_NE(fresh.Get(), nullptr);
  EXPECT_EQ(To1252(Describe(fresh.Get(), items.Get()).Title), "Tessmar");
  // The earlier commands still speak their tree's language.
  EXPECT_EQ(To1252(Describe(commands[1], items.Get()).Title), "Decrypt");
}

// --- where the classic handler inserts nothing, the root is hidden ------------------------

namespace {

enum TSelectionKind {
  kindNullArray,
  kindEmptyArray,
  kindItemWithoutPath,
  kindDriveRoot,
  kindWindowsDirectory,
  kindShareRoot,
  kindShareRootWithBackslash,
  kindOneOfThreeProtected,
  kindPlainFile,
  kindFolderOnShare,
  kindThreeItems,
};

struct THiddenCase {
  const char* Name;
  TSelectionKind Kind;
  EXPCMDSTATE State;
};
void PrintTo(const THiddenCase& c, std::ostream* os) { *os << c.Name; }

std::string WindowsDirectory() {
  char dir[MAX_PATH] = {};
  GetWindowsDirectoryA(dir, MAX_PATH);
  return dir;
}

// CoTaskMemFree as the module calls it: every pointer it frees is recorded.
std::vector<void*> g_freed;
void WINAPI RecordingFree(void* p) {
  g_freed.push_back(p);
  CoTaskMemFree(p);
}

class HiddenTree : public ExplorerTest, public ::testing::WithParamInterface<THiddenCase> {
protected:
  IShellItemArray* Make(TSelectionKind kind) {
    const std::string plain = files->WriteFile("plain.txt", "text");
    switch (kind) {
      case kindNullArray: return nullptr;
      case kindEmptyArray: return testsupport::TTestShellItemArray::Create();
      case kindItemWithoutPath:
        return testsupport::TTestShellItemArray::Create(
            {testsupport::TTestShellItem::Create(testsupport::WidenAnsi(plain)), testsupport::TTestShellItem::CreateWithoutPath()});
      case kindDriveRoot: return testsupport::MakeSystemItemArray({std::string("C:\\")});
      case kindWindowsDirectory: return testsupport::MakeSystemItemArray({WindowsDirectory()});
      // Wine cannot make shell items of share paths: the test's own items stand in.
      case kindShareRoot: return testsupport::TTestShellItemArray::CreateFromPaths({L"\\\\fileserver\\public"});
      case kindShareRootWithBackslash:
        return testsupport::TTestShellItemArray::CreateFromPaths({L"\\\\FILESERVER\\PUBLIC\\"});
      case kindOneOfThreeProtected:
        return testsupport::MakeSystemItemArray({plain, WindowsDirectory(), files->MakeDir("sub")});
      case kindPlainFile: return testsupport::MakeSystemItemArray({plain});
      case kindFolderOnShare:
        return testsupport::TTestShellItemArray::CreateFromPaths({L"\\\\fileserver\\public\\reports"});
      case kindThreeItems:
        return testsupport::MakeSystemItemArray({plain, files->WriteFile("b.txt", "b"), files->MakeDir("sub")});
    }
    return nullptr;
  }
};

} // namespace

TEST_P(HiddenTree, RootIsHiddenExactlyWhereTheClassicMenuHasNoEntry) {
  const THiddenCase& c = GetParam();
  SetLanguage(1);
  LoadModules();
  auto items = TComPtr<IShellItemArray>::Adopt(Make(c.Kind));
  if (c.Kind != kindNullArray) {
    ASSERT_NE(items.Get(), nullptr) << "the system made no array";
  }
  g_freed.clear();
  testsupport::TImportPatch free(dll->Get(), "ole32.dll", "CoTaskMemFree", reinterpret_cast<void*>(&RecordingFree));
  ASSERT_TRUE(free.Applied());

  root = TComPtr<IExplorerCommand>::Adopt(NewRoot());
  ASSERT_NE(root.Get(), nullptr);
  EXPCMDSTATE state = 0xFF;
  EXPECT_EQ(root->GetState(items.Get(), FALSE, &state), S_OK);
  EXPECT_EQ(state, c.State);
  state = 0xFF;
  EXPECT_EQ(root->GetState(items.Get(), TRUE, &state), S_OK);
  EXPECT_EQ(state, c.State);
  // Decrypt, the one command that looks at the selection, agrees where it reads it: for no
  // item or one. Of more items it reads none; where one of them hides the tree, the root
  // has said so and Explorer shows none of its commands.
  ASSERT_EQ(testsupport::EnumerateCommands(root.Get(), commands), S_OK);
  ASSERT_EQ(commands.Size(), 7u);
  DWORD count = 0;
  if (items.Get()) {
    ASSERT_EQ(items->GetCount(&count), S_OK);
  }
  state = 0xFF;
  HRESULT hr = commands[1]->GetState(items.Get(), TRUE, &state);
  EXPECT_EQ(hr, S_OK);
  if (count > 1) {
    EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  } else if (c.State == ECS_HIDDEN) {
    EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_HIDDEN));
  } else {
    EXPECT_NE(state, static_cast<EXPCMDSTATE>(ECS_HIDDEN));
  }
  for (void* p : g_freed) EXPECT_NE(p, static_cast<void*>(testsupport::kStaleName)) << "freed what a failed call left";
}

INSTANTIATE_TEST_SUITE_P(
    Selections, HiddenTree,
    ::testing::Values(THiddenCase{"NullArray", kindNullArray, ECS_HIDDEN},
                      THiddenCase{"EmptyArray", kindEmptyArray, ECS_HIDDEN},
                      THiddenCase{"ItemWithoutFileSystemPath", kindItemWithoutPath, ECS_HIDDEN},
                      THiddenCase{"DriveRoot", kindDriveRoot, ECS_HIDDEN},
                      THiddenCase{"WindowsDirectory", kindWindowsDirectory, ECS_HIDDEN},
                      THiddenCase{"ShareRoot", kindShareRoot, ECS_HIDDEN},
                      THiddenCase{"ShareRootWithBackslash", kindShareRootWithBackslash, ECS_HIDDEN},
                      THiddenCase{"OneOfThreeProtected", kindOneOfThreeProtected, ECS_HIDDEN},
                      THiddenCase{"PlainFile", kindPlainFile, ECS_ENABLED},
                      THiddenCase{"FolderOnShare", kindFolderOnShare, ECS_ENABLED},
                      THiddenCase{"ThreeItems", kindThreeItems, ECS_ENABLED}),
    [](const ::testing::TestParamInfo<THiddenCase>& i) { return std::string(i.param.Name); });

// The same protected selections give the classic handler no entry: one rule for both.
TEST_F(ExplorerTest, TheClassicMenuAgreesOnProtectedSelections) {
  SetLanguage(1);
  LoadModules();
  for (const std::string& path : {std::string("C:\\"), WindowsDirectory(), std::string("\\\\fileserver\\public"),
                                  std::string("\\\\FILESERVER\\PUBLIC\\")}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(Select({path}), S_OK);
    EXPECT_EQ(BuildAt(1), 1) << "the handler reports idCmdFirst + 0";
    EXPECT_EQ(Entries().size(), 3u);
  }
}

// Titles and the like do not depend on the selection: Explorer may ask them without one.
TEST_F(ExplorerTest, TextsWithoutASelection) {
  SetLanguage(1);
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray({files->WriteFile("plain.txt", "text")}));
  OpenTree(items.Get());
  EXPECT_EQ(To1252(Describe(root.Get(), nullptr).Title), "Vanterholm");
  const TCommandInfo encrypt = Describe(commands[0], nullptr);
  EXPECT_EQ(To1252(encrypt.Title), "Encrypt");
  EXPECT_EQ(encrypt.State, static_cast<EXPCMDSTATE>(ECS_ENABLED)) << "only Decrypt looks at the selection";
  // Null out parameters are refused, not written through.
  EXPECT_EQ(root->GetTitle(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(root->GetState(nullptr, TRUE, nullptr), E_POINTER);
  EXPECT_EQ(commands[1]->GetState(items.Get(), TRUE, nullptr), E_POINTER);
  EXPECT_EQ(commands[0]->GetToolTip(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(root->EnumSubCommands(nullptr), E_POINTER);
  EXPECT_EQ(root->GetCanonicalName(nullptr), E_POINTER);
}

} // namespace explorertest
