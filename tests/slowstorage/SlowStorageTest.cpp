// A right-click on a file on storage that does not answer: a share over a slow link, a
// server that stopped answering, a disk spinning up. Both menus must arrive anyway, with
// Decrypt enabled, and the calls still waiting must end safely later, the module staying
// loaded until they have. Wine cannot make such storage: the module's file-system imports
// are patched to stand-ins that wait on an event the test sets when the share may answer.
// The module's work runs on the system's thread pool, or, where its run-time look-up finds
// none (Windows XP), on threads of its own; both ways are tested.
#include <functional>
#include <tuple>

#include "environment/BoundedWork.h"
#include "support/ExplorerFixture.h"
#include "support/ImportPatch.h"
#include "support/ProcAddressPatch.h"
#include "support/Waits.h"

using testsupport::TImportPatch;
using vcl::TComPtr;
using testsupport::WaitUntil;

namespace slowstorage {
namespace {

// How long the test lets a menu take while the share hangs, and lets the late calls take
// to reach the share and to end once it answers: far beyond anything the module may wait,
// also on a busy or emulated machine. The share answers only when the test says so: a
// menu that waited for it would not arrive at all.
const DWORD kGenerousMs = testsupport::kGenerousWaitMs;
const LONG kMostLateCalls = 4;

// The calls of the Decrypt rule that can be made to hang.
enum TCall { callAttributes = 1, callOpen = 2, callRead = 4, callVersion = 8 };
const int kEveryCall = callAttributes | callOpen | callRead | callVersion;

// The share as the module's patched imports see it: calls about Path hang while Answer
// is not set.
struct THungShare {
  std::string Path;
  int Hanging = 0;
  HANDLE Answer = nullptr;
  DWORD AnswerDelayMs = 0;  // how long after Answer a call still takes
  volatile LONG Calls = 0;
  volatile LONG Waiting = 0;
  volatile LONG MostWaiting = 0;
  // The threads that made the calls, each handle open, so that their ends can be seen.
  CRITICAL_SECTION Lock;
  std::vector<HANDLE> Threads;
};
THungShare g_share;

void Hang(TCall call) {
  if (!(g_share.Hanging & call)) return;
  InterlockedIncrement(&g_share.Calls);
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0);
  EnterCriticalSection(&g_share.Lock);
  g_share.Threads.push_back(self);
  // Atomic like the decrement below: a late call may still arrive while others end.
  const LONG waiting = InterlockedIncrement(&g_share.Waiting);
  if (waiting > g_share.MostWaiting) g_share.MostWaiting = waiting;
  LeaveCriticalSection(&g_share.Lock);
  WaitForSingleObject(g_share.Answer, INFINITE);
  if (g_share.AnswerDelayMs) Sleep(g_share.AnswerDelayMs);
  InterlockedDecrement(&g_share.Waiting);
}

bool OnShare(LPCSTR name) { return name && lstrcmpiA(name, g_share.Path.c_str()) == 0; }

DWORD WINAPI HungAttributes(LPCSTR name) {
  if (OnShare(name)) Hang(callAttributes);
  return GetFileAttributesA(name);
}
HANDLE WINAPI HungCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                             DWORD flags, HANDLE templateFile) {
  if (OnShare(name)) Hang(callOpen);
  return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}
// The module reads no other file while it builds a menu.
BOOL WINAPI HungReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  Hang(callRead);
  return ReadFile(file, buffer, size, read, overlapped);
}
DWORD WINAPI HungVersionSize(LPCSTR name, LPDWORD handle) {
  if (OnShare(name)) Hang(callVersion);
  return GetFileVersionInfoSizeA(name, handle);
}
BOOL WINAPI HungVersionInfo(LPCSTR name, DWORD handle, DWORD size, LPVOID data) {
  if (OnShare(name)) Hang(callVersion);
  return GetFileVersionInfoA(name, handle, size, data);
}

// The same for a name the ANSI code page cannot carry, which the rule asks for by its
// UTF-16 form.
std::wstring g_widePath;
bool OnShareW(LPCWSTR name) { return name && lstrcmpiW(name, g_widePath.c_str()) == 0; }
DWORD WINAPI HungAttributesW(LPCWSTR name) {
  if (OnShareW(name)) Hang(callAttributes);
  return GetFileAttributesW(name);
}
HANDLE WINAPI HungCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (OnShareW(name)) Hang(callOpen);
  return CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

enum TWorkers { onThreadPool, onOwnThreads };
const char* WorkersName(TWorkers w) { return w == onThreadPool ? "ThreadPool" : "OwnThreads"; }

DWORD WINAPI EndsWith42(void*) { return 42; }
void CALLBACK SetsItsEvent(PTP_CALLBACK_INSTANCE, void* event) { SetEvent(static_cast<HANDLE>(event)); }

const UINT kNotBuilt = 0xFFFF;

class SlowStorage : public explorertest::ExplorerTest {
protected:
  void SetUp() override {
    ExplorerTest::SetUp();
    InitializeCriticalSection(&g_share.Lock);
    g_share.Path.clear();
    g_share.Hanging = 0;
    g_share.AnswerDelayMs = 0;
    g_share.Calls = g_share.Waiting = g_share.MostWaiting = 0;
    g_share.Answer = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetLanguage(1);
    // These tests are about the bound; those that check what the rules decide lift it.
    liftBound = false;
    LoadModules();
    canUnloadNow = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(dll->Proc("DllCanUnloadNow")));
  }

  // Whatever the test left waiting ends, and the module is idle again, before the patches
  // go and the module is unloaded.
  void TearDown() override {
    SetEvent(g_share.Answer);
    EXPECT_TRUE(WaitUntil([] { return g_share.Waiting == 0; }));
    ReleaseObjects();
    if (dll) {
      EXPECT_TRUE(WaitUntil([this] { return canUnloadNow() == S_OK; })) << "late work never ended";
    }
    patches.clear();
    lookups.reset();
    ExplorerTest::TearDown();
    EXPECT_TRUE(WaitUntil([] { return GetModuleHandleA(testsupport::DllName()) == nullptr; }));
    for (HANDLE thread : g_share.Threads) CloseHandle(thread);
    g_share.Threads.clear();
    CloseHandle(g_share.Answer);
    DeleteCriticalSection(&g_share.Lock);
  }

  // The module's calls of `calls` on path hang from now on until Answer.
  void HangOn(const std::string& path, int calls, TWorkers workers) {
    g_share.Path = path;
    g_share.Hanging = calls;
    Patch("kernel32.dll", "GetFileAttributesA", reinterpret_cast<void*>(&HungAttributes));
    Patch("kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&HungCreateFile));
    Patch("kernel32.dll", "ReadFile", reinterpret_cast<void*>(&HungReadFile));
    // The version functions and the thread pool are found at run time.
    lookups.reset();  // one at a time
    lookups.reset(new testsupport::TProcAddressPatch(dll->Get()));
    EXPECT_TRUE(lookups->Applied());
    lookups->Answer("GetFileVersionInfoSizeA", reinterpret_cast<void*>(&HungVersionSize));
    lookups->Answer("GetFileVersionInfoA", reinterpret_cast<void*>(&HungVersionInfo));
    // A system without the thread pool, as Windows XP is.
    if (workers == onOwnThreads) lookups->Answer("TrySubmitThreadpoolCallback", nullptr);
  }
  void Patch(const char* from, const char* function, void* standIn) {
    patches.emplace_back(new TImportPatch(dll->Get(), from, function, standIn));
    EXPECT_TRUE(patches.back()->Applied()) << function;
  }
  void Answer() { SetEvent(g_share.Answer); }

  // Drops every object of the module the test holds, as the shell does with a closed menu.
  void ReleaseObjects() {
    commands.Clear();
    root.Reset();
    explorer.reset();
    host.reset();
  }

  // The classic menu for one path: the Decrypt entry's state, or kNotBuilt. The menu must
  // be complete and arrive within the generous bound.
  UINT ClassicDecryptState(const std::string& path) {
    if (!host) LoadModule();
    EXPECT_EQ(Select({path}), S_OK);
    const DWORD started = GetTickCount();
    EXPECT_EQ(BuildAt(0), 15);
    EXPECT_LT(GetTickCount() - started, kGenerousMs) << "the menu waited for the share";
    std::vector<testsupport::TMenuEntry> menu = Entries();
    if (menu.size() < 2 || menu[1].Sub.size() != 7) {
      ADD_FAILURE() << "no complete product menu";
      return kNotBuilt;
    }
    EXPECT_EQ(menu[1].Sub[1].Caption, "&Decrypt");
    return menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED);
  }

  // Decrypt's GetState in Windows 11's tree, within the generous bound.
  HRESULT TreeDecryptState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE& state) {
    state = 0xFF;
    const DWORD started = GetTickCount();
    const HRESULT hr = commands[1]->GetState(items, okToBeSlow, &state);
    EXPECT_LT(GetTickCount() - started, kGenerousMs) << "the command waited for the share";
    return hr;
  }

  // Every command but Decrypt, and the root, answer at once, enabled.
  void ExpectTheOthersEnabled(IShellItemArray* items) {
    for (size_t i = 0; i < commands.Size(); ++i) {
      if (i == 1) continue;
      EXPCMDSTATE state = 0xFF;
      EXPECT_EQ(commands[i]->GetState(items, FALSE, &state), S_OK) << i;
      EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED)) << i;
    }
    EXPCMDSTATE state = 0xFF;
    EXPECT_EQ(root->GetState(items, FALSE, &state), S_OK);
    EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  }

  HRESULT(WINAPI* canUnloadNow)() = nullptr;
  std::vector<std::unique_ptr<TImportPatch>> patches;
  std::unique_ptr<testsupport::TProcAddressPatch> lookups;
};

// --- menus while calls hang ----------------------------------------------------------------

enum TContent { plainText, executableWithoutVersion };

struct THungCase {
  const char* Name;
  TContent Content;
  int Calls;  // those that hang
};
void PrintTo(const THungCase& c, std::ostream* os) { *os << c.Name; }
const THungCase kHungCases[] = {
    {"EveryCall", plainText, kEveryCall},
    {"TheAttributeQuery", plainText, callAttributes},
    {"TheOpen", plainText, callOpen},
    {"TheRead", plainText, callRead},
    {"TheVersionQuery", executableWithoutVersion, callVersion},
};

class HungCalls : public SlowStorage, public ::testing::WithParamInterface<std::tuple<THungCase, TWorkers>> {};

std::string HungCaseName(const ::testing::TestParamInfo<std::tuple<THungCase, TWorkers>>& info) {
  return std::string(std::get<0>(info.param).Name) + "On" + WorkersName(std::get<1>(info.param));
}

} // namespace

// Today such a file gets Decrypt grayed, after its content was read; with the share
// hanging it is judged as a file whose content lives elsewhere.
TEST_P(HungCalls, BothMenusArriveWithDecryptEnabled) {
  const THungCase& c = std::get<0>(GetParam());
  const std::string path = c.Content == plainText ? files->WriteFile("notes.txt", "just text")
                                                  : files->WriteFile("setup.exe", "MZ" + std::string(200, '\x90'));
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray({path}));
  ASSERT_NE(items.Get(), nullptr);
  HangOn(path, c.Calls, std::get<1>(GetParam()));

  EXPECT_EQ(ClassicDecryptState(path), 0u);
  // The call given up on may reach the share only after the menu arrived.
  EXPECT_TRUE(WaitUntil([] { return g_share.Waiting >= 1; })) << "no call was left waiting: the case made nothing hang";

  OpenTree(items.Get());
  EXPCMDSTATE state = 0;
  EXPECT_EQ(TreeDecryptState(items.Get(), TRUE, state), S_OK) << "no E_PENDING once slow work is allowed";
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  // Without slow work allowed the file is never read; its attributes, late or not, decide
  // nothing for a plain file.
  EXPECT_EQ(TreeDecryptState(items.Get(), FALSE, state), E_PENDING);
  ExpectTheOthersEnabled(items.Get());
  EXPECT_LE(g_share.Waiting, kMostLateCalls);
}

INSTANTIATE_TEST_SUITE_P(Cases, HungCalls,
                         ::testing::Combine(::testing::ValuesIn(kHungCases), ::testing::Values(onThreadPool, onOwnThreads)),
                         HungCaseName);

// One name outside the code page on the hung share: its attribute query and open go by
// its UTF-16 form, and are bounded as any other.
TEST_F(SlowStorage, ANameOutsideTheCodePageIsBoundedToo) {
  g_widePath = testsupport::WidenAnsi(files->Path()) + L"\\\u0141\u00F3d\u017A.txt";
  g_share.Hanging = kEveryCall;
  Patch("kernel32.dll", "GetFileAttributesW", reinterpret_cast<void*>(&HungAttributesW));
  Patch("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&HungCreateFileW));
  if (!host) LoadModule();
  ASSERT_EQ(host->InitializeW({g_widePath}), S_OK);
  const DWORD started = GetTickCount();
  EXPECT_EQ(BuildAt(0), 15);
  EXPECT_LT(GetTickCount() - started, kGenerousMs) << "the menu waited for the share";
  std::vector<testsupport::TMenuEntry> menu = Entries();
  ASSERT_GE(menu.size(), 2u);
  ASSERT_EQ(menu[1].Sub.size(), 7u);
  EXPECT_EQ(menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED), 0u);
  EXPECT_TRUE(WaitUntil([] { return g_share.Waiting >= 1; })) << "no call was left waiting";
}

namespace {

class HungShare : public SlowStorage, public ::testing::WithParamInterface<TWorkers> {
protected:
  // One menu on a file of the hung share, closed again: the module's one call on it still
  // waits, and the test holds no object of the module.
  void LeaveACallWaiting() {
    const std::string path = files->WriteFile("notes.txt", "just text");
    HangOn(path, kEveryCall, GetParam());
    EXPECT_EQ(ClassicDecryptState(path), 0u);
    ReleaseObjects();
    ASSERT_TRUE(WaitUntil([] { return g_share.Waiting >= 1; })) << "no call was left waiting";
    ASSERT_EQ(g_share.Waiting, 1);
  }
};

std::string WorkersParamName(const ::testing::TestParamInfo<TWorkers>& info) { return WorkersName(info.param); }

} // namespace

// Without slow work allowed, Windows 11's command answers what the one attribute query
// decides at once, when it comes in time; when it is late, Explorer is asked to come back.
TEST_P(HungShare, AFolderIsAnsweredAtOnceUnlessItsAttributesAreLate) {
  const std::string folder = files->MakeDir("projects");
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray({folder}));
  ASSERT_NE(items.Get(), nullptr);
  OpenTree(items.Get());
  HangOn(folder, kEveryCall & ~callAttributes, GetParam());
  // Attributes that come in time, however slow the machine.
  LiftBound(true);
  EXPCMDSTATE state = 0;
  EXPECT_EQ(TreeDecryptState(items.Get(), FALSE, state), S_OK);
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  EXPECT_EQ(g_share.Calls, 0) << "a folder's state needs its attributes only";

  LiftBound(false);
  g_share.Hanging = kEveryCall;
  EXPECT_EQ(TreeDecryptState(items.Get(), FALSE, state), E_PENDING);
  EXPECT_EQ(TreeDecryptState(items.Get(), TRUE, state), S_OK);
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  EXPECT_TRUE(WaitUntil([] { return g_share.Waiting >= 2; }));
  EXPECT_EQ(g_share.Waiting, 2) << "each GetState left its attribute query waiting";
  EXPECT_EQ(ClassicDecryptState(folder), 0u);
}

TEST_P(HungShare, DllCanUnloadNowIsFalseWhileACallWaits) {
  ASSERT_NO_FATAL_FAILURE(LeaveACallWaiting());
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "the late call still runs the module's code";
  Answer();
  EXPECT_TRUE(WaitUntil([this] { return canUnloadNow() == S_OK; }));
}

// The shell unloads the module while a call still waits: the call's own reference keeps
// it loaded, and the call drops it as it ends, unloading the module on its own thread.
TEST_P(HungShare, TheLateCallUnloadsTheModuleAsItEnds) {
  ASSERT_NO_FATAL_FAILURE(LeaveACallWaiting());
  // While the module is surely loaded; the waiting call is in its stand-in.
  patches.clear();
  lookups.reset();
  dll.reset();
  EXPECT_NE(GetModuleHandleA(testsupport::DllName()), nullptr) << "unloaded under the waiting call";

  Answer();
  EXPECT_TRUE(WaitUntil([] { return GetModuleHandleA(testsupport::DllName()) == nullptr; }));
  if (GetParam() == onOwnThreads) {
    ASSERT_EQ(g_share.Threads.size(), 1u);
    EXPECT_EQ(WaitForSingleObject(g_share.Threads[0], kGenerousMs), WAIT_OBJECT_0) << "its thread did not end";
  }
  // Nothing of the module is left behind to run when threads end or the pool works.
  HANDLE thread = CreateThread(nullptr, 0, &EndsWith42, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(thread);
  HANDLE ran = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(TrySubmitThreadpoolCallback(&SetsItsEvent, ran, nullptr));
  EXPECT_EQ(WaitForSingleObject(ran, kGenerousMs), WAIT_OBJECT_0);
  CloseHandle(ran);
}

// A dead server cannot pile up threads: once four calls wait, no new one starts, and each
// menu is built at once with Decrypt enabled.
TEST_P(HungShare, TwelveMoreMenusLeaveAtMostFourCallsWaiting) {
  const std::string path = files->WriteFile("notes.txt", "just text");
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray({path}));
  ASSERT_NE(items.Get(), nullptr);
  HangOn(path, kEveryCall, GetParam());
  for (int menu = 0; menu < 1 + 12; ++menu) {
    SCOPED_TRACE(menu);
    EXPECT_EQ(ClassicDecryptState(path), 0u);
  }
  // One after the other, the first four menus each leave a call, which may reach the
  // share only after its menu arrived.
  EXPECT_TRUE(WaitUntil([] { return g_share.Calls >= kMostLateCalls; }));
  EXPECT_GE(g_share.Waiting, 1);
  EXPECT_LE(g_share.MostWaiting, kMostLateCalls);
  const LONG calls = g_share.Calls;
  EXPECT_LE(calls, kMostLateCalls);

  OpenTree(items.Get());
  EXPCMDSTATE state = 0;
  EXPECT_EQ(TreeDecryptState(items.Get(), TRUE, state), S_OK);
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  EXPECT_EQ(TreeDecryptState(items.Get(), FALSE, state), E_PENDING);
  EXPECT_EQ(g_share.Calls, calls) << "a new call started beyond the limit";
  EXPECT_EQ(canUnloadNow(), S_FALSE);
}

INSTANTIATE_TEST_SUITE_P(Workers, HungShare, ::testing::Values(onThreadPool, onOwnThreads), WorkersParamName);

// --- a share that answers --------------------------------------------------------------

namespace {

class AnsweringShare
    : public SlowStorage,
      public ::testing::WithParamInterface<std::tuple<menutest::TDecryptCase, TWorkers>> {};

std::string AnsweringName(const ::testing::TestParamInfo<std::tuple<menutest::TDecryptCase, TWorkers>>& info) {
  return std::string(std::get<0>(info.param).Name) + "On" + WorkersName(std::get<1>(info.param));
}

bool ReadsTheFile(menutest::TDecryptSelection s) {
  return s == menutest::selPlainFile || s == menutest::selEncryptedFile || s == menutest::selMissingPath;
}

} // namespace

// Every answer that comes in time is today's: the plain file grayed, the product's file
// enabled, and E_PENDING only where the file must be read.
TEST_P(AnsweringShare, EveryAnswerIsAsToday) {
  const menutest::TDecryptCase& c = std::get<0>(GetParam());
  const std::vector<std::string> paths = menutest::MakeDecryptSelection(*files, c.Selection);
  auto items = TComPtr<IShellItemArray>::Adopt(c.Selection == menutest::selMissingPath
                                                   ? testsupport::TTestShellItemArray::CreateFromPaths({testsupport::WidenAnsi(paths[0])})
                                                   : testsupport::MakeSystemItemArray(paths));
  ASSERT_NE(items.Get(), nullptr);
  Answer();
  HangOn(paths[0], kEveryCall, std::get<1>(GetParam()));
  // Answers that come in time, however slow the machine.
  LiftBound(true);

  ASSERT_EQ(Select(paths), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  std::vector<testsupport::TMenuEntry> menu = Entries();
  ASSERT_GE(menu.size(), 2u);
  ASSERT_GE(menu[1].Sub.size(), 2u);
  EXPECT_EQ(menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED), c.State);
  if (paths.size() == 1) {
    EXPECT_GT(g_share.Calls, 0) << "the stand-ins were not on the rule's path";
  }

  OpenTree(items.Get());
  const EXPCMDSTATE expected = c.State == MFS_GRAYED ? ECS_DISABLED : ECS_ENABLED;
  EXPCMDSTATE state = 0;
  const HRESULT quick = TreeDecryptState(items.Get(), FALSE, state);
  if (ReadsTheFile(c.Selection)) {
    EXPECT_EQ(quick, E_PENDING);
    EXPECT_EQ(TreeDecryptState(items.Get(), TRUE, state), S_OK);
  } else {
    EXPECT_EQ(quick, S_OK);
  }
  EXPECT_EQ(state, expected);
}

INSTANTIATE_TEST_SUITE_P(Selections, AnsweringShare,
                         ::testing::Combine(::testing::ValuesIn(menutest::kDecryptCases),
                                            ::testing::Values(onThreadPool, onOwnThreads)),
                         AnsweringName);

// The rule tests lift the bound: an answer later than the module would wait for is the
// rule's answer then, not the bound's.
TEST_F(SlowStorage, ALiftedBoundTakesTheRulesAnswerHoweverLateItComes) {
  const std::string path = files->WriteFile("notes.txt", "just text");
  Answer();
  g_share.AnswerDelayMs = 4 * environment::kFileSystemBoundMs;
  HangOn(path, callAttributes, onThreadPool);
  LiftBound(true);
  EXPECT_EQ(ClassicDecryptState(path), static_cast<UINT>(MFS_GRAYED));
  EXPECT_EQ(g_share.Calls, 1) << "the stand-in was not on the rule's path";
  EXPECT_EQ(g_share.Waiting, 0) << "the call was left behind";
}

} // namespace slowstorage
