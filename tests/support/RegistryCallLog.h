#pragma once
// Watches the registry calls that this test program's own code makes (the units are
// linked into it): which keys were opened with which rights, which handles were
// closed, what was changed, and in which order. Every call still goes to the real
// registry, unless a data read is told to fail or an open to be refused.
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

#include "support/ImportPatch.h"

namespace testsupport {

struct TRegistryCall {
  enum TWhat { Open, Create, Close, Flush, Query, SetValue, DeleteKey, DeleteValue } What;
  HKEY Base;         // the key given to the call (the closed or flushed key for Close and Flush)
  std::string Path;  // subkey or value name
  REGSAM Access;
  LONG Result;
  HKEY Opened;       // the handle an Open or Create gave back
  bool WithData;     // a Query with a data buffer
};

class TRegistryCallLog {
public:
  TRegistryCallLog();
  ~TRegistryCallLog();
  TRegistryCallLog(const TRegistryCallLog&) = delete;
  TRegistryCallLog& operator=(const TRegistryCallLog&) = delete;

  bool Applied() const;
  const std::vector<TRegistryCall>& Calls() const { return FCalls; }
  std::vector<TRegistryCall> CallsOf(TRegistryCall::TWhat what) const;
  // The calls that would change the registry: creating keys, writing or deleting.
  std::vector<TRegistryCall> Changes() const;
  void Clear() { FCalls.clear(); }
  // Data reads (not size queries) answer this error from now on; ERROR_SUCCESS ends it.
  void FailDataReads(LONG error) { FDataError = error; }
  // Opens of a subkey path that contains this text fail with ERROR_ACCESS_DENIED, as a
  // locked-down key would; "" ends it.
  void DenyOpen(const std::string& part) { FDenied = part; }

private:
  static LONG WINAPI OpenStand(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
  static LONG WINAPI CreateStand(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
  static LONG WINAPI CloseStand(HKEY);
  static LONG WINAPI FlushStand(HKEY);
  static LONG WINAPI QueryStand(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
  static LONG WINAPI SetValueStand(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
  static LONG WINAPI DeleteKeyStand(HKEY, LPCSTR);
  static LONG WINAPI DeleteValueStand(HKEY, LPCSTR);
  static TRegistryCallLog* Active;

  std::unique_ptr<TImportPatch> FOpen, FCreate, FClose, FFlush, FQuery, FSetValue, FDeleteKey, FDeleteValue;
  std::vector<TRegistryCall> FCalls;
  LONG FDataError = ERROR_SUCCESS;
  std::string FDenied;
};

} // namespace testsupport
