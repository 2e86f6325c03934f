#include "support/TestRegistry.h"

#include <aclapi.h>
#include <shlwapi.h>

#include <vector>

namespace testsupport {

void DeleteKeyTree(HKEY root, const std::string& path) { SHDeleteKeyA(root, path.c_str()); }

bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool ReadValue(HKEY root, const std::string& path, const std::string& name, std::string& data, DWORD* type) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0, t = 0;
  LONG rc = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, &t, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data.assign(size, '\0');
    rc = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, &t,
                          reinterpret_cast<BYTE*>(&data[0]), &size);
    data.resize(size);
  }
  RegCloseKey(key);
  if (type) *type = t;
  return rc == ERROR_SUCCESS;
}

namespace {

void WriteValue(HKEY root, const std::string& path, const std::string& name, DWORD type, const std::string& bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                 static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
}

void RemoveValue(HKEY root, const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
}

} // namespace

TScopedKey::TScopedKey(HKEY root, const std::string& path, bool create) : FRoot(root), FPath(path) {
  DeleteKeyTree(root, path);
  if (create) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
      RegCloseKey(key);
  }
}

TScopedKey::~TScopedKey() { DeleteKeyTree(FRoot, FPath); }

void TScopedKey::SetRaw(const std::string& name, DWORD type, const std::string& bytes) {
  WriteValue(FRoot, FPath, name, type, bytes);
}

void TScopedKey::SetString(const std::string& name, const std::string& value, DWORD type) {
  SetRaw(name, type, std::string(value.c_str(), value.size() + 1));
}

void TScopedKey::SetDword(const std::string& name, DWORD value) {
  SetRaw(name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

void TScopedKey::DeleteValue(const std::string& name) { RemoveValue(FRoot, FPath, name); }

TScopedValue::TScopedValue(HKEY root, const std::string& path, const std::string& name)
    : FRoot(root), FPath(path), FName(name), FKeyExisted(KeyExists(root, path)) {
  FValueExisted = FKeyExisted && ReadValue(root, path, name, FOldData, &FOldType);
}

TScopedValue::~TScopedValue() {
  if (!FKeyExisted) DeleteKeyTree(FRoot, FPath);
  else if (FValueExisted) WriteValue(FRoot, FPath, FName, FOldType, FOldData);
  else RemoveValue(FRoot, FPath, FName);
}

void TScopedValue::Set(const std::string& value, DWORD type) {
  SetRaw(type, std::string(value.c_str(), value.size() + 1));
}

void TScopedValue::SetRaw(DWORD type, const std::string& bytes) { WriteValue(FRoot, FPath, FName, type, bytes); }

void TScopedValue::Remove() { RemoveValue(FRoot, FPath, FName); }

TReadOnlyKey::TReadOnlyKey(HKEY root, const std::string& path) : FRoot(root), FPath(path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, READ_CONTROL | WRITE_DAC, &key) != ERROR_SUCCESS) return;
  DWORD size = 0;
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  if (size) {
    FOldSecurity.assign(size, '\0');
    if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, &FOldSecurity[0], &size) != ERROR_SUCCESS)
      FOldSecurity.clear();
  }
  // Everyone: KEY_READ only.
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  EXPLICIT_ACCESSA ea = {};
  ea.grfAccessPermissions = KEY_READ;
  ea.grfAccessMode = SET_ACCESS;
  ea.grfInheritance = NO_INHERITANCE;
  ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  ea.Trustee.ptstrName = static_cast<LPSTR>(everyone);
  PACL acl = nullptr;
  SetEntriesInAclA(1, &ea, nullptr, &acl);
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  FApplied = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
  LocalFree(acl);
  FreeSid(everyone);
  RegCloseKey(key);
}

TReadOnlyKey::~TReadOnlyKey() {
  if (!FApplied) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(FRoot, FPath.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) return;
  if (!FOldSecurity.empty())
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, reinterpret_cast<PSECURITY_DESCRIPTOR>(&FOldSecurity[0]));
  RegCloseKey(key);
}

} // namespace testsupport
