#include "support/FileListing.h"

#include "support/Waits.h"

namespace testsupport {

namespace {

TListingState g_state;

typedef HANDLE(WINAPI* TFindFirstEx)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
typedef BOOL(WINAPI* TFindNext)(HANDLE, LPWIN32_FIND_DATAW);

// The system's own functions, never an import slot that a test patches.
TFindFirstEx RealFirst() {
  static const TFindFirstEx real = reinterpret_cast<TFindFirstEx>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "FindFirstFileExW")));
  return real;
}
TFindNext RealNext() {
  static const TFindNext real = reinterpret_cast<TFindNext>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "FindNextFileW")));
  return real;
}

void Shape(LPVOID data) {
  WIN32_FIND_DATAW* entry = static_cast<WIN32_FIND_DATAW*>(data);
  if (g_state.Mode == lmNoShortNames) entry->cAlternateFileName[0] = L'\0';
  if (g_state.Mode == lmForeignShortNames) lstrcpyW(entry->cAlternateFileName, L"\u0141~1.TXT");
}

HANDLE WINAPI StandInFirst(LPCWSTR name, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS op, LPVOID filter,
                           DWORD flags) {
  InterlockedIncrement(&g_state.Firsts);
  InterlockedIncrement(&g_state.Inside);
  if (g_state.DelayMs) Sleep(g_state.DelayMs);
  if (g_state.Hold) WaitForSingleObject(g_state.Hold, INFINITE);
  HANDLE result = INVALID_HANDLE_VALUE;
  const bool extended = name && name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\';
  if (g_state.PlainPathLimit && name && !extended && lstrlenW(name) >= MAX_PATH) {
    InterlockedIncrement(&g_state.RefusedLong);
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else if (g_state.Mode == lmFails) {
    SetLastError(ERROR_FILE_NOT_FOUND);
  } else {
    result = RealFirst()(name, level, data, op, filter, flags);
    if (result != INVALID_HANDLE_VALUE) Shape(data);
  }
  InterlockedDecrement(&g_state.Inside);
  return result;
}

BOOL WINAPI StandInNext(HANDLE search, LPWIN32_FIND_DATAW data) {
  const LONG n = InterlockedIncrement(&g_state.Nexts);
  if (g_state.NextDelayMs && (g_state.EntriesPerFetch == 0 || n % static_cast<LONG>(g_state.EntriesPerFetch) == 0))
    Sleep(g_state.NextDelayMs);
  const BOOL result = RealNext()(search, data);
  if (result) Shape(data);
  return result;
}

} // namespace

TListingPatch::TListingPatch(HMODULE module) {
  g_state.Mode = lmReal;
  g_state.DelayMs = g_state.NextDelayMs = g_state.EntriesPerFetch = 0;
  g_state.Hold = nullptr;
  g_state.PlainPathLimit = false;
  g_state.Firsts = g_state.Nexts = g_state.Inside = g_state.RefusedLong = 0;
  FFirst.reset(new TImportPatch(module, "kernel32.dll", "FindFirstFileExW", reinterpret_cast<void*>(&StandInFirst)));
  FNext.reset(new TImportPatch(module, "kernel32.dll", "FindNextFileW", reinterpret_cast<void*>(&StandInNext)));
}

TListingPatch::~TListingPatch() {
  Drain();
  FNext.reset();
  FFirst.reset();
}

TListingState& TListingPatch::State() { return g_state; }

bool TListingPatch::Drain() {
  if (g_state.Hold) SetEvent(g_state.Hold);
  return WaitUntil([] { return g_state.Inside == 0; });
}

} // namespace testsupport
