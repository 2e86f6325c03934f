#pragma once
// Windows' limit on plain paths, which Wine does not have for its wide functions: while the
// object lives, the module's attribute queries, opens and version reads (its kernel32
// imports, and the version functions it looks up at run time) fail for a plain name of
// MAX_PATH characters or more, as they fail in a process that is not long-path aware
// (Explorer), and pass every other name on. The calls are counted, so that a test sees
// which form the module used. One at a time per process.
#include <windows.h>

#include <memory>
#include <string>

#include "support/ImportPatch.h"
#include "support/ProcAddressPatch.h"

namespace testsupport {

class TPlainPathLimit {
public:
  // module: the loaded DLL, or this program itself where it links the module's units.
  explicit TPlainPathLimit(HMODULE module);
  ~TPlainPathLimit();
  TPlainPathLimit(const TPlainPathLimit&) = delete;
  TPlainPathLimit& operator=(const TPlainPathLimit&) = delete;

  bool Applied() const;
  // Calls refused: a plain name that long.
  LONG Refused() const;
  // Calls by an extended-length name ("\\?\...") of MAX_PATH characters or more.
  LONG ByExtendedForm() const;
  // Version reads (size or block) by an extended-length name of that length.
  LONG VersionReadsByExtendedForm() const;
  void ResetCounts();

private:
  std::unique_ptr<TImportPatch> FAttributesA, FAttributesW, FOpenA, FOpenW;
  std::unique_ptr<TProcAddressPatch> FVersion;
};

// A folder whose full path has exactly the given number of characters, made below base
// through folders of its own; removed with everything in it, at any depth.
class TDeepFolder {
public:
  TDeepFolder(const std::wstring& base, size_t length);
  ~TDeepFolder();
  TDeepFolder(const TDeepFolder&) = delete;
  TDeepFolder& operator=(const TDeepFolder&) = delete;

  bool Made() const { return FMade; }
  const std::wstring& Path() const { return FPath; }
  // A file of these bytes in the folder; its full path.
  std::wstring WriteFile(const std::wstring& name, const std::string& bytes) const;
  // A copy of an existing file in the folder; its full path.
  std::wstring CopyFile(const std::wstring& from, const std::wstring& name) const;

private:
  std::wstring FTop;  // the first folder made below base
  std::wstring FPath;
  bool FMade = false;
};

// The extended-length form of a full drive path, for the tests' own calls.
std::wstring Extended(const std::wstring& drivePath);

} // namespace testsupport
