#pragma once
// The two registry views of 64-bit Windows, as the tests of both builds reach them: the
// 64-bit view that 64-bit programs see and the 32-bit view (HKLM\Software\WOW6432Node and
// the 32-bit classes) that 32-bit programs see. For the keys that the views keep apart
// (HKLM\Software, HKCR\CLSID) a key opened with KEY_WOW64_32KEY or KEY_WOW64_64KEY is
// the same from either kind of program.
#include <windows.h>

#include <string>

namespace win64test {

// The view of this program's own bitness, and the other one.
REGSAM OwnView();
REGSAM OtherView();
const char* ViewName(REGSAM view);  // "32-bit view" or "64-bit view"

// Whether the system has two views at all: a 64-bit program, or a 32-bit one under WOW64.
bool Is64BitWindows();

bool ReadViewValue(HKEY root, const std::string& path, const std::string& name, REGSAM view, std::string& text);
bool ViewKeyExists(HKEY root, const std::string& path, REGSAM view);
void WriteViewString(HKEY root, const std::string& path, const std::string& name, const std::string& text,
                     REGSAM view);
// Removes a key with all its subkeys from one view; no error when it is missing.
void DeleteViewTree(HKEY root, const std::string& path, REGSAM view);

// The regsvr32 of the given bitness, which registers in that bitness's view. A 32-bit
// program reaches the 64-bit system folder only through "sysnative"; "system32" would be
// redirected to the 32-bit one.
std::string Regsvr32Path(bool sixtyFourBit);
// Runs it silently on dll (with /u when unregister); its exit status.
DWORD Regsvr32(bool sixtyFourBit, const std::string& dll, bool unregister = false);

// A key of one view that exists only for the test: removed before and after.
class TViewKey {
public:
  TViewKey(HKEY root, const std::string& path, REGSAM view);
  ~TViewKey();
  TViewKey(const TViewKey&) = delete;
  TViewKey& operator=(const TViewKey&) = delete;
  void SetString(const std::string& name, const std::string& text) { WriteViewString(FRoot, FPath, name, text, FView); }

private:
  HKEY FRoot;
  std::string FPath;
  REGSAM FView;
};

} // namespace win64test
