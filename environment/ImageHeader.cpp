#include "environment/ImageHeader.h"

#include "environment/LongPath.h"
#include "vcl/AutoHandle.h"

namespace environment {

WORD ImageMachine(const std::wstring& path) {
  vcl::TAutoHandle file(CreateFileW(ExtendedLengthForm(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return 0;
  IMAGE_DOS_HEADER dos;
  DWORD got = 0;
  if (!ReadFile(file.Get(), &dos, sizeof dos, &got, nullptr) || got != sizeof dos || dos.e_magic != IMAGE_DOS_SIGNATURE ||
      dos.e_lfanew <= 0)
    return 0;
  if (SetFilePointer(file.Get(), dos.e_lfanew, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return 0;
  struct {
    DWORD Signature;
    IMAGE_FILE_HEADER File;
  } nt;
  if (!ReadFile(file.Get(), &nt, sizeof nt, &got, nullptr) || got != sizeof nt || nt.Signature != IMAGE_NT_SIGNATURE)
    return 0;
  return nt.File.Machine;
}

} // namespace environment
