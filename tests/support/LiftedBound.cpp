#include "support/LiftedBound.h"

#include "environment/BoundedWork.h"

namespace testsupport {

namespace {

typedef DWORD(WINAPI* TWait)(HANDLE, DWORD);

// The system's own function, never an import slot: the test program's own slot may be
// the one patched.
TWait RealWait() {
  static const TWait real = reinterpret_cast<TWait>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "WaitForSingleObject")));
  return real;
}

bool IsABound(DWORD milliseconds) {
  return milliseconds == environment::kFileSystemBoundMs || milliseconds == environment::kHandOverBoundMs;
}

DWORD WINAPI LiftedWait(HANDLE handle, DWORD milliseconds) {
  return RealWait()(handle, IsABound(milliseconds) ? kLiftedBoundMs : milliseconds);
}

} // namespace

TLiftedBound::TLiftedBound(HMODULE module) {
  if (!module || !RealWait()) return;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(module), &FHeld)) return;
  FPatch.reset(new TImportPatch(module, "kernel32.dll", "WaitForSingleObject", reinterpret_cast<void*>(&LiftedWait)));
}

TLiftedBound::~TLiftedBound() {
  FPatch.reset();  // before the module may go
  if (FHeld) FreeLibrary(FHeld);
}

} // namespace testsupport
