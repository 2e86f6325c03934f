#pragma once
// Whether Windows 11's Explorer shows the product's packaged menu command, in which case
// the classic menu leaves itself out: the product appears once in each menu.
#include <windows.h>

#include <string>

namespace environment {

// Windows 11 (10.0, build 22000) or later, as the system reports it whatever the host's
// manifest says (RtlGetVersion, which GetVersionEx's compatibility answers do not touch).
bool IsWindows11OrLater();

// A package that declares the Explorer command's class is registered for the current
// user and serves this DLL: Windows indexes the classes of every registered package's COM
// servers under HKCR\PackagedCom\ClassIndex\{class}, one subkey per package full name;
// the package API confirms that one of them is installed for this user (an index entry can
// outlive its package), that its external location is the folder this DLL was loaded from
// (PackageServesThisFolder) and that its status is ok (PackageStatusIsOk).
bool IsPackagedCommandRegistered();
// The same question for the DLL of dllFolder: the support check runs from wherever the kit
// was unpacked and asks it for the DLL that Explorer's registry view names.
bool IsPackagedCommandRegisteredFor(const std::wstring& dllFolder);

// The package's effective external location (GetPackagePathByFullName2, looked up at run
// time, PackagePathType_EffectiveExternal): ERROR_SUCCESS with the folder, the function's
// error (a package without an external location gives one), or ERROR_PROC_NOT_FOUND on a
// system without the function (before Windows 10 version 2004).
LONG PackageExternalLocation(const wchar_t* fullName, std::wstring& location);

// That location is this DLL's folder, or the given one. False for a package without one,
// and on any error.
bool PackageServesThisFolder(const wchar_t* fullName);
bool PackageServesFolder(const wchar_t* fullName, const std::wstring& folder);

// Windows reports the package usable for the current user (Package.Status.VerifyIsOK, of
// the WinRT package manager looked up at run time, on a thread that joins the
// multithreaded apartment for the question). False on any error.
bool PackageStatusIsOk(const wchar_t* fullName);

// Two folders compared as Windows compares file names: ordinal, ignoring case; without an
// extended-length prefix or trailing backslash; each in its long form where the file system
// gives one (GetLongPathNameW: this runs on the catalog question's worker, within its
// bound, never on the shell's thread). Empty paths are no folder.
bool SameFolder(const std::wstring& a, const std::wstring& b);

// The classic menu steps aside: Windows 11, and the packaged command registered. Only the
// 64-bit module does: the package declares the 64-bit DLL, for 64-bit Explorer; whether a
// 32-bit host's menu (a 32-bit program's file dialog) shows the packaged command cannot be
// told, so the classic menu stays there. Every doubt keeps the classic menu.
// The answer is kept for the process and asked again when the packaged-COM index changes
// (or a minute has passed); the catalog's question runs on another thread within
// kFileSystemBoundMs, and a late one keeps the classic menu.
bool ClassicMenuStepsAside();

// Load-time step: the lock of the kept answer (under the loader lock: nothing else).
void InitStepAside();
// Unload step (FreeLibrary, not process exit): closes the watched key and its event.
void ReleaseStepAside();

} // namespace environment
