// A shell unloads an idle extension and goes on running: nothing that the module or its
// statically linked runtime registered in the process may call into the image after
// that. The C++ runtime keeps per-thread exception state from the first exception the
// module throws, with a clean-up that runs when each such thread ends; left registered,
// it runs in the unmapped image and crashes the host at the next thread or process exit.
//
// The child makes the module throw and catch inside real calls (the class factory's
// CreateInstance with an allocation of the module failing), on a thread that outlives the
// unload and on the main thread, unloads it, ends that thread, starts and ends others and
// exits. Only its exit code tells whether that went through.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include "ModuleIdentifiers.h"
#include "support/ChildProcess.h"
#include "support/ImportPatch.h"
#include "support/ModulePaths.h"
#include "support/Waits.h"

namespace {

const CLSID kHandlerClass = VIDADAZUROVA_HANDLER_CLSID_INIT;

volatile LONG FailedAllocations = 0;
void* (__cdecl* RealMalloc)(size_t) = nullptr;
volatile LONG FailNextAllocation = 0;

// Fails the module's first allocation of the call, the object that operator new makes;
// the runtime's own allocations while it throws (the per-thread state, the unwinder's
// tables) are served, as on a heap that is short rather than gone.
void* __cdecl FailingMalloc(size_t size) {
  if (InterlockedExchange(&FailNextAllocation, 0)) {
    InterlockedIncrement(&FailedAllocations);
    return nullptr;
  }
  return RealMalloc(size);
}

// The child's exit code when everything went through.
const UINT kCleanExit = 0x600D;

typedef HRESULT(STDAPICALLTYPE* TGetClassObject)(REFCLSID, REFIID, void**);

// One CreateInstance with the module's allocation of the object failing: its operator new
// throws and the factory catches. Returns its HRESULT, or E_NOTIMPL when nothing was tried.
HRESULT CreateInstanceOutOfMemory(HMODULE module) {
  auto getClassObject = reinterpret_cast<TGetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (!getClassObject) return E_NOINTERFACE;
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(kHandlerClass, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  IUnknown* object = nullptr;
  {
    RealMalloc = reinterpret_cast<void*(__cdecl*)(size_t)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "malloc")));
    testsupport::TImportPatch failing(module, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&FailingMalloc));
    if (!failing.Applied() || !RealMalloc) {
      factory->Release();
      return E_NOTIMPL;
    }
    InterlockedExchange(&FailNextAllocation, 1);
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object));
  }
  if (object) object->Release();
  factory->Release();
  return hr;
}

struct TWorker {
  HMODULE Module;
  HANDLE Done;     // set when the worker has made its call
  HANDLE MayEnd;   // set by the main thread after the unload
  HRESULT Result;
};

DWORD WINAPI ThrowThenWait(void* parameter) {
  auto* worker = static_cast<TWorker*>(parameter);
  worker->Result = CreateInstanceOutOfMemory(worker->Module);
  SetEvent(worker->Done);
  WaitForSingleObject(worker->MayEnd, INFINITE);
  return 0;
}

DWORD WINAPI Nothing(void*) { return 0; }

// Where the module was mapped, for the watch below.
volatile ULONG_PTR ImageStart = 0, ImageEnd = 0;
const UINT kRanIntoTheImage = 0xDEAD;

// A fault at, or on an address inside, the unloaded image ends the child at once: a
// crash on a thread that is ending is not always fatal to the whole process under Wine.
LONG CALLBACK WatchTheUnloadedImage(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  auto inside = [](ULONG_PTR at) { return at >= ImageStart && at < ImageEnd; };
  bool hit = inside(reinterpret_cast<ULONG_PTR>(record->ExceptionAddress));
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
    hit = hit || inside(record->ExceptionInformation[1]);
  if (hit) TerminateProcess(GetCurrentProcess(), kRanIntoTheImage);
  return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

TEST(UnloadAfterThrow, ChildThrowsUnloadsAndEndsThreads) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "runs in a child process";
  CoInitialize(nullptr);
  HMODULE module = LoadLibraryA(testsupport::DllPath().c_str());
  ASSERT_NE(module, nullptr);

  TWorker worker = {module, CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr),
                    S_OK};
  HANDLE thread = CreateThread(nullptr, 0, ThrowThenWait, &worker, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(worker.Done, testsupport::kGenerousWaitMs), WAIT_OBJECT_0);
  const HRESULT onMain = CreateInstanceOutOfMemory(module);
  // The factory answers a failure it caught; E_NOTIMPL would mean nothing was tried.
  EXPECT_TRUE(FAILED(worker.Result) && worker.Result != E_NOTIMPL) << std::hex << worker.Result;
  EXPECT_TRUE(FAILED(onMain) && onMain != E_NOTIMPL) << std::hex << onMain;
  EXPECT_GT(FailedAllocations, 0);

  auto canUnloadNow =
      reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  ASSERT_NE(canUnloadNow, nullptr);
  EXPECT_EQ(canUnloadNow(), S_OK);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      reinterpret_cast<const BYTE*>(module) + reinterpret_cast<const IMAGE_DOS_HEADER*>(module)->e_lfanew);
  ImageStart = reinterpret_cast<ULONG_PTR>(module);
  ImageEnd = ImageStart + nt->OptionalHeader.SizeOfImage;
  PVOID watch = AddVectoredExceptionHandler(1, WatchTheUnloadedImage);
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(FreeLibrary(module));
  ASSERT_EQ(GetModuleHandleA(testsupport::DllName()), nullptr) << "the module stayed loaded";

  // The thread that threw ends after the unload, then fresh ones start and end.
  SetEvent(worker.MayEnd);
  EXPECT_EQ(WaitForSingleObject(thread, testsupport::kGenerousWaitMs), WAIT_OBJECT_0);
  CloseHandle(thread);
  for (int i = 0; i < 8; ++i) {
    HANDLE other = CreateThread(nullptr, 0, Nothing, nullptr, 0, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(WaitForSingleObject(other, testsupport::kGenerousWaitMs), WAIT_OBJECT_0);
    CloseHandle(other);
  }
  CloseHandle(worker.Done);
  CloseHandle(worker.MayEnd);
  CoUninitialize();
  // The process ends here, with a code that only this path gives: a crash ends it with
  // another (under Wine even with 0, when no debugger may start), and so does a failed
  // check. ExitProcess runs the exit of this thread as well.
  ExitProcess(HasFailure() ? 1 : kCleanExit);
}

TEST(UnloadAfterThrow, HostSurvivesTheUnloadAndExitsNormally) {
  if (testsupport::IsChildRun()) GTEST_SKIP();
  EXPECT_EQ(testsupport::RunChildTest("UnloadAfterThrow.ChildThrowsUnloadsAndEndsThreads"), kCleanExit)
      << "the child crashed after the module was unloaded, or one of its checks failed";
}
