#include "environment/UviDadazUrovaTools.h"

#include "environment/ImageHeader.h"
#include "environment/LongPath.h"
#include "environment/UserTexts.h"
#include "vcl/AutoHandle.h"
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
  const TMessageTexts& message = UserTexts(language).InstallationMissing;
  MessageBoxA(nullptr, message.Text, message.Caption, MB_ICONERROR);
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

// The stored install directory; false when the product key or its "InstallDir" is
// missing. Each call reads the registry anew.
bool ReadStoredInstallDir(std::string& dir) {
  try {
    vcl::TRegistry reg(KEY_READ);
    return OpenProductKey(reg) && ReadInstallDir(reg, dir);
  } catch (...) {
    return false;
  }
}

// The same, after the "#02" message when it is missing.
bool LookUpInstallDir(std::string& dir, BYTE language) {
  const bool found = ReadStoredInstallDir(dir);
  if (!found) ShowInstallationMissing(language);
  return found;
}

bool FileExists(const std::string& path) {
  DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// The executable of the edition the language prefers where it exists, else the other's.
std::string ProductExeIn(const std::string& dir, BYTE language) {
  const bool german = language == 0;
  // The "\" is always inserted: the product's setup stores the directory without one.
  const std::string preferred = dir + "\\" + (german ? kGermanExe : kEnglishExe);
  if (FileExists(preferred)) return preferred;
  return dir + "\\" + (german ? kEnglishExe : kGermanExe);
}

const char* const kCodePageKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";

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
  return ProductExeIn(dir, language);
}

bool IsProductImage64Bit(BYTE language) {
  std::string dir;
  if (!ReadStoredInstallDir(dir)) return false;
  // The stored folder came through the host's code page; its UTF-16 form names it again.
  const std::string exe = ProductExeIn(dir, language);
  std::wstring wide(exe.size(), L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, exe.c_str(), static_cast<int>(exe.size()), &wide[0],
                                    static_cast<int>(wide.size()));
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  const WORD machine = ImageMachine(wide);
  return machine == IMAGE_FILE_MACHINE_AMD64 || machine == 0xAA64 /* ARM64 */ || machine == IMAGE_FILE_MACHINE_IA64;
}

UINT ProductCodePage() {
  // The value the system maps for every process at start-up, the UTF-8 option of the
  // region settings included; the system locale's own default is the fallback.
  vcl::TAutoRegKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCodePageKey, 0, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS) {
    char text[16] = {};
    DWORD type = 0, size = sizeof text - 1;
    if (RegQueryValueExA(key.Get(), "ACP", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      UINT value = 0;
      bool digits = text[0] != 0;
      for (const char* c = text; *c && digits; ++c) {
        if (*c < '0' || *c > '9' || value > 100000) digits = false;
        else value = value * 10 + static_cast<UINT>(*c - '0');
      }
      if (digits && IsValidCodePage(value)) return value;
    }
  }
  DWORD fromLocale = 0;
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&fromLocale), sizeof fromLocale / sizeof(wchar_t)) &&
      fromLocale != 0 && IsValidCodePage(fromLocale))
    return fromLocale;
  return GetACP();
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

std::wstring GetTempListFileName() {
  // The ANSI functions see a folder outside the code page by a best-fit name that does
  // not exist, and GetTempFileName gives up after 65 535 names; a name of its own, made
  // with CREATE_NEW, has neither limit.
  DWORD size = GetTempPathW(0, nullptr);
  if (size == 0) return std::wstring();
  std::wstring dir(size, L'\0');
  const DWORD n = GetTempPathW(size, &dir[0]);
  if (n == 0 || n >= size) return std::wstring();
  dir.resize(n);
  if (dir[dir.size() - 1] != L'\\') dir += L'\\';
  static volatile LONG counter = 0;
  const int kAttempts = 64;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const DWORD unique = (GetCurrentProcessId() * 2654435761u) ^ now.LowPart ^ GetTickCount() ^
                         (static_cast<DWORD>(InterlockedIncrement(&counter)) * 40503u);
    wchar_t hex[9];
    for (int i = 0; i < 8; ++i) hex[i] = L"0123456789ABCDEF"[(unique >> (28 - 4 * i)) & 0xF];
    hex[8] = L'\0';
    const std::wstring name = dir + L"~zq" + hex + L".tmp";
    vcl::TAutoHandle file(CreateFileW(ExtendedLengthForm(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Valid()) return name;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return std::wstring();
  }
  return std::wstring();
}

} // namespace environment
