#pragma once
// Records every library a module asks its kernel32 loader imports for (LoadLibraryA,
// LoadLibraryW, LoadLibraryExA, LoadLibraryExW) while the object lives, and can make the
// loads of one DLL fail. Wine cannot show a planted DLL being loaded (its own user32 has
// version.dll in every process before any module asks), so the tests check how the
// module asks: only by the system folder's full path or with LOAD_LIBRARY_SEARCH_SYSTEM32.
// One at a time per process; the module's workers may ask on any thread.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ImportPatch.h"

namespace testsupport {

struct TLibraryRequest {
  const char* Import;  // which of the four the module called
  std::wstring Name;   // as the module passed it
  DWORD Flags;         // of the Ex forms; 0 for the others
};

// Whether a request finds the DLL in the system folder only, whatever lies beside the
// process's program or in its current folder.
bool FromSystemFolderOnly(const TLibraryRequest& request);
// The file-name part of a request's name, lower-cased ("version.dll").
std::wstring RequestedFile(const TLibraryRequest& request);

class TLibraryLoads {
public:
  explicit TLibraryLoads(HMODULE module);
  ~TLibraryLoads();
  TLibraryLoads(const TLibraryLoads&) = delete;
  TLibraryLoads& operator=(const TLibraryLoads&) = delete;

  // Whether at least one of the four imports could be patched (a module imports some).
  bool Applied() const;
  // Loads of this file (lower case, "version.dll") fail from now on with ERROR_MOD_NOT_FOUND.
  void FailLoadsOf(const std::wstring& file);
  std::vector<TLibraryRequest> Requests() const;

private:
  std::vector<std::unique_ptr<TImportPatch>> FPatches;
};

// A request as text for a failure message.
std::string Describe(const TLibraryRequest& request);

} // namespace testsupport
