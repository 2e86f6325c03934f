#include "support/WineMenuFaults.h"

namespace testsupport {

namespace {

// The count of each thread, found by its id: compiler thread-locals are read through the
// TEB register directly, which the arm64 Wine under qemu does not always hold in threads
// that the module's imports call back on.
struct TThreadFaults {
  volatile LONG Thread;
  int Faults;
};
const int kMostThreads = 256;
TThreadFaults g_threads[kMostThreads];

int* FaultsOfThisThread() {
  const LONG me = static_cast<LONG>(GetCurrentThreadId());
  for (TThreadFaults& t : g_threads)
    if (t.Thread == me) return &t.Faults;
  for (TThreadFaults& t : g_threads)
    if (InterlockedCompareExchange(&t.Thread, me, 0) == 0) return &t.Faults;
  return nullptr;
}

void Count() {
  if (int* faults = FaultsOfThisThread()) ++*faults;
}

// The module's calls are the same on every build and succeed on every quiet one (the
// single-threaded tests record each of them); one that fails here, with
// ERROR_INVALID_MENU_HANDLE or with no error at all, failed in Wine.
void Note(BOOL ok) {
  if (!ok) Count();
}

BOOL WINAPI WatchedInsertMenuItem(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  const BOOL ok = InsertMenuItemA(menu, item, byPosition, info);
  Note(ok);
  return ok;
}

BOOL WINAPI WatchedSetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  const BOOL ok = SetMenuItemInfoA(menu, item, byPosition, info);
  Note(ok);
  return ok;
}

} // namespace

TWineMenuFaults::TWineMenuFaults(HMODULE module)
    : FInserts(module, "user32.dll", "InsertMenuItemA", reinterpret_cast<void*>(&WatchedInsertMenuItem)),
      FInfos(module, "user32.dll", "SetMenuItemInfoA", reinterpret_cast<void*>(&WatchedSetMenuItemInfo)) {}

void TWineMenuFaults::BeginBuild() {
  if (int* faults = FaultsOfThisThread()) *faults = 0;
}

bool TWineMenuFaults::Faulted() {
  const int* faults = FaultsOfThisThread();
  return faults && *faults > 0;
}

std::vector<TMenuEntry> TWineMenuFaults::Read(HMENU menu) {
  if (!IsMenu(menu)) Count();
  // An item below the count that Wine will not give: nothing the handler did.
  int refused = 0;
  std::vector<TMenuEntry> entries = ReadMenu(menu, &refused);
  if (refused > 0) Count();
  return entries;
}

} // namespace testsupport
