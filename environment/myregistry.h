#pragma once
// The setup side's own registry reader. Unlike the class library's registry class it
// falls back to read-only rights when a key refuses the rights asked for, and it never
// raises: every failure shows only as false, -1, a zero handle or an empty string.
#include <windows.h>
#include <string>

namespace myregistry {

enum TValueKind : BYTE { vkUnknown = 0, vkString = 1, vkExpandable = 2, vkInteger = 3, vkBinary = 4 };

struct TValueInfo {
  TValueKind Kind;
  DWORD Size;  // data size in bytes as the registry reports it, a string's NUL included
};

// REG_SZ, REG_EXPAND_SZ, REG_BINARY and REG_DWORD; vkUnknown for every other type.
// Registry type 3 (binary) is kind 4 and type 4 (DWORD) is kind 3.
TValueKind KindOfType(DWORD type);

// At most one open key below a chosen root. Callers set AccessMask directly and the
// root only through SelectRoot; the other fields are for reading.
class TRegistry {
public:
  TRegistry();
  virtual ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY KeyHandle = nullptr;   // the open key; null when none is open
  HKEY RootHandle = nullptr;  // base of absolute paths, and of relative ones while no key is open
  bool LazyFlush = false;     // closing a key only releases its handle
  std::string KeyPath;        // path of the open key below the root, no leading "\"
  bool OwnsRoot = false;      // RootHandle must be released when the root changes
  REGSAM AccessMask = 0;      // rights asked for when a key is opened or created

  void SelectRoot(HKEY root) noexcept;
  void CloseCurrent() noexcept;

  // A path beginning with "\" is taken from the root (only that one "\" is removed),
  // any other from the open key. A key that refuses AccessMask is opened read-only;
  // a key that cannot be created is not retried. On failure the open key stays.
  bool OpenPath(const std::string& path, bool canCreate) noexcept;
  // Opens a handle of its own, leaving the open key alone; null when both tries fail.
  HKEY OpenProbe(const std::string& path) noexcept;
  bool HasKey(const std::string& path) noexcept;

  bool QueryValueInfo(const std::string& name, TValueInfo& info) noexcept;
  bool HasValue(const std::string& name) noexcept;
  int ValueSize(const std::string& name) noexcept;  // -1 when the value cannot be sized
  // size goes in as the buffer's size; returns the size the registry reports, whether
  // the read succeeded or not.
  int QueryValueData(const std::string& name, void* buffer, DWORD size, TValueKind& kind) noexcept;
  // Strings up to their first NUL, unexpanded; any other kind as all its raw bytes.
  std::string ReadText(const std::string& name) noexcept;

  static bool IsRelativePath(const std::string& path) noexcept;
  HKEY BaseKeyFor(bool relative) const noexcept;
  void AdoptKey(HKEY handle, std::string&& path) noexcept;

private:
  // Strips the one leading "\" of an absolute path; returns whether the path was relative.
  static bool SplitPath(const std::string& path, std::string& rest);
  LONG OpenWithFallback(HKEY base, const std::string& path, HKEY& handle) const noexcept;
  LONG ReadData(const std::string& name, void* buffer, DWORD& size, TValueKind& kind) noexcept;
};

} // namespace myregistry
