#include "cryptmenu/ProtectedLocations.h"

#include <windows.h>

#include "cryptmenu/MenuGlobals.h"
#include "environment/UviDadazUrovaTools.h"
#include "vcl/Registry.h"

namespace cryptmenu {

namespace {

const char* const kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const UINT kDirectoryBuffer = 256;

// The order in which a selected path is compared with the entries.
const TProtectedPath kComparisonOrder[kProtectedPathCount] = {ppFonts,      ppStartMenu, ppDesktop,
                                                             ppWindowsDir, ppSystemDir, ppWindowsDriveRoot};

typedef UINT(WINAPI* TDirectoryQuery)(LPSTR, UINT);

// The system's answer only when it fits the buffer whole.
std::string QueryDirectory(TDirectoryQuery query) {
  char buffer[kDirectoryBuffer] = {};
  const UINT n = query(buffer, kDirectoryBuffer);
  if (n == 0 || n >= kDirectoryBuffer) return std::string();
  return std::string(buffer, n);
}

} // namespace

std::string GetShellFolderPath(const std::string& name) {
  std::string result;
  try {
    vcl::TRegistry reg;  // KEY_ALL_ACCESS, the class's default
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (reg.OpenKey(kShellFoldersKey, false)) {
      result = reg.ReadString(name);
      reg.CloseKey();
    }
  } catch (...) {
    result.clear();  // a value of another type names no folder
  }
  return result;
}

std::string GetWindowsDir() { return QueryDirectory(GetWindowsDirectoryA); }

std::string GetSystemDir() { return QueryDirectory(GetSystemDirectoryA); }

std::string GetWindowsDriveRoot() { return ExtractFileDrive(GetWindowsDir()) + "\\"; }

std::string ExtractFileDrive(const std::string& path) {
  const size_t n = path.size();
  if (n >= 2 && path[1] == ':') return path.substr(0, 2);
  if (n >= 2 && path[0] == '\\' && path[1] == '\\') {
    // Up to the backslash that ends the share name, or to the end of the path.
    size_t i = 2;
    int count = 0;
    while (i + 1 < n && count < 2) {
      if (path[i] == '\\') ++count;
      if (count < 2) ++i;
    }
    if (i < n && path[i] == '\\') --i;
    return path.substr(0, i + 1);
  }
  return std::string();
}

bool IsDriveRoot(const std::string& path) { return ExtractFileDrive(path) + "\\" == path; }

bool IsShareRoot(const std::string& path) {
  if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return false;
  std::string rest = path.substr(2);
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  const size_t split = rest.find('\\');
  if (split == std::string::npos || split == 0 || split + 1 == rest.size()) return false;
  return rest.find('\\', split + 1) == std::string::npos;
}

std::string UpperCaseAscii(const std::string& s) {
  std::string result = s;
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return result;
}

void InitMenuGlobals() {
  LegacyHandlerInstalled = environment::IsLegacyHandlerInstalled();
  UiLanguage = environment::GetUiLanguage();
  ProtectedPaths[ppStartMenu] = UpperCaseAscii(GetShellFolderPath("Start Menu"));
  ProtectedPaths[ppFonts] = UpperCaseAscii(GetShellFolderPath("Fonts"));
  ProtectedPaths[ppDesktop] = UpperCaseAscii(GetShellFolderPath("Desktop"));
  ProtectedPaths[ppWindowsDir] = UpperCaseAscii(GetWindowsDir());
  ProtectedPaths[ppSystemDir] = UpperCaseAscii(GetSystemDir());
  ProtectedPaths[ppWindowsDriveRoot] = UpperCaseAscii(GetWindowsDriveRoot());
}

void ReleaseMenuGlobals() {
  for (std::string& path : ProtectedPaths) std::string().swap(path);
}

bool IsProtectedSelection(const vcl::TStringList& files) {
  for (const std::string& file : files) {
    const std::string upper = UpperCaseAscii(file);
    for (TProtectedPath index : kComparisonOrder) {
      const std::string& entry = ProtectedPaths[index];
      // An entry the system could not give protects nothing, not even an empty path.
      if (!entry.empty() && upper == entry) return true;
    }
    // A whole share is as much a root as a drive, in either form the shell uses.
    if (IsDriveRoot(upper) || IsShareRoot(upper)) return true;
  }
  return false;
}

} // namespace cryptmenu
