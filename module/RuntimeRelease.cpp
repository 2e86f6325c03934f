// The C++ runtimes that the builds link statically leave things behind in the host when
// the module is unloaded, and a shell unloads an idle extension and loads it again later
// while the process lives on:
//
// - libstdc++ (the MinGW builds) allocates an emergency exception pool (the memory it
//   keeps for exceptions raised when the heap is exhausted) at every load and never frees
//   it: its __freeres() gives it back.
// - libc++abi (the Zig-built ARM64 DLL) keeps each thread's exception state in a
//   fiber-local slot that it allocates the first time the module throws, with a callback
//   inside the image that frees the state when the thread ends, and never frees the slot.
//   After an unload the next thread exit would call into the unmapped image and crash the
//   host. The image's calls to FlsAlloc go through a recording stand-in instead of the
//   import (this unit defines the import slot itself, so the linker takes it rather than
//   the import library's), and every slot they made is freed at unload; FlsFree runs the
//   callback for the threads that still hold state, while the image is still mapped.
#include "module/RuntimeRelease.h"

#include <cstddef>

#if defined(_LIBCPP_VERSION)

namespace {

typedef DWORD(WINAPI* TFlsAlloc)(PFLS_CALLBACK_FUNCTION);

// The runtime allocates one slot; a few more leave room for any later user in the image.
const int MaxRecordedSlots = 8;
volatile LONG RecordedSlots[MaxRecordedSlots] = {};
volatile LONG RecordedCount = 0;

DWORD WINAPI RecordingFlsAlloc(PFLS_CALLBACK_FUNCTION callback) {
  // kernel32 is loaded in every process before any DLL; the name is looked up at each call,
  // which the runtime makes once per load.
  auto real = reinterpret_cast<TFlsAlloc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "FlsAlloc")));
  if (!real) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FLS_OUT_OF_INDEXES;
  }
  const DWORD slot = real(callback);
  if (slot == FLS_OUT_OF_INDEXES) return slot;
  const LONG at = InterlockedIncrement(&RecordedCount) - 1;
  if (at < MaxRecordedSlots) {
    InterlockedExchange(&RecordedSlots[at], static_cast<LONG>(slot));
    return slot;
  }
  // A slot that could not be recorded could not be freed either: refuse it, as a process
  // out of slots would.
  InterlockedDecrement(&RecordedCount);
  FlsFree(slot);
  SetLastError(ERROR_NO_SYSTEM_RESOURCES);
  return FLS_OUT_OF_INDEXES;
}

} // namespace

// The import slot of FlsAlloc for every caller in the image.
extern "C" {
extern void* const __imp_FlsAlloc;
void* const __imp_FlsAlloc = reinterpret_cast<void*>(&RecordingFlsAlloc);
}

namespace module {

void ReleaseRuntime() noexcept {
  LONG count = InterlockedExchange(&RecordedCount, 0);
  if (count > MaxRecordedSlots) count = MaxRecordedSlots;
  for (LONG i = 0; i < count; ++i) FlsFree(static_cast<DWORD>(RecordedSlots[i]));
}

} // namespace module

#else

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace module {

void ReleaseRuntime() noexcept {
  // After the unload steps the module raises no exception; what the runtime destroys
  // after DllMain are plain strings.
  __gnu_cxx::__freeres();
}

} // namespace module

#endif
