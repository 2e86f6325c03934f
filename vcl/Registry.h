#pragma once
// The class library's registry class: one open key below a root, opened by relative
// or absolute path; typed reads that raise ERegistryException on a type mismatch.
#include <windows.h>
#include <string>

#include "vcl/SysUtils.h"

namespace vcl {

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry {
public:
  explicit TRegistry(REGSAM access = KEY_ALL_ACCESS);
  ~TRegistry();  // closes the open key
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY root);
  REGSAM Access() const { return FAccess; }
  void SetAccess(REGSAM access) { FAccess = access; }
  HKEY CurrentKey() const { return FCurrentKey; }
  const std::string& CurrentPath() const { return FCurrentPath; }

  // A path that begins with "\" is taken from the root; any other from the open key.
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();
  bool KeyExists(const std::string& key);
  bool ValueExists(const std::string& name);

  int ReadInteger(const std::string& name);       // raises unless REG_DWORD of at most 4 bytes
  // ValueExists and ReadInteger in one query: false when the value cannot be queried at
  // all; raises as ReadInteger does when it is there but no REG_DWORD of at most 4 bytes.
  bool ReadIntegerIfExists(const std::string& name, int& value);
  std::string ReadString(const std::string& name);  // raises unless REG_SZ / REG_EXPAND_SZ
  void WriteString(const std::string& name, const std::string& value);  // raises on failure
  bool DeleteValue(const std::string& name);
  bool DeleteKey(const std::string& key);  // with every subkey

private:
  static bool IsRelative(const std::string& key) { return key.empty() || key[0] != '\\'; }
  HKEY BaseKey(bool relative) const { return (FCurrentKey && relative) ? FCurrentKey : FRootKey; }
  void ChangeKey(HKEY key, const std::string& path);
  int DataSize(const std::string& name);

  HKEY FRootKey = HKEY_CURRENT_USER;
  HKEY FCurrentKey = nullptr;
  std::string FCurrentPath;
  REGSAM FAccess;
};

} // namespace vcl
