#include "RegistryCallLog.h"

namespace registrytest {

TRegistryCallLog* TRegistryCallLog::Active = nullptr;

namespace {
std::string Text(LPCSTR s) { return s ? s : "<null>"; }

// The real functions: the stand-ins sit in the very import slots they would call through.
template <class F>
F Real(const std::unique_ptr<testsupport::TImportPatch>& patch) {
  return reinterpret_cast<F>(patch->Original());
}
} // namespace

TRegistryCallLog::TRegistryCallLog() {
  Active = this;
  HMODULE self = GetModuleHandleA(nullptr);
  FOpen.reset(new testsupport::TImportPatch(self, "advapi32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&OpenStand)));
  FCreate.reset(
      new testsupport::TImportPatch(self, "advapi32.dll", "RegCreateKeyExA", reinterpret_cast<void*>(&CreateStand)));
  FClose.reset(new testsupport::TImportPatch(self, "advapi32.dll", "RegCloseKey", reinterpret_cast<void*>(&CloseStand)));
  FFlush.reset(new testsupport::TImportPatch(self, "advapi32.dll", "RegFlushKey", reinterpret_cast<void*>(&FlushStand)));
  FQuery.reset(
      new testsupport::TImportPatch(self, "advapi32.dll", "RegQueryValueExA", reinterpret_cast<void*>(&QueryStand)));
}

TRegistryCallLog::~TRegistryCallLog() {
  FOpen.reset();
  FCreate.reset();
  FClose.reset();
  FFlush.reset();
  FQuery.reset();
  Active = nullptr;
}

bool TRegistryCallLog::Applied() const {
  return FOpen->Applied() && FCreate->Applied() && FClose->Applied() && FFlush->Applied() && FQuery->Applied();
}

std::vector<TRegistryCall> TRegistryCallLog::CallsOf(TRegistryCall::TWhat what) const {
  std::vector<TRegistryCall> result;
  for (const TRegistryCall& c : FCalls)
    if (c.What == what) result.push_back(c);
  return result;
}

LONG WINAPI TRegistryCallLog::OpenStand(HKEY base, LPCSTR path, DWORD options, REGSAM access, PHKEY result) {
  LONG rc = Real<decltype(&RegOpenKeyExA)>(Active->FOpen)(base, path, options, access, result);
  Active->FCalls.push_back({TRegistryCall::Open, base, Text(path), access, rc, rc == ERROR_SUCCESS ? *result : nullptr, false});
  return rc;
}

LONG WINAPI TRegistryCallLog::CreateStand(HKEY base, LPCSTR path, DWORD reserved, LPSTR cls, DWORD options,
                                          REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                          LPDWORD disposition) {
  LONG rc = Real<decltype(&RegCreateKeyExA)>(Active->FCreate)(base, path, reserved, cls, options, access, security, result, disposition);
  Active->FCalls.push_back({TRegistryCall::Create, base, Text(path), access, rc, rc == ERROR_SUCCESS ? *result : nullptr, false});
  return rc;
}

LONG WINAPI TRegistryCallLog::CloseStand(HKEY key) {
  LONG rc = Real<decltype(&RegCloseKey)>(Active->FClose)(key);
  Active->FCalls.push_back({TRegistryCall::Close, key, std::string(), 0, rc, nullptr, false});
  return rc;
}

LONG WINAPI TRegistryCallLog::FlushStand(HKEY key) {
  LONG rc = Real<decltype(&RegFlushKey)>(Active->FFlush)(key);
  Active->FCalls.push_back({TRegistryCall::Flush, key, std::string(), 0, rc, nullptr, false});
  return rc;
}

LONG WINAPI TRegistryCallLog::QueryStand(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                         LPDWORD size) {
  LONG rc;
  if (data && Active->FDataError != ERROR_SUCCESS) rc = Active->FDataError;
  else rc = Real<decltype(&RegQueryValueExA)>(Active->FQuery)(key, name, reserved, type, data, size);
  Active->FCalls.push_back({TRegistryCall::Query, key, Text(name), 0, rc, nullptr, data != nullptr});
  return rc;
}

} // namespace registrytest
