// A shell host in which the real module faults inside its own code, as a crash in the
// field does, and which writes a minidump from its unhandled-exception filter, as Windows
// Error Reporting would. The module's GlobalLock import answers with a pointer into
// reserved memory that no page backs, so that the module's reader of the shell's file
// list faults on its first read of the list.
//   crash_host.exe DUMP_PATH
// It writes DUMP_PATH (not in the ARM64 build, see WriteDump) and DUMP_PATH.txt, the
// faulting frame as module+0xOFFSET. Exit code 0: the fault came, and both were written. 2: no dump written; 3: the module
// did not fault. (crash_host.exe --write-dump PID TID POINTERS DUMP_PATH is its dump writer.)
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ImportPatch.h"
#include "support/ModulePaths.h"
#include "support/ShellHost.h"

namespace {

std::string g_DumpPathAnsi;
void* g_Unbacked = nullptr;

LPVOID WINAPI UnbackedLock(HGLOBAL) { return g_Unbacked; }

typedef BOOL(WINAPI* TMiniDumpWriteDump)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                         PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// Out of the faulting process, as Windows Error Reporting writes it: a second copy of this
// program opens the process and writes the dump of its faulting thread.
int WriteDumpOf(DWORD processId, DWORD threadId, EXCEPTION_POINTERS* pointers, const std::wstring& path) {
  HMODULE dbghelp = LoadLibraryA("dbghelp.dll");
  auto write = dbghelp ? reinterpret_cast<TMiniDumpWriteDump>(
                             reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")))
                       : nullptr;
  // A dump writer needs the modules' ranges, not their symbols, and Wine 8's 32-bit dbghelp
  // must not read the module's PDB: MiniDumpWriteDump invades the process through
  // SymInitialize, which without deferred loads reads each module's debug information at
  // once, and with lld's 32-bit PDB beside the DLL that SymInitialize writes past the end
  // of the writer's heap, in ucrtbase (a fault in nearly every run here, none in some, as
  // the heap lies; winedbg, reading the same PDB, faults in dbghelp's lookup of the PDB's
  // named streams). Without the PDB, or with deferred loads, it writes the dump. Windows
  // Error Reporting loads no symbols either.
  auto options = dbghelp ? reinterpret_cast<DWORD(WINAPI*)(DWORD)>(
                               reinterpret_cast<void*>(GetProcAddress(dbghelp, "SymSetOptions")))
                         : nullptr;
  if (options) options(SYMOPT_DEFERRED_LOADS);
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  MINIDUMP_EXCEPTION_INFORMATION exception = {threadId, pointers, TRUE};
  const BOOL written = write && process && file != INVALID_HANDLE_VALUE &&
                       write(process, processId, file, MiniDumpNormal, &exception, nullptr, nullptr);
  const DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (process) CloseHandle(process);
  if (!written) std::fprintf(stderr, "no dump written (error %lu)\n", error);
  return written ? 0 : 2;
}

// The faulting frame as a debugger without symbols prints it, module+0xOFFSET, into
// DUMP_PATH.txt.
bool WriteFaultLine(const void* address) {
  HMODULE module = nullptr;
  char path[MAX_PATH] = "";
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module) ||
      !GetModuleFileNameA(module, path, MAX_PATH))
    return false;
  std::string name = path;
  name = name.substr(name.find_last_of('\\') + 1);
  name = name.substr(0, name.rfind('.'));
  FILE* out = std::fopen((g_DumpPathAnsi + ".txt").c_str(), "w");
  if (!out) return false;
  std::fprintf(out, "%s+0x%llx\n", name.c_str(),
               static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(address) - reinterpret_cast<ULONG_PTR>(module)));
  return std::fclose(out) == 0;
}

LONG WINAPI WriteDump(EXCEPTION_POINTERS* pointers) {
  std::fprintf(stderr, "fault 0x%08lX at %p\n", pointers->ExceptionRecord->ExceptionCode,
               pointers->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  if (!WriteFaultLine(pointers->ExceptionRecord->ExceptionAddress)) {
    std::fprintf(stderr, "cannot write the fault's line\n");
    ExitProcess(2);
  }
#if defined(__aarch64__)
  // Wine 8's arm64 dbghelp writes no dump: MiniDumpWriteDump answers
  // ERROR_INVALID_PARAMETER. This suite resolves the fault's line alone; the dump reader
  // reads arm64 dumps as the x64 and x86 ones.
  std::fprintf(stderr, "fault line written; no dump (Wine's dbghelp of this architecture)\n");
  std::fflush(stderr);
  ExitProcess(0);
#else
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  char arguments[64];
  std::snprintf(arguments, sizeof arguments, " --write-dump %lu %lu %llu", GetCurrentProcessId(),
                GetCurrentThreadId(), static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(pointers)));
  std::string commandLine = std::string("\"") + self + "\"" + arguments + " \"" + g_DumpPathAnsi + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  DWORD code = 2;
  if (CreateProcessA(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  std::fprintf(stderr, code == 0 ? "dump written\n" : "no dump written\n");
  std::fflush(stderr);
  ExitProcess(code == 0 ? 0 : 2);
#endif
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--write-dump") {
    const std::string path = argv[5];
    return WriteDumpOf(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10),
                       reinterpret_cast<EXCEPTION_POINTERS*>(static_cast<ULONG_PTR>(std::strtoull(argv[4], nullptr, 10))),
                       std::wstring(path.begin(), path.end()));
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: crash_host DUMP_PATH\n");
    return 2;
  }
  g_DumpPathAnsi = argv[1];
  g_Unbacked = VirtualAlloc(nullptr, 1 << 16, MEM_RESERVE, PAGE_NOACCESS);
  SetUnhandledExceptionFilter(&WriteDump);

  testsupport::TLoadedDll dll;
  testsupport::TImportPatch lock(dll.Get(), "kernel32.dll", "GlobalLock", reinterpret_cast<void*>(&UnbackedLock));
  if (!dll.Get() || !lock.Applied() || !g_Unbacked) {
    std::fprintf(stderr, "cannot load the module or patch its GlobalLock\n");
    return 2;
  }
  testsupport::TShellHost host(dll.Get());
  if (!host.Create()) {
    std::fprintf(stderr, "the module gave no handler\n");
    return 2;
  }
  const HRESULT result = host.Initialize(std::vector<std::string>{"C:\\users\\Public\\report.txt"});
  std::fprintf(stderr, "the module did not fault: Initialize answered 0x%08lX\n", static_cast<unsigned long>(result));
  return 3;
}
