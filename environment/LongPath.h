#pragma once
// Plain paths stop at MAX_PATH on Windows unless the host process is long-path aware, and
// Explorer is not: a user's file 300 characters deep is found only by its extended-length
// form. These are string operations; they ask the file system nothing.
#include <string>

namespace environment {

// The form in which the module's own file-system calls name a user's item: the name as it
// is below MAX_PATH, the "\\?\" form of a drive path or the "\\?\UNC\" form of a share path
// from MAX_PATH on. A name that already has such a prefix, or one that is not a full path
// (nothing the shell hands over), is left as it is.
std::wstring ExtendedLengthForm(const std::wstring& path);

// A name without the extended-length prefix that ExtendedLengthForm or the file system put
// before it ("\\?\C:\a" gives "C:\a", "\\?\UNC\srv\share\a" gives "\\srv\share\a"): the
// product takes plain names.
std::wstring WithoutExtendedPrefix(const std::wstring& path);

} // namespace environment
