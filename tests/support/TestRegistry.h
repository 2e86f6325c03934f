#pragma once
// Registry state a test makes and removes again, in Wine's real registry.
#include <windows.h>
#include <string>

namespace testsupport {

// A key tree that exists only for the test: removed before and after.
class TScopedKey {
public:
  TScopedKey(HKEY root, const std::string& path, bool create = true);
  ~TScopedKey();
  TScopedKey(const TScopedKey&) = delete;
  TScopedKey& operator=(const TScopedKey&) = delete;

  void SetString(const std::string& name, const std::string& value, DWORD type = REG_SZ);
  void SetDword(const std::string& name, DWORD value);
  void SetRaw(const std::string& name, DWORD type, const std::string& bytes);
  void DeleteValue(const std::string& name);
  HKEY Root() const { return FRoot; }
  const std::string& Path() const { return FPath; }

private:
  HKEY FRoot;
  std::string FPath;
};

// One value of a key the test does not own (a system key such as the user's Shell
// Folders): changed for the test and put back as it was at the end. A key that did not
// exist before is removed again.
class TScopedValue {
public:
  TScopedValue(HKEY root, const std::string& path, const std::string& name);
  ~TScopedValue();
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

  void Set(const std::string& value, DWORD type = REG_SZ);
  void SetRaw(DWORD type, const std::string& bytes);
  void Remove();

private:
  HKEY FRoot;
  std::string FPath;
  std::string FName;
  bool FKeyExisted;
  bool FValueExisted;
  DWORD FOldType = REG_NONE;
  std::string FOldData;
};

// Removes a key with all its subkeys; no error when it is missing.
void DeleteKeyTree(HKEY root, const std::string& path);
bool KeyExists(HKEY root, const std::string& path);
// Reads a value; false when it is missing. type receives its registry type.
bool ReadValue(HKEY root, const std::string& path, const std::string& name, std::string& data, DWORD* type = nullptr);

// Gives an existing key a DACL that grants everyone only KEY_READ, and puts the old
// one back at the end. Under Wine the DACL lasts until the wineserver stops.
class TReadOnlyKey {
public:
  TReadOnlyKey(HKEY root, const std::string& path);
  ~TReadOnlyKey();
  TReadOnlyKey(const TReadOnlyKey&) = delete;
  TReadOnlyKey& operator=(const TReadOnlyKey&) = delete;
  bool Applied() const { return FApplied; }

private:
  HKEY FRoot;
  std::string FPath;
  std::string FOldSecurity;
  bool FApplied = false;
};

} // namespace testsupport
