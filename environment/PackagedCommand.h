#pragma once
// Whether Windows 11's Explorer shows the product's packaged menu command, in which case
// the classic menu leaves itself out: the product appears once in each menu.
#include <windows.h>

namespace environment {

// Windows 11 (10.0, build 22000) or later, as the system reports it whatever the host's
// manifest says (RtlGetVersion, which GetVersionEx's compatibility answers do not touch).
bool IsWindows11OrLater();

// A package that declares the Explorer command's class is registered for the current
// user: Windows indexes the classes of every registered package's COM servers under
// HKCR\PackagedCom\ClassIndex\{class}, one subkey per package full name, and the package
// API confirms that one of them is installed for this user (an index entry can outlive
// its package).
bool IsPackagedCommandRegistered();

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
