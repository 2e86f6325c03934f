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

std::vector<TMenuEntry> ReadNoting(HMENU menu) {
  std::vector<TMenuEntry> entries;
  const int count = GetMenuItemCount(menu);
  if (count < 0) ++t_faults;
  for (int i = 0; i < count; ++i) {
    char text[1024] = {};
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
    info.dwTypeData = text;
    info.cch = sizeof text - 1;
    TMenuEntry e;
    if (GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) {
      e.Type = info.fType;
      e.State = info.fState;
      e.Id = info.wID;
      e.Caption.assign(text, info.cch);
      e.HasSubMenu = info.hSubMenu != nullptr;
      e.Bitmap = info.hbmpItem;
      if (info.hSubMenu) e.Sub = ReadNoting(info.hSubMenu);
    } else {
      // An item below the count that Wine will not give: nothing the handler did.
      ++t_faults;
    }
    entries.push_back(e);
  }
  return entries;
}

} // namespace

TWineMenuFaults::TWineMenuFaults(HMODULE module)
    : FInserts(module, "user32.dll", "InsertMenuItemA", reinterpret_cast<void*>(&WatchedInsertMenuItem)),
      FInfos(module, "user32.dll", "SetMenuItemInfoA", reinterpret_cast<void*>(&WatchedSetMenuItemInfo)) {}

void TWineMenuFaults::BeginBuild() { t_faults = 0; }

bool TWineMenuFaults::Faulted() { return t_faults > 0; }

std::vector<TMenuEntry> TWineMenuFaults::Read(HMENU menu) {
  if (!IsMenu(menu)) ++t_faults;
  return ReadNoting(menu);
}

} // namespace testsupport
