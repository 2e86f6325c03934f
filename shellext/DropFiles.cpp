#include "shellext/DropFiles.h"

#include <shlobj.h>

#include <cstring>

#include "vcl/AutoHandle.h"

namespace shellext {

namespace {

struct TName {
  const BYTE* Start;
  size_t Length;  // in units, without the terminator
};

// Finds every name and the list's closing empty name inside [begin, end).
// Returns false when the list is not closed inside the block.
template <class Unit>
bool SplitNames(const BYTE* begin, const BYTE* end, std::vector<TName>& names) {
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
    names.push_back({start, len});
  }
}

} // namespace

bool WideToAnsiLossless(const wchar_t* name, size_t length, std::string& ansi) {
  ansi.clear();
  if (length == 0) return true;
  // UTF-8 as the ANSI code page carries every name; it takes neither flag nor default check.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  // Room for the widest form (three bytes a unit in UTF-8), so one call converts.
  ansi.resize(length * 3);
  int n = WideCharToMultiByte(CP_ACP, flags, name, static_cast<int>(length), &ansi[0], static_cast<int>(ansi.size()),
                              nullptr, utf8 ? nullptr : &usedDefault);
  if (n <= 0 || usedDefault) {
    ansi.clear();
    return false;
  }
  ansi.resize(static_cast<size_t>(n));
  return true;
}

bool HandOverForm(const wchar_t* name, size_t length, std::string& ansi) {
  if (WideToAnsiLossless(name, length, ansi)) return true;
  DWORD needed = GetShortPathNameW(name, nullptr, 0);
  if (needed == 0) return false;
  std::wstring shortName(needed, L'\0');
  DWORD got = GetShortPathNameW(name, &shortName[0], needed);
  if (got == 0 || got >= needed) return false;
  return WideToAnsiLossless(shortName.c_str(), got, ansi);
}

TDropListResult ReadDropFiles(HGLOBAL block, std::vector<std::string>& paths) {
  paths.clear();
  if (!block) return dropNoList;
  vcl::TGlobalLock lock(block);
  const BYTE* base = static_cast<const BYTE*>(lock.Data());
  const SIZE_T size = lock.Size();
  if (!base || size < sizeof(DROPFILES)) return dropNoList;

  DROPFILES header;
  std::memcpy(&header, base, sizeof header);
  if (header.pFiles >= size) return dropNoList;

  std::vector<TName> names;
  const BYTE* begin = base + header.pFiles;
  const BYTE* end = base + size;
  const bool closed = header.fWide ? SplitNames<WCHAR>(begin, end, names) : SplitNames<char>(begin, end, names);
  if (!closed || names.empty()) return dropNoList;

  paths.reserve(names.size());
  std::string ansi;
  std::wstring aligned;
  for (const TName& name : names) {
    if (!header.fWide) {
      paths.emplace_back(reinterpret_cast<const char*>(name.Start), name.Length);
      continue;
    }
    // In place the name is terminated already; names are as a rule aligned, but
    // nothing makes the shell promise it.
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(name.Start);
    if (reinterpret_cast<UINT_PTR>(name.Start) % sizeof(wchar_t) != 0) {
      aligned.assign(name.Length, L'\0');
      std::memcpy(&aligned[0], name.Start, name.Length * sizeof(wchar_t));
      wide = aligned.c_str();
    }
    if (!HandOverForm(wide, name.Length, ansi)) {
      paths.clear();
      return dropUnrepresentable;
    }
    paths.emplace_back(ansi.data(), ansi.size());
  }
  return dropRead;
}

} // namespace shellext
