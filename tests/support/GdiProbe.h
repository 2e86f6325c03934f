#pragma once
// GDI objects a long run leaks, seen under Wine, whose GetGuiResources is a stub.
#include <windows.h>

namespace testsupport {

// Creates a batch of GDI objects at once, deletes them, and returns the highest slot of the
// GDI handle table among them (the low word of a handle; the high word counts how often a
// slot was reused). Freed slots are taken again first, so the highest slot climbs only
// when the objects in use grow.
ULONG_PTR GdiHandleProbe();

} // namespace testsupport
