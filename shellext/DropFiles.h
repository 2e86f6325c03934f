#pragma once
// Reads the shell's file list (a CF_HDROP block) in one pass.
#include <windows.h>
#include <string>
#include <vector>

namespace shellext {

enum TDropListResult {
  dropNoList,         // no usable list: malformed, or no name in it
  dropRead,           // paths holds every name
  dropUnrepresentable // a name the ANSI code page cannot carry, without a short form that it can
};

// Fills paths with every name of the DROPFILES block, in list order, at full length:
// what DragQueryFileA gives for each index, without walking the list again for every
// index. Never reads past the block's GlobalSize: a block too small for its header, an
// offset beyond the block or a list that is not closed inside the block is no list.
//
// Wide names (Explorer's) go to the ANSI code page only when no character is lost or
// replaced by a look-alike, since such a name can name another, existing file; a name
// that does not survive is handed over in its short (8.3) form when that one survives,
// and otherwise the whole list is dropUnrepresentable and paths stays empty.
TDropListResult ReadDropFiles(HGLOBAL block, std::vector<std::string>& paths);

// The ANSI form of a wide name, when every character of it survives the conversion.
bool WideToAnsiLossless(const wchar_t* name, size_t length, std::string& ansi);

// The ANSI form of a wide name that the product can open: the name itself, or its short
// form, which names the same file. False when neither survives the conversion. name must
// be terminated at length (the short form is asked of the file system by that name).
bool HandOverForm(const wchar_t* name, size_t length, std::string& ansi);

} // namespace shellext
