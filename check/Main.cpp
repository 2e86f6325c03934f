// viDadazUrovaCheck: what support staff run on a customer's machine when the product's
// context menu is missing, gray or twice there. See docs/SUPPORT-CHECK.md.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "check/CheckProgram.h"
#include "check/Report.h"
#include "module/StackCookie.h"

namespace {

// A support tool is run from wherever it was unpacked (a downloads folder, a share): no
// DLL may be found there. Where the system can (Windows 8 and later, Windows 7 with
// KB2533623), libraries come from the system folder only.
void LoadLibrariesFromSystemFolderOnly() {
  typedef BOOL(WINAPI * TSetDefaultDllDirectories)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto set = kernel ? reinterpret_cast<TSetDefaultDllDirectories>(
                          reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                    : nullptr;
  if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

// A console gets the text as UTF-16; a pipe or a file gets UTF-8 bytes.
void Write(const std::string& utf8) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // Null when the process has no standard output, INVALID_HANDLE_VALUE when the call
  // failed; cppcheck 2.10's Windows library takes the two for one value.
  // cppcheck-suppress knownConditionTrueFalse
  if (!out || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n > 0) {
      std::wstring wide(static_cast<size_t>(n), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &wide[0], n);
      DWORD written = 0;
      WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    return;
  }
  size_t at = 0;
  while (at < utf8.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(utf8.size() - at > 65536 ? 65536 : utf8.size() - at);
    if (!WriteFile(out, utf8.data() + at, chunk, &written, nullptr) || written == 0) return;
    at += written;
  }
}

int Run() {
  LoadLibrariesFromSystemFolderOnly();
  std::vector<std::wstring> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv) {
    for (int i = 1; i < count; ++i) args.push_back(argv[i]);
    LocalFree(argv);
  }
  std::string output;
  int status = check::rsCheckFailed;
  try {
    status = check::RunCheck(args, output);
  } catch (...) {
    output = "the check failed\n";
    status = check::rsCheckFailed;
  }
  Write(output);
  return status;
}

} // namespace

// The cookie is set before any function with stack checks runs; main itself has none.
__attribute__((no_stack_protector)) int main() {
  module::InitStackCookie();
  return Run();
}
