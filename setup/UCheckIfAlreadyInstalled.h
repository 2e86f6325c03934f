#pragma once
// The setup program's two hooks: before installing, offer to remove an earlier
// generation of the product, and warn when the legacy generation's handler is present.
#include <windows.h>
#include <string>

namespace setup {

// The uninstall command of an earlier generation, and whether it names an existing
// file. The last uninstall entry that has the value decides.
bool FindPreviousUninstaller(std::string& command);
// The system's default language, not the user's, is German (any sublanguage).
bool IsGermanSystem();
// Starts exactly the file named by uninstaller and gives it 300 ms; true when it started.
bool RunAndWait(const std::string& uninstaller, WORD showCommand);
// Asks whether to run an earlier generation's uninstaller; ends the process on Cancel
// and on Yes.
void CheckIfAlreadyInstalled();
bool IsLegacyHandlerPresent();

} // namespace setup

// Exported by plain name; both always answer a one-byte true.
extern "C" bool InitSetupDLL();
extern "C" bool __stdcall BeforeCopy(DWORD unused);
