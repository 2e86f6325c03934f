#pragma once
// What the menu needs to know about the product's installation, the user and the system,
// asked anew at every call.
#include <windows.h>
#include <string>

namespace environment {

// Product key and values, under HKEY_CURRENT_USER (language) and HKEY_LOCAL_MACHINE.
extern const char* const kProductKey;        // "Software\Orvell\Tessmar2002"
extern const char* const kProductKeyWow64;   // "Software\WOW6432Node\Orvell\Tessmar2002"
extern const char* const kLegacyHandlerKey;  // "*\shellex\ContextMenuHandlers\Tessmar2000"

// 0 German, any other value English. Never fails.
BYTE GetUiLanguage();
bool IsLegacyHandlerInstalled();
// Both show the "#02" message and return "" when the installation is missing. The
// language (0 German) is the menu's, handed down by its caller: it words the message and
// chooses the edition preferred.
std::string GetInstallDir(BYTE language);
std::string GetProductExePath(BYTE language);
bool IsVistaOrLater();
bool IsShiftDown();
// Creates a new empty file of its own name in the user's temporary directory (found and
// created by the wide functions, so any character in the folder's name serves) and
// returns its full path; "" when none can be made.
std::wstring GetTempListFileName();

// The ANSI code page of a program without a manifest on this system: the product's,
// whatever the host's own GetACP() is (a host whose manifest asks for UTF-8 has 65001).
UINT ProductCodePage();
// True when the product's executable image is a 64-bit program, which WOW64 does not
// redirect. Shows nothing: an installation that is missing is reported by the start.
bool IsProductImage64Bit(BYTE language);

// The system's major version, taken once when the module is loaded (0 when unknown).
void CaptureSystemVersion();
DWORD SystemMajorVersion();

} // namespace environment
