#include "environment/UviDadazUrovaTools.h"

#include "vcl/Registry.h"

namespace environment {

const char* const kProductKey = "Software\\Orvell\\Tessmar2002";
const char* const kProductKeyWow64 = "Software\\WOW6432Node\\Orvell\\Tessmar2002";
const char* const kLegacyHandlerKey = "*\\shellex\\ContextMenuHandlers\\Tessmar2000";

namespace {

DWORD g_SystemMajorVersion = 0;

const char* const kGermanExe = "Tessmar.exe";
const char* const kEnglishExe = "Vanterholm.exe";

void ShowInstallationMissing(BYTE language) {
  if (language == 0)
    MessageBoxA(nullptr, "Ein Fehler (#02) ist aufgetretten. Bitte installieren Sie Tessmar erneut", "Fehler",
                MB_ICONERROR);
  else
    MessageBoxA(nullptr, "Error #02 occured. Please reinstall Vanterholm", "Vanterholm", MB_ICONERROR);
}

// Opens the product key below HKEY_LOCAL_MACHINE, where a 32-bit setup wrote it in either view.
bool OpenProductKey(vcl::TRegistry& reg) {
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  return reg.OpenKey(kProductKey, false) || reg.OpenKey(kProductKeyWow64, false);
}

// The "InstallDir" value; false when it is missing or is no string at all.
bool ReadInstallDir(vcl::TRegistry& reg, std::string& dir) {
  if (!reg.ValueExists("InstallDir")) return false;
  try {
    dir = reg.ReadString("InstallDir");
    return true;
  } catch (const vcl::ERegistryException&) {
    return false;  // a value of another type names no directory
  }
}

// The stored install directory; false, after the "#02" message, when the product key
// or its "InstallDir" is missing. Each call reads the registry anew.
bool LookUpInstallDir(std::string& dir, BYTE language) {
  bool found = false;
  try {
    vcl::TRegistry reg(KEY_READ);
    found = OpenProductKey(reg) && ReadInstallDir(reg, dir);
  } catch (...) {
    found = false;
  }
  if (!found) ShowInstallationMissing(language);
  return found;
}

bool FileExists(const std::string& path) {
  DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

BYTE GetUiLanguage() {
  BYTE result = 1;
  try {
    vcl::TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (reg.OpenKey(kProductKey, false)) {
      // One query: a missing value keeps English, one of another type raises.
      int value = 0;
      if (reg.ReadIntegerIfExists("Language", value)) result = static_cast<BYTE>(value & 0xFF);
      reg.CloseKey();
    } else if (PRIMARYLANGID(GetUserDefaultLangID()) == LANG_GERMAN) {
      result = 0;
    }
  } catch (...) {
    // A setting that cannot be read leaves the language as it stands.
  }
  return result;
}

bool IsLegacyHandlerInstalled() {
  try {
    vcl::TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    return reg.KeyExists(std::string("\\") + kLegacyHandlerKey) || reg.KeyExists(kLegacyHandlerKey);
  } catch (...) {
    return false;
  }
}

std::string GetInstallDir(BYTE language) {
  std::string dir;
  return LookUpInstallDir(dir, language) ? dir : std::string();
}

std::string GetProductExePath(BYTE language) {
  std::string dir;
  if (!LookUpInstallDir(dir, language)) return std::string();
  const bool german = language == 0;
  // The "\" is always inserted: the product's setup stores the directory without one.
  const std::string preferred = dir + "\\" + (german ? kGermanExe : kEnglishExe);
  if (FileExists(preferred)) return preferred;
  return dir + "\\" + (german ? kEnglishExe : kGermanExe);
}

void CaptureSystemVersion() {
  OSVERSIONINFOA info;
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
  g_SystemMajorVersion = GetVersionExA(&info) ? info.dwMajorVersion : 0;
}

DWORD SystemMajorVersion() { return g_SystemMajorVersion; }

bool IsVistaOrLater() { return g_SystemMajorVersion >= 6; }

bool IsShiftDown() { return GetAsyncKeyState(VK_SHIFT) < 0; }

std::string GetTempListFileName() {
  char dir[MAX_PATH] = {};
  char name[MAX_PATH] = {};
  DWORD n = GetTempPathA(MAX_PATH, dir);
  if (n == 0 || n >= MAX_PATH) return std::string();
  if (GetTempFileNameA(dir, "~zql", 0, name) == 0) return std::string();
  return name;
}

} // namespace environment
