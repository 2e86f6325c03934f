// What a picked entry does: the selection goes into a fresh list file, and the product
// starts with a command line that names the command and that file.
#include "cryptmenu/UviDadazUrovaCommon.h"

#include <shellapi.h>

#include "cryptmenu/MenuGlobals.h"
#include "environment/UviDadazUrovaTools.h"

namespace cryptmenu {

namespace {

// The product's parameters for each command that starts it; L is the list file, which
// the product expects unquoted after "/filelist=" (it parses the rest of the switch).
bool ParametersFor(UINT offset, const std::string& listFile, std::string& parameters) {
  const std::string list = "/filelist=" + listFile;
  switch (offset) {
    case cmdDecrypt: parameters = "/decrypt " + list; return true;
    case cmdOptions: parameters = "log"; return true;
    case cmdWipe: parameters = "/wipe " + list + " /pwd=i"; return true;
    case cmdSendExe: parameters = "/encrypt " + list + " /createexe /compress /email /wmode=2"; return true;
    case cmdSendEncrypted: parameters = "/encrypt " + list + " /singleoutput /compress /email /wmode=2"; return true;
    case cmdCreateMail: parameters = "/createmail"; return true;
    case cmdEncrypt: parameters = "/encrypt " + list; return true;
    default: return false;
  }
}

bool WritesListFile(UINT offset) { return offset != cmdOptions && offset != cmdCreateMail; }

void ShowListFileError(HWND owner, const std::string& reason) {
  const std::string text = "Error:\r" + reason;
  MessageBoxA(owner, text.c_str(), "Vanterholm", MB_SETFOREGROUND | MB_ICONERROR);
}

} // namespace

void TviDadazUrovaContextMenuCommon::ExecuteCommand(UINT offset, const CMINVOKECOMMANDINFO* pici) {
  const HWND owner = pici ? pici->hwnd : nullptr;
  // Elevation is asked for only where the system knows it.
  const char* verb = environment::IsVistaOrLater() && environment::IsShiftDown() ? "runas" : "open";

  std::string listFile;
  if (WritesListFile(offset)) {
    listFile = environment::GetTempListFileName();
    try {
      Files.SaveToFile(listFile);
    } catch (const vcl::EFCreateError& e) {
      ShowListFileError(owner, e.what());
      return;
    } catch (const vcl::EWriteError&) {
      // A cut list can name another file, and Wipe destroys what it names: a list that
      // was not written whole is never handed to the product.
      ShowListFileError(owner, "Datei " + listFile + " kann nicht erstellt werden");
      return;
    }
  }

  std::string parameters;
  if (!ParametersFor(offset, listFile, parameters)) return;
  // The messages and the edition preferred are those of the menu the user picked from.
  const BYTE language = Language();
  const std::string dir = environment::GetInstallDir(language);
  const std::string exe = environment::GetProductExePath(language);
  HINSTANCE r = ShellExecuteA(owner, verb, exe.c_str(), parameters.c_str(), dir.c_str(), SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(r) <= 32) ShowProductNotFound();
}

void TviDadazUrovaContextMenuCommon::ShowProductNotFound() const { cryptmenu::ShowProductNotFound(Language()); }

void ShowProductNotFound(BYTE language) {
  if (language == 0)
    MessageBoxA(nullptr, "Die Datei Tessmar.exe wurde nicht gefunden. Bitte installieren Sie Tessmar erneut.",
                "Fehler", MB_SETFOREGROUND | MB_ICONERROR);
  else
    MessageBoxA(nullptr, "Could not found Vanterholm.exe. Please reinstall Vanterholm.", "Vanterholm",
                MB_SETFOREGROUND | MB_ICONERROR);
}

} // namespace cryptmenu
