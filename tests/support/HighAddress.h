#pragma once
// Memory at an address above 4 GB whose bits 16 to 31 are zero (a 64 KB-aligned block at
// a multiple of 4 GB): a pointer there has a zero HIWORD, as a command offset has. Only a
// 64-bit process can have one.
#include <windows.h>

#include <string>

namespace testsupport {

class THighBlock {
public:
  THighBlock();
  ~THighBlock();
  THighBlock(const THighBlock&) = delete;
  THighBlock& operator=(const THighBlock&) = delete;

  // Null when no such block could be had.
  BYTE* Base() const { return FBase; }
  // Copies text with its terminator to Base() + offset; the copy's address.
  const char* Put(UINT offset, const std::string& text);

private:
  BYTE* FBase = nullptr;
};

} // namespace testsupport
