// Holds a file open in a process of its own until it is told to let go, as another
// program with the document open would:
//   file_holder exclusive|writer <path> <ready event> <release event>
// "exclusive" shares nothing; "writer" writes and lets others only read.
#include <windows.h>

#include <cstring>

#include "vcl/AutoHandle.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const bool exclusive = std::strcmp(argv[1], "exclusive") == 0;
  vcl::TAutoHandle file(CreateFileA(argv[2], exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE,
                                    exclusive ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
  if (!file.Valid()) return 3;
  vcl::TAutoHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]));
  vcl::TAutoHandle release(OpenEventA(SYNCHRONIZE, FALSE, argv[4]));
  if (!ready.Valid() || !release.Valid()) return 4;
  SetEvent(ready.Get());
  WaitForSingleObject(release.Get(), 120000);
  return 0;
}
