// Holds Wine's desktop for the whole suite and tells, before the suite starts, whether a
// window can be shown at all.
//
// Wine ends a prefix's desktop process a second after the last program that uses the
// desktop has ended, and the next program that makes a window starts it again. On a
// loaded machine that start can outlast user32's wait for it, and the test then gets no
// window: a message box without its owner, a box that never appears. While this program
// runs the desktop stays, so every test finds it up.
//
//   desktop_keeper.exe READY-FILE
// Creates READY-FILE once a top-level window has been created and shown on the desktop,
// then waits until the prefix's wineserver ends it. Exits with 1 and says why on stderr
// when there is no usable display.
#include <windows.h>

#include <cstdio>

namespace {

const char kClassName[] = "VidadazurovaDesktopKeeper";

int NoDisplay(const char* what) {
  std::fprintf(stderr, "desktop_keeper: no usable display: %s (error %lu)\n", what, GetLastError());
  return 1;
}

// Lets the window's first messages through, so that it is really mapped.
void Pump(DWORD forMs) {
  const DWORD started = GetTickCount();
  MSG msg;
  while (GetTickCount() - started < forMs) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_keeper.exe READY-FILE\n");
    return 2;
  }
  if (!GetDesktopWindow()) return NoDisplay("no desktop window");
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClassName;
  if (!RegisterClassA(&wc)) return NoDisplay("RegisterClass failed");
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, "desktop keeper", WS_POPUP | WS_BORDER, 0, 0, 64, 64,
                                nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return NoDisplay("CreateWindowEx failed");
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  Pump(200);
  const bool visible = IsWindowVisible(window) != FALSE;
  DestroyWindow(window);
  Pump(50);
  if (!visible) return NoDisplay("a shown window is not visible");

  HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "desktop_keeper: cannot create %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  CloseHandle(ready);
  // No window is left; the process alone keeps the desktop in use. The wineserver ends
  // it with the suite.
  Sleep(INFINITE);
  return 0;
}
