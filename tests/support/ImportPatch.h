#pragma once
// Replaces one imported function of a loaded module (its import address table entry)
// for the lifetime of the object. This is how a test makes a condition that Wine
// cannot produce (a refused right, a failing system call) without touching the module.
#include <windows.h>

namespace testsupport {

class TImportPatch {
public:
  // module: whose imports are patched; dll: e.g. "user32.dll"; function: e.g. "MessageBoxA".
  TImportPatch(HMODULE module, const char* dll, const char* function, void* replacement);
  ~TImportPatch();
  TImportPatch(const TImportPatch&) = delete;
  TImportPatch& operator=(const TImportPatch&) = delete;

  bool Applied() const { return FSlot != nullptr; }
  void* Original() const { return FOriginal; }

private:
  void** FSlot = nullptr;
  void* FOriginal = nullptr;
};

} // namespace testsupport
