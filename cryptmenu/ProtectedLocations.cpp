#include "cryptmenu/ProtectedLocations.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "cryptmenu/MenuGlobals.h"
#include "environment/UviDadazUrovaTools.h"
#include "vcl/AutoHandle.h"

namespace cryptmenu {

namespace {

const wchar_t* const kShellFoldersKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const UINT kDirectoryBuffer = 256;

// The order in which a selected path is compared with the entries.
const TProtectedPath kComparisonOrder[kProtectedPathCount] = {ppFonts,      ppStartMenu, ppDesktop,
                                                             ppWindowsDir, ppSystemDir, ppWindowsDriveRoot};

typedef UINT(WINAPI* TDirectoryQuery)(LPWSTR, UINT);

// The system's answer only when it fits the buffer whole.
std::wstring QueryDirectory(TDirectoryQuery query) {
  wchar_t buffer[kDirectoryBuffer] = {};
  const UINT n = query(buffer, kDirectoryBuffer);
  if (n == 0 || n >= kDirectoryBuffer) return std::wstring();
  return std::wstring(buffer, n);
}

// A string value's text up to its first NUL, stored with or without one.
std::wstring TextOfValue(const std::vector<BYTE>& data, DWORD size) {
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(&text[0], data.data(), text.size() * sizeof(wchar_t));
  const size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return text;
}

// The owner takes the key only from a successful open.
LONG OpenShellFolders(REGSAM access, vcl::TAutoRegKey& key) {
  HKEY opened = nullptr;
  const LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, kShellFoldersKey, 0, access, &opened);
  if (rc == ERROR_SUCCESS) key.Reset(opened);
  return rc;
}

} // namespace

std::wstring GetShellFolderPath(const std::wstring& name) {
  // Full access first, as the class library's registry class opens a key by default. A host
  // that may only read the key (a low-integrity or AppContainer process, a restricted
  // token: the file dialogs of sandboxed programs) is refused that, and the folder would
  // lose its protection; only reading is needed, so the key is opened again for reading.
  // A key that does not exist cannot be read either.
  vcl::TAutoRegKey key;
  const LONG full = OpenShellFolders(KEY_ALL_ACCESS, key);
  if (full != ERROR_SUCCESS && (full == ERROR_FILE_NOT_FOUND || OpenShellFolders(KEY_READ, key) != ERROR_SUCCESS))
    return std::wstring();
  // Sized first, then read; a value that grows in between is read again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD type = REG_NONE, size = 0;
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    if (type != REG_SZ && type != REG_EXPAND_SZ) break;
    std::vector<BYTE> data(size + sizeof(wchar_t), 0);
    DWORD got = size;
    const LONG rc = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, data.data(), &got);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) break;
    return TextOfValue(data, got <= size ? got : size);
  }
  return std::wstring();
}

std::wstring GetWindowsDir() { return QueryDirectory(GetWindowsDirectoryW); }

std::wstring GetSystemDir() { return QueryDirectory(GetSystemDirectoryW); }

std::wstring GetWindowsDriveRoot() { return ExtractFileDrive(GetWindowsDir()) + L"\\"; }

std::wstring ExtractFileDrive(const std::wstring& path) {
  const size_t n = path.size();
  if (n >= 2 && path[1] == L':') return path.substr(0, 2);
  if (n >= 2 && path[0] == L'\\' && path[1] == L'\\') {
    // Up to the backslash that ends the share name, or to the end of the path.
    size_t i = 2;
    int count = 0;
    while (i + 1 < n && count < 2) {
      if (path[i] == L'\\') ++count;
      if (count < 2) ++i;
    }
    if (i < n && path[i] == L'\\') --i;
    return path.substr(0, i + 1);
  }
  return std::wstring();
}

bool IsDriveRoot(const std::wstring& path) { return ExtractFileDrive(path) + L"\\" == path; }

bool IsShareRoot(const std::wstring& path) {
  if (path.size() < 2 || path[0] != L'\\' || path[1] != L'\\') return false;
  std::wstring rest = path.substr(2);
  if (!rest.empty() && rest.back() == L'\\') rest.pop_back();
  const size_t split = rest.find(L'\\');
  if (split == std::wstring::npos || split == 0 || split + 1 == rest.size()) return false;
  return rest.find(L'\\', split + 1) == std::wstring::npos;
}

std::wstring UpperCaseAscii(const std::wstring& s) {
  std::wstring result = s;
  for (wchar_t& c : result)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - (L'a' - L'A'));
  return result;
}

void InitMenuGlobals() {
  LegacyHandlerInstalled = environment::IsLegacyHandlerInstalled();
  UiLanguage = environment::GetUiLanguage();
  ProtectedPaths[ppStartMenu] = UpperCaseAscii(GetShellFolderPath(L"Start Menu"));
  ProtectedPaths[ppFonts] = UpperCaseAscii(GetShellFolderPath(L"Fonts"));
  ProtectedPaths[ppDesktop] = UpperCaseAscii(GetShellFolderPath(L"Desktop"));
  ProtectedPaths[ppWindowsDir] = UpperCaseAscii(GetWindowsDir());
  ProtectedPaths[ppSystemDir] = UpperCaseAscii(GetSystemDir());
  ProtectedPaths[ppWindowsDriveRoot] = UpperCaseAscii(GetWindowsDriveRoot());
}

void ReleaseMenuGlobals() {
  for (std::wstring& path : ProtectedPaths) std::wstring().swap(path);
}

bool IsProtectedSelection(const shellext::TSelection& files) {
  for (const shellext::TSelectedName& file : files) {
    const std::wstring upper = UpperCaseAscii(file.Wide);
    for (TProtectedPath index : kComparisonOrder) {
      const std::wstring& entry = ProtectedPaths[index];
      // An entry the system could not give protects nothing, not even an empty path.
      if (!entry.empty() && upper == entry) return true;
    }
    // A whole share is as much a root as a drive, in either form the shell uses.
    if (IsDriveRoot(upper) || IsShareRoot(upper)) return true;
  }
  return false;
}

} // namespace cryptmenu
