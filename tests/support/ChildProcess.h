#pragma once
// Runs part of the running test program again in a child process: for outcomes that end
// a process, and for settings Wine reads only at process start (the Windows version).
#include <windows.h>
#include <string>

#include "support/Waits.h"

namespace testsupport {

// True in a child started by RunChildTest; child-only tests skip themselves otherwise:
//   TEST(Child, Something) { if (!IsChildRun()) GTEST_SKIP(); ... }
bool IsChildRun();

struct TChildOptions {
  bool WindowsXp = false;       // GetVersionExA reports 5.1 in the child
  std::string WindowsVersion;   // or another of Wine's version names ("vista", "win7"); wins over WindowsXp
  std::string ExtraEnvironment; // "NAME=value" pairs separated by '\n', added to the child's environment
  std::string Desktop;          // station\desktop, the one the child runs on; empty: the parent's
  DWORD TimeoutMs = kGenerousProcessMs;
};

// Runs the test program with --gtest_filter=filter and returns the child's exit code
// (-1 when it could not be started or did not end in time).
DWORD RunChildTest(const std::string& filter, const TChildOptions& options = TChildOptions());

} // namespace testsupport
