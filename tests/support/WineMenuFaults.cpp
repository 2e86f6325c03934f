#include "support/WineMenuFaults.h"

namespace testsupport {

namespace {

thread_local int t_faults = 0;

// The module's calls are the same on every build and succeed on every quiet one (the
// single-threaded tests record each of them); one that fails here, with
// ERROR_INVALID_MENU_HANDLE or with no error at all, failed in Wine.
void Note(BOOL ok) {
  if (!ok) ++t_faults;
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

void TWineMenuFaults::BeginBuild() { t_faults = 0; }

bool TWineMenuFaults::Faulted() { return t_faults > 0; }

std::vector<TMenuEntry> TWineMenuFaults::Read(HMENU menu) {
  if (!IsMenu(menu)) ++t_faults;
  // An item below the count that Wine will not give: nothing the handler did.
  return ReadMenu(menu, &t_faults);
}

} // namespace testsupport
