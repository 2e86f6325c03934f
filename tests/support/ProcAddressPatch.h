#pragma once
// Stands in for a module's run-time look-ups (its kernel32 GetProcAddress import) while the
// object lives: the names the test gives are answered with its stand-ins, or as missing,
// every other name as the system answers it. The module finds the version functions
// this way (it loads version.dll from the system folder at run time), and tells from
// such look-ups what the system offers (the thread pool, the search flags of
// LoadLibraryEx). One at a time per process.
#include <windows.h>

#include "support/ImportPatch.h"

namespace testsupport {

class TProcAddressPatch {
public:
  explicit TProcAddressPatch(HMODULE module);
  ~TProcAddressPatch();
  TProcAddressPatch(const TProcAddressPatch&) = delete;
  TProcAddressPatch& operator=(const TProcAddressPatch&) = delete;

  // From now on the module gets function for name; null: the system lacks it. Call it
  // before the module's threads look the name up.
  void Answer(const char* name, void* function);
  bool Applied() const { return FPatch.Applied(); }
  // How often the module asked for name since the object was made.
  LONG Asked(const char* name) const;

private:
  TImportPatch FPatch;
};

} // namespace testsupport
