#include "setup/VisibleDesktop.h"

#include <windows.h>

namespace setup {

bool IsWindowStationVisible() {
  // The process's station handle is not owned by the caller: it is never closed.
  HWINSTA station = GetProcessWindowStation();
  if (!station) return true;
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

} // namespace setup
