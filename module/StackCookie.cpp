// The stack cookie of the functions built with -fstack-protector-strong, and the end of a
// process whose cookie check failed. The compilers' code reads __stack_chk_guard and calls
// __stack_chk_fail (the same names for MinGW-w64 GCC on x86 and x64 and for clang on
// ARM64); the module gives its own, not MinGW's libssp: that one sets its cookie in a
// constructor that calls CryptAcquireContext, which loads a crypto provider while the
// loader lock is held, and its failure path prints and calls abort(), which can show a
// box inside Explorer.
//
// The DLL's entry point (ModuleEntry.cpp) sets the cookie before anything built with the
// checks runs.
#include <windows.h>

#include <cstdint>

#include "module/StackCookie.h"

namespace {

// Neither a value of the compilers' runtimes nor zero; replaced at the first load. The
// unit tests, which have no ModuleEntry, run with it.
#if UINTPTR_MAX > 0xFFFFFFFFu
const std::uintptr_t kDefaultCookie = 0x5F3A9C6E21D4B78Bull;
#else
const std::uintptr_t kDefaultCookie = 0x7D2E9A41u;
#endif

} // namespace

extern "C" {

std::uintptr_t __stack_chk_guard = kDefaultCookie;

// No handler, no box, no output: the stack is not the one the code expects, so nothing
// of the process may run on it. Windows 8 and later end the process at once with
// STATUS_STACK_BUFFER_OVERRUN through __fastfail, as a failed /GS check does. Before
// Windows 8 the same instruction is an ordinary exception: the vectored handlers, the
// frame handlers (whose chain the overrun may have written, on 32-bit Windows) and the
// host's unhandled-exception filter would all run. There the process is ended at once
// instead. The feature is asked of kernel32 through the import table, which the loader
// filled before any of the module ran; XP's kernel32 has the function and answers false
// for a feature it does not know. Nothing is looked up by name here, and no function
// pointer of the module's own is called. Windows on ARM64 began with Windows 10 and
// always has the fast fail, so nothing is asked there.
__attribute__((no_stack_protector, noreturn, noinline)) void __stack_chk_fail(void) {
#if defined(__i386__) || defined(__x86_64__)
  const DWORD fastFailAvailable = 23;  // PF_FASTFAIL_AVAILABLE, which older SDK headers lack
  if (IsProcessorFeaturePresent(fastFailAvailable))
    __asm__ volatile("int $0x29" : : "c"(static_cast<std::uintptr_t>(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE)) : "memory");
#elif defined(__aarch64__)
  register std::uintptr_t code __asm__("x0") = FAST_FAIL_STACK_COOKIE_CHECK_FAILURE;
  __asm__ volatile("brk #0xF003" : : "r"(code) : "memory");
#endif
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  __builtin_trap();
}

// The image's own start, for its randomised load address.
extern IMAGE_DOS_HEADER __ImageBase;

} // extern "C"

namespace module {

// As Microsoft's runtime makes its /GS cookie: the time, the performance counter, the
// process and thread ids, the tick count and addresses that differ per process (the
// image's and the stack's under ASLR). Every source is a plain call into kernel32 or a
// read of the process's own state: nothing is loaded and no crypto provider is asked
// while the loader lock is held. Built without the checks itself, since it changes the
// value they compare with.
__attribute__((no_stack_protector, noinline)) void InitStackCookie() {
  FILETIME time = {};
  GetSystemTimeAsFileTime(&time);
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  std::uint64_t mix = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  mix ^= static_cast<std::uint64_t>(counter.QuadPart) << 32;
  mix ^= static_cast<std::uint64_t>(counter.QuadPart);
  mix ^= static_cast<std::uint64_t>(GetCurrentProcessId()) << 16;
  mix ^= static_cast<std::uint64_t>(GetCurrentThreadId());
  mix ^= static_cast<std::uint64_t>(GetTickCount()) << 40;
  mix ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&__ImageBase)) << 12;
  mix ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&counter));
  // One round of a 64-bit mixer, so that every bit of the sources reaches every bit of
  // the cookie (a 32-bit cookie keeps both halves).
  mix ^= mix >> 33;
  mix *= 0xFF51AFD7ED558CCDull;
  mix ^= mix >> 33;
#if UINTPTR_MAX > 0xFFFFFFFFu
  std::uintptr_t cookie = static_cast<std::uintptr_t>(mix);
#else
  std::uintptr_t cookie = static_cast<std::uintptr_t>(mix ^ (mix >> 32));
#endif
  if (cookie == 0 || cookie == kDefaultCookie) cookie = kDefaultCookie ^ (static_cast<std::uintptr_t>(counter.LowPart) | 1u);
  __stack_chk_guard = cookie;
}

std::uintptr_t StackCookie() { return __stack_chk_guard; }

} // namespace module
