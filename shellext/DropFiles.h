#pragma once
// Reads the shell's file list (a CF_HDROP block) in one pass.
#include <windows.h>
#include <string>
#include <vector>

namespace shellext {

// Fills paths with every name of the DROPFILES block, in list order, at full length,
// wide names converted to the ANSI code page: what DragQueryFileA gives for each index,
// without walking the list again for every index. Never reads past the block's
// GlobalSize; a block too small for its header, an offset beyond the block or a list
// that is not terminated inside the block gives no path. Returns the number of paths.
size_t ReadDropFiles(HGLOBAL block, std::vector<std::string>& paths);

} // namespace shellext
