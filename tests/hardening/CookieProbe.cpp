// A test-only DLL built as the module is: the same compiler options, the same stack
// cookie unit and the same entry point. Its functions are protected by the cookie as the
// module's are, so a test can overflow a stack buffer and watch the process end.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/StackCookie.h"

namespace {

// Copies through a pointer the compiler cannot see through, so that it cannot refuse or
// drop the overflow at build time.
void* (*volatile CopyBytes)(void*, const void*, std::size_t) = std::memcpy;

std::uintptr_t CookieAtConstruction = 0;

// A constructor with a stack buffer: the first protected code the runtime runs.
struct TConstructed {
  TConstructed() {
    char buffer[32];
    CopyBytes(buffer, "constructed", 12);
    CookieAtConstruction = buffer[0] == 'c' ? module::StackCookie() : 0;
  }
};
TConstructed Constructed;

} // namespace

extern "C" {

__declspec(dllexport) std::uintptr_t ProbeCookie() { return module::StackCookie(); }

__declspec(dllexport) std::uintptr_t ProbeCookieAtConstruction() { return CookieAtConstruction; }

// Copies length bytes of text into a 16-byte buffer on the stack; beyond 16 the copy
// runs over the cookie, and the check at the function's return ends the process.
__declspec(dllexport) int ProbeCopy(const char* text, std::size_t length) {
  char buffer[16];
  CopyBytes(buffer, text, length);
  return buffer[0];
}

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
