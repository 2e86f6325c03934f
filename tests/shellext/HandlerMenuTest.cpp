// The handler base's menu side: QueryContextMenu on real menus, InvokeCommand and
// GetCommandString as the shell calls them, and the COM identity the shell sees.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordingHandler.h"
#include "support/HighAddress.h"
#include "support/TempDir.h"

using shellexttest::MenuIds;
using shellexttest::MenuTexts;
using shellexttest::TFolderPidl;
using shellexttest::THandlerFixture;
using shellexttest::THook;

namespace {

// A shell menu that already holds three entries.
class TShellMenu {
public:
  TShellMenu() : FMenu(CreatePopupMenu()) {
    AppendMenuA(FMenu, MF_STRING, 1, "open");
    AppendMenuA(FMenu, MF_STRING, 2, "edit");
    AppendMenuA(FMenu, MF_STRING, 3, "print");
  }
  ~TShellMenu() { DestroyMenu(FMenu); }
  TShellMenu(const TShellMenu&) = delete;
  TShellMenu& operator=(const TShellMenu&) = delete;
  HMENU Get() const { return FMenu; }

private:
  HMENU FMenu;
};

const std::vector<std::string> kUntouched = {"open", "edit", "print"};

class Menu : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(f.Menu(), nullptr); }
  // Puts the handler into folder mode as a folder background selection does.
  void EnterFolderMode() {
    TFolderPidl pidl(dir.Path());
    ASSERT_EQ(f.Init()->Initialize(pidl.Get(), nullptr, nullptr), S_OK);
    ASSERT_TRUE(f.Handler().FolderMode());
    f.Handler().Calls.clear();
  }
  testsupport::TTempDir dir{"menu"};
  THandlerFixture f;
};

struct TFlagsCase {
  UINT Flags;
  bool Builds;
};

const TFlagsCase kFlagsCases[] = {
    {0x0, false},   {0x1, false},  {0x2, false},  {0x3, false},  {0x4, true},   {0x5, true},
    {0x8, false},   {0xC, true},   {0x10, true},  {0x12, false}, {0x14, true},  {0x18, false},
    {0x20, true},   {0x100, true}, {0x101, false}, {0x104, true}, {0x80000000, true},
};

TEST_F(Menu, BuildsOnlyForTheFlagsThatAskForIt) {
  f.Handler().EntriesToInsert = 3;
  for (const TFlagsCase& c : kFlagsCases) {
    SCOPED_TRACE("uFlags " + std::to_string(c.Flags));
    TShellMenu menu;
    f.Handler().Builds.clear();
    const HRESULT hr = f.Menu()->QueryContextMenu(menu.Get(), 1, 100, 0x7FFF, c.Flags);
    if (c.Builds) {
      EXPECT_EQ(hr, 3);
      ASSERT_EQ(f.Handler().Builds.size(), 1u);
      const shellexttest::TBuildCall& b = f.Handler().Builds[0];
      EXPECT_EQ(b.Menu, menu.Get());
      EXPECT_EQ(b.Position, 1u);
      EXPECT_EQ(b.IdCmdFirst, 100u);
      EXPECT_EQ(b.IdCmdLast, 0x7FFFu);
      EXPECT_EQ(MenuTexts(menu.Get()),
                (std::vector<std::string>{"open", "entry 0", "entry 1", "entry 2", "edit", "print"}));
    } else {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_TRUE(f.Handler().Builds.empty());
      EXPECT_EQ(MenuTexts(menu.Get()), kUntouched);
    }
  }
}

TEST_F(Menu, InFolderModeBuildsForEveryFlagOnePositionFurtherDown) {
  EnterFolderMode();
  f.Handler().EntriesToInsert = 2;
  for (const TFlagsCase& c : kFlagsCases) {
    SCOPED_TRACE("uFlags " + std::to_string(c.Flags));
    TShellMenu menu;
    f.Handler().Builds.clear();
    EXPECT_EQ(f.Menu()->QueryContextMenu(menu.Get(), 1, 100, 0x7FFF, c.Flags), 2);
    ASSERT_EQ(f.Handler().Builds.size(), 1u);
    EXPECT_EQ(f.Handler().Builds[0].Position, 2u);
    EXPECT_EQ(MenuTexts(menu.Get()), (std::vector<std::string>{"open", "edit", "entry 0", "entry 1", "print"}));
  }
}

TEST_F(Menu, InFolderModeDefaultOnlyBuildsBelowTheGivenPosition) {
  EnterFolderMode();
  f.Handler().EntriesToInsert = 1;
  TShellMenu menu;
  EXPECT_EQ(f.Menu()->QueryContextMenu(menu.Get(), 3, 7, 0x7FFF, CMF_DEFAULTONLY), 1);
  ASSERT_EQ(f.Handler().Builds.size(), 1u);
  EXPECT_EQ(f.Handler().Builds[0].Position, 4u);
  EXPECT_EQ(MenuTexts(menu.Get()), (std::vector<std::string>{"open", "edit", "print", "entry 0"}));
  EXPECT_EQ(MenuIds(menu.Get()), (std::vector<UINT>{1, 2, 3, 7}));
}

TEST_F(Menu, ReportsTheNumberOfIdentifiersUpToTheHighestUsed) {
  struct TCase {
    const char* Name;
    UINT IdCmdFirst;
    UINT Entries;     // inserted, ids from IdCmdFirst
    bool Fixed;       // BuildMenu returns FixedResult instead
    UINT FixedResult;
    HRESULT Expected;
  };
  const TCase cases[] = {
      {"FifteenEntries", 100, 15, false, 0, 15},
      {"OneEntry", 100, 1, false, 0, 1},
      {"OneEntryAtIdZero", 0, 1, false, 0, E_FAIL},  // its highest id 0 reads as "nothing"
      {"NothingInserted", 100, 0, false, 0, E_FAIL},
      {"HighestNotLast", 10, 3, true, 20, 11},
      {"CountBeyondTheCodeField", 1, 0, true, 0x20000, 0x20000},
      {"CountBeyondTheCodeFieldFromFive", 5, 0, true, 0x10004, 0x10000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TShellMenu menu;
    f.Handler().EntriesToInsert = c.Entries;
    f.Handler().ReturnFixed = c.Fixed;
    f.Handler().FixedResult = c.FixedResult;
    EXPECT_EQ(f.Menu()->QueryContextMenu(menu.Get(), 0, c.IdCmdFirst, 0xFFFFF, CMF_CANRENAME), c.Expected);
    EXPECT_EQ(GetMenuItemCount(menu.Get()), static_cast<int>(3 + c.Entries));
  }
}

TEST_F(Menu, InvokeCommandRunsNumberedCommandsOnly) {
  f.Handler().Verb = "rodided";
  struct TCase {
    const char* Name;
    LPCSTR Verb;
    HRESULT Expected;
    bool Runs;
    UINT Offset;
  };
  const TCase cases[] = {
      {"Offset5", MAKEINTRESOURCEA(5), S_OK, true, 5},
      {"Offset0", MAKEINTRESOURCEA(0), S_OK, true, 0},
      {"HighestOffset", MAKEINTRESOURCEA(0xFFFF), S_OK, true, 0xFFFF},
      {"TheHandlersOwnVerb", "rodided", E_FAIL, false, 0},
      {"AnotherVerb", "open", E_FAIL, false, 0},
      {"ANumberAbove16Bits", reinterpret_cast<LPCSTR>(0x10005), E_FAIL, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    f.Handler().Executions.clear();
    CMINVOKECOMMANDINFO ici = {};
    ici.cbSize = sizeof ici;
    ici.hwnd = GetDesktopWindow();
    ici.lpVerb = c.Verb;
    ici.nShow = SW_SHOWNORMAL;
    EXPECT_EQ(f.Menu()->InvokeCommand(&ici), c.Expected);
    if (c.Runs) {
      ASSERT_EQ(f.Handler().Executions.size(), 1u);
      EXPECT_EQ(f.Handler().Executions[0].Offset, c.Offset);
      EXPECT_EQ(f.Handler().Executions[0].Info, &ici);  // the shell's record, for its window and the rest
    } else {
      EXPECT_TRUE(f.Handler().Executions.empty());
    }
  }
}

TEST_F(Menu, InvokeCommandReadsOnlyTheAnsiVerb) {
  CMINVOKECOMMANDINFOEX ici = {};
  ici.cbSize = sizeof ici;
  ici.fMask = CMIC_MASK_UNICODE;
  ici.lpVerb = "open";
  ici.lpVerbW = MAKEINTRESOURCEW(2);
  EXPECT_EQ(f.Menu()->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&ici)), E_FAIL);
  EXPECT_TRUE(f.Handler().Executions.empty());
  ici.lpVerb = MAKEINTRESOURCEA(3);
  ici.lpVerbW = L"rodided";
  EXPECT_EQ(f.Menu()->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&ici)), S_OK);
  ASSERT_EQ(f.Handler().Executions.size(), 1u);
  EXPECT_EQ(f.Handler().Executions[0].Offset, 3u);
}

#if defined(_WIN64)
// A verb string in a 64 KB-aligned block above 4 GB has a zero HIWORD: it is a string
// all the same, whatever its low 16 bits, and nothing runs.
TEST_F(Menu, AVerbStringAbove4GbIsAString) {
  testsupport::THighBlock block;
  ASSERT_NE(block.Base(), nullptr) << "no block above 4 GB";
  f.Handler().Verb = "rodided";
  const struct {
    UINT At;  // the string's low 16 address bits
    const char* Text;
  } cases[] = {{10, "open"}, {0, "open"}, {5, "rodided"}, {0xFFF0, "open"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " at offset " + std::to_string(c.At));
    const char* verb = block.Put(c.At, c.Text);
    ASSERT_NE(verb, nullptr);
    ASSERT_EQ(HIWORD(reinterpret_cast<UINT_PTR>(verb)), 0u);
    f.Handler().Executions.clear();
    CMINVOKECOMMANDINFO ici = {};
    ici.cbSize = sizeof ici;
    ici.lpVerb = verb;
    EXPECT_EQ(f.Menu()->InvokeCommand(&ici), E_FAIL);
    EXPECT_TRUE(f.Handler().Executions.empty());
  }
}

// An identifier beyond 32 bits names no entry: cut to its low half it would be one.
TEST_F(Menu, AnIdentifierBeyond32BitsIsNoEntrysOffset) {
  f.Handler().HelpText = "help";
  f.Handler().Verb = "rodided";
  char buffer[64];
  const UINT_PTR beyond = (static_cast<UINT_PTR>(1) << 32) | 1;
  for (UINT type : {static_cast<UINT>(GCS_HELPTEXTA), static_cast<UINT>(GCS_VERBA)}) {
    f.Handler().HelpOffsets.clear();
    f.Handler().VerbOffsets.clear();
    EXPECT_EQ(f.Menu()->GetCommandString(beyond, type, nullptr, buffer, sizeof buffer), S_OK);
    const std::vector<UINT>& offsets = type == GCS_VERBA ? f.Handler().VerbOffsets : f.Handler().HelpOffsets;
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_GT(offsets[0], 14u) << "answered for an entry the shell did not ask about";
  }
}
#endif

TEST_F(Menu, InvokeCommandWithoutARecordFails) {
  EXPECT_TRUE(FAILED(f.Menu()->InvokeCommand(nullptr)));
  EXPECT_TRUE(f.Handler().Executions.empty());
}

// GetCommandString: the bytes it leaves in a buffer filled with a marker first.
const char kMarker = '\x5A';
const wchar_t kWideMarker = 0x5A5A;

struct TAnsiCase {
  const char* Name;
  UINT Type;
  std::string Text;
  UINT CchMax;
  std::string Written;  // bytes from the start, terminator included; the rest stays marked
};

TEST_F(Menu, AnsiCommandStringsAreCutToTheBuffer) {
  const std::string help300(300, 'h');
  const TAnsiCase cases[] = {
      {"VerbIntoFourBytes", GCS_VERBA, "rodided", 4, std::string("rod\0", 4)},
      {"VerbWhole", GCS_VERBA, "rodided", 260, std::string("rodided\0", 8)},
      {"VerbExactFit", GCS_VERBA, "rodided", 8, std::string("rodided\0", 8)},
      {"HelpWithUmlaut", GCS_HELPTEXTA, "Verschl\xFCsseln", 260, std::string("Verschl\xFCsseln\0", 14)},
      {"LongHelpIsNotLimitedTo254", GCS_HELPTEXTA, help300, 1024, help300 + std::string(1, '\0')},
      {"OneByteHoldsTheTerminator", GCS_HELPTEXTA, "text", 1, std::string(1, '\0')},
      {"ZeroBytesWriteNothing", GCS_VERBA, "rodided", 0, ""},
      {"EmptyText", GCS_HELPTEXTA, "", 260, std::string(1, '\0')},
  };
  for (const TAnsiCase& c : cases) {
    SCOPED_TRACE(c.Name);
    f.Handler().Verb = c.Text;
    f.Handler().HelpText = c.Text;
    std::vector<char> buffer(1100, kMarker);
    EXPECT_EQ(f.Menu()->GetCommandString(4, c.Type, nullptr, buffer.data(), c.CchMax), S_OK);
    EXPECT_EQ(std::string(buffer.data(), c.Written.size()), c.Written);
    EXPECT_EQ(buffer[c.Written.size()], kMarker) << "written beyond the text";
  }
}

struct TWideCase {
  const char* Name;
  UINT Type;
  std::string Text;
  UINT CchMax;
  std::wstring Written;
};

TEST_F(Menu, WideCommandStringsWidenEachByte) {
  const std::string help300(300, 'h');
  const TWideCase cases[] = {
      {"VerbWhole", GCS_VERBW, "rodided", 260, std::wstring(L"rodided\0", 8)},
      {"VerbIntoThreeUnits", GCS_VERBW, "rodided", 3, std::wstring(L"ro\0", 3)},
      // Byte for unit, no code page: 0xFC is U+00FC, and 0x80 stays U+0080 (not the euro sign).
      {"HelpWithHighBytes", GCS_HELPTEXTW, "Gr\xFC\x80" "e", 260, std::wstring(L"Gr\u00FC\u0080e\0", 6)},
      {"LongHelpStopsAt254", GCS_HELPTEXTW, help300, 1024, std::wstring(254, L'h') + std::wstring(1, L'\0')},
      {"LongHelpIntoASmallerBuffer", GCS_HELPTEXTW, help300, 100, std::wstring(99, L'h') + std::wstring(1, L'\0')},
      {"Exactly254", GCS_HELPTEXTW, std::string(254, 'k'), 1024, std::wstring(254, L'k') + std::wstring(1, L'\0')},
      {"OneUnitHoldsTheTerminator", GCS_VERBW, "rodided", 1, std::wstring(1, L'\0')},
      {"ZeroUnitsWriteNothing", GCS_HELPTEXTW, "text", 0, L""},
  };
  for (const TWideCase& c : cases) {
    SCOPED_TRACE(c.Name);
    f.Handler().Verb = c.Text;
    f.Handler().HelpText = c.Text;
    std::vector<wchar_t> buffer(1100, kWideMarker);
    EXPECT_EQ(f.Menu()->GetCommandString(4, c.Type, nullptr, reinterpret_cast<CHAR*>(buffer.data()), c.CchMax),
              S_OK);
    EXPECT_EQ(std::wstring(buffer.data(), c.Written.size()), c.Written);
    EXPECT_EQ(buffer[c.Written.size()], kWideMarker) << "written beyond the text";
  }
}

TEST_F(Menu, CommandStringsComeFromTheRightHookWithTheShellsId) {
  f.Handler().Verb = "verb";
  f.Handler().HelpText = "help";
  char buffer[64];
  const struct {
    UINT Type;
    const char* Hook;
  } cases[] = {{GCS_VERBA, "GetVerb"}, {GCS_HELPTEXTA, "GetHelpText"}, {GCS_VERBW, "GetVerb"},
               {GCS_HELPTEXTW, "GetHelpText"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Hook);
    f.Handler().Calls.clear();
    f.Handler().HelpOffsets.clear();
    f.Handler().VerbOffsets.clear();
    EXPECT_EQ(f.Menu()->GetCommandString(999, c.Type, nullptr, buffer, 32), S_OK);  // no range test
    EXPECT_EQ(f.Handler().Calls, std::vector<std::string>{c.Hook});
    const std::vector<UINT>& offsets =
        std::strcmp(c.Hook, "GetVerb") == 0 ? f.Handler().VerbOffsets : f.Handler().HelpOffsets;
    EXPECT_EQ(offsets, std::vector<UINT>{999});
  }
}

TEST_F(Menu, OtherCommandStringQueriesLeaveTheBufferAlone) {
  f.Handler().Verb = "rodided";
  f.Handler().HelpText = "help";
  for (UINT type : {static_cast<UINT>(GCS_VALIDATEA), static_cast<UINT>(GCS_VALIDATEW), 3u, 7u, 0x100u}) {
    SCOPED_TRACE("uType " + std::to_string(type));
    std::vector<char> buffer(64, kMarker);
    EXPECT_EQ(f.Menu()->GetCommandString(0, type, nullptr, buffer.data(), 32), S_OK);
    EXPECT_EQ(buffer, std::vector<char>(64, kMarker));
  }
  EXPECT_TRUE(f.Handler().Calls.empty());
}

TEST_F(Menu, NoHookFailureLeavesTheComMethods) {
  f.Handler().EntriesToInsert = 1;
  char text[32] = {};
  CMINVOKECOMMANDINFO ici = {};
  ici.cbSize = sizeof ici;
  ici.lpVerb = MAKEINTRESOURCEA(1);
  TShellMenu menu;
  f.Handler().ThrowFrom = THook::BuildMenu;
  EXPECT_TRUE(FAILED(f.Menu()->QueryContextMenu(menu.Get(), 0, 1, 100, CMF_NORMAL | CMF_EXPLORE)));
  f.Handler().ThrowFrom = THook::GetHelpText;
  EXPECT_TRUE(FAILED(f.Menu()->GetCommandString(0, GCS_HELPTEXTA, nullptr, text, sizeof text)));
  EXPECT_TRUE(FAILED(f.Menu()->GetCommandString(0, GCS_HELPTEXTW, nullptr, text, sizeof text / 2)));
  f.Handler().ThrowFrom = THook::GetVerb;
  EXPECT_TRUE(FAILED(f.Menu()->GetCommandString(0, GCS_VERBA, nullptr, text, sizeof text)));
  EXPECT_TRUE(FAILED(f.Menu()->GetCommandString(0, GCS_VERBW, nullptr, text, sizeof text / 2)));
  f.Handler().ThrowFrom = THook::ExecuteCommand;
  EXPECT_TRUE(FAILED(f.Menu()->InvokeCommand(&ici)));
  // Still usable afterwards.
  f.Handler().ThrowFrom = THook::None;
  EXPECT_EQ(f.Menu()->InvokeCommand(&ici), S_OK);
}

TEST_F(Menu, QueriesLeaveNoStateBehind) {
  f.Handler().EntriesToInsert = 2;
  f.Handler().HelpText = "help";
  TShellMenu first;
  EXPECT_EQ(f.Menu()->QueryContextMenu(first.Get(), 0, 100, 200, CMF_EXPLORE), 2);
  char text[16];
  EXPECT_EQ(f.Menu()->GetCommandString(1, GCS_HELPTEXTA, nullptr, text, sizeof text), S_OK);
  TShellMenu second;
  EXPECT_EQ(f.Menu()->QueryContextMenu(second.Get(), 2, 300, 400, CMF_EXPLORE), 2);
  EXPECT_EQ(MenuIds(second.Get()), (std::vector<UINT>{1, 2, 300, 301, 3}));
  EXPECT_FALSE(f.Handler().FolderMode());
}

// The COM identity as the shell sees it.
TEST(Handler, AnswersForItsFourInterfacesOnly) {
  THandlerFixture f;
  ASSERT_NE(f.Init(), nullptr);
  EXPECT_FALSE(f.Handler().FolderMode());  // the construction step
  struct TCase {
    const IID* Iid;
    const char* Name;
    HRESULT Expected;
  };
  const TCase cases[] = {
      {&IID_IUnknown, "IUnknown", S_OK},
      {&IID_ISupportErrorInfo, "ISupportErrorInfo", S_OK},
      {&IID_IContextMenu, "IContextMenu", S_OK},
      {&IID_IShellExtInit, "IShellExtInit", S_OK},
      {&IID_IContextMenu2, "IContextMenu2", E_NOINTERFACE},
      {&IID_IContextMenu3, "IContextMenu3", E_NOINTERFACE},
      {&IID_IObjectWithSite, "IObjectWithSite", E_NOINTERFACE},
      {&IID_IShellPropSheetExt, "IShellPropSheetExt", E_NOINTERFACE},
      {&IID_IPersistFile, "IPersistFile", E_NOINTERFACE},
      {&IID_IDispatch, "IDispatch", E_NOINTERFACE},
  };
  IUnknown* identity = nullptr;
  ASSERT_EQ(f.Init()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  ISupportErrorInfo* sei = nullptr;
  ASSERT_EQ(f.Menu()->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (IUnknown* from : {static_cast<IUnknown*>(f.Init()), static_cast<IUnknown*>(f.Menu())}) {
      void* out = reinterpret_cast<void*>(1);
      EXPECT_EQ(from->QueryInterface(*c.Iid, &out), c.Expected);
      if (c.Expected != S_OK) {
        EXPECT_EQ(out, nullptr);
        continue;
      }
      IUnknown* back = nullptr;
      ASSERT_EQ(static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
      EXPECT_EQ(back, identity);
      back->Release();
      static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(*c.Iid), c.Expected == S_OK ? S_OK : S_FALSE);
  }
  sei->Release();
  identity->Release();
  EXPECT_EQ(f.Handler().RefCount(), 2);  // the fixture's two
}

TEST(Handler, IsDestroyedAtItsLastReleaseAndLeavesTheLiveCount) {
  THandlerFixture f;
  ASSERT_NE(f.Init(), nullptr);
  EXPECT_EQ(f.Server().ObjectCount(), 1);
  IContextMenu* extra = nullptr;
  IShellExtInit* init = nullptr;
  ASSERT_EQ(f.Factory().CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&extra)), S_OK);
  EXPECT_EQ(f.Server().ObjectCount(), 2);
  ASSERT_EQ(extra->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  extra->Release();
  EXPECT_EQ(shellexttest::TRecordingHandler::Destroyed, 0);
  init->Release();
  EXPECT_EQ(shellexttest::TRecordingHandler::Destroyed, 1);
  EXPECT_EQ(f.Server().ObjectCount(), 1);
}

TEST(Handler, AggregatedItsInterfacesAnswerForTheOuterObject) {
  THandlerFixture f;
  struct TOuter final : IUnknown {
    LONG Refs = 1;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      *ppv = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
      if (!*ppv) return E_NOINTERFACE;
      AddRef();
      return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++Refs; }
    STDMETHODIMP_(ULONG) Release() override { return --Refs; }
  } outer;
  IUnknown* inner = nullptr;
  ASSERT_EQ(f.Factory().CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  IContextMenu* menu = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  EXPECT_EQ(outer.Refs, 2);
  IUnknown* identity = nullptr;
  ASSERT_EQ(menu->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  menu->Release();
  EXPECT_EQ(outer.Refs, 1);
  IContextMenu* refused = nullptr;
  EXPECT_EQ(f.Factory().CreateInstance(&outer, IID_IContextMenu, reinterpret_cast<void**>(&refused)),
            CLASS_E_NOAGGREGATION);
  const int before = shellexttest::TRecordingHandler::Destroyed;
  inner->Release();
  EXPECT_EQ(shellexttest::TRecordingHandler::Destroyed, before + 1);
}

} // namespace
