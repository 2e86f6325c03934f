#pragma once
#include <windows.h>
#include <unknwn.h>
#include <string>

#include "support/Waits.h"

namespace testsupport {

// The folder of the running test program (the build's bin folder), with a trailing "\".
std::string BinDir();
// The module under test, beside the test programs.
std::string DllPath();
// Its file name: viDadazUrova.dll, viDadazUrova64.dll in the x64 build, viDadazUrovaARM64.dll
// in the ARM64 build.
const char* DllName();

// Loads the module under test for the lifetime of the object.
class TLoadedDll {
public:
  TLoadedDll();
  explicit TLoadedDll(const std::string& path);
  ~TLoadedDll();
  TLoadedDll(const TLoadedDll&) = delete;
  TLoadedDll& operator=(const TLoadedDll&) = delete;
  HMODULE Get() const { return FModule; }
  FARPROC Proc(const char* name) const { return GetProcAddress(FModule, name); }

private:
  HMODULE FModule;
};

// The file of the module whose code serves a COM object (found from its first
// interface's code); empty when there is none.
std::string ServingModule(IUnknown* object);

// Runs a program with a command line, waits for it, returns its exit code (or -1).
DWORD RunProcess(const std::string& application, const std::string& commandLine,
                 DWORD timeoutMs = kGenerousProcessMs);

} // namespace testsupport
