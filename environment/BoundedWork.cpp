#include "environment/BoundedWork.h"

#include <utility>

#include "vcl/AutoHandle.h"

namespace environment {

namespace {

volatile LONG g_LateWork = 0;
TLateWorkCap g_SharedCap = {kMaxLateWork, 0};

// The system's thread pool (Windows Vista and later), looked up at run time so that the
// module still loads on Windows XP, which gets a thread of its own for each piece of work.
typedef void(CALLBACK* TPoolCallback)(void* instance, void* context);
typedef BOOL(WINAPI* TTrySubmitThreadpoolCallback)(TPoolCallback callback, void* context, void* environment);
typedef void(WINAPI* TSetEventWhenCallbackReturns)(void* instance, HANDLE event);
typedef void(WINAPI* TFreeLibraryWhenCallbackReturns)(void* instance, HMODULE module);

struct TThreadPool {
  TTrySubmitThreadpoolCallback Submit = nullptr;
  TSetEventWhenCallbackReturns SetEventOnReturn = nullptr;
  TFreeLibraryWhenCallbackReturns FreeLibraryOnReturn = nullptr;
  bool Available() const { return Submit && SetEventOnReturn && FreeLibraryOnReturn; }
};

TThreadPool FindThreadPool() {
  TThreadPool pool;
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return pool;
  pool.Submit = reinterpret_cast<TTrySubmitThreadpoolCallback>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "TrySubmitThreadpoolCallback")));
  pool.SetEventOnReturn = reinterpret_cast<TSetEventWhenCallbackReturns>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetEventWhenCallbackReturns")));
  pool.FreeLibraryOnReturn = reinterpret_cast<TFreeLibraryWhenCallbackReturns>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "FreeLibraryWhenCallbackReturns")));
  return pool;
}

// Who is done first, the work or the one waiting for it.
const LONG kRunning = 0, kAnswered = 1, kAbandoned = 2;

struct TWorkItem {
  explicit TWorkItem(std::unique_ptr<TFileWork> work) : Work(std::move(work)) {}
  std::unique_ptr<TFileWork> Work;
  TThreadPool Pool;
  // Signalled once the worker has left the module's code: an event that the pool sets when
  // the callback has returned, or the worker's own thread.
  vcl::TAutoHandle Finished;
  volatile LONG State = kRunning;
  // The reference that keeps the module loaded for late work, taken by the waiting side
  // as it gives up and dropped by the worker as it ends.
  HMODULE Module = nullptr;
  // The cap this work counts against while it is late.
  volatile LONG* CapLate = nullptr;
};

// Runs the work and settles with the waiting side. True when that still waits and takes
// the answer; false when it has given up: the item is gone then, and module holds the
// reference that the worker drops as it ends.
bool RunAndSettle(TWorkItem* item, HMODULE& module) {
  try {
    item->Work->Run();
  } catch (...) {
    // Nothing may leave a thread's or the pool's callback.
  }
  if (InterlockedCompareExchange(&item->State, kAnswered, kRunning) == kRunning) return true;
  module = item->Module;
  volatile LONG* capLate = item->CapLate;
  delete item;
  InterlockedDecrement(capLate);
  InterlockedDecrement(&g_LateWork);
  return false;
}

void CALLBACK WorkOnPool(void* instance, void* context) {
  TWorkItem* item = static_cast<TWorkItem*>(context);
  const TThreadPool pool = item->Pool;
  HMODULE module = nullptr;
  if (RunAndSettle(item, module)) pool.SetEventOnReturn(instance, item->Finished.Get());
  else pool.FreeLibraryOnReturn(instance, module);
}

DWORD WINAPI WorkOnOwnThread(void* context) {
  HMODULE module = nullptr;
  if (RunAndSettle(static_cast<TWorkItem*>(context), module)) return 0;  // the waiting side waits for this thread's end
  FreeLibraryAndExitThread(module, 0);
}

bool Start(TWorkItem* item) {
  item->Pool = FindThreadPool();
  if (item->Pool.Available()) {
    item->Finished.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return item->Finished.Valid() && item->Pool.Submit(&WorkOnPool, item, nullptr);
  }
  // The worker looks at Finished only once it has been given up on, after this.
  item->Finished.Reset(CreateThread(nullptr, 0, &WorkOnOwnThread, item, 0, nullptr));
  return item->Finished.Valid();
}

// Leaves the work to finish on its own, holding the module for it. False when it answered
// meanwhile; then only its return is left.
bool Abandon(TWorkItem& item) {
  HMODULE module = nullptr;
  // Without a reference of its own the work may not outlive this call: it is waited for.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WorkOnOwnThread), &module))
    return false;
  item.Module = module;
  InterlockedIncrement(&g_LateWork);
  InterlockedIncrement(item.CapLate);
  if (InterlockedCompareExchange(&item.State, kAbandoned, kRunning) == kRunning) return true;
  InterlockedDecrement(item.CapLate);
  InterlockedDecrement(&g_LateWork);
  FreeLibrary(module);
  return false;
}

} // namespace

std::unique_ptr<TFileWork> RunWithinBound(std::unique_ptr<TFileWork> work, DWORD boundMs) {
  return RunWithinBound(std::move(work), boundMs, g_SharedCap);
}

std::unique_ptr<TFileWork> RunWithinBound(std::unique_ptr<TFileWork> work, DWORD boundMs, TLateWorkCap& cap) {
  if (cap.Late >= cap.Max) return nullptr;
  std::unique_ptr<TWorkItem> item(new TWorkItem(std::move(work)));
  item->CapLate = &cap.Late;
  if (!Start(item.get())) return nullptr;
  if (WaitForSingleObject(item->Finished.Get(), boundMs) != WAIT_OBJECT_0) {
    if (Abandon(*item)) {
      static_cast<void>(item.release());  // the worker's now: it deletes it as it ends
      return nullptr;
    }
    WaitForSingleObject(item->Finished.Get(), INFINITE);
  }
  return std::move(item->Work);
}

LONG LateWorkCount() { return g_LateWork; }

} // namespace environment
