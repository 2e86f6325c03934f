#pragma once
// The module waits environment::kFileSystemBoundMs for the Decrypt rule's file-system work
// and judges a later answer as content that lives elsewhere: Decrypt enabled. A test of
// what the rules decide must not depend on a busy, slow or emulated machine answering in
// that time. The same holds for a picked command's wait for short names
// (environment::kHandOverBoundMs). While this object lives, the module's waits of exactly those bounds, made
// through its kernel32 import, last up to kLiftedBoundMs instead; every other wait passes
// through unchanged. A call that really hangs still fails its test, only later.
#include <windows.h>

#include <memory>

#include "support/ImportPatch.h"

namespace testsupport {

const DWORD kLiftedBoundMs = 3 * 60 * 1000;

class TLiftedBound {
public:
  // module: the loaded DLL, or the test program itself (GetModuleHandleA(nullptr)) where
  // it links the module's units. The module stays loaded while its import is patched.
  explicit TLiftedBound(HMODULE module);
  ~TLiftedBound();
  TLiftedBound(const TLiftedBound&) = delete;
  TLiftedBound& operator=(const TLiftedBound&) = delete;

  bool Applied() const { return FPatch && FPatch->Applied(); }

private:
  HMODULE FHeld = nullptr;
  std::unique_ptr<TImportPatch> FPatch;
};

} // namespace testsupport
