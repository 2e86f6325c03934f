#include "support/Desktop.h"

#include <windows.h>

#include <string>

#include "support/Waits.h"

namespace testsupport {

namespace {

// Long beyond the moment a window takes to show, even under the emulator; a desktop that
// is gone does not come back by waiting longer.
const DWORD kShowWaitMs = 60000;

struct TFind {
  HWND Window;
  bool Found;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM param) {
  TFind* find = reinterpret_cast<TFind*>(param);
  if (window != find->Window) return TRUE;
  find->Found = true;
  return FALSE;
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

std::string Problem() {
  const HWND desktop = GetDesktopWindow();
  if (!desktop || !IsWindow(desktop)) return "GetDesktopWindow gave no window";
  const HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "desktop check", WS_POPUP | WS_BORDER, 0, 0, 40, 40,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window) return "CreateWindowEx failed, error " + std::to_string(GetLastError());
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  TFind find = {window, false};
  const bool shown = WaitUntil([&] {
    Pump();
    find.Found = false;
    EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&find));
    return IsWindowVisible(window) && find.Found;
  }, kShowWaitMs);
  std::string problem;
  if (!shown) {
    if (!IsWindowVisible(desktop)) problem = "the desktop window is not shown (Wine's desktop process gone?)";
    else if (!IsWindowVisible(window)) problem = "a window shown did not become visible";
    else problem = "a window shown is not among the top-level windows";
  }
  DestroyWindow(window);
  Pump();
  return problem;
}

} // namespace

::testing::AssertionResult DesktopReady() {
  // A display that did not come within the generous wait is not waited for again: the
  // other tests that need it fail at once.
  static std::string failed;
  if (!failed.empty()) return ::testing::AssertionFailure() << failed << " (found before, not checked again)";
  const std::string problem = Problem();
  if (problem.empty()) return ::testing::AssertionSuccess();
  char display[256] = {};
  if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display)) lstrcpyA(display, "(not set)");
  failed = "no usable display: " + problem + " (DISPLAY " + display + ")";
  return ::testing::AssertionFailure() << failed;
}

} // namespace testsupport
