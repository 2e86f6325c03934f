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
  return WideToAnsiLossless(name, length, GetACP(), ansi);
}

bool WideToAnsiLossless(const wchar_t* name, size_t length, UINT codePage, std::string& ansi) {
  ansi.clear();
  if (length == 0) return true;
  // UTF-8 carries every valid name; it takes no default check, and only the flag that
  // refuses what is not valid UTF-16.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  // Room for the widest form (three bytes a unit in UTF-8), so one call converts.
  ansi.resize(length * 3);
  int n = WideCharToMultiByte(codePage, flags, name, static_cast<int>(length), &ansi[0], static_cast<int>(ansi.size()),
                              nullptr, utf8 ? nullptr : &usedDefault);
  if (n <= 0 || usedDefault) {
    ansi.clear();
    return false;
  }
  ansi.resize(static_cast<size_t>(n));
  return true;
}

bool LosslessAnsiForm(const TSelectedName& name, std::string& ansi) {
  if (name.FromAnsiList) {
    ansi = name.Ansi;
    return true;
  }
  return WideToAnsiLossless(name.Wide.c_str(), name.Wide.size(), ansi);
}

bool ProductAnsiForm(const TSelectedName& name, UINT productCodePage, std::string& ansi) {
  // The shell wrote an ANSI list in the host's code page; a product with another one
  // would read other names from those bytes, so they go anew from their widened form.
  if (name.FromAnsiList && GetACP() == productCodePage) {
    ansi = name.Ansi;
    return true;
  }
  return WideToAnsiLossless(name.Wide.c_str(), name.Wide.size(), productCodePage, ansi);
}

TDropListResult ReadDropFiles(HGLOBAL block, TSelection& names) {
  names.clear();
  if (!block) return dropNoList;
  vcl::TGlobalLock lock(block);
  const BYTE* base = static_cast<const BYTE*>(lock.Data());
  const SIZE_T size = lock.Size();
  if (!base || size < sizeof(DROPFILES)) return dropNoList;

  DROPFILES header;
  std::memcpy(&header, base, sizeof header);
  if (header.pFiles >= size) return dropNoList;

  std::vector<TName> found;
  const BYTE* begin = base + header.pFiles;
  const BYTE* end = base + size;
  const bool closed = header.fWide ? SplitNames<WCHAR>(begin, end, found) : SplitNames<char>(begin, end, found);
  if (!closed || found.empty()) return dropNoList;

  names.resize(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    const TName& name = found[i];
    TSelectedName& out = names[i];
    if (!header.fWide) {
      out.FromAnsiList = true;
      out.Ansi.assign(reinterpret_cast<const char*>(name.Start), name.Length);
      const int n = MultiByteToWideChar(CP_ACP, 0, out.Ansi.data(), static_cast<int>(out.Ansi.size()), nullptr, 0);
      if (n > 0) {
        out.Wide.assign(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_ACP, 0, out.Ansi.data(), static_cast<int>(out.Ansi.size()), &out.Wide[0], n);
      }
      continue;
    }
    // Names are as a rule aligned, but nothing makes the shell promise it.
    out.Wide.assign(name.Length, L'\0');
    std::memcpy(&out.Wide[0], name.Start, name.Length * sizeof(wchar_t));
  }
  return dropRead;
}

} // namespace shellext
