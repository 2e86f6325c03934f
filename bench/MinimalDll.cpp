// The smallest DLL of the module's kind, for the benchmark's floors: C++ with exceptions
// and std::string, the C++ runtime linked statically, nothing done at load.
#include <windows.h>

#include <stdexcept>
#include <string>

extern "C" __declspec(dllexport) int MinimalLength(const char* text) {
  try {
    const std::string s(text ? text : "");
    if (s.empty()) throw std::runtime_error("empty");
    return static_cast<int>(s.size());
  } catch (...) {
    return -1;
  }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
