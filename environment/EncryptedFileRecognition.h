#pragma once
// Helpers of the encrypted-file recognition that tests also reach directly; the
// recognition itself is declared in UviDadazUrovaTools.h.
#include <windows.h>
#include <string>

namespace environment {

// The file-name part of path (after the last "\" or ":") without its extension (from the
// last "." of that name on). Delimiters are found by the lead-byte rule of codePage, so
// in a double-byte code page a trail byte is never taken for one of them.
std::string FileNameWithoutExtension(const std::string& path, UINT codePage = CP_ACP);

} // namespace environment
