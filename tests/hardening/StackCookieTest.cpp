// The module's stack cookie, seen in a test-only DLL built as the module is (the same
// options, cookie unit and entry point): set at every load before the first protected
// code runs, neither zero nor the built-in value, and a stack buffer overrun ends the
// process at once with STATUS_STACK_BUFFER_OVERRUN, running nothing after the overrun.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/ChildProcess.h"
#include "support/ImportPatch.h"
#include "support/ModulePaths.h"
#include "support/TempDir.h"

namespace {

typedef std::uintptr_t(__cdecl* TProbeCookie)();
typedef int(__cdecl* TProbeCopy)(const char*, std::size_t);

const char* const kMarkerVariable = "VIDADAZUROVA_COOKIE_MARKER";
const char* const kLengthVariable = "VIDADAZUROVA_COOKIE_LENGTH";
// The child's exit code when the copy returned.
const UINT kReturned = 0x600D;

std::string ProbePath() { return testsupport::BinDir() + "cookie_probe.dll"; }

template <typename T> T Proc(HMODULE module, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::string Variable(const char* name) {
  char value[MAX_PATH * 2] = {};
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length < sizeof value ? std::string(value, length) : std::string();
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

TEST(StackCookie, SetAtEveryLoadBeforeTheConstructors) {
  if (testsupport::IsChildRun()) GTEST_SKIP();
  std::uintptr_t cookies[2] = {};
  for (std::uintptr_t& cookie : cookies) {
    HMODULE probe = LoadLibraryA(ProbePath().c_str());
    ASSERT_NE(probe, nullptr) << ProbePath() << " error " << GetLastError();
    auto cookieNow = Proc<TProbeCookie>(probe, "ProbeCookie");
    auto cookieAtConstruction = Proc<TProbeCookie>(probe, "ProbeCookieAtConstruction");
    ASSERT_TRUE(cookieNow && cookieAtConstruction);
    cookie = cookieNow();
    EXPECT_EQ(cookieAtConstruction(), cookie) << "the constructors ran before the cookie was set";
    FreeLibrary(probe);
    Sleep(20);  // the clock and the counter move on between the loads
  }
#if UINTPTR_MAX > 0xFFFFFFFFu
  const std::uintptr_t builtIn = 0x5F3A9C6E21D4B78Bull;
#else
  const std::uintptr_t builtIn = 0x7D2E9A41u;
#endif
  for (std::uintptr_t cookie : cookies) {
    EXPECT_NE(cookie, 0u);
    EXPECT_NE(cookie, builtIn);
  }
  EXPECT_NE(cookies[0], cookies[1]) << "two loads made the same cookie";
}

// Run in the child: a copy within the buffer, then one of the given length; the marker
// file is written only when the second copy returned.
TEST(StackCookie, ChildCopies) {
  if (!testsupport::IsChildRun()) GTEST_SKIP();
  HMODULE probe = LoadLibraryA(ProbePath().c_str());
  ASSERT_NE(probe, nullptr);
  auto copy = Proc<TProbeCopy>(probe, "ProbeCopy");
  ASSERT_NE(copy, nullptr);
  char text[256];
  for (size_t i = 0; i < sizeof text; ++i) text[i] = static_cast<char>('A' + i % 26);
  ASSERT_EQ(copy(text, 16), 'A');
  const std::size_t length = std::stoul(Variable(kLengthVariable));
  volatile int result = copy(text, length);
  // Nothing below may run after an overrun.
  HANDLE marker = CreateFileA(Variable(kMarkerVariable).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  std::fflush(stdout);
  ExitProcess(result == 'A' ? kReturned : 1);
}

TEST(StackCookie, OverrunEndsTheProcessAtOnce) {
  if (testsupport::IsChildRun()) GTEST_SKIP();
  testsupport::TTempDir dir;
  struct TCase {
    std::size_t Length;
    DWORD ExitCode;
    bool Returned;
  } cases[] = {
      {16, kReturned, true},                    // within the buffer: the check passes
      {64, STATUS_STACK_BUFFER_OVERRUN, false},  // over the cookie and the return address
      {200, STATUS_STACK_BUFFER_OVERRUN, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Length);
    const std::string marker = dir / ("returned-" + std::to_string(c.Length));
    testsupport::TChildOptions options;
    options.ExtraEnvironment =
        std::string(kMarkerVariable) + "=" + marker + "\n" + kLengthVariable + "=" + std::to_string(c.Length);
    EXPECT_EQ(testsupport::RunChildTest("StackCookie.ChildCopies", options), c.ExitCode);
    EXPECT_EQ(FileExists(marker), c.Returned);
  }
}

// ---- before Windows 8: no fast fail, and still no handler --------------------------------

namespace {

const char* const kEventsVariable = "VIDADAZUROVA_COOKIE_EVENTS";
const char* const kFeatureVariable = "VIDADAZUROVA_COOKIE_FEATURE";
const DWORD kFastFailAvailable = 23;  // PF_FASTFAIL_AVAILABLE
const DWORD kOrdinaryException = 0xE0C0FFEE;
#if defined(__aarch64__) || defined(_M_ARM64)
// Every Windows on ARM64 has the fast fail: the failure path asks for nothing there, and
// a false answer changes nothing.
const bool kAsksForTheFastFail = false;
#else
const bool kAsksForTheFastFail = true;
#endif

// What the child saw, one empty file an event in the folder the parent named. The names
// are made before the overrun: the stand-ins below run on the failure path and do no
// more than create a file.
char EventFolder[MAX_PATH * 2];
BOOL FeatureAnswer = FALSE;
BOOL(WINAPI* RealFeature)(DWORD) = nullptr;
BOOL(WINAPI* RealTerminate)(HANDLE, UINT) = nullptr;

void Note(const char* event) {
  char path[MAX_PATH * 3];
  lstrcpyA(path, EventFolder);
  lstrcatA(path, event);
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Windows before 8, as the module's import of IsProcessorFeaturePresent sees it (or
// Windows 8, when told so).
BOOL WINAPI StandFeature(DWORD feature) {
  if (feature != kFastFailAvailable) return RealFeature(feature);
  Note("asked-fast-fail");
  return FeatureAnswer;
}

// Notes who is ended with which status, then ends it as asked.
BOOL WINAPI StandTerminate(HANDLE process, UINT status) {
  Note(process == GetCurrentProcess() && status == STATUS_STACK_BUFFER_OVERRUN ? "terminated-self-c0000409"
                                                                               : "terminated-other");
  return RealTerminate(process, status);
}

LONG WINAPI Vectored(EXCEPTION_POINTERS*) {
  Note("vectored-handler");
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI Unhandled(EXCEPTION_POINTERS*) {
  Note("unhandled-filter");
  return EXCEPTION_EXECUTE_HANDLER;
}

// A thread with no frame of the test program's that could catch the exception.
DWORD WINAPI RaiseOrdinary(void*) {
  RaiseException(kOrdinaryException, 0, 0, nullptr);
  return 0;
}

} // namespace

// Run in the child: the feature answered through the probe's import as the parent says,
// a vectored handler and an unhandled-exception filter installed, then a 64-byte copy
// into the 16-byte buffer ("control": an ordinary exception instead, which both see).
TEST(StackCookie, ChildOverrunsWithHandlers) {
  if (!testsupport::IsChildRun()) GTEST_SKIP();
  const std::string events = Variable(kEventsVariable);
  const std::string feature = Variable(kFeatureVariable);
  ASSERT_FALSE(events.empty());
  ASSERT_LT(events.size() + 2, sizeof EventFolder);
  lstrcpyA(EventFolder, (events + "\\").c_str());
  FeatureAnswer = feature == "true";
  HMODULE probe = LoadLibraryA(ProbePath().c_str());
  ASSERT_NE(probe, nullptr);
  auto copy = Proc<TProbeCopy>(probe, "ProbeCopy");
  ASSERT_NE(copy, nullptr);
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  RealFeature = reinterpret_cast<BOOL(WINAPI*)(DWORD)>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "IsProcessorFeaturePresent")));
  RealTerminate = reinterpret_cast<BOOL(WINAPI*)(HANDLE, UINT)>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "TerminateProcess")));
  ASSERT_TRUE(RealFeature && RealTerminate);
  testsupport::TImportPatch featurePatch(probe, "kernel32.dll", "IsProcessorFeaturePresent",
                                         reinterpret_cast<void*>(&StandFeature));
  testsupport::TImportPatch terminatePatch(probe, "kernel32.dll", "TerminateProcess",
                                           reinterpret_cast<void*>(&StandTerminate));
  if (kAsksForTheFastFail) {
    ASSERT_TRUE(featurePatch.Applied()) << "the probe does not import IsProcessorFeaturePresent";
  }
  ASSERT_TRUE(terminatePatch.Applied());
  ASSERT_NE(AddVectoredExceptionHandler(1, &Vectored), nullptr);
  SetUnhandledExceptionFilter(&Unhandled);
  char text[256];
  for (size_t i = 0; i < sizeof text; ++i) text[i] = static_cast<char>('A' + i % 26);
  if (feature == "control") {
    HANDLE thread = CreateThread(nullptr, 0, &RaiseOrdinary, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);  // the process ends first
    CloseHandle(thread);
  } else {
    copy(text, 64);
  }
  // Nothing below may run after an overrun.
  Note("returned");
  std::fflush(stdout);
  ExitProcess(kReturned);
}

// Before Windows 8 __fastfail is an ordinary exception, which handlers and the host's
// filter would take on the smashed stack: there the process is ended with
// TerminateProcess instead, and nothing of the process runs either way. The control row
// shows that the child's handler and filter do run for an ordinary exception.
TEST(StackCookie, WithoutTheFastFailNoHandlerRuns) {
  if (testsupport::IsChildRun()) GTEST_SKIP();
  struct TCase {
    const char* Feature;
    bool Overrun;
    bool Terminated;  // by the module's TerminateProcess, not by the fast fail
    bool Handled;     // the vectored handler and the filter ran
  } cases[] = {
      {"false", true, kAsksForTheFastFail, false},  // Windows 7, Vista, XP
      {"true", true, false, false},                 // Windows 8 and later: the fast fail itself
      {"control", false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Feature);
    testsupport::TTempDir dir;
    testsupport::TChildOptions options;
    options.ExtraEnvironment =
        std::string(kEventsVariable) + "=" + dir.Path() + "\n" + kFeatureVariable + "=" + c.Feature;
    const DWORD code = testsupport::RunChildTest("StackCookie.ChildOverrunsWithHandlers", options);
    EXPECT_EQ(code, c.Overrun ? STATUS_STACK_BUFFER_OVERRUN : kOrdinaryException);
    EXPECT_EQ(FileExists(dir / "asked-fast-fail"), c.Overrun && kAsksForTheFastFail)
        << "the failure path asks whether Windows has the fast fail";
    EXPECT_EQ(FileExists(dir / "terminated-self-c0000409"), c.Terminated);
    EXPECT_FALSE(FileExists(dir / "terminated-other"));
    EXPECT_EQ(FileExists(dir / "vectored-handler"), c.Handled);
    EXPECT_EQ(FileExists(dir / "unhandled-filter"), c.Handled);
    EXPECT_FALSE(FileExists(dir / "returned"));
  }
}
