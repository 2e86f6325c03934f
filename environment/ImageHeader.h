#pragma once
// What a PE image's file header says of the machine it runs on, read without loading it.
#include <windows.h>

#include <string>

namespace environment {

// The Machine field of the image's file header (IMAGE_FILE_MACHINE_I386, _AMD64, 0xAA64
// for ARM64, ...); 0 when the file cannot be read or is no PE image. A file-system call:
// a path of MAX_PATH or more goes by its extended-length form.
WORD ImageMachine(const std::wstring& path);

} // namespace environment
