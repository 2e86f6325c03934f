#pragma once
// Answers a real message box of this process from a second thread, as a user would,
// and notes what the box showed.
#include <windows.h>
#include <string>

namespace setuptest {

struct TBoxSeen {
  bool Found = false;
  std::string Caption;
  std::string Text;
  HWND Owner = nullptr;
  bool HasButton[IDCONTINUE + 1] = {};  // by button identifier (IDOK ... IDNO, IDCLOSE)
};

class TBoxWatcher {
public:
  enum TAction { ClickButton, PressEscape, CloseButton };
  // Waits for a dialog box with this caption, then acts on it (button: for ClickButton).
  // Such a box needs a usable display (testsupport::DesktopReady).
  TBoxWatcher(const std::string& caption, TAction action, int button = IDOK);
  ~TBoxWatcher();  // as Seen()
  TBoxWatcher(const TBoxWatcher&) = delete;
  TBoxWatcher& operator=(const TBoxWatcher&) = delete;
  // Called once the call that showed the box has returned: ends the watch and tells
  // what was seen.
  const TBoxSeen& Seen();

private:
  static DWORD WINAPI Run(void* self);
  void Watch();

  std::string FCaption;
  TAction FAction;
  int FButton;
  TBoxSeen FSeen;
  HANDLE FCallReturned = nullptr;
  HANDLE FThread = nullptr;
};

} // namespace setuptest
