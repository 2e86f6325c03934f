#pragma once
// What the system says of a registered file: whether it is there, its version, and
// whether it is signed and by whom. Reads the file; never loads it.
#include <windows.h>

#include <string>

namespace check {

// The name by which this process reaches a file that a host of the given view's bitness
// names: a 32-bit process on 64-bit Windows reaches the 64-bit System32 folder only as
// Sysnative (the file system redirects System32 to SysWOW64 for it). Environment
// references of a REG_EXPAND_SZ value expanded.
std::wstring ReachableName(const std::wstring& registered, bool expand, REGSAM view);

enum TFileKind { fkMissing, fkFile, fkDirectory, fkDenied, fkUnknown };
TFileKind KindOf(const std::wstring& name, DWORD* error = nullptr);
std::string KindText(TFileKind kind, DWORD error);

// "2.0.0.0", or "" when the file has no version resource (or version.dll cannot be loaded
// from the system folder).
std::string FileVersion(const std::wstring& name);

// WinVerifyTrust's answer for the file, in words, with the signer's name where the
// system gives one.
std::string SignatureText(const std::wstring& name);

// The machine Windows itself runs on: a host of Explorer's architecture loads only DLLs of
// that machine.
WORD NativeMachine();
// "x86", "x64", "ARM64", or the number.
std::string MachineName(WORD machine);

// The folder part of a name, long form, no trailing "\".
std::wstring FolderOf(const std::wstring& name);

} // namespace check
