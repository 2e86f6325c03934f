#pragma once
// Real keyboard state for the tests, through SendInput.
#include <windows.h>

#include "support/Waits.h"

namespace testsupport {

// True when the input went in.
inline bool SendShift(bool down) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_SHIFT;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  return SendInput(1, &input, sizeof input) == 1;
}

inline bool ShiftReadsDown() { return GetAsyncKeyState(VK_SHIFT) < 0; }

// Holds Shift down while it lives; released on every path out of the test. The state is
// the desktop's, which more than SendInput sets: Wine's X11 driver sets it back to the X
// server's own keyboard, where nothing is pressed, when an X event of the desktop's windows
// tells it that state, and on a busy machine that event can be read after the key went
// down here. So the key is pressed again until it reads down, within the generous wait;
// Held() tells whether it did.
class TShiftHeld {
public:
  TShiftHeld() {
    SendShift(true);
    FHeld = WaitUntil([] {
      if (ShiftReadsDown()) return true;
      SendShift(true);
      return false;
    });
  }
  ~TShiftHeld() {
    SendShift(false);
    // The next check must not see this one's key still down.
    WaitUntil([] { return !ShiftReadsDown(); });
  }
  TShiftHeld(const TShiftHeld&) = delete;
  TShiftHeld& operator=(const TShiftHeld&) = delete;

  bool Held() const { return FHeld; }

private:
  bool FHeld = false;
};

} // namespace testsupport
