#include "support/HighAddress.h"

#include <cstring>

namespace testsupport {

namespace {
const SIZE_T kBlock = 0x10000;
}

THighBlock::THighBlock() {
#if defined(_WIN64)
  // The first free one of the multiples of 4 GB; the system's own mappings hold a few.
  for (UINT_PTR n = 1; n < 0x8000 && !FBase; ++n) {
    void* wanted = reinterpret_cast<void*>(n << 32);
    FBase = static_cast<BYTE*>(VirtualAlloc(wanted, kBlock, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (FBase && FBase != wanted) {
      VirtualFree(FBase, 0, MEM_RELEASE);
      FBase = nullptr;
    }
  }
#endif
}

THighBlock::~THighBlock() {
  if (FBase) VirtualFree(FBase, 0, MEM_RELEASE);
}

const char* THighBlock::Put(UINT offset, const std::string& text) {
  if (!FBase || offset + text.size() + 1 > kBlock) return nullptr;
  std::memcpy(FBase + offset, text.c_str(), text.size() + 1);
  return reinterpret_cast<const char*>(FBase + offset);
}

} // namespace testsupport
