#include "Probes.h"

#include <vector>

#include "support/GdiProbe.h"

namespace bench {

SIZE_T HeapBytesInUse() {
  std::vector<HANDLE> heaps(64);
  for (;;) {
    const DWORD n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (n <= heaps.size()) {
      heaps.resize(n);
      break;
    }
    heaps.resize(n);  // grown meanwhile: ask again with room for all
  }
  SIZE_T total = 0;
  for (HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heap, &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heap);
  }
  return total;
}

ULONG_PTR KernelHandleProbe() {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(event);
  if (event) CloseHandle(event);
  return value;
}

DWORD CountOpenHandles(ULONG_PTR limit) {
  DWORD count = 0, flags = 0;
  for (ULONG_PTR value = 4; value < limit; value += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  return count;
}

ULONG_PTR UserHandleProbe() {
  // Freed slots are reused last-freed first, so one menu gets whichever slot the last
  // destruction freed, and that alternates from cycle to cycle. The highest slot of
  // several menus at once moves only when the slots in use grow.
  const int kMenus = 16;
  HMENU menus[kMenus] = {};
  ULONG_PTR highest = 0;
  for (HMENU& menu : menus) {
    menu = CreatePopupMenu();
    const ULONG_PTR slot = reinterpret_cast<ULONG_PTR>(menu) & 0xFFFF;
    if (menu && slot > highest) highest = slot;
  }
  for (HMENU menu : menus)
    if (menu) DestroyMenu(menu);
  return highest;
}

DWORD TlsSlotProbe() {
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  return slot;
}

DWORD FlsSlotProbe() {
  const DWORD slot = FlsAlloc(nullptr);
  if (slot != FLS_OUT_OF_INDEXES) FlsFree(slot);
  return slot;
}

TResourceSnapshot TakeSnapshot() {
  TResourceSnapshot s;
  s.HeapBytes = HeapBytesInUse();
  s.HandleProbe = KernelHandleProbe();
  s.OpenHandles = CountOpenHandles();
  s.UserProbe = UserHandleProbe();
  s.GdiProbe = testsupport::GdiHandleProbe();
  s.TlsProbe = TlsSlotProbe();
  s.FlsProbe = FlsSlotProbe();
  return s;
}

} // namespace bench
