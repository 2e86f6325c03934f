#include "RegistryCalls.h"

namespace settingstest {

TRegistryCalls* TRegistryCalls::Active = nullptr;

namespace {
const char* const kAdvapi = "advapi32.dll";

template <class F>
F Original(const std::unique_ptr<testsupport::TImportPatch>& patch) {
  return reinterpret_cast<F>(patch->Original());
}
} // namespace

TRegistryCalls::TRegistryCalls() {
  Active = this;
  HMODULE self = GetModuleHandleA(nullptr);
  FOpen.reset(new testsupport::TImportPatch(self, kAdvapi, "RegOpenKeyExA", reinterpret_cast<void*>(&OpenKey)));
  FCreate.reset(new testsupport::TImportPatch(self, kAdvapi, "RegCreateKeyExA", reinterpret_cast<void*>(&CreateKey)));
  FSet.reset(new testsupport::TImportPatch(self, kAdvapi, "RegSetValueExA", reinterpret_cast<void*>(&SetValue)));
  FDeleteKey.reset(new testsupport::TImportPatch(self, kAdvapi, "RegDeleteKeyA", reinterpret_cast<void*>(&DeleteKey)));
  FDeleteValue.reset(
      new testsupport::TImportPatch(self, kAdvapi, "RegDeleteValueA", reinterpret_cast<void*>(&DeleteValue)));
}

TRegistryCalls::~TRegistryCalls() {
  FOpen.reset();
  FCreate.reset();
  FSet.reset();
  FDeleteKey.reset();
  FDeleteValue.reset();
  Active = nullptr;
}

bool TRegistryCalls::Applied() const {
  // The others may be missing when nothing in the program imports them.
  return FOpen->Applied();
}

LONG WINAPI TRegistryCalls::OpenKey(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  const std::string path = subKey ? subKey : "";
  Active->FOpens.push_back({root, path, access});
  if (!Active->FDenied.empty() && path.find(Active->FDenied) != std::string::npos) return ERROR_ACCESS_DENIED;
  return Original<decltype(&RegOpenKeyExA)>(Active->FOpen)(root, subKey, options, access, result);
}

LONG WINAPI TRegistryCalls::CreateKey(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options,
                                      REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                      LPDWORD disposition) {
  Active->FChanges.push_back(std::string("RegCreateKeyExA ") + (subKey ? subKey : ""));
  return Original<decltype(&RegCreateKeyExA)>(Active->FCreate)(root, subKey, reserved, cls, options, access, security,
                                                                result, disposition);
}

LONG WINAPI TRegistryCalls::SetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  Active->FChanges.push_back(std::string("RegSetValueExA ") + (name ? name : ""));
  return Original<decltype(&RegSetValueExA)>(Active->FSet)(key, name, reserved, type, data, size);
}

LONG WINAPI TRegistryCalls::DeleteKey(HKEY key, LPCSTR subKey) {
  Active->FChanges.push_back(std::string("RegDeleteKeyA ") + (subKey ? subKey : ""));
  return Original<decltype(&RegDeleteKeyA)>(Active->FDeleteKey)(key, subKey);
}

LONG WINAPI TRegistryCalls::DeleteValue(HKEY key, LPCSTR name) {
  Active->FChanges.push_back(std::string("RegDeleteValueA ") + (name ? name : ""));
  return Original<decltype(&RegDeleteValueA)>(Active->FDeleteValue)(key, name);
}

} // namespace settingstest
