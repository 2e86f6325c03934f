#include "check/RegistryRead.h"

#include "check/Report.h"
#include "vcl/AutoHandle.h"

namespace check {

namespace {

TReadStatus StatusOf(LONG rc) {
  if (rc == ERROR_SUCCESS) return rdFound;
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return rdAbsent;
  if (rc == ERROR_ACCESS_DENIED) return rdDenied;
  return rdFailed;
}

// On 32-bit Windows the view flags mean nothing; they are left out there.
REGSAM ViewFlags(REGSAM view) { return Is64BitWindows() ? view : 0; }

} // namespace

TRegValue ReadValue(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
  TRegValue result;
  vcl::TAutoRegKey key;
  LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | ViewFlags(view), key.Receive());
  if (rc != ERROR_SUCCESS) {
    result.Status = StatusOf(rc);
    result.Error = rc;
    return result;
  }
  const wchar_t* valueName = name && *name ? name : nullptr;
  DWORD type = REG_NONE, size = 0;
  rc = RegQueryValueExW(key.Get(), valueName, nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS && size > 0) {
    // A value may change between the two calls; a few tries, then give up.
    std::vector<BYTE> data;
    for (int attempt = 0; attempt < 3; ++attempt) {
      data.assign(size + sizeof(wchar_t), 0);
      DWORD got = size;
      rc = RegQueryValueExW(key.Get(), valueName, nullptr, &type, data.data(), &got);
      if (rc != ERROR_MORE_DATA) {
        size = got;
        break;
      }
      size = got;
    }
    if (rc == ERROR_SUCCESS) {
      if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
        size_t length = size / sizeof(wchar_t);
        size_t end = 0;
        while (end < length && text[end]) ++end;
        result.Text.assign(text, end);
      } else if (type == REG_DWORD && size >= sizeof(DWORD)) {
        CopyMemory(&result.Number, data.data(), sizeof(DWORD));
      }
    }
  }
  result.Status = StatusOf(rc);
  result.Error = rc;
  result.Type = type;
  return result;
}

TReadStatus KeyStatus(HKEY root, const std::wstring& path, REGSAM view, LONG* error) {
  vcl::TAutoRegKey key;
  const LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | ViewFlags(view), key.Receive());
  if (error) *error = rc;
  return StatusOf(rc);
}

std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path, REGSAM view, TReadStatus& status) {
  std::vector<std::wstring> names;
  vcl::TAutoRegKey key;
  const LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | ViewFlags(view), key.Receive());
  status = StatusOf(rc);
  if (rc != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    // Key names have at most 255 characters.
    wchar_t name[256];
    DWORD length = ARRAYSIZE(name);
    const LONG e = RegEnumKeyExW(key.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_MORE_DATA) continue;
    if (e != ERROR_SUCCESS) break;
    names.push_back(std::wstring(name, length));
  }
  return names;
}

std::string StatusText(TReadStatus status, LONG error) {
  switch (status) {
    case rdFound: return "found";
    case rdAbsent: return "absent";
    case rdDenied: return "no right to read it";
    default: return "could not be read (" + ErrorText(error) + ")";
  }
}

bool Is64BitWindows() {
#ifdef _WIN64
  return true;
#else
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

std::string ViewName(REGSAM view) {
#ifndef _WIN64
  if (!Is64BitWindows()) return "the one view";
#endif
  return view == KEY_WOW64_64KEY ? "64-bit view" : "32-bit view";
}

REGSAM ExplorerView() { return Is64BitWindows() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }
REGSAM OtherView() { return KEY_WOW64_32KEY; }

} // namespace check
