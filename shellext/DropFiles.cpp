#include "shellext/DropFiles.h"

#include <shlobj.h>

#include <cstring>

#include "vcl/AutoHandle.h"

namespace shellext {

namespace {

// Finds the end of every name and the list's closing empty name inside [begin, end).
// Returns false when the list is not closed inside the block.
template <class Unit>
bool SplitNames(const BYTE* begin, const BYTE* end, std::vector<std::pair<const BYTE*, size_t>>& names) {
  const size_t unit = sizeof(Unit);
  const BYTE* p = begin;
  for (;;) {
    const BYTE* start = p;
    size_t len = 0;
    for (;;) {
      if (static_cast<size_t>(end - p) < unit) return false;
      Unit c;
      std::memcpy(&c, p, unit);
      p += unit;
      if (c == 0) break;
      ++len;
    }
    if (len == 0) return true;  // the empty name that closes the list
    names.emplace_back(start, len);
  }
}

std::string WideToAnsi(const BYTE* start, size_t len) {
  // Names in a shell block are as a rule aligned; copy the rare odd one first.
  std::wstring aligned;
  const wchar_t* w = reinterpret_cast<const wchar_t*>(start);
  if (reinterpret_cast<UINT_PTR>(start) % sizeof(wchar_t) != 0) {
    aligned.resize(len);
    std::memcpy(&aligned[0], start, len * sizeof(wchar_t));
    w = aligned.c_str();
  }
  int n = WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(len), &out[0], n, nullptr, nullptr);
  return out;
}

} // namespace

size_t ReadDropFiles(HGLOBAL block, std::vector<std::string>& paths) {
  paths.clear();
  if (!block) return 0;
  vcl::TGlobalLock lock(block);
  const BYTE* base = static_cast<const BYTE*>(lock.Data());
  const SIZE_T size = lock.Size();
  if (!base || size < sizeof(DROPFILES)) return 0;

  DROPFILES header;
  std::memcpy(&header, base, sizeof header);
  if (header.pFiles >= size) return 0;

  std::vector<std::pair<const BYTE*, size_t>> names;
  const BYTE* begin = base + header.pFiles;
  const BYTE* end = base + size;
  const bool closed = header.fWide ? SplitNames<WCHAR>(begin, end, names) : SplitNames<char>(begin, end, names);
  if (!closed) return 0;

  paths.reserve(names.size());
  for (const auto& name : names) {
    if (header.fWide) paths.push_back(WideToAnsi(name.first, name.second));
    else paths.emplace_back(reinterpret_cast<const char*>(name.first), name.second);
  }
  return paths.size();
}

} // namespace shellext
