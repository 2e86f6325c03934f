#pragma once
// Real keyboard state for the tests, through SendInput.
#include <windows.h>

namespace testsupport {

inline void SendShift(bool down) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_SHIFT;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

// Holds Shift down while it lives; released on every path out of the test.
class TShiftHeld {
public:
  TShiftHeld() { SendShift(true); }
  ~TShiftHeld() { SendShift(false); }
  TShiftHeld(const TShiftHeld&) = delete;
  TShiftHeld& operator=(const TShiftHeld&) = delete;
};

} // namespace testsupport
