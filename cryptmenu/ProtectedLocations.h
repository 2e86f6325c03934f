#pragma once
// System locations on which the product's menu is never offered, and the load-time step
// that fills the module-wide variables of the menu.
#include <string>

#include "vcl/Classes.h"

namespace cryptmenu {

// Indexes of ProtectedPaths.
enum TProtectedPath {
  ppStartMenu = 0,
  ppFonts = 1,
  ppDesktop = 2,
  ppWindowsDir = 3,
  ppSystemDir = 4,
  ppWindowsDriveRoot = 5
};

// A value of the current user's Shell Folders key, as stored (not expanded); "" when the
// key, the value or the right to open the key is missing, or the value is no string.
std::string GetShellFolderPath(const std::string& name);
// "" when the system cannot give the directory in 256 bytes.
std::string GetWindowsDir();
std::string GetSystemDir();
// The drive part of the Windows directory followed by "\".
std::string GetWindowsDriveRoot();

// "C:" of C:\DIR, "\\SERVER\SHARE" of \\SERVER\SHARE\DIR, "" of a relative path.
std::string ExtractFileDrive(const std::string& path);
// C:\ and \\SERVER\SHARE\ are roots; C:, C:\DATA and \\SERVER\SHARE are not.
bool IsDriveRoot(const std::string& path);
// \\SERVER\SHARE with or without one trailing "\", server and share both named: the form
// in which the shell hands a share over.
bool IsShareRoot(const std::string& path);
// Upper-cases a to z only; letters outside ASCII keep their case.
std::string UpperCaseAscii(const std::string& s);

// Fills LegacyHandlerInstalled, UiLanguage and ProtectedPaths; runs once, when the module
// is loaded. ReleaseMenuGlobals gives the paths' memory back when it is unloaded.
void InitMenuGlobals();
void ReleaseMenuGlobals();

// True when any of the paths is a protected location or a drive or share root. Paths are
// compared exactly after ASCII upper-casing: nothing else is normalised.
bool IsProtectedSelection(const vcl::TStringList& files);

} // namespace cryptmenu
