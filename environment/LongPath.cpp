#include "environment/LongPath.h"

#include <windows.h>

namespace environment {

namespace {

const wchar_t kPrefix[] = L"\\\\?\\";
const wchar_t kUncPrefix[] = L"\\\\?\\UNC\\";
const size_t kPrefixLength = 4;
const size_t kUncPrefixLength = 8;

bool StartsWith(const std::wstring& text, const wchar_t* head, size_t length) {
  return text.size() >= length && text.compare(0, length, head) == 0;
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\..." or "C:/...": a drive-relative "C:name" would be resolved against a current
// directory of the process, which is not what the shell meant.
bool IsFullDrivePath(const std::wstring& path) {
  return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2]);
}

// "\\server\share...", but not a device path ("\\.\", "\\?\").
bool IsSharePath(const std::wstring& path) {
  if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || IsSeparator(path[2])) return false;
  const bool device = (path[2] == L'.' || path[2] == L'?') && (path.size() == 3 || IsSeparator(path[3]));
  return !device;
}

// "UNC\" after the prefix, in any case: the system's name of the share root is not case-sensitive.
bool HasUncPrefix(const std::wstring& path) {
  if (!StartsWith(path, kPrefix, kPrefixLength) || path.size() < kUncPrefixLength) return false;
  for (size_t i = kPrefixLength; i < kUncPrefixLength; ++i) {
    const wchar_t c = path[i] >= L'a' && path[i] <= L'z' ? static_cast<wchar_t>(path[i] - L'a' + L'A') : path[i];
    if (c != kUncPrefix[i]) return false;
  }
  return true;
}

} // namespace

std::wstring ExtendedLengthForm(const std::wstring& path) {
  if (path.size() < MAX_PATH || StartsWith(path, kPrefix, kPrefixLength)) return path;
  if (!IsFullDrivePath(path) && !IsSharePath(path)) return path;
  // The extended form is taken literally by the system: "/" is no separator in it and
  // "." or ".." are names. Windows' own string rule makes them plain first.
  std::wstring full(path.size() + 1, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (got >= full.size()) {
    full.assign(got, L'\0');
    got = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (got >= full.size()) got = 0;
  }
  if (got == 0) return path;
  full.resize(got);
  if (IsFullDrivePath(full)) return kPrefix + full;
  if (IsSharePath(full)) return kUncPrefix + full.substr(2);
  return path;
}

std::wstring WithoutExtendedPrefix(const std::wstring& path) {
  if (HasUncPrefix(path)) return L"\\\\" + path.substr(kUncPrefixLength);
  if (StartsWith(path, kPrefix, kPrefixLength) && path.size() >= kPrefixLength + 2 &&
      IsDriveLetter(path[kPrefixLength]) && path[kPrefixLength + 1] == L':')
    return path.substr(kPrefixLength);
  return path;
}

} // namespace environment
