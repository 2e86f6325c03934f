#pragma once
// What a long run of the module can leak, measured in ways that work under Wine, whose
// process-memory counters and handle count are stubs.
#include <windows.h>

namespace bench {

struct TResourceSnapshot {
  SIZE_T HeapBytes = 0;        // bytes in use in every heap of the process
  ULONG_PTR HandleProbe = 0;   // the value a fresh kernel handle gets: climbs when handles leak
  DWORD OpenHandles = 0;       // kernel handle values that are in use
  ULONG_PTR UserProbe = 0;     // the same probe for USER handles, with popup menus
  ULONG_PTR GdiProbe = 0;      // and for GDI objects (testsupport::GdiHandleProbe)
  DWORD TlsProbe = 0;          // the next free thread-local slot: climbs when slots leak
  DWORD FlsProbe = 0;          // and fiber-local slot
};

// Walks every heap of GetProcessHeaps and adds up the busy blocks.
SIZE_T HeapBytesInUse();
// Creates and closes an event and returns the handle's value.
ULONG_PTR KernelHandleProbe();
// Counts the handle values below limit that GetHandleInformation accepts.
DWORD CountOpenHandles(ULONG_PTR limit = 0x10000);
// Creates and destroys a few popup menus and returns the highest low word of their
// handles (the slot in the USER handle table; the high word only counts how often a slot
// was reused).
ULONG_PTR UserHandleProbe();
// Allocates and frees a thread-local (fiber-local) slot and returns its index.
DWORD TlsSlotProbe();
DWORD FlsSlotProbe();
TResourceSnapshot TakeSnapshot();

} // namespace bench
