#include "environment/myregistry.h"

namespace myregistry {

TValueKind KindOfType(DWORD type) {
  switch (type) {
    case REG_SZ: return vkString;
    case REG_EXPAND_SZ: return vkExpandable;
    case REG_BINARY: return vkBinary;
    case REG_DWORD: return vkInteger;
    default: return vkUnknown;
  }
}

TRegistry::TRegistry() {
  SelectRoot(HKEY_CURRENT_USER);
  AccessMask = KEY_ALL_ACCESS;
  LazyFlush = true;
}

// The root belongs to whoever selected it; only the open key is ours.
TRegistry::~TRegistry() { CloseCurrent(); }

void TRegistry::SelectRoot(HKEY root) noexcept {
  if (root == RootHandle) return;
  if (OwnsRoot) {
    RegCloseKey(RootHandle);
    OwnsRoot = false;
  }
  RootHandle = root;
  CloseCurrent();
}

void TRegistry::CloseCurrent() noexcept {
  if (!KeyHandle) return;
  if (!LazyFlush) RegFlushKey(KeyHandle);
  RegCloseKey(KeyHandle);
  KeyHandle = nullptr;
  KeyPath.clear();
}

bool TRegistry::IsRelativePath(const std::string& path) noexcept { return path.empty() || path[0] != '\\'; }

HKEY TRegistry::BaseKeyFor(bool relative) const noexcept {
  return (KeyHandle && relative) ? KeyHandle : RootHandle;
}

void TRegistry::AdoptKey(HKEY handle, std::string&& path) noexcept {
  CloseCurrent();
  KeyHandle = handle;
  KeyPath.swap(path);
}

bool TRegistry::SplitPath(const std::string& path, std::string& rest) {
  const bool relative = IsRelativePath(path);
  rest.assign(path, relative ? 0 : 1, std::string::npos);
  return relative;
}

// Setup runs without administrator rights on keys it may only read; read-only access
// is all the setup side needs, so any refusal (not only ERROR_ACCESS_DENIED) gets a
// second try with KEY_READ.
LONG TRegistry::OpenWithFallback(HKEY base, const std::string& path, HKEY& handle) const noexcept {
  handle = nullptr;
  LONG rc = RegOpenKeyExA(base, path.c_str(), 0, AccessMask, &handle);
  if (rc == ERROR_SUCCESS) return rc;
  handle = nullptr;
  rc = RegOpenKeyExA(base, path.c_str(), 0, KEY_READ, &handle);
  if (rc != ERROR_SUCCESS) handle = nullptr;
  return rc;
}

bool TRegistry::OpenPath(const std::string& path, bool canCreate) noexcept {
  try {
    std::string s;
    const bool relative = SplitPath(path, s);
    // The full path is made before the key is opened, so that nothing can fail
    // between the open and the hand-over of the new handle.
    std::string fullPath = (KeyHandle && relative) ? KeyPath + "\\" + s : s;
    const HKEY base = BaseKeyFor(relative);
    HKEY opened = nullptr;
    LONG rc;
    if (!canCreate || s.empty()) {
      rc = OpenWithFallback(base, s, opened);
    } else {
      DWORD disposition = 0;
      rc = RegCreateKeyExA(base, s.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, AccessMask, nullptr, &opened,
                           &disposition);
    }
    if (rc != ERROR_SUCCESS) return false;
    // The old key may be the base of the new one: it is released only now.
    AdoptKey(opened, std::move(fullPath));
    return true;
  } catch (...) {
    return false;
  }
}

HKEY TRegistry::OpenProbe(const std::string& path) noexcept {
  try {
    std::string s;
    const bool relative = SplitPath(path, s);
    HKEY handle = nullptr;
    OpenWithFallback(BaseKeyFor(relative), s, handle);
    return handle;
  } catch (...) {
    return nullptr;
  }
}

bool TRegistry::HasKey(const std::string& path) noexcept {
  HKEY probe = OpenProbe(path);
  if (!probe) return false;
  RegCloseKey(probe);
  return true;
}

bool TRegistry::QueryValueInfo(const std::string& name, TValueInfo& info) noexcept {
  info.Kind = vkUnknown;
  info.Size = 0;
  DWORD type = REG_NONE;
  const LONG rc = RegQueryValueExA(KeyHandle, name.c_str(), nullptr, &type, nullptr, &info.Size);
  info.Kind = KindOfType(type);
  return rc == ERROR_SUCCESS;
}

bool TRegistry::HasValue(const std::string& name) noexcept {
  TValueInfo info;
  return QueryValueInfo(name, info);
}

int TRegistry::ValueSize(const std::string& name) noexcept {
  TValueInfo info;
  if (!QueryValueInfo(name, info)) return -1;
  return static_cast<int>(info.Size);
}

LONG TRegistry::ReadData(const std::string& name, void* buffer, DWORD& size, TValueKind& kind) noexcept {
  DWORD type = REG_NONE;
  const LONG rc = RegQueryValueExA(KeyHandle, name.c_str(), nullptr, &type, static_cast<BYTE*>(buffer), &size);
  kind = KindOfType(type);
  return rc;
}

int TRegistry::QueryValueData(const std::string& name, void* buffer, DWORD size, TValueKind& kind) noexcept {
  ReadData(name, buffer, size, kind);
  return static_cast<int>(size);
}

std::string TRegistry::ReadText(const std::string& name) noexcept {
  try {
    const int n = ValueSize(name);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    DWORD size = static_cast<DWORD>(n);
    TValueKind kind = vkUnknown;
    // The value may have changed or vanished since it was sized.
    if (ReadData(name, &text[0], size, kind) != ERROR_SUCCESS) return std::string();
    if (size < text.size()) text.resize(size);
    if (kind == vkString || kind == vkExpandable) {
      const size_t nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);
    }
    return text;
  } catch (...) {
    return std::string();
  }
}

} // namespace myregistry
