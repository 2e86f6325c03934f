#pragma once
// DLLs that are not among Windows' known DLLs, loaded from the system folder only. A setup
// program that loads the module from the folder it was unpacked to (a downloads folder,
// often) would otherwise have the loader look in that folder first, and a DLL planted
// there under a system DLL's name would run with the setup's rights.
#include <windows.h>

namespace environment {

// Loads the named system DLL from the system folder and nowhere else: with
// LOAD_LIBRARY_SEARCH_SYSTEM32 where kernel32 knows it (AddDllDirectory is there, Windows 8
// and later or KB2533623), otherwise by the system folder's full path. Null when it cannot.
// Takes the loader lock: never call it from DllMain.
HMODULE LoadSystemLibrary(const wchar_t* name);

// The version functions that the recognition needs, from the system folder's version.dll:
// the block of a file by its ANSI or its UTF-16 name, and the query into the block.
struct TVersionFunctions {
  DWORD(WINAPI* GetInfoSize)(LPCSTR file, LPDWORD handle);
  BOOL(WINAPI* GetInfo)(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
  DWORD(WINAPI* GetInfoSizeW)(LPCWSTR file, LPDWORD handle);
  BOOL(WINAPI* GetInfoW)(LPCWSTR file, DWORD handle, DWORD size, LPVOID data);
  BOOL(WINAPI* QueryValue)(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length);
};

// Loads version.dll at the first call of the process that succeeds, on whichever thread
// makes it (the Decrypt rule's worker, off the loader lock), and keeps it for the rest of
// the process. False, and functions untouched, when it cannot be loaded or lacks one of
// them: then no file shows a version resource. Safe on any number of threads at once.
bool GetVersionFunctions(TVersionFunctions& functions);

} // namespace environment
