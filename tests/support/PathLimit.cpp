#include "support/PathLimit.h"

#include <winver.h>

#include <vector>

#include "vcl/AutoHandle.h"

namespace testsupport {

namespace {

// Static, not the object's: a late worker of the module may still be on its way in.
volatile LONG g_refused = 0;
volatile LONG g_extended = 0;
volatile LONG g_extendedVersion = 0;
void* volatile g_attributesA = nullptr;
void* volatile g_attributesW = nullptr;
void* volatile g_openA = nullptr;
void* volatile g_openW = nullptr;

bool IsExtended(const wchar_t* name) {
  return name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\';
}

// False, with the error Windows gives, for a plain name that long; counts the call.
bool Passes(const wchar_t* name, bool version = false) {
  if (!name) return true;
  const size_t length = lstrlenW(name);
  if (length < MAX_PATH) return true;
  if (!IsExtended(name)) {
    InterlockedIncrement(&g_refused);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  InterlockedIncrement(version ? &g_extendedVersion : &g_extended);
  return true;
}

// The ANSI functions widen the name with the ANSI code page first.
bool Passes(const char* name, bool version = false) {
  if (!name) return true;
  const int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (n <= 0) return true;
  std::vector<wchar_t> wide(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), n);
  return Passes(wide.data(), version);
}

typedef DWORD(WINAPI* TAttributesA)(LPCSTR);
typedef DWORD(WINAPI* TAttributesW)(LPCWSTR);
typedef HANDLE(WINAPI* TOpenA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef HANDLE(WINAPI* TOpenW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

DWORD WINAPI AttributesA(LPCSTR name) {
  return Passes(name) ? reinterpret_cast<TAttributesA>(g_attributesA)(name) : INVALID_FILE_ATTRIBUTES;
}
DWORD WINAPI AttributesW(LPCWSTR name) {
  return Passes(name) ? reinterpret_cast<TAttributesW>(g_attributesW)(name) : INVALID_FILE_ATTRIBUTES;
}
HANDLE WINAPI OpenA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                    DWORD flags, HANDLE templateFile) {
  if (!Passes(name)) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<TOpenA>(g_openA)(name, access, share, security, disposition, flags, templateFile);
}
HANDLE WINAPI OpenW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                    DWORD flags, HANDLE templateFile) {
  if (!Passes(name)) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<TOpenW>(g_openW)(name, access, share, security, disposition, flags, templateFile);
}

// version.dll's own functions: this program links them.
DWORD WINAPI VersionSizeA(LPCSTR name, LPDWORD handle) {
  return Passes(name, true) ? GetFileVersionInfoSizeA(name, handle) : 0;
}
BOOL WINAPI VersionInfoA(LPCSTR name, DWORD handle, DWORD size, LPVOID data) {
  return Passes(name, true) ? GetFileVersionInfoA(name, handle, size, data) : FALSE;
}
DWORD WINAPI VersionSizeW(LPCWSTR name, LPDWORD handle) {
  return Passes(name, true) ? GetFileVersionInfoSizeW(name, handle) : 0;
}
BOOL WINAPI VersionInfoW(LPCWSTR name, DWORD handle, DWORD size, LPVOID data) {
  return Passes(name, true) ? GetFileVersionInfoW(name, handle, size, data) : FALSE;
}

std::unique_ptr<TImportPatch> Patch(HMODULE module, const char* function, void* replacement, void* volatile& original) {
  std::unique_ptr<TImportPatch> patch(new TImportPatch(module, "kernel32.dll", function, replacement));
  if (patch->Applied()) original = patch->Original();
  return patch;
}

void RemoveAll(const std::wstring& extendedPath) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((extendedPath + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = extendedPath + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveAll(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(extendedPath.c_str());
}

} // namespace

std::wstring Extended(const std::wstring& drivePath) { return L"\\\\?\\" + drivePath; }

// The stand-ins are in place before the counts start: the originals are taken from the
// slots first, so that this program's own calls, where it is the patched module, reach them.
TPlainPathLimit::TPlainPathLimit(HMODULE module) {
  FAttributesA = Patch(module, "GetFileAttributesA", reinterpret_cast<void*>(&AttributesA), g_attributesA);
  FAttributesW = Patch(module, "GetFileAttributesW", reinterpret_cast<void*>(&AttributesW), g_attributesW);
  FOpenA = Patch(module, "CreateFileA", reinterpret_cast<void*>(&OpenA), g_openA);
  FOpenW = Patch(module, "CreateFileW", reinterpret_cast<void*>(&OpenW), g_openW);
  FVersion.reset(new TProcAddressPatch(module));
  FVersion->Answer("GetFileVersionInfoSizeA", reinterpret_cast<void*>(&VersionSizeA));
  FVersion->Answer("GetFileVersionInfoA", reinterpret_cast<void*>(&VersionInfoA));
  FVersion->Answer("GetFileVersionInfoSizeW", reinterpret_cast<void*>(&VersionSizeW));
  FVersion->Answer("GetFileVersionInfoW", reinterpret_cast<void*>(&VersionInfoW));
  ResetCounts();
}

TPlainPathLimit::~TPlainPathLimit() = default;

bool TPlainPathLimit::Applied() const {
  // A module imports only the forms it uses; at least one of each pair is there.
  return (FAttributesA->Applied() || FAttributesW->Applied()) && (FOpenA->Applied() || FOpenW->Applied()) &&
         FVersion->Applied();
}

LONG TPlainPathLimit::Refused() const { return g_refused; }
LONG TPlainPathLimit::ByExtendedForm() const { return g_extended; }
LONG TPlainPathLimit::VersionReadsByExtendedForm() const { return g_extendedVersion; }

void TPlainPathLimit::ResetCounts() {
  InterlockedExchange(&g_refused, 0);
  InterlockedExchange(&g_extended, 0);
  InterlockedExchange(&g_extendedVersion, 0);
}

TDeepFolder::TDeepFolder(const std::wstring& base, size_t length) : FPath(base) {
  const size_t kPiece = 100;
  char letter = 'a';
  while (FPath.size() < length) {
    const size_t left = length - FPath.size() - 1;  // after the separator
    if (left == 0) return;  // one character more than a separator cannot be made
    size_t piece = left <= kPiece ? left : kPiece;
    if (left > kPiece && left - kPiece < 2) piece = kPiece - 2;  // leave room for "\x"
    FPath += L"\\" + std::wstring(piece, static_cast<wchar_t>(letter));
    letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    if (FTop.empty()) FTop = FPath;
    if (!CreateDirectoryW(Extended(FPath).c_str(), nullptr)) return;
  }
  FMade = FPath.size() == length;
}

TDeepFolder::~TDeepFolder() {
  if (!FTop.empty()) RemoveAll(Extended(FTop));
}

std::wstring TDeepFolder::WriteFile(const std::wstring& name, const std::string& bytes) const {
  const std::wstring path = FPath + L"\\" + name;
  vcl::TAutoHandle f(CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (f.Valid() && !bytes.empty()) ::WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return path;
}

std::wstring TDeepFolder::CopyFile(const std::wstring& from, const std::wstring& name) const {
  const std::wstring path = FPath + L"\\" + name;
  CopyFileW(from.c_str(), Extended(path).c_str(), FALSE);
  return path;
}

} // namespace testsupport
