#pragma once
// Stands in for FindFirstFileExW and FindNextFileW in one module while it lives: the
// listings from which a picked command takes short names, counted, slowed, held, failing,
// as a volume without short names answers, or refusing plain paths of MAX_PATH or more as
// Windows does for a host that is not long-path aware. Wine makes up a short name for
// every file and takes long plain paths; these are the conditions it cannot make.
#include <windows.h>

#include <memory>

#include "support/ImportPatch.h"

namespace testsupport {

enum TListingMode {
  lmReal,               // the system's answer
  lmFails,              // the listing fails (ERROR_FILE_NOT_FOUND)
  lmNoShortNames,       // the system's entries without short names (8.3 names turned off, ReFS)
  lmForeignShortNames,  // a short name that the code page does not carry either
};

struct TListingState {
  TListingMode Mode = lmReal;
  DWORD DelayMs = 0;        // each FindFirstFileExW call: one round trip
  DWORD NextDelayMs = 0;    // a FindNextFileW call that has to fetch more entries
  DWORD EntriesPerFetch = 0;  // entries one round trip brings (0: every FindNextFileW fetches)
  HANDLE Hold = nullptr;    // while not set, every FindFirstFileExW waits
  bool PlainPathLimit = false;
  volatile LONG Firsts = 0;
  volatile LONG Nexts = 0;
  volatile LONG Inside = 0;
  volatile LONG RefusedLong = 0;  // plain paths of MAX_PATH or more refused
};

class TListingPatch {
public:
  // One patch at a time in a process; its state starts as the system's answer.
  explicit TListingPatch(HMODULE module);
  ~TListingPatch();
  TListingPatch(const TListingPatch&) = delete;
  TListingPatch& operator=(const TListingPatch&) = delete;

  bool Applied() const { return FFirst->Applied() && FNext->Applied(); }
  TListingState& State();
  // Lets held calls go and waits until none is inside the stand-ins.
  bool Drain();

private:
  std::unique_ptr<TImportPatch> FFirst;
  std::unique_ptr<TImportPatch> FNext;
};

} // namespace testsupport
