// qvTaskDialog in the real module, called through its convention (the register
// convention of the setup program's tools in 32-bit code, the one 64-bit convention in
// 64-bit code) with counted strings. On Windows Vista and later a stand-in for TaskDialog (handed out by
// the module's own GetProcAddress import) records what the dialog would show; as
// Windows XP, in a child process, the message box fallback is shown for real.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "CallStubs.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/ImportPatch.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModulePaths.h"

using setuptest::TBoxWatcher;
using testsupport::TImportPatch;
using testsupport::TLoadedDll;
using testsupport::TMessageBoxRecorder;

namespace {

const DWORD kLoadFromSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// A counted 8-bit string as the callers hold their texts: reference count and length
// before the first character, a NUL after the last. The length may be set shorter
// than the characters to show that it, not the NUL, ends the text.
class TCountedText {
public:
  explicit TCountedText(const std::string& chars) : TCountedText(chars, chars.size()) {}
  TCountedText(const std::string& chars, size_t length) : FBlock(8 + chars.size() + 1, '\0') {
    const LONG refs = -1;
    const DWORD len = static_cast<DWORD>(length);
    std::memcpy(&FBlock[0], &refs, 4);
    std::memcpy(&FBlock[4], &len, 4);
    std::memcpy(&FBlock[8], chars.data(), chars.size());
  }
  UINT_PTR Arg() const { return reinterpret_cast<UINT_PTR>(&FBlock[8]); }

private:
  std::vector<char> FBlock;
};

struct TDialogShown {
  HWND Owner;
  HINSTANCE Instance;
  bool TextsNotNull;
  std::wstring Title, Instruction, Content;
  DWORD Buttons;
  UINT_PTR Icon;
};

// Everything the module asks of kernel32 to reach TaskDialog, watched and steered.
class TCommonControls {
public:
  explicit TCommonControls(HMODULE module) {
    Active = this;
    FGetProc.reset(new TImportPatch(module, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&GetProcStand)));
    FLoadEx.reset(new TImportPatch(module, "kernel32.dll", "LoadLibraryExA", reinterpret_cast<void*>(&LoadExStand)));
    FLoad.reset(new TImportPatch(module, "kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(&LoadStand)));
    FFree.reset(new TImportPatch(module, "kernel32.dll", "FreeLibrary", reinterpret_cast<void*>(&FreeStand)));
  }
  ~TCommonControls() {
    FGetProc.reset();
    FLoadEx.reset();
    FLoad.reset();
    FFree.reset();
    Active = nullptr;
  }
  bool Applied() const { return FGetProc->Applied() && FLoadEx->Applied() && FLoad->Applied() && FFree->Applied(); }

  // Steering.
  bool OfferTaskDialog = true;     // GetProcAddress finds "TaskDialog" (the stand-in)
  bool HideAddDllDirectory = false;
  bool FailLoad = false;
  int Button = IDOK;               // what the dialog reports
  bool ReportButton = true;
  HRESULT Result = S_OK;

  // What happened.
  struct TLoad {
    std::string Name;
    bool Extended;
    HANDLE File;
    DWORD Flags;
    HMODULE Result;
  };
  std::vector<TLoad> Loads;  // of comctl32 only
  std::vector<HMODULE> Freed;
  std::vector<HMODULE> AskedForTaskDialog;
  std::vector<TDialogShown> Shown;

private:
  static bool IsCommonControls(LPCSTR name) { return name && _stricmp(name, "comctl32.dll") == 0; }

  static FARPROC WINAPI GetProcStand(HMODULE module, LPCSTR name) {
    auto real = reinterpret_cast<decltype(&GetProcAddress)>(Active->FGetProc->Original());
    if (HIWORD(reinterpret_cast<UINT_PTR>(name))) {
      if (std::strcmp(name, "TaskDialog") == 0) {
        Active->AskedForTaskDialog.push_back(module);
        return Active->OfferTaskDialog ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&TaskDialogStand)) : nullptr;
      }
      if (Active->HideAddDllDirectory && std::strcmp(name, "AddDllDirectory") == 0) return nullptr;
    }
    return real(module, name);
  }
  static HMODULE WINAPI LoadExStand(LPCSTR name, HANDLE file, DWORD flags) {
    auto real = reinterpret_cast<decltype(&LoadLibraryExA)>(Active->FLoadEx->Original());
    HMODULE result = Active->FailLoad && IsCommonControls(name) ? nullptr : real(name, file, flags);
    if (IsCommonControls(name)) Active->Loads.push_back({name, true, file, flags, result});
    return result;
  }
  static HMODULE WINAPI LoadStand(LPCSTR name) {
    auto real = reinterpret_cast<decltype(&LoadLibraryA)>(Active->FLoad->Original());
    HMODULE result = Active->FailLoad && IsCommonControls(name) ? nullptr : real(name);
    if (IsCommonControls(name)) Active->Loads.push_back({name, false, nullptr, 0, result});
    return result;
  }
  static BOOL WINAPI FreeStand(HMODULE module) {
    auto real = reinterpret_cast<decltype(&FreeLibrary)>(Active->FFree->Original());
    Active->Freed.push_back(module);
    return real(module);
  }
  static HRESULT WINAPI TaskDialogStand(HWND owner, HINSTANCE instance, PCWSTR title, PCWSTR instruction,
                                        PCWSTR content, DWORD buttons, PCWSTR icon, int* button) {
    TDialogShown shown = {owner,         instance,  title && instruction && content, title ? title : L"",
                          instruction ? instruction : L"", content ? content : L"", buttons,
                          reinterpret_cast<UINT_PTR>(icon)};
    Active->Shown.push_back(shown);
    if (button && Active->ReportButton) *button = Active->Button;
    return Active->Result;
  }

  static TCommonControls* Active;
  std::unique_ptr<TImportPatch> FGetProc, FLoadEx, FLoad, FFree;
};

TCommonControls* TCommonControls::Active = nullptr;

#ifdef _WIN64
// One call of the export as 64-bit callers make it: Owner, Title, MainInstruction and
// Content in RCX, RDX, R8 and R9; Icon and Buttons on the stack, left to the caller.
int CallWithArgs(FARPROC function, const UINT_PTR (&args)[6]) {
  TCallCheck check = {-1, 0};
  const int result = static_cast<int>(CallWin64Convention6(function, args, &check));
  EXPECT_EQ(check.StackDelta, 0) << "the caller owns the stack";
  EXPECT_EQ(check.KeptRegisters, 1);
  return result;
}
#else
// One call of the export as its callers make it: Owner, Title and MainInstruction in
// EAX, EDX and ECX; Content, Icon and Buttons pushed in that order.
int CallWithArgs(FARPROC function, const UINT_PTR (&args)[6]) {
  TCallCheck check = {-1, 0};
  DWORD narrow[6];
  for (int i = 0; i < 6; ++i) narrow[i] = static_cast<DWORD>(args[i]);
  const int result = static_cast<int>(CallRegisterConvention6(function, narrow, &check));
  EXPECT_EQ(check.StackDelta, 0) << "the callee removes its 12 bytes of stack arguments";
  EXPECT_EQ(check.KeptRegisters, 1);
  return result;
}
#endif

int CallTaskDialog(FARPROC function, HWND owner, UINT_PTR title, UINT_PTR instruction, UINT_PTR content,
                   UINT_PTR icon, DWORD buttons) {
  const UINT_PTR args[6] = {reinterpret_cast<UINT_PTR>(owner), title, instruction, content, icon, buttons};
  return CallWithArgs(function, args);
}

DWORD MajorVersion() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  GetVersionExA(&info);
  return info.dwMajorVersion;
}

class QvTaskDialog : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_GE(MajorVersion(), 6u) << "Vista or later";
    ASSERT_NE(Function, nullptr);
    ASSERT_TRUE(Controls.Applied());
    ASSERT_TRUE(Boxes.Applied());
  }
  int Call(UINT_PTR title, UINT_PTR instruction, UINT_PTR content, UINT_PTR icon = 0, DWORD buttons = 1,
           HWND owner = nullptr) {
    return CallTaskDialog(Function, owner, title, instruction, content, icon, buttons);
  }

  TLoadedDll Dll;
  FARPROC Function = Dll.Proc("qvTaskDialog");
  TCommonControls Controls{Dll.Get()};
  TMessageBoxRecorder Boxes{Dll.Get(), IDOK};
  TCountedText Title{"Title"}, Instruction{"Instruction"}, Content{"Content"};
};

} // namespace

TEST_F(QvTaskDialog, MapsEachButtonOfTheDialogToItsResult) {
  const struct {
    int Button;
    int Result;
  } table[] = {{IDOK, 1}, {IDCANCEL, 2}, {IDRETRY, 4}, {IDYES, 6}, {IDNO, 7}, {IDCLOSE, 3},
               {0, 1},    {IDABORT, 1},  {IDIGNORE, 1}, {9, 1},   {100, 1}, {-1, 1}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.Button);
    Controls.Loads.clear();
    Controls.Freed.clear();
    Controls.AskedForTaskDialog.clear();
    Controls.Button = row.Button;
    EXPECT_EQ(Call(Title.Arg(), Instruction.Arg(), Content.Arg()), row.Result);
    // The library is loaded for the call, asked for TaskDialog and released again.
    ASSERT_EQ(Controls.Loads.size(), 1u);
    const HMODULE loaded = Controls.Loads[0].Result;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Controls.AskedForTaskDialog, std::vector<HMODULE>{loaded});
    EXPECT_EQ(std::count(Controls.Freed.begin(), Controls.Freed.end(), loaded), 1);
  }
  EXPECT_EQ(Controls.Shown.size(), sizeof table / sizeof table[0]);
  EXPECT_TRUE(Boxes.Calls().empty());
}

TEST_F(QvTaskDialog, PassesTheTextsAsWideStringsTakenByTheirLengthAndTheRestUnchanged) {
  ASSERT_TRUE(testsupport::DesktopReady()) << "the dialog's owner is a real window";
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(owner, nullptr) << "no owner window, error " << GetLastError();
  TCountedText title("Gr\xFC\xDF" "e and what follows", 5);  // code page 1252
  TCountedText instruction("Main instruction");
  TCountedText content("line one\r\nline two\n\rend\r");
  const UINT_PTR icon = 0xFFFD;  // TD_INFORMATION_ICON, a MAKEINTRESOURCEW value
  const DWORD buttons = 0x29;
  Call(title.Arg(), instruction.Arg(), content.Arg(), icon, buttons, owner);
  ASSERT_EQ(Controls.Shown.size(), 1u);
  const TDialogShown& shown = Controls.Shown[0];
  EXPECT_EQ(shown.Owner, owner);
  EXPECT_EQ(shown.Instance, nullptr);
  EXPECT_EQ(shown.Title, L"Gr\u00FC\u00DF" L"e");
  EXPECT_EQ(shown.Instruction, L"Main instruction");
  EXPECT_EQ(shown.Content, L"line oneline twoend");  // the lines run together
  EXPECT_EQ(shown.Buttons, buttons);
  EXPECT_EQ(shown.Icon, icon);
  DestroyWindow(owner);
}

#ifdef _WIN64
// Icon may be a string pointer, so it travels at its full 64 bits; Buttons is a 32-bit
// value, whose stack slot's upper half a caller may leave as it was.
TEST_F(QvTaskDialog, TakesIconAtFullWidthAndOnlyTheLowHalfOfButtons) {
  const UINT_PTR icon = static_cast<UINT_PTR>(0x00007FF123456789ull);
  const UINT_PTR buttons = static_cast<UINT_PTR>(0xA5A5A5A500000029ull);
  const UINT_PTR owner = static_cast<UINT_PTR>(0x0000000000C0FFEEull);  // recorded, never used as a window
  const UINT_PTR args[6] = {owner, Title.Arg(), Instruction.Arg(), Content.Arg(), icon, buttons};
  Controls.Button = IDRETRY;
  EXPECT_EQ(CallWithArgs(Function, args), 4);
  ASSERT_EQ(Controls.Shown.size(), 1u);
  const TDialogShown& shown = Controls.Shown[0];
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(shown.Owner), owner);
  EXPECT_EQ(shown.Icon, icon);
  EXPECT_EQ(shown.Buttons, 0x29u);
  EXPECT_EQ(shown.Title, L"Title");
  EXPECT_EQ(shown.Instruction, L"Instruction");
  EXPECT_EQ(shown.Content, L"Content");
}
#endif

TEST_F(QvTaskDialog, NullAndEmptyTextsGoInAsEmptyWideStrings) {
  TCountedText empty("");
  TCountedText lengthZero("not counted", 0);
  Call(0, empty.Arg(), lengthZero.Arg());
  Call(empty.Arg(), 0, 0);
  ASSERT_EQ(Controls.Shown.size(), 2u);
  for (const TDialogShown& shown : Controls.Shown) {
    EXPECT_TRUE(shown.TextsNotNull);
    EXPECT_EQ(shown.Title, L"");
    EXPECT_EQ(shown.Instruction, L"");
    EXPECT_EQ(shown.Content, L"");
  }
}

// A comctl32.dll beside the setup program (in a download folder) must not be loaded.
TEST_F(QvTaskDialog, LoadsTheCommonControlsFromTheSystemDirectoryOnly) {
  Call(Title.Arg(), Instruction.Arg(), Content.Arg());
  ASSERT_EQ(Controls.Loads.size(), 1u);
  EXPECT_TRUE(Controls.Loads[0].Extended);
  EXPECT_EQ(Controls.Loads[0].File, nullptr);
  EXPECT_EQ(Controls.Loads[0].Flags, kLoadFromSystem32);
}

TEST_F(QvTaskDialog, WithoutAddDllDirectoryTheLibraryIsLoadedByName) {
  Controls.HideAddDllDirectory = true;  // a kernel32 that does not know the search flags
  Call(Title.Arg(), Instruction.Arg(), Content.Arg());
  ASSERT_EQ(Controls.Loads.size(), 1u);
  EXPECT_FALSE(Controls.Loads[0].Extended);
  EXPECT_EQ(Controls.Loads[0].Name, "comctl32.dll");
  EXPECT_EQ(Controls.Shown.size(), 1u);
}

TEST_F(QvTaskDialog, WithoutTheLibraryOrItsExportNothingIsShownAndTheResultIs0) {
  Controls.FailLoad = true;
  EXPECT_EQ(Call(Title.Arg(), Instruction.Arg(), Content.Arg()), 0);
  EXPECT_TRUE(Controls.AskedForTaskDialog.empty());
  EXPECT_TRUE(Controls.Freed.empty());

  Controls.FailLoad = false;
  Controls.OfferTaskDialog = false;  // common controls before version 6
  EXPECT_EQ(Call(Title.Arg(), Instruction.Arg(), Content.Arg()), 0);
  ASSERT_EQ(Controls.Loads.size(), 2u);
  const HMODULE loaded = Controls.Loads[1].Result;
  EXPECT_EQ(Controls.AskedForTaskDialog, std::vector<HMODULE>{loaded});
  EXPECT_EQ(Controls.Freed, std::vector<HMODULE>{loaded});

  EXPECT_TRUE(Controls.Shown.empty());
  EXPECT_TRUE(Boxes.Calls().empty());  // no fallback to the message box
}

TEST_F(QvTaskDialog, ADialogThatFailsWithoutAButtonCountsAsOk) {
  Controls.Result = E_FAIL;
  Controls.ReportButton = false;
  EXPECT_EQ(Call(Title.Arg(), Instruction.Arg(), Content.Arg()), 1);
  Controls.Button = IDCANCEL;
  Controls.ReportButton = true;
  EXPECT_EQ(Call(Title.Arg(), Instruction.Arg(), Content.Arg()), 2);  // its HRESULT is not looked at
}

// Wine's own TaskDialog, answered by a user.
TEST(QvTaskDialogReal, ShowsWinesTaskDialogAndReturnsTheButtonChosen) {
  ASSERT_GE(MajorVersion(), 6u);
  ASSERT_TRUE(testsupport::DesktopReady());
  TLoadedDll dll;
  FARPROC function = dll.Proc("qvTaskDialog");
  ASSERT_NE(function, nullptr);
  TCountedText title("Real task dialog"), instruction("Main"), content("first\r\nsecond");
  const DWORD okCancel = 0x9;  // TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON
  TBoxWatcher watcher("Real task dialog", TBoxWatcher::ClickButton, IDCANCEL);
  EXPECT_EQ(CallTaskDialog(function, nullptr, title.Arg(), instruction.Arg(), content.Arg(), 0, okCancel), 2);
  const setuptest::TBoxSeen& seen = watcher.Seen();
  ASSERT_TRUE(seen.Found);
  EXPECT_TRUE(seen.HasButton[IDOK]);
  EXPECT_TRUE(seen.HasButton[IDCANCEL]);
}

// ---- before Windows Vista: the message box -------------------------------------------

// In a child that Wine runs as Windows XP, where the module took version 5 at load.
TEST(QvTaskDialogXpChild, ShowsAMessageBoxWithOkAndCancelAndItsResult) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "runs as a Windows XP child of QvTaskDialog.OnWindowsXp*";
  ASSERT_EQ(MajorVersion(), 5u);
  TLoadedDll dll;
  FARPROC function = dll.Proc("qvTaskDialog");
  ASSERT_NE(function, nullptr);
  TCommonControls controls(dll.Get());
  TMessageBoxRecorder boxes(dll.Get());
  ASSERT_TRUE(boxes.Applied());
  ASSERT_TRUE(testsupport::DesktopReady()) << "the box's owner is a real window";
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(owner, nullptr) << "no owner window, error " << GetLastError();
  TCountedText title("Old system", 3);  // the box reads up to the NUL
  TCountedText instruction("not shown");
  TCountedText content("first line\r\nsecond line");
  for (int answer : {IDOK, IDCANCEL, 0}) {
    boxes.SetAnswer(answer);
    EXPECT_EQ(CallTaskDialog(function, owner, title.Arg(), instruction.Arg(), content.Arg(), 0xFFFD, 0x3F), answer);
  }
  ASSERT_EQ(boxes.Calls().size(), 3u);
  for (const testsupport::TMessageBoxCall& box : boxes.Calls()) {
    EXPECT_EQ(box.Owner, owner);
    EXPECT_EQ(box.Text, "first line\r\nsecond line");  // with its line break
    EXPECT_EQ(box.Caption, "Old system");
    EXPECT_EQ(box.Style, static_cast<UINT>(MB_OKCANCEL));
  }
  EXPECT_TRUE(controls.Loads.empty());
  EXPECT_TRUE(controls.AskedForTaskDialog.empty());
  DestroyWindow(owner);
}

TEST(QvTaskDialogXpChild, ARealBoxWithoutATitleHasAnEmptyCaption) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "runs as a Windows XP child of QvTaskDialog.OnWindowsXp*";
  ASSERT_EQ(MajorVersion(), 5u);
  ASSERT_TRUE(testsupport::DesktopReady());
  TLoadedDll dll;
  FARPROC function = dll.Proc("qvTaskDialog");
  TCountedText content("first line\r\nsecond line");
  const struct {
    int Button;
    int Result;
  } clicks[] = {{IDOK, 1}, {IDCANCEL, 2}};
  for (const auto& click : clicks) {
    TBoxWatcher watcher("", TBoxWatcher::ClickButton, click.Button);
    EXPECT_EQ(CallTaskDialog(function, nullptr, 0, 0, content.Arg(), 0, 0x3F), click.Result);
    const setuptest::TBoxSeen& seen = watcher.Seen();
    ASSERT_TRUE(seen.Found) << "a box with an empty caption";
    EXPECT_TRUE(seen.HasButton[IDOK]);
    EXPECT_TRUE(seen.HasButton[IDCANCEL]);
    EXPECT_FALSE(seen.HasButton[IDYES]);
  }
}

TEST(QvTaskDialogXp, OnWindowsXpShowsAMessageBox) {
  ASSERT_TRUE(testsupport::DesktopReady()) << "the child shows real boxes";
  testsupport::TChildOptions options;
  options.WindowsXp = true;
  EXPECT_EQ(testsupport::RunChildTest("QvTaskDialogXpChild.*", options), 0u);
}
