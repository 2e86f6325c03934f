#pragma once
// Reads the registry as the check needs it: one view named explicitly, read rights only,
// and a missing entry told apart from one the user may not read.
#include <windows.h>

#include <string>
#include <vector>

namespace check {

enum TReadStatus { rdFound, rdAbsent, rdDenied, rdFailed };

struct TRegValue {
  TReadStatus Status = rdAbsent;
  DWORD Type = REG_NONE;
  std::wstring Text;  // REG_SZ and REG_EXPAND_SZ, as stored (not expanded)
  DWORD Number = 0;   // REG_DWORD
  LONG Error = ERROR_SUCCESS;
  bool IsText() const { return Status == rdFound && (Type == REG_SZ || Type == REG_EXPAND_SZ); }
  bool IsNumber() const { return Status == rdFound && Type == REG_DWORD; }
};

// view: KEY_WOW64_32KEY or KEY_WOW64_64KEY (0 for a key that both views share). name
// null or "" reads the default value.
TRegValue ReadValue(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view);
TReadStatus KeyStatus(HKEY root, const std::wstring& path, REGSAM view, LONG* error = nullptr);
// The names of a key's subkeys; status as the key's.
std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path, REGSAM view, TReadStatus& status);

// "found", "absent", "no right to read it", "could not be read (error N)".
std::string StatusText(TReadStatus status, LONG error);

// Windows has two registry views (64-bit Windows) or one.
bool Is64BitWindows();
// "64-bit view", "32-bit view", or "the one view" on 32-bit Windows.
std::string ViewName(REGSAM view);
// The view 64-bit Explorer reads, or the one view of 32-bit Windows.
REGSAM ExplorerView();
REGSAM OtherView();

} // namespace check
