#pragma once
// Recognition of the product's own files: its encrypted files, the older generation's
// archives and its self-decrypting executables.
#include <windows.h>
#include <string>

namespace environment {

// Whether the file at path is one of the three, by an ANSI name of the system's code page.
bool IsEncryptedFile(const std::string& path);
// The same tests for a name the ANSI code page cannot carry, by its UTF-16 form.
bool IsEncryptedFile(const std::wstring& path);
// The "FileDescription" of the first translation of the file's version resource; with
// useNameFallback, the file-name part of path without its extension where it has none.
bool GetVersionInfoString(const std::string& path, bool useNameFallback, std::string& text);

extern const char* const VersionInfoKeys[10];

// The file-name part of path (after the last "\" or ":") without its extension (from the
// last "." of that name on). Delimiters are found by the lead-byte rule of codePage, so
// in a double-byte code page a trail byte is never taken for one of them.
std::string FileNameWithoutExtension(const std::string& path, UINT codePage = CP_ACP);

} // namespace environment
