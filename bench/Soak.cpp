// Soak: complete shell cycles against the real module in one process, with the heap,
// kernel handles, USER handles and GDI objects measured after a warm-up and at the end.
//
//   soak.exe [cycles [warm-up cycles [load cycles [snapshot step]]]]
//     cycles       default 100000, in one load of the module; 0 skips them
//     warm-up      default a tenth of cycles, at most 2000
//     load cycles  default 2000, each one load, one cycle and one unload of the module,
//                  after the others; 0 skips them (their warm-up: a tenth, at most 200)
//     snapshot step  cycles between two snapshots, default a tenth of each phase
//
// One cycle is what the shell does for one right-click: class object, CreateInstance,
// Initialize with three paths (one path in every other cycle, whose menu build hands the
// Decrypt rule's file-system work to another thread and waits for it), QueryContextMenu
// on a fresh menu that the host destroys
// afterwards, GetCommandString for offsets 0 to 15 in all four string types,
// InvokeCommand with an offset that starts nothing, and the releases. At the end
// DllCanUnloadNow must answer S_OK. A load cycle is what the shell does with an idle
// extension: it loads the module, makes one cycle, asks DllCanUnloadNow and unloads it
// (where file-system work of that cycle missed its bound and still holds the module: once
// that work has ended).
// Exit code 0: no growth beyond the tolerances below; 1: growth or a wrong answer; 2:
// the run could not be set up.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ModuleIdentifiers.h"
#include "Probes.h"
#include "environment/BoundedWork.h"
#include "support/DataObject.h"
#include "support/ImportPatch.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModulePaths.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "vcl/AutoHandle.h"

namespace {

const CLSID kHandlerClass = VIDADAZUROVA_HANDLER_CLSID_INIT;
typedef HRESULT(WINAPI* TGetClassObject)(REFCLSID, REFIID, void**);
typedef HRESULT(WINAPI* TCanUnloadNow)();

// Growth allowed between the warm-up and the end. Wine's heaps keep a little of their own
// bookkeeping that moves with the pattern of frees; a leak of even a few bytes a cycle
// goes far beyond this over a run.
const SIZE_T kHeapTolerance = 16 * 1024;
const ULONG_PTR kHandleTolerance = 2 * 4;  // two handle values
const ULONG_PTR kUserTolerance = 2 * 2;    // two USER slots
const ULONG_PTR kGdiTolerance = 2;         // two GDI slots
// Kernel handles one load and unload leaves. The 32-bit image's statically linked libgcc
// registers its unwind tables under a lock (a semaphore) that it creates at every load
// and never closes, out of the module's reach; x86-64 and ARM64 unwind through the
// image's own tables and register nothing.
#ifdef _WIN64
const ULONG_PTR kRuntimeHandlesPerLoad = 0;
#else
const ULONG_PTR kRuntimeHandlesPerLoad = 1;
#endif

// Offsets that carry no command that starts the product; each still writes a list file.
const UINT kQuietOffsets[] = {0, 3, 4, 6, 11, 12, 13, 14, 15, 0xFFFF};

struct TCycleErrors {
  unsigned long Count = 0;
  std::string First;
  void Note(unsigned long cycle, const char* what, HRESULT hr) {
    if (Count++ == 0) {
      char text[160];
      wsprintfA(text, "cycle %lu: %s (0x%08lX)", cycle, what, static_cast<unsigned long>(hr));
      First = text;
    }
  }
};

// Deletes the list files the module wrote, as the product does with the ones it gets.
void DeleteListFiles(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((dir + "\\~zq*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do DeleteFileA((dir + "\\" + found.cFileName).c_str());
  while (FindNextFileA(find, &found));
  FindClose(find);
}

void RunCycle(TGetClassObject getClassObject, const std::vector<std::wstring>& paths, unsigned long cycle,
              TCycleErrors& errors) {
  // Each reference goes as soon as the cycle is done with it, not at its end, so that the
  // module sees the releases in the shell's order.
  vcl::TComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(kHandlerClass, IID_IClassFactory, reinterpret_cast<void**>(factory.Receive()));
  if (FAILED(hr) || !factory.Get()) return errors.Note(cycle, "DllGetClassObject", hr);

  vcl::TComPtr<IShellExtInit> init;
  hr = factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(init.Receive()));
  factory.Reset();
  if (FAILED(hr) || !init.Get()) return errors.Note(cycle, "CreateInstance", hr);

  auto data = vcl::TComPtr<testsupport::TTestDataObject>::Adopt(testsupport::TTestDataObject::CreateW(paths));
  hr = init->Initialize(nullptr, data.Get(), nullptr);
  data.Reset();
  if (hr != S_OK) errors.Note(cycle, "Initialize", hr);

  vcl::TComPtr<IContextMenu> menu;
  hr = init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(menu.Receive()));
  init.Reset();
  if (FAILED(hr) || !menu.Get()) return errors.Note(cycle, "QueryInterface(IContextMenu)", hr);

  HMENU shellMenu = CreatePopupMenu();
  hr = menu->QueryContextMenu(shellMenu, 0, 1, 0x7FFF, CMF_EXPLORE);
  if (hr != 15) errors.Note(cycle, "QueryContextMenu", hr);
  DestroyMenu(shellMenu);  // the shell's menu goes, and the module's submenus with it

  const UINT types[] = {GCS_VERBA, GCS_HELPTEXTA, GCS_VERBW, GCS_HELPTEXTW};
  WCHAR text[260];
  for (UINT offset = 0; offset <= 15; ++offset)
    for (UINT type : types) {
      hr = menu->GetCommandString(offset, type, nullptr, reinterpret_cast<CHAR*>(text), 260);
      if (hr != S_OK) errors.Note(cycle, "GetCommandString", hr);
    }

  CMINVOKECOMMANDINFO invoke = {};
  invoke.cbSize = sizeof invoke;
  invoke.lpVerb = MAKEINTRESOURCEA(kQuietOffsets[cycle % (sizeof kQuietOffsets / sizeof kQuietOffsets[0])]);
  invoke.nShow = SW_SHOWNORMAL;
  hr = menu->InvokeCommand(&invoke);
  if (hr != S_OK) errors.Note(cycle, "InvokeCommand", hr);
}

// Cycles between two snapshots; 0: a tenth of the phase.
unsigned long SnapshotStep = 0;
// Where the last load cycle found the module: a base that wanders tells of a crowded
// address space.
const void* LastModuleBase = nullptr;

void Print(const char* when, unsigned long cycles, const bench::TResourceSnapshot& s) {
  std::printf("%-9s after %7lu cycles: heap %9lu bytes, handle probe 0x%04lX, open handles %4lu, USER probe 0x%04lX, "
              "GDI probe 0x%04lX, TLS/FLS slot %lu/%lu, module at %p\n",
              when, cycles, static_cast<unsigned long>(s.HeapBytes), static_cast<unsigned long>(s.HandleProbe),
              static_cast<unsigned long>(s.OpenHandles), static_cast<unsigned long>(s.UserProbe),
              static_cast<unsigned long>(s.GdiProbe), static_cast<unsigned long>(s.TlsProbe),
              static_cast<unsigned long>(s.FlsProbe), LastModuleBase);
  std::fflush(stdout);
}

// Under Wine's heap checks (the checked build's suite, scripts/wine-exec-checked) free
// blocks are never merged, and the heap grows in steps that tell nothing of the module:
// there the heap figure is printed but not held against its tolerance. Those checks
// report any misuse of the heap themselves.
bool HeapFigureCounts() {
  static const bool counts = GetEnvironmentVariableA("VIDADAZUROVA_HEAP_CHECKS", nullptr, 0) == 0;
  return counts;
}

bool Grew(const char* what, ULONG_PTR before, ULONG_PTR after, ULONG_PTR tolerance) {
  if (after <= before + tolerance) return false;
  std::printf("GROWTH: %s from %lu to %lu (tolerance %lu)\n", what, static_cast<unsigned long>(before),
              static_cast<unsigned long>(after), static_cast<unsigned long>(tolerance));
  return true;
}

// What a phase measured and whether it went wrong.
struct TPhase {
  bench::TResourceSnapshot AtWarmUp, AtEnd;
  TCycleErrors Errors;
  size_t Boxes = 0;
  std::string FirstBox;
  DWORD Millis = 0;
  unsigned long UnloadWaits = 0;  // DllCanUnloadNow said S_FALSE first, S_OK later

  void NoteBoxes(const testsupport::TMessageBoxRecorder& recorder) {
    if (!recorder.Calls().empty() && Boxes == 0) FirstBox = recorder.Calls()[0].Text;
    Boxes += recorder.Calls().size();
  }
  // Reports wrong answers and boxes; true when there were any.
  bool Failed() const {
    bool failed = false;
    if (Errors.Count) {
      std::printf("%lu wrong answers, the first: %s\n", Errors.Count, Errors.First.c_str());
      failed = true;
    }
    if (Boxes) {
      std::printf("the module showed %u message boxes, the first: %s\n", static_cast<unsigned>(Boxes),
                  FirstBox.c_str());
      failed = true;
    }
    return failed;
  }
};

// The module's two exports that the cycles use; false when the module did not load.
struct TModuleCalls {
  TGetClassObject GetClassObject = nullptr;
  TCanUnloadNow CanUnloadNow = nullptr;
  bool Find(const testsupport::TLoadedDll& dll) {
    const DWORD loadError = GetLastError();
    GetClassObject = reinterpret_cast<TGetClassObject>(reinterpret_cast<void*>(dll.Proc("DllGetClassObject")));
    CanUnloadNow = reinterpret_cast<TCanUnloadNow>(reinterpret_cast<void*>(dll.Proc("DllCanUnloadNow")));
    if (dll.Get() && GetClassObject && CanUnloadNow) return true;
    std::printf("cannot load %s (%s, error %lu)\n", testsupport::DllPath().c_str(),
                dll.Get() ? "an export is missing" : "LoadLibrary failed", static_cast<unsigned long>(loadError));
    std::fflush(stdout);
    return false;
  }
};

// DllCanUnloadNow until it answers S_OK, within the suite's generous wait. On a busy
// machine the Decrypt rule's file-system work can outlast the menu's bound; it holds the
// module until it ends, and the shell asks again later, as this does.
HRESULT AskUnload(const TModuleCalls& calls, TPhase& phase) {
  HRESULT answer = calls.CanUnloadNow();
  if (answer == S_OK) return answer;
  ++phase.UnloadWaits;
  testsupport::WaitUntil([&] { return (answer = calls.CanUnloadNow()) == S_OK; });
  return answer;
}

// The snapshots of a phase: after the warm-up, at each step, and at the end.
void Measure(unsigned long cycle, unsigned long warmUp, unsigned long cycles, TPhase& phase) {
  const unsigned long step = SnapshotStep ? SnapshotStep : cycles / 10 ? cycles / 10 : 1;
  if (cycle == warmUp) Print("warm-up", cycle, phase.AtWarmUp = bench::TakeSnapshot());
  else if (cycle == cycles) Print("end", cycle, phase.AtEnd = bench::TakeSnapshot());
  else if (cycle % step == 0) Print("", cycle, bench::TakeSnapshot());
}

// All cycles in one load of the module. False when the module could not be loaded.
// The selection of a cycle: the three paths, or the first alone in every other cycle.
struct TSelections {
  std::vector<std::wstring> Three;
  std::vector<std::wstring> One;
  const std::vector<std::wstring>& Of(unsigned long cycle) const { return cycle % 2 ? Three : One; }
};

bool RunCycles(unsigned long cycles, unsigned long warmUp, const TSelections& paths,
               const std::string& tempDir, TPhase& phase) {
  testsupport::TLoadedDll dll;
  TModuleCalls calls;
  if (!calls.Find(dll)) return false;
  LastModuleBase = dll.Get();
  // No box may stop the run; any box the module asks for is counted as an error.
  testsupport::TMessageBoxRecorder boxes(dll.Get());
  std::printf("soak: %lu cycles, warm-up %lu\n", cycles, warmUp);
  const DWORD started = GetTickCount();
  for (unsigned long cycle = 1; cycle <= cycles; ++cycle) {
    RunCycle(calls.GetClassObject, paths.Of(cycle), cycle, phase.Errors);
    DeleteListFiles(tempDir);
    Measure(cycle, warmUp, cycles, phase);
  }
  phase.Millis = GetTickCount() - started;
  std::printf("%lu cycles in %lu ms\n", cycles, static_cast<unsigned long>(phase.Millis));
  const HRESULT unload = AskUnload(calls, phase);
  if (unload != S_OK) phase.Errors.Note(cycles, "DllCanUnloadNow at the end", unload);
  if (phase.UnloadWaits) std::printf("DllCanUnloadNow at the end waited for late file-system work\n");
  phase.NoteBoxes(boxes);
  return true;
}

// The module's waits for its file-system work that ran out of the bound, seen through its
// kernel32 import while this object lives. Work that missed the bound rightly keeps the
// module loaded until it ends, and a busy machine makes some; only such a cycle may find
// the module held, and only until that work has ended.
volatile LONG g_BoundWaitsRunOut = 0;

DWORD WINAPI CountingWait(HANDLE handle, DWORD milliseconds) {
  static const auto real = reinterpret_cast<DWORD(WINAPI*)(HANDLE, DWORD)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "WaitForSingleObject")));
  const DWORD result = real(handle, milliseconds);
  if (milliseconds == environment::kFileSystemBoundMs && result == WAIT_TIMEOUT) InterlockedIncrement(&g_BoundWaitsRunOut);
  return result;
}

// One load, one cycle, DllCanUnloadNow and one unload, as often as asked. False when the
// module could not be loaded.
bool RunLoadCycles(unsigned long cycles, unsigned long warmUp, const TSelections& paths,
                   const std::string& tempDir, TPhase& phase) {
  std::printf("soak: %lu loads and unloads, warm-up %lu\n", cycles, warmUp);
  const DWORD started = GetTickCount();
  unsigned long lateCycles = 0;
  for (unsigned long cycle = 1; cycle <= cycles; ++cycle) {
    bool late = false;
    {
      testsupport::TLoadedDll dll;
      TModuleCalls calls;
      if (!calls.Find(dll)) {
        std::printf("at load %lu of %lu\n", cycle, cycles);
        static_cast<void>(phase.Failed());  // what went wrong before, late work for one
        return false;
      }
      LastModuleBase = dll.Get();
      testsupport::TMessageBoxRecorder boxes(dll.Get());
      g_BoundWaitsRunOut = 0;
      testsupport::TImportPatch boundWaits(dll.Get(), "kernel32.dll", "WaitForSingleObject",
                                           reinterpret_cast<void*>(&CountingWait));
      if (!boundWaits.Applied()) phase.Errors.Note(cycle, "cannot watch the module's waits", E_FAIL);
      RunCycle(calls.GetClassObject, paths.Of(cycle), cycle, phase.Errors);
      DeleteListFiles(tempDir);
      HRESULT unload = calls.CanUnloadNow();
      late = g_BoundWaitsRunOut != 0;
      if (unload != S_OK && late) {
        // Unloadable it must be, once the late work has ended.
        ++lateCycles;
        testsupport::WaitUntil([&] { return calls.CanUnloadNow() == S_OK; });
        unload = calls.CanUnloadNow();
        if (unload != S_OK) phase.Errors.Note(cycle, "DllCanUnloadNow after the late work", unload);
      } else if (unload != S_OK) {
        phase.Errors.Note(cycle, "DllCanUnloadNow", unload);
      }
      phase.NoteBoxes(boxes);
    }
    // The shell's FreeLibrary must really unload it: nothing may pin the module. Late work
    // drops its own reference only as its thread leaves the module's code.
    if (late) testsupport::WaitUntil([] { return GetModuleHandleA(testsupport::DllName()) == nullptr; });
    if (GetModuleHandleA(testsupport::DllName())) phase.Errors.Note(cycle, "still loaded after FreeLibrary", S_OK);
    Measure(cycle, warmUp, cycles, phase);
  }
  phase.Millis = GetTickCount() - started;
  if (lateCycles)
    std::printf("%lu loads found the module held by file-system work that missed its bound; each unloadable once "
                "that ended\n", lateCycles);
  const double measured = static_cast<double>(cycles - warmUp);
  std::printf("%lu loads and unloads in %lu ms; per load and unload: heap %+.1f bytes, open handles %+.2f\n", cycles,
              static_cast<unsigned long>(phase.Millis),
              (static_cast<double>(phase.AtEnd.HeapBytes) - static_cast<double>(phase.AtWarmUp.HeapBytes)) / measured,
              (static_cast<double>(phase.AtEnd.OpenHandles) - static_cast<double>(phase.AtWarmUp.OpenHandles)) /
                  measured);
  return true;
}

unsigned long Argument(int argc, char** argv, int index, unsigned long fallback) {
  return argc > index ? std::strtoul(argv[index], nullptr, 10) : fallback;
}

} // namespace

int main(int argc, char** argv) {
  const unsigned long cycles = Argument(argc, argv, 1, 100000);
  const unsigned long warmUp = Argument(argc, argv, 2, cycles / 10 < 2000 ? cycles / 10 : 2000);
  const unsigned long loadCycles = Argument(argc, argv, 3, 2000);
  SnapshotStep = Argument(argc, argv, 4, 0);
  const unsigned long loadWarmUp = loadCycles / 10 < 200 ? (loadCycles / 10 ? loadCycles / 10 : 1) : 200;
  if ((cycles == 0 && loadCycles == 0) || (cycles && warmUp >= cycles) || (loadCycles && loadWarmUp >= loadCycles)) {
    std::printf("usage: soak [cycles [warm-up cycles [load cycles [snapshot step]]]], warm-up below cycles, load cycles 0 or "
                "at least 2\n");
    return 2;
  }

  // A private temporary folder: the list files go there and are deleted after each cycle.
  testsupport::TTempDir temp("soak");
  SetEnvironmentVariableA("TMP", temp.Path().c_str());
  SetEnvironmentVariableA("TEMP", temp.Path().c_str());
  testsupport::TTempDir selection("soaksel");
  TSelections paths;
  for (const char* name : {"first.txt", "second.doc", "third.dat"}) {
    const std::string path = selection.WriteFile(name, "soak");
    paths.Three.push_back(std::wstring(path.begin(), path.end()));
  }
  paths.One.push_back(paths.Three[0]);
  // A shell host has the system DLLs that the module imports loaded already; held here,
  // they are not loaded and unloaded with the module at every load cycle.
  std::vector<std::unique_ptr<testsupport::TLoadedDll>> held;
  for (const char* name : {"ole32.dll", "shell32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "version.dll", "msvcrt.dll"})
    held.emplace_back(new testsupport::TLoadedDll(name));

  bool failed = false;
  if (cycles) {
    TPhase phase;
    if (!RunCycles(cycles, warmUp, paths, temp.Path(), phase)) return 2;
    failed |= phase.Failed();
    if (HeapFigureCounts())
      failed |= Grew("heap bytes", phase.AtWarmUp.HeapBytes, phase.AtEnd.HeapBytes, kHeapTolerance);
    failed |= Grew("handle probe", phase.AtWarmUp.HandleProbe, phase.AtEnd.HandleProbe, kHandleTolerance);
    failed |= Grew("open handles", phase.AtWarmUp.OpenHandles, phase.AtEnd.OpenHandles, kHandleTolerance / 4);
    failed |= Grew("USER probe", phase.AtWarmUp.UserProbe, phase.AtEnd.UserProbe, kUserTolerance);
    failed |= Grew("GDI probe", phase.AtWarmUp.GdiProbe, phase.AtEnd.GdiProbe, kGdiTolerance);
  }
  if (loadCycles) {
    TPhase phase;
    if (!RunLoadCycles(loadCycles, loadWarmUp, paths, temp.Path(), phase)) return 2;
    const ULONG_PTR runtimeHandles = kRuntimeHandlesPerLoad * (loadCycles - loadWarmUp);
    failed |= phase.Failed();
    if (HeapFigureCounts())
      failed |= Grew("heap bytes over the loads", phase.AtWarmUp.HeapBytes, phase.AtEnd.HeapBytes, kHeapTolerance);
    failed |= Grew("handle probe over the loads", phase.AtWarmUp.HandleProbe, phase.AtEnd.HandleProbe,
                   kHandleTolerance + 4 * runtimeHandles);
    failed |= Grew("open handles over the loads", phase.AtWarmUp.OpenHandles, phase.AtEnd.OpenHandles,
                   kHandleTolerance / 4 + runtimeHandles);
    failed |= Grew("USER probe over the loads", phase.AtWarmUp.UserProbe, phase.AtEnd.UserProbe, kUserTolerance);
    failed |= Grew("GDI probe over the loads", phase.AtWarmUp.GdiProbe, phase.AtEnd.GdiProbe, kGdiTolerance);
  }
  if (!HeapFigureCounts()) std::printf("soak: the heap figure is not compared under Wine's heap checks\n");
  std::printf(failed ? "soak: FAILED\n" : "soak: no growth\n");
  return failed ? 1 : 0;
}
