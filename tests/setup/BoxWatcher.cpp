/*
 * A worker thread polls the top-level windows until the awaited dialog turns up, records its
 * contents and posts one message to answer it. The thread fills FSeen, and Seen() hands it out
 * after waiting for the thread, so no lock is used. Create the watcher before the call that blocks
 * on the box, and call Seen() after it.
 */
#include "BoxWatcher.h"

#include "support/Waits.h"

namespace setuptest {

namespace {

struct TSearch {
  const std::string* Caption;
  HWND Found;
};

// FALSE ends the enumeration at the first match. #32770 is the system's dialog class, so an
// ordinary window with the same caption is passed over.
BOOL CALLBACK Match(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  char cls[64] = {};
  GetClassNameA(window, cls, sizeof cls);
  char caption[512] = {};
  GetWindowTextA(window, caption, sizeof caption);
  if (lstrcmpA(cls, "#32770") == 0 && *search->Caption == caption) {
    search->Found = window;
    return FALSE;
  }
  return TRUE;
}

const int kMessageBoxTextId = 0xFFFF;

} // namespace

TBoxWatcher::TBoxWatcher(const std::string& caption, TAction action, int button)
    : FCaption(caption), FAction(action), FButton(button) {
  // Created before the thread, which waits on it. Manual reset keeps it signalled once set.
  FCallReturned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  FThread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
}

TBoxWatcher::~TBoxWatcher() {
  Seen();
  if (FCallReturned) CloseHandle(FCallReturned);
}

const TBoxSeen& TBoxWatcher::Seen() {
  if (FThread) {
    // A box stays until it is answered, so the call that showed one returns only after
    // the watcher found it: a box not found by now never came.
    SetEvent(FCallReturned);
    WaitForSingleObject(FThread, testsupport::kGenerousWaitMs);
    CloseHandle(FThread);
    FThread = nullptr;
  }
  return FSeen;
}

DWORD WINAPI TBoxWatcher::Run(void* self) {
  static_cast<TBoxWatcher*>(self)->Watch();
  return 0;
}

void TBoxWatcher::Watch() {
  TSearch search = {&FCaption, nullptr};
  const DWORD started = GetTickCount();
  // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 0x20, or
  // 32 ms.
  while (GetTickCount() - started < testsupport::kGenerousWaitMs) {
    EnumWindows(&Match, reinterpret_cast<LPARAM>(&search));
    // Searching comes before waiting, so even a watch that is ended at once looks through the
    // windows one time.
    if (search.Found || WaitForSingleObject(FCallReturned, 20) == WAIT_OBJECT_0) break;
  }
  if (!search.Found) return;
  HWND box = search.Found;
  FSeen.Found = true;
  FSeen.Caption = FCaption;
  char text[4096] = {};
  GetDlgItemTextA(box, kMessageBoxTextId, text, sizeof text);
  FSeen.Text = text;
  FSeen.Owner = GetWindow(box, GW_OWNER);
  for (int id = IDOK; id <= IDCONTINUE; ++id) FSeen.HasButton[id] = GetDlgItem(box, id) != nullptr;
  // Comes last, since the box may vanish once it is answered.
  switch (FAction) {
    case ClickButton:
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(FButton, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, FButton)));
      break;
    case PressEscape:
      PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 0);
      break;
    case CloseButton:
      PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
  }
}

} // namespace setuptest
