#include "support/RegistryCallLog.h"

namespace testsupport {

TRegistryCallLog* TRegistryCallLog::Active = nullptr;

namespace {
const char* const kAdvapi = "advapi32.dll";

std::string Text(LPCSTR s) { return s ? s : "<null>"; }

// The real functions: the stand-ins sit in the very import slots they would call through.
template <class F>
F Real(const std::unique_ptr<TImportPatch>& patch) {
  return reinterpret_cast<F>(patch->Original());
}
} // namespace

TRegistryCallLog::TRegistryCallLog() {
  Active = this;
  HMODULE self = GetModuleHandleA(nullptr);
  FOpen.reset(new TImportPatch(self, kAdvapi, "RegOpenKeyExA", reinterpret_cast<void*>(&OpenStand)));
  FCreate.reset(new TImportPatch(self, kAdvapi, "RegCreateKeyExA", reinterpret_cast<void*>(&CreateStand)));
  FClose.reset(new TImportPatch(self, kAdvapi, "RegCloseKey", reinterpret_cast<void*>(&CloseStand)));
  FFlush.reset(new TImportPatch(self, kAdvapi, "RegFlushKey", reinterpret_cast<void*>(&FlushStand)));
  FQuery.reset(new TImportPatch(self, kAdvapi, "RegQueryValueExA", reinterpret_cast<void*>(&QueryStand)));
  FSetValue.reset(new TImportPatch(self, kAdvapi, "RegSetValueExA", reinterpret_cast<void*>(&SetValueStand)));
  FDeleteKey.reset(new TImportPatch(self, kAdvapi, "RegDeleteKeyA", reinterpret_cast<void*>(&DeleteKeyStand)));
  FDeleteValue.reset(new TImportPatch(self, kAdvapi, "RegDeleteValueA", reinterpret_cast<void*>(&DeleteValueStand)));
}

TRegistryCallLog::~TRegistryCallLog() {
  FOpen.reset();
  FCreate.reset();
  FClose.reset();
  FFlush.reset();
  FQuery.reset();
  FSetValue.reset();
  FDeleteKey.reset();
  FDeleteValue.reset();
  Active = nullptr;
}

bool TRegistryCallLog::Applied() const {
  // The changing calls may be missing when nothing in the program imports them; then
  // nothing in it can make them either.
  return FOpen->Applied() && FCreate->Applied() && FClose->Applied() && FFlush->Applied() && FQuery->Applied();
}

std::vector<TRegistryCall> TRegistryCallLog::CallsOf(TRegistryCall::TWhat what) const {
  std::vector<TRegistryCall> result;
  for (const TRegistryCall& c : FCalls)
    if (c.What == what) result.push_back(c);
  return result;
}

std::vector<TRegistryCall> TRegistryCallLog::Changes() const {
  std::vector<TRegistryCall> result;
  for (const TRegistryCall& c : FCalls)
    if (c.What == TRegistryCall::Create || c.What == TRegistryCall::SetValue || c.What == TRegistryCall::DeleteKey ||
        c.What == TRegistryCall::DeleteValue)
      result.push_back(c);
  return result;
}

LONG WINAPI TRegistryCallLog::OpenStand(HKEY base, LPCSTR path, DWORD options, REGSAM access, PHKEY result) {
  const std::string text = Text(path);
  LONG rc;
  if (!Active->FDenied.empty() && path && text.find(Active->FDenied) != std::string::npos) rc = ERROR_ACCESS_DENIED;
  else rc = Real<decltype(&RegOpenKeyExA)>(Active->FOpen)(base, path, options, access, result);
  Active->FCalls.push_back({TRegistryCall::Open, base, text, access, rc, rc == ERROR_SUCCESS ? *result : nullptr, false});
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

LONG WINAPI TRegistryCallLog::SetValueStand(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                            DWORD size) {
  LONG rc = Real<decltype(&RegSetValueExA)>(Active->FSetValue)(key, name, reserved, type, data, size);
  Active->FCalls.push_back({TRegistryCall::SetValue, key, Text(name), 0, rc, nullptr, data != nullptr});
  return rc;
}

LONG WINAPI TRegistryCallLog::DeleteKeyStand(HKEY key, LPCSTR path) {
  LONG rc = Real<decltype(&RegDeleteKeyA)>(Active->FDeleteKey)(key, path);
  Active->FCalls.push_back({TRegistryCall::DeleteKey, key, Text(path), 0, rc, nullptr, false});
  return rc;
}

LONG WINAPI TRegistryCallLog::DeleteValueStand(HKEY key, LPCSTR name) {
  LONG rc = Real<decltype(&RegDeleteValueA)>(Active->FDeleteValue)(key, name);
  Active->FCalls.push_back({TRegistryCall::DeleteValue, key, Text(name), 0, rc, nullptr, false});
  return rc;
}

} // namespace testsupport
