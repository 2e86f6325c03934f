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
  TBoxWatcher(const std::string& caption, TAction action, int button = IDOK);
  ~TBoxWatcher();  // waits for the watching thread
  TBoxWatcher(const TBoxWatcher&) = delete;
  TBoxWatcher& operator=(const TBoxWatcher&) = delete;
  // Valid once the box was answered (after the call that showed it returned).
  const TBoxSeen& Seen();

private:
  static DWORD WINAPI Run(void* self);
  void Watch();

  std::string FCaption;
  TAction FAction;
  int FButton;
  TBoxSeen FSeen;
  HANDLE FThread = nullptr;
};

} // namespace setuptest
