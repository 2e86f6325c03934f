// The DLL's entry point: sets the stack cookie, then hands over to the runtime's
// DllMainCRTStartup, which runs the module's constructors (the first code built with the
// cookie checks) and then DllMain. What runs before it, the runtime's TLS callback, is
// the runtime's own code, built without the checks. The linker is told to start here
// (cmake/Hardening.cmake).
#include <windows.h>

#include "module/StackCookie.h"

extern "C" {

BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

// Built without the checks: it runs while the cookie changes.
__attribute__((no_stack_protector)) BOOL WINAPI ModuleEntry(HANDLE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) module::InitStackCookie();
  return DllMainCRTStartup(instance, reason, reserved);
}

} // extern "C"
