#pragma once
// Wine 8.0 now and then gives out a dead menu handle from CreatePopupMenu (IsMenu false at
// once, every later call on it failing) when another thread's CoUninitialize destroys its
// apartment window at that moment. A shell's window threads keep their apartments while
// they build menus; the threads of a test that build menus at once do the same, each
// keeping its apartment until every one of them is done.
#include <windows.h>

namespace testsupport {

class TApartmentBarrier {
public:
  explicit TApartmentBarrier(int threads);
  ~TApartmentBarrier();
  TApartmentBarrier(const TApartmentBarrier&) = delete;
  TApartmentBarrier& operator=(const TApartmentBarrier&) = delete;

  // Each thread, after its last build and before its CoUninitialize: returns once every
  // thread has come (or, should one never come, after a generous wait).
  void ArriveAndWait();

private:
  volatile LONG FMissing;
  HANDLE FAllArrived;
};

} // namespace testsupport
