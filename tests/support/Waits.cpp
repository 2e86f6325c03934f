#include "support/Waits.h"

namespace testsupport {

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD started = GetTickCount();
  while (GetTickCount() - started < timeoutMs) {
    if (condition()) return true;
    Sleep(10);
  }
  return condition();
}

} // namespace testsupport
