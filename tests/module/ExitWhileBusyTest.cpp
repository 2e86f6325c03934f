// A process ends while one of its threads is inside the module: a setup program that quits
// while its DllRegisterServer waits on a hung registry, a shell logging off while a menu is
// built. The other threads are stopped wherever they are before the module hears of the
// exit, so nothing the module does then may wait for them: a process that cannot end
// hangs the user's logoff.
//
// The child starts DllRegisterServer on a thread whose first registry write waits for
// ever (the module's RegCreateKeyExA import is patched), then ends the process. Only its
// exit code, given by ExitProcess alone, tells that the exit went through.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/ChildProcess.h"
#include "support/ImportPatch.h"
#include "support/ModulePaths.h"

namespace {

const UINT kEnded = 0xE41D;
HANDLE InTheRegistry = nullptr;

LONG WINAPI HungCreateKey(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD) {
  SetEvent(InTheRegistry);
  Sleep(INFINITE);
  return ERROR_TIMEOUT;
}

DWORD WINAPI Register(void* module) {
  auto registerServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), "DllRegisterServer")));
  if (registerServer) registerServer();
  return 0;
}

} // namespace

TEST(ExitWhileBusy, ChildEndsWhileARegistrationHangs) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "runs in a child process";
  HMODULE module = LoadLibraryA(testsupport::DllPath().c_str());
  ASSERT_NE(module, nullptr);
  InTheRegistry = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  testsupport::TImportPatch hung(module, "advapi32.dll", "RegCreateKeyExA", reinterpret_cast<void*>(&HungCreateKey));
  ASSERT_TRUE(hung.Applied());
  HANDLE thread = CreateThread(nullptr, 0, &Register, module, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(InTheRegistry, 60000), WAIT_OBJECT_0) << "DllRegisterServer made no registry call";
  // The registering thread still waits inside the module as the process ends.
  ExitProcess(HasFailure() ? 1 : kEnded);
}

TEST(ExitWhileBusy, AProcessEndsWhileAThreadIsInsideTheModule) {
  if (testsupport::IsChildRun()) GTEST_SKIP();
  testsupport::TChildOptions options;
  // Far beyond any exit; a child still running then is taken as hung in its exit.
  options.TimeoutMs = 120000;
  EXPECT_EQ(testsupport::RunChildTest("ExitWhileBusy.ChildEndsWhileARegistrationHangs", options), kEnded)
      << "the child's exit waited for the thread inside the module (or a check of the child failed)";
}
