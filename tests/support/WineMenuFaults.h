#pragma once
// Under heavy load Wine 8.0 now and then hands out a menu handle that its own next call
// already rejects (ERROR_INVALID_MENU_HANDLE, even IsMenu on a handle fresh from
// CreatePopupMenu), fails a call on a good one without an error, or refuses an item of a
// menu while it is read: that menu could not be built, or read, by any handler or shell.
// Tests that build menus on many threads at once count such a build and make it again,
// and check every menu Wine did build in full.
#include <windows.h>

#include <vector>

#include "support/ImportPatch.h"
#include "support/ShellHost.h"

namespace testsupport {

class TWineMenuFaults {
public:
  // Watches the module's own menu calls (its InsertMenuItemA and SetMenuItemInfoA imports)
  // while the object lives.
  explicit TWineMenuFaults(HMODULE module);
  bool Applied() const { return FInserts.Applied() && FInfos.Applied(); }

  // Starts one build on this thread; then whether Wine failed any of its menu calls since.
  static void BeginBuild();
  static bool Faulted();
  // ReadMenu, noting every item Wine will not give (and a shell menu that is no menu).
  static std::vector<TMenuEntry> Read(HMENU menu);

  // How many builds of a test may be made again: more than a few would be a fault of its own.
  static int MostRetries(int builds) { return builds / 100 + 1; }

private:
  TImportPatch FInserts;
  TImportPatch FInfos;
};

} // namespace testsupport
