#include "setup/UCheckIfAlreadyInstalled.h"

#include "environment/UserTexts.h"
#include "environment/myregistry.h"
#include "setup/VisibleDesktop.h"

namespace setup {

namespace {

const char* const kUninstallKeys[] = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vanterholm",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessmar2002",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessmar2000",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessmar",
};
// Spelled as the earlier generations wrote it; value names ignore case anyway.
const char* const kUninstallValue = "Uninstallstring";

const char* const kLegacyHandlerRooted = "\\*\\shellex\\ContextMenuHandlers\\Tessmar2000";
const char* const kLegacyHandler = "*\\shellex\\ContextMenuHandlers\\Tessmar2000";

// The setup side's language is the system's, 0 German.
const environment::TUserTexts& SetupTexts() { return environment::UserTexts(IsGermanSystem() ? 0 : 1); }

// The whole text is looked up as one name: quotes and arguments are not split off.
bool FileExists(const std::string& path) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Setup ends at once; the module's unload steps run as part of the exit.
[[noreturn]] void EndSetup() { ExitProcess(0); }

} // namespace

bool FindPreviousUninstaller(std::string& command) {
  bool found = false;
  myregistry::TRegistry reg;
  reg.SelectRoot(HKEY_LOCAL_MACHINE);
  reg.AccessMask = KEY_READ;
  for (const char* key : kUninstallKeys) {
    if (!reg.OpenPath(key, false)) continue;
    if (reg.HasValue(kUninstallValue)) {
      command = reg.ReadText(kUninstallValue);
      found = FileExists(command);
    }
    // The next key's relative path must again start at the root.
    reg.CloseCurrent();
  }
  return found;
}

bool IsGermanSystem() { return (GetSystemDefaultLangID() & 0xFF) == LANG_GERMAN; }

// The stored string has been checked to name an existing file, and that file is what
// is started: as the application name, and quoted as the command line. Left to
// CreateProcessA's own parsing, a path with blanks such as "C:\Program Files\..."
// would first be tried as "C:\Program.exe".
bool RunAndWait(const std::string& uninstaller, WORD showCommand) {
  STARTUPINFOA startup;
  // The record the system expects of this build: 68 bytes in 32-bit code, 104 in 64-bit.
  static_assert(sizeof startup == (sizeof(void*) == 4 ? 68 : 104), "the platform's STARTUPINFOA");
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = showCommand;
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof process);
  std::string commandLine = "\"" + uninstaller + "\"";
  if (!CreateProcessA(uninstaller.c_str(), &commandLine[0], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      nullptr, &startup, &process))
    return false;
  // A moment for the uninstaller to show itself; setup ends right after, and the two
  // handles go with it.
  WaitForSingleObject(process.hProcess, 300);
  return true;
}

void CheckIfAlreadyInstalled() {
  std::string command;
  if (!FindPreviousUninstaller(command)) return;
  // Where no one can answer, the question counts as No, as a box that cannot be shown.
  if (!IsWindowStationVisible()) return;
  const environment::TMessageTexts& question = SetupTexts().PreviousInstallation;
  const int answer = MessageBoxA(nullptr, question.Text, question.Caption, MB_YESNOCANCEL | MB_ICONWARNING);
  if (answer == IDCANCEL) EndSetup();
  if (answer == IDYES) {
    RunAndWait(command, SW_SHOWNORMAL);
    EndSetup();
  }
  // No, or a box that could not be shown: setup goes on.
}

bool IsLegacyHandlerPresent() {
  myregistry::TRegistry reg;
  reg.SelectRoot(HKEY_CLASSES_ROOT);
  reg.AccessMask = KEY_READ;
  return reg.HasKey(kLegacyHandlerRooted) || reg.HasKey(kLegacyHandler);
}

} // namespace setup

bool InitSetupDLL() {
  try {
    setup::CheckIfAlreadyInstalled();
  } catch (...) {
    // Setup goes on whatever failed here.
  }
  return true;
}

bool __stdcall BeforeCopy(DWORD) {
  try {
    if (!setup::IsLegacyHandlerPresent()) return true;
    // A notice no one can dismiss would hold an unattended setup for ever.
    if (!setup::IsWindowStationVisible()) return true;
    const environment::TMessageTexts& notice = setup::SetupTexts().LegacyHandlerNotice;
    MessageBoxA(GetForegroundWindow(), notice.Text, notice.Caption, MB_SETFOREGROUND | MB_ICONINFORMATION);
  } catch (...) {
    // The notice is advice only; setup goes on.
  }
  return true;
}
