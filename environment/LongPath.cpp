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

} // namespace

std::wstring ExtendedLengthForm(const std::wstring& path) {
  if (path.size() < MAX_PATH || StartsWith(path, kPrefix, kPrefixLength)) return path;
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
  if (full.size() >= 3 && IsDriveLetter(full[0]) && full[1] == L':' && full[2] == L'\\') return kPrefix + full;
  if (full.size() >= 3 && full[0] == L'\\' && full[1] == L'\\' && full[2] != L'?' && full[2] != L'.')
    return kUncPrefix + full.substr(2);
  return path;
}

std::wstring WithoutExtendedPrefix(const std::wstring& path) {
  if (StartsWith(path, kUncPrefix, kUncPrefixLength)) return L"\\\\" + path.substr(kUncPrefixLength);
  if (StartsWith(path, kPrefix, kPrefixLength) && path.size() >= kPrefixLength + 2 &&
      IsDriveLetter(path[kPrefixLength]) && path[kPrefixLength + 1] == L':')
    return path.substr(kPrefixLength);
  return path;
}

} // namespace environment
