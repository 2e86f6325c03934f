// Decrypt's state in Windows 11's menu: disabled exactly where the classic entry is
// grayed, and never a file opened while Explorer asks without allowing slow work; it gets
// E_PENDING then and asks again. The module's file opens are counted through its imports.
#include "support/ExplorerFixture.h"
#include "support/ImportPatch.h"
#include "support/ProcAddressPatch.h"

using testsupport::TImportPatch;
using vcl::TComPtr;

namespace explorertest {
namespace {

int g_opens = 0;

HANDLE WINAPI CountingCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  ++g_opens;
  return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}
DWORD WINAPI CountingVersionSize(LPCSTR name, LPDWORD handle) {
  ++g_opens;
  return GetFileVersionInfoSizeA(name, handle);
}
BOOL WINAPI CountingVersionInfo(LPCSTR name, DWORD handle, DWORD size, LPVOID data) {
  ++g_opens;
  return GetFileVersionInfoA(name, handle, size, data);
}

// A placeholder of a cloud file: Wine cannot make one, so the attribute query says so.
std::string g_placeholder;
DWORD WINAPI PlaceholderAttributes(LPCSTR name) {
  const DWORD real = GetFileAttributesA(name);
  if (real == INVALID_FILE_ATTRIBUTES || lstrcmpiA(name, g_placeholder.c_str()) != 0) return real;
  return real | 0x00400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
}

// Counts every file the module opens or reads while it lives.
class TOpenCounter {
public:
  explicit TOpenCounter(HMODULE dll)
      : FOpen(dll, "kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&CountingCreateFile)), FVersion(dll) {
    // The module finds the version functions at run time, in the system's version.dll.
    FVersion.Answer("GetFileVersionInfoSizeA", reinterpret_cast<void*>(&CountingVersionSize));
    FVersion.Answer("GetFileVersionInfoA", reinterpret_cast<void*>(&CountingVersionInfo));
    g_opens = 0;
  }
  bool Applied() const { return FOpen.Applied() && FVersion.Applied(); }

private:
  TImportPatch FOpen;
  testsupport::TProcAddressPatch FVersion;
};

bool ReadsTheFile(menutest::TDecryptSelection s) {
  return s == menutest::selPlainFile || s == menutest::selEncryptedFile || s == menutest::selMissingPath;
}

class DecryptState : public ExplorerTest, public ::testing::WithParamInterface<menutest::TDecryptCase> {};

} // namespace

TEST_P(DecryptState, DisabledExactlyWhereTheClassicEntryIsGrayed) {
  const menutest::TDecryptCase& c = GetParam();
  SetLanguage(1);
  LoadModules();
  const std::vector<std::string> paths = menutest::MakeDecryptSelection(*files, c.Selection);

  // The classic entry.
  ASSERT_EQ(Select(paths), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  std::vector<testsupport::TMenuEntry> menu = Entries();
  ASSERT_GE(menu.size(), 2u);
  ASSERT_GE(menu[1].Sub.size(), 2u);
  ASSERT_EQ(menu[1].Sub[1].Caption, "&Decrypt");
  const UINT classic = menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED);
  EXPECT_EQ(classic, c.State);

  // Windows 11's command, for the same paths.
  auto items = TComPtr<IShellItemArray>::Adopt(c.Selection == menutest::selMissingPath
                                                   ? testsupport::TTestShellItemArray::CreateFromPaths({testsupport::WidenAnsi(paths[0])})
                                                   : testsupport::MakeSystemItemArray(paths));
  ASSERT_NE(items.Get(), nullptr);
  OpenTree(items.Get());
  TOpenCounter counter(dll->Get());
  ASSERT_TRUE(counter.Applied());
  EXPCMDSTATE state = 0xFF;
  const HRESULT quick = commands[1]->GetState(items.Get(), FALSE, &state);
  EXPECT_EQ(g_opens, 0) << "a file was opened without slow work allowed";
  if (ReadsTheFile(c.Selection)) {
    EXPECT_EQ(quick, E_PENDING);
    state = 0xFF;
    EXPECT_EQ(commands[1]->GetState(items.Get(), TRUE, &state), S_OK);
    EXPECT_GT(g_opens, 0) << "the rule reads the file once it may";
  } else {
    EXPECT_EQ(quick, S_OK) << "answered at once";
  }
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(classic == MFS_GRAYED ? ECS_DISABLED : ECS_ENABLED));

  // Every other command, and the root, answer at once without a file opened.
  g_opens = 0;
  for (size_t i = 0; i < commands.Size(); ++i) {
    if (i == 1) continue;
    state = 0xFF;
    EXPECT_EQ(commands[i]->GetState(items.Get(), FALSE, &state), S_OK) << i;
    EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED)) << i;
  }
  state = 0xFF;
  EXPECT_EQ(root->GetState(items.Get(), FALSE, &state), S_OK);
  EXPECT_EQ(g_opens, 0);
}

INSTANTIATE_TEST_SUITE_P(Selections, DecryptState, ::testing::ValuesIn(menutest::kDecryptCases),
                         [](const ::testing::TestParamInfo<menutest::TDecryptCase>& i) { return std::string(i.param.Name); });

// A file whose content lives in the cloud is never read: Decrypt stays enabled, at once.
TEST_F(ExplorerTest, APlaceholderIsAnsweredAtOnceWithoutBeingOpened) {
  SetLanguage(1);
  LoadModules();
  g_placeholder = files->WriteFile("notes.txt", "just text");
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray({g_placeholder}));
  ASSERT_NE(items.Get(), nullptr);
  OpenTree(items.Get());
  TImportPatch attributes(dll->Get(), "kernel32.dll", "GetFileAttributesA", reinterpret_cast<void*>(&PlaceholderAttributes));
  TOpenCounter counter(dll->Get());
  ASSERT_TRUE(attributes.Applied() && counter.Applied());
  EXPCMDSTATE state = 0xFF;
  EXPECT_EQ(commands[1]->GetState(items.Get(), FALSE, &state), S_OK);
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  EXPECT_EQ(commands[1]->GetState(items.Get(), TRUE, &state), S_OK);
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  EXPECT_EQ(g_opens, 0);
}

} // namespace explorertest
