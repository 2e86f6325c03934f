// Both menus' Decrypt rule for items past MAX_PATH, under Windows' limit on plain paths
// (Explorer is not long-path aware; Wine's wide functions have no limit, so the module's
// imports are given it). The user's own file deep in a tree is judged as near the root.
#include "support/ExplorerFixture.h"
#include "support/PathLimit.h"

using testsupport::TDeepFolder;
using testsupport::TPlainPathLimit;
using vcl::TComPtr;

namespace explorertest {
namespace {

enum TItem { itemEncrypted, itemPlain, itemSelfDecrypting, itemFolder };

struct TDeepCase {
  const char* Name;
  TItem Item;
  size_t Length;          // of the item's full path
  const wchar_t* Leaf;    // the item's own name (a file's), in the deepest folder
  bool AnsiList;          // the shell's list in ANSI rather than UTF-16
  bool Enabled;
};
void PrintTo(const TDeepCase& c, std::ostream* os) { *os << c.Name; }

const TDeepCase kDeepCases[] = {
    {"EncryptedFile333", itemEncrypted, 333, L"secret.dat", false, true},
    {"Folder325", itemFolder, 325, nullptr, false, true},
    {"PlainFile333", itemPlain, 333, L"notes.txt", false, false},
    {"SelfDecryptingExecutable300", itemSelfDecrypting, 300, L"setup.dat", false, true},
    {"EncryptedFileNamedOutsideTheCodePage333", itemEncrypted, 333, L"Za\u017C\u00F3\u0142\u0107.dat", false, true},
    {"EncryptedFileInAnAnsiList333", itemEncrypted, 333, L"secret.dat", true, true},
    {"EncryptedFileAtExactlyMaxPath", itemEncrypted, MAX_PATH, L"secret.dat", false, true},
    {"PlainFileAtExactlyMaxPath", itemPlain, MAX_PATH, L"notes.txt", false, false},
    {"FolderAtExactlyMaxPath", itemFolder, MAX_PATH, nullptr, false, true},
    // Below the limit the plain names serve, as they always did.
    {"EncryptedFileJustBelowMaxPath", itemEncrypted, MAX_PATH - 1, L"secret.dat", false, true},
    {"PlainFileJustBelowMaxPath", itemPlain, MAX_PATH - 1, L"notes.txt", false, false},
};

std::string Narrow(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), &ansi[0], n, nullptr, nullptr);
  return ansi;
}

class DeepPath : public ExplorerTest, public ::testing::WithParamInterface<TDeepCase> {};

} // namespace

TEST_P(DeepPath, DecryptIsJudgedAsForAnItemNearTheRoot) {
  const TDeepCase& c = GetParam();
  SetLanguage(1);
  LoadModules();
  const std::wstring base = testsupport::WidenAnsi(files->Path());
  const size_t folderLength = c.Item == itemFolder ? c.Length : c.Length - 1 - lstrlenW(c.Leaf);
  TDeepFolder folder(base, folderLength);
  ASSERT_TRUE(folder.Made()) << "error " << GetLastError();
  std::wstring path;
  switch (c.Item) {
    case itemEncrypted: path = folder.WriteFile(c.Leaf, menutest::EncryptedBytes()); break;
    case itemPlain: path = folder.WriteFile(c.Leaf, "just text"); break;
    case itemSelfDecrypting:
      path = folder.CopyFile(testsupport::WidenAnsi(testsupport::BinDir() + "probe_exact.exe"), c.Leaf);
      break;
    case itemFolder: path = folder.Path(); break;
  }
  ASSERT_EQ(path.size(), c.Length);
  ASSERT_NE(GetFileAttributesW(testsupport::Extended(path).c_str()), INVALID_FILE_ATTRIBUTES);

  TPlainPathLimit limit(dll->Get());
  ASSERT_TRUE(limit.Applied());
  // The classic entry.
  ASSERT_EQ(c.AnsiList ? Select({Narrow(path)}) : host->InitializeW({path}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  const std::vector<testsupport::TMenuEntry> menu = Entries();
  ASSERT_GE(menu.size(), 2u);
  ASSERT_GE(menu[1].Sub.size(), 2u);
  ASSERT_EQ(menu[1].Sub[1].Caption, "&Decrypt");
  EXPECT_EQ(menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED), c.Enabled ? 0u : static_cast<UINT>(MFS_GRAYED));

  // Windows 11's command, for the same item, with slow work allowed.
  if (!c.AnsiList) {
    auto items = TComPtr<IShellItemArray>::Adopt(testsupport::TTestShellItemArray::CreateFromPaths({path}));
    ASSERT_NE(items.Get(), nullptr);
    OpenTree(items.Get());
    EXPCMDSTATE state = 0xFF;
    const HRESULT quick = commands[1]->GetState(items.Get(), FALSE, &state);
    if (c.Item == itemFolder) {
      EXPECT_EQ(quick, S_OK) << "a folder is known by its attributes alone";
    } else {
      EXPECT_EQ(quick, E_PENDING);
      state = 0xFF;
      EXPECT_EQ(commands[1]->GetState(items.Get(), TRUE, &state), S_OK);
    }
    EXPECT_EQ(state, static_cast<EXPCMDSTATE>(c.Enabled ? ECS_ENABLED : ECS_DISABLED));
  }

  // Never a plain name the system refuses: the form that finds the item, at once.
  EXPECT_EQ(limit.Refused(), 0);
  if (c.Length >= MAX_PATH) {
    EXPECT_GT(limit.ByExtendedForm(), 0);
  } else {
    EXPECT_EQ(limit.ByExtendedForm(), 0);
  }
  if (c.Item == itemSelfDecrypting) {
    EXPECT_GT(limit.VersionReadsByExtendedForm(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Items, DeepPath, ::testing::ValuesIn(kDeepCases),
                         [](const ::testing::TestParamInfo<TDeepCase>& i) { return std::string(i.param.Name); });

} // namespace explorertest
