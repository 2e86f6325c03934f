#pragma once
// Watches the registry calls that this test program's own units make (their imports of
// advapi32), and can refuse to open chosen keys, as a locked-down key would.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ImportPatch.h"

namespace settingstest {

struct TOpenCall {
  HKEY Root;
  std::string SubKey;
  REGSAM Access;
};

class TRegistryCalls {
public:
  TRegistryCalls();
  ~TRegistryCalls();
  TRegistryCalls(const TRegistryCalls&) = delete;
  TRegistryCalls& operator=(const TRegistryCalls&) = delete;

  bool Applied() const;
  // Opens of a subkey path that contains this text fail with ERROR_ACCESS_DENIED.
  void DenyOpen(const std::string& part) { FDenied = part; }

  const std::vector<TOpenCall>& Opens() const { return FOpens; }
  // Calls that would change the registry: creating keys, writing or deleting.
  const std::vector<std::string>& Changes() const { return FChanges; }

private:
  static LONG WINAPI OpenKey(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
  static LONG WINAPI CreateKey(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM access,
                               LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
  static LONG WINAPI SetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
  static LONG WINAPI DeleteKey(HKEY key, LPCSTR subKey);
  static LONG WINAPI DeleteValue(HKEY key, LPCSTR name);
  static TRegistryCalls* Active;

  std::unique_ptr<testsupport::TImportPatch> FOpen, FCreate, FSet, FDeleteKey, FDeleteValue;
  std::string FDenied;
  std::vector<TOpenCall> FOpens;
  std::vector<std::string> FChanges;
};

} // namespace settingstest
