#pragma once
// System locations on which the product's menu is never offered, and the load-time step
// that fills the module-wide variables of the menu.
//
// Paths are compared in UTF-16, the form in which the shell hands the selection over and
// the registry and the system keep these folders: a profile folder such as C:\Users\Łukasz
// then matches whatever the ANSI code page is.
#include <string>

#include "shellext/SelectedName.h"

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
// key, the value or the right to read the key is missing, or the value is no string. A key
// that may only be read is read: full access is asked first, reading when that is refused.
std::wstring GetShellFolderPath(const std::wstring& name);
// "" when the system cannot give the directory in 256 characters.
std::wstring GetWindowsDir();
std::wstring GetSystemDir();
// The drive part of the Windows directory followed by "\".
std::wstring GetWindowsDriveRoot();

// "C:" of C:\DIR, "\\SERVER\SHARE" of \\SERVER\SHARE\DIR, "" of a relative path.
std::wstring ExtractFileDrive(const std::wstring& path);
// C:\ and \\SERVER\SHARE\ are roots; C:, C:\DATA and \\SERVER\SHARE are not.
bool IsDriveRoot(const std::wstring& path);
// \\SERVER\SHARE with or without one trailing "\", server and share both named: the form
// in which the shell hands a share over.
bool IsShareRoot(const std::wstring& path);
// Upper-cases a to z only; letters outside ASCII keep their case.
std::wstring UpperCaseAscii(const std::wstring& s);

// Fills LegacyHandlerInstalled, UiLanguage and ProtectedPaths; runs once, when the module
// is loaded, under the loader lock: registry and system queries only, no file system.
// ReleaseMenuGlobals gives the paths' memory back when it is unloaded.
void InitMenuGlobals();
void ReleaseMenuGlobals();

// True when any of the paths is a protected location or a drive or share root. Paths are
// compared exactly after ASCII upper-casing: nothing else is normalised.
bool IsProtectedSelection(const shellext::TSelection& files);

} // namespace cryptmenu
