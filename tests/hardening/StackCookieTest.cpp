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
