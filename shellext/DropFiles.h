#pragma once
// Reads the shell's file list (a CF_HDROP block) in one pass.
#include <windows.h>
#include <string>
#include <vector>

#include "shellext/SelectedName.h"

namespace shellext {

enum TDropListResult {
  dropNoList,  // no usable list: malformed, or no name in it
  dropRead     // names holds every name
};

// Fills names with every name of the DROPFILES block, in list order, at full length and
// as the shell wrote them (wide names as UTF-16; an ANSI list's names as their bytes, and
// widened), without walking the list again for every index. Never reads past the block's
// GlobalSize: a block too small for its header, an offset beyond the block or a list that
// is not closed inside the block is no list. Nothing is asked of the file system.
TDropListResult ReadDropFiles(HGLOBAL block, TSelection& names);

// The ANSI form of a wide name, when every character of it survives the conversion: no
// look-alike (best fit) and no default character, since such a name can name another,
// existing file.
bool WideToAnsiLossless(const wchar_t* name, size_t length, std::string& ansi);
// The same in the given code page. With UTF-8, a name that is not valid UTF-16 (an
// unpaired surrogate, which NTFS and SMB allow) is not carried: it would become U+FFFD, a
// look-alike.
bool WideToAnsiLossless(const wchar_t* name, size_t length, UINT codePage, std::string& ansi);

} // namespace shellext
