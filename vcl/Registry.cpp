#include "vcl/Registry.h"

#include <vector>

#include "vcl/AutoHandle.h"

namespace vcl {

TRegistry::TRegistry(REGSAM access) : FAccess(access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
  if (root == FRootKey) return;
  CloseKey();
  FRootKey = root;
}

void TRegistry::CloseKey() {
  if (FCurrentKey) RegCloseKey(FCurrentKey);
  FCurrentKey = nullptr;
  FCurrentPath.clear();
}

void TRegistry::ChangeKey(HKEY key, const std::string& path) {
  CloseKey();
  FCurrentKey = key;
  FCurrentPath = path;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::string s = key;
  const bool relative = IsRelative(s);
  if (!relative) s.erase(0, 1);
  HKEY opened = nullptr;
  LONG rc;
  if (!canCreate || s.empty()) {
    rc = RegOpenKeyExA(BaseKey(relative), s.c_str(), 0, FAccess, &opened);
  } else {
    DWORD disposition = 0;
    rc = RegCreateKeyExA(BaseKey(relative), s.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, FAccess,
                         nullptr, &opened, &disposition);
  }
  if (rc != ERROR_SUCCESS) return false;
  if (FCurrentKey && relative) s = FCurrentPath + "\\" + s;
  ChangeKey(opened, s);
  return true;
}

bool TRegistry::KeyExists(const std::string& key) {
  std::string s = key;
  const bool relative = IsRelative(s);
  if (!relative) s.erase(0, 1);
  TAutoRegKey probe;
  return RegOpenKeyExA(BaseKey(relative), s.c_str(), 0, FAccess, probe.Receive()) == ERROR_SUCCESS;
}

bool TRegistry::ValueExists(const std::string& name) {
  return RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

int TRegistry::DataSize(const std::string& name) {
  DWORD size = 0;
  if (RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return -1;
  return static_cast<int>(size);
}

int TRegistry::ReadInteger(const std::string& name) {
  int value = 0;
  if (!ReadIntegerIfExists(name, value)) throw ERegistryException("Invalid data type for '" + name + "'");
  return value;
}

bool TRegistry::ReadIntegerIfExists(const std::string& name, int& value) {
  DWORD data = 0, size = sizeof data, type = REG_NONE;
  LONG rc = RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  // ERROR_MORE_DATA: the value is there but larger than an integer.
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return false;
  // A shorter value keeps zeros in its missing bytes.
  if (rc != ERROR_SUCCESS || type != REG_DWORD) throw ERegistryException("Invalid data type for '" + name + "'");
  value = static_cast<int>(data);
  return true;
}

namespace {

// The text of a value read whole: empty without data, cut before its first NUL.
std::string TextOfValue(const std::string& name, const char* data, DWORD size, DWORD type) {
  if (size == 0) return std::string();
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException("Invalid data type for '" + name + "'");
  std::string text(data, size);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

} // namespace

std::string TRegistry::ReadString(const std::string& name) {
  // Most values are paths and fit this buffer: one query then. A larger one is sized and
  // read again.
  char path[MAX_PATH];
  DWORD got = sizeof path, type = REG_NONE;
  LONG rc = RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(path), &got);
  if (rc == ERROR_SUCCESS) return TextOfValue(name, path, got <= sizeof path ? got : sizeof path, type);
  if (rc != ERROR_MORE_DATA) return std::string();  // no such value

  const int size = DataSize(name);
  if (size <= 0) return std::string();
  std::vector<char> data(static_cast<size_t>(size) + 1, '\0');  // +1: stored without terminator
  got = static_cast<DWORD>(size);
  rc = RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
  if (rc != ERROR_SUCCESS) throw ERegistryException("Cannot read '" + name + "'");
  if (got > static_cast<DWORD>(size)) got = static_cast<DWORD>(size);
  return TextOfValue(name, data.data(), got, type);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  LONG rc = RegSetValueExA(FCurrentKey, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  if (rc != ERROR_SUCCESS) throw ERegistryException("Failed to set data for '" + name + "'");
}

bool TRegistry::DeleteValue(const std::string& name) {
  return RegDeleteValueA(FCurrentKey, name.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(const std::string& key) {
  std::string s = key;
  const bool relative = IsRelative(s);
  if (!relative) s.erase(0, 1);
  HKEY base = BaseKey(relative);
  {
    // Subkeys first: RegDeleteKeyA removes only a key without children.
    TAutoRegKey parent;
    if (RegOpenKeyExA(base, s.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE,
                      parent.Receive()) == ERROR_SUCCESS) {
      char child[256];
      for (;;) {
        DWORD len = sizeof child;
        if (RegEnumKeyExA(parent.Get(), 0, child, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
          break;
        TRegistry sub(FAccess);
        sub.SetRootKey(parent.Get());
        if (!sub.DeleteKey(child)) break;
      }
    }
  }
  return RegDeleteKeyA(base, s.c_str()) == ERROR_SUCCESS;
}

} // namespace vcl
