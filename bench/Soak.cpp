// Soak: complete shell cycles against the real module in one process, with the heap,
// kernel handles and USER handles measured after a warm-up and at the end.
//
//   soak.exe [cycles [warm-up cycles]]      (default 100000, warm-up a tenth, at most 2000)
//
// One cycle is what the shell does for one right-click: class object, CreateInstance,
// Initialize with three paths, QueryContextMenu on a fresh menu that the host destroys
// afterwards, GetCommandString for offsets 0 to 15 in all four string types,
// InvokeCommand with an offset that starts nothing, and the releases. At the end
// DllCanUnloadNow must answer S_OK. Exit code 0: no growth beyond the tolerances below;
// 1: growth or a wrong answer; 2: the run could not be set up.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Probes.h"
#include "support/DataObject.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModulePaths.h"
#include "support/TempDir.h"

namespace {

// {EE30D8D3-ED91-4919-A43E-2C33A7DD91B4}
const CLSID kHandlerClass = {0xEE30D8D3, 0xED91, 0x4919, {0xA4, 0x3E, 0x2C, 0x33, 0xA7, 0xDD, 0x91, 0xB4}};
typedef HRESULT(WINAPI* TGetClassObject)(REFCLSID, REFIID, void**);
typedef HRESULT(WINAPI* TCanUnloadNow)();

// Growth allowed between the warm-up and the end. Wine's heaps keep a little of their own
// bookkeeping that moves with the pattern of frees; a leak of even a few bytes a cycle
// goes far beyond this over a run.
const SIZE_T kHeapTolerance = 16 * 1024;
const ULONG_PTR kHandleTolerance = 2 * 4;  // two handle values
const ULONG_PTR kUserTolerance = 2 * 2;    // two USER slots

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
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(kHandlerClass, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) return errors.Note(cycle, "DllGetClassObject", hr);

  IShellExtInit* init = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init));
  factory->Release();
  if (FAILED(hr) || !init) return errors.Note(cycle, "CreateInstance", hr);

  testsupport::TTestDataObject* data = testsupport::TTestDataObject::CreateW(paths);
  hr = init->Initialize(nullptr, data, nullptr);
  data->Release();
  if (hr != S_OK) errors.Note(cycle, "Initialize", hr);

  IContextMenu* menu = nullptr;
  hr = init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
  init->Release();
  if (FAILED(hr) || !menu) return errors.Note(cycle, "QueryInterface(IContextMenu)", hr);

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
  menu->Release();
}

void Print(const char* when, unsigned long cycles, const bench::TResourceSnapshot& s) {
  std::printf("%-9s after %7lu cycles: heap %9lu bytes, handle probe 0x%04lX, open handles %4lu, USER probe 0x%04lX\n",
              when, cycles, static_cast<unsigned long>(s.HeapBytes), static_cast<unsigned long>(s.HandleProbe),
              static_cast<unsigned long>(s.OpenHandles), static_cast<unsigned long>(s.UserProbe));
  std::fflush(stdout);
}

bool Grew(const char* what, ULONG_PTR before, ULONG_PTR after, ULONG_PTR tolerance) {
  if (after <= before + tolerance) return false;
  std::printf("GROWTH: %s from %lu to %lu (tolerance %lu)\n", what, static_cast<unsigned long>(before),
              static_cast<unsigned long>(after), static_cast<unsigned long>(tolerance));
  return true;
}

} // namespace

int main(int argc, char** argv) {
  const unsigned long cycles = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  unsigned long warmUp = cycles / 10 < 2000 ? cycles / 10 : 2000;
  if (argc > 2) warmUp = std::strtoul(argv[2], nullptr, 10);
  if (cycles == 0 || warmUp >= cycles) {
    std::printf("usage: soak [cycles [warm-up cycles]], warm-up below cycles\n");
    return 2;
  }

  // A private temporary folder: the list files go there and are deleted after each cycle.
  testsupport::TTempDir temp("soak");
  SetEnvironmentVariableA("TMP", temp.Path().c_str());
  SetEnvironmentVariableA("TEMP", temp.Path().c_str());
  testsupport::TTempDir selection("soaksel");
  std::vector<std::wstring> paths;
  for (const char* name : {"first.txt", "second.doc", "third.dat"}) {
    const std::string path = selection.WriteFile(name, "soak");
    paths.push_back(std::wstring(path.begin(), path.end()));
  }

  HMODULE dll = LoadLibraryA(testsupport::DllPath().c_str());
  if (!dll) {
    std::printf("cannot load %s\n", testsupport::DllPath().c_str());
    return 2;
  }
  auto getClassObject = reinterpret_cast<TGetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  auto canUnloadNow = reinterpret_cast<TCanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  if (!getClassObject || !canUnloadNow) return 2;
  // No box may stop the run; any box the module asks for is counted as an error.
  testsupport::TMessageBoxRecorder boxes(dll);
  if (!boxes.Applied()) return 2;

  std::printf("soak: %lu cycles, warm-up %lu\n", cycles, warmUp);
  TCycleErrors errors;
  bench::TResourceSnapshot atWarmUp;
  const DWORD started = GetTickCount();
  const unsigned long step = cycles / 10 ? cycles / 10 : 1;
  for (unsigned long cycle = 1; cycle <= cycles; ++cycle) {
    RunCycle(getClassObject, paths, cycle, errors);
    DeleteListFiles(temp.Path());
    if (cycle == warmUp) Print("warm-up", cycle, atWarmUp = bench::TakeSnapshot());
    else if (cycle % step == 0 && cycle != cycles) Print("", cycle, bench::TakeSnapshot());
  }
  const bench::TResourceSnapshot atEnd = bench::TakeSnapshot();
  Print("end", cycles, atEnd);
  std::printf("%lu cycles in %lu ms\n", cycles, static_cast<unsigned long>(GetTickCount() - started));

  bool failed = false;
  const HRESULT unload = canUnloadNow();
  if (unload != S_OK) {
    std::printf("DllCanUnloadNow answered 0x%08lX, not S_OK\n", static_cast<unsigned long>(unload));
    failed = true;
  }
  if (errors.Count) {
    std::printf("%lu wrong answers, the first: %s\n", errors.Count, errors.First.c_str());
    failed = true;
  }
  if (!boxes.Calls().empty()) {
    std::printf("the module showed %u message boxes, the first: %s\n", static_cast<unsigned>(boxes.Calls().size()),
                boxes.Calls()[0].Text.c_str());
    failed = true;
  }
  failed |= Grew("heap bytes", atWarmUp.HeapBytes, atEnd.HeapBytes, kHeapTolerance);
  failed |= Grew("handle probe", atWarmUp.HandleProbe, atEnd.HandleProbe, kHandleTolerance);
  failed |= Grew("open handles", atWarmUp.OpenHandles, atEnd.OpenHandles, kHandleTolerance / 4);
  failed |= Grew("USER probe", atWarmUp.UserProbe, atEnd.UserProbe, kUserTolerance);
  std::printf(failed ? "soak: FAILED\n" : "soak: no growth\n");
  return failed ? 1 : 0;
}
