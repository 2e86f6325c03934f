#pragma once
// GoogleTest builds its Notification on std::mutex and std::condition_variable, which
// the win32 thread model of this compiler lacks (the module uses that model so that it
// needs no pthread emulation). This gives GoogleTest the same class on a Win32 event.
// Included ahead of every source of GoogleTest and of the tests.
#ifdef __cplusplus
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
  Notification() : FEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(FEvent); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetEvent(FEvent); }
  void WaitForNotification() { WaitForSingleObject(FEvent, INFINITE); }

private:
  HANDLE FEvent;
};

} // namespace internal
} // namespace testing
#endif
