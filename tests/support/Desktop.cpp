#include "support/Desktop.h"

#include <windows.h>

#include <string>

#include "support/Waits.h"

namespace testsupport {

namespace {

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
  });
  std::string problem;
  if (!shown) {
    problem = !IsWindowVisible(window) ? "a window shown did not become visible"
                                       : "a window shown is not among the top-level windows";
  }
  DestroyWindow(window);
  Pump();
  return problem;
}

} // namespace

::testing::AssertionResult DesktopReady() {
  const std::string problem = Problem();
  if (problem.empty()) return ::testing::AssertionSuccess();
  char display[256] = {};
  if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display)) lstrcpyA(display, "(not set)");
  return ::testing::AssertionFailure() << "no usable display: " << problem << " (DISPLAY " << display << ")";
}

} // namespace testsupport
