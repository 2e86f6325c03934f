#include "support/RegistryViews.h"

#include "support/ModulePaths.h"

namespace win64test {

REGSAM OwnView() { return sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }
REGSAM OtherView() { return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }
const char* ViewName(REGSAM view) { return view == KEY_WOW64_64KEY ? "64-bit view" : "32-bit view"; }

bool Is64BitWindows() {
  if (sizeof(void*) == 8) return true;
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool ReadViewValue(HKEY root, const std::string& path, const std::string& name, REGSAM view, std::string& text) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  char data[1024] = {};
  DWORD size = sizeof data - 1, type = 0;
  const LONG rc = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  text = data;
  return true;
}

bool ViewKeyExists(HKEY root, const std::string& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void WriteViewString(HKEY root, const std::string& path, const std::string& name, const std::string& text,
                     REGSAM view) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

void DeleteViewTree(HKEY root, const std::string& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeA(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExA(root, path.c_str(), view, 0);
}

TViewKey::TViewKey(HKEY root, const std::string& path, REGSAM view) : FRoot(root), FPath(path), FView(view) {
  DeleteViewTree(root, path, view);
}

TViewKey::~TViewKey() { DeleteViewTree(FRoot, FPath, FView); }

std::string Regsvr32Path(bool sixtyFourBit) {
  char dir[MAX_PATH] = {};
  if (!sixtyFourBit) {
    GetSystemWow64DirectoryA(dir, MAX_PATH);
    return std::string(dir) + "\\regsvr32.exe";
  }
  if (sizeof(void*) == 8) {
    GetSystemDirectoryA(dir, MAX_PATH);
    return std::string(dir) + "\\regsvr32.exe";
  }
  GetWindowsDirectoryA(dir, MAX_PATH);
  return std::string(dir) + "\\sysnative\\regsvr32.exe";
}

DWORD Regsvr32(bool sixtyFourBit, const std::string& dll, bool unregister) {
  return testsupport::RunProcess(Regsvr32Path(sixtyFourBit),
                                 "regsvr32.exe " + std::string(unregister ? "/u " : "") + "/s \"" + dll + "\"");
}

} // namespace win64test
