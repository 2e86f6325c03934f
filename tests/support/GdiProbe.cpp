#include "support/GdiProbe.h"

namespace testsupport {

ULONG_PTR GdiHandleProbe() {
  const int kObjects = 16;
  HRGN regions[kObjects] = {};
  ULONG_PTR highest = 0;
  for (HRGN& region : regions) {
    region = CreateRectRgn(0, 0, 1, 1);
    const ULONG_PTR slot = reinterpret_cast<ULONG_PTR>(region) & 0xFFFF;
    if (region && slot > highest) highest = slot;
  }
  for (HRGN region : regions)
    if (region) DeleteObject(region);
  return highest;
}

} // namespace testsupport
