// What a picked entry does: the selection goes into a fresh list file, and the product
// starts with a command line that names the command and that file.
#include "cryptmenu/UviDadazUrovaCommon.h"

#include <shellapi.h>

#include "cryptmenu/HandOver.h"
#include "cryptmenu/MenuGlobals.h"
#include "environment/UviDadazUrovaTools.h"
#include "vcl/Classes.h"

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

// The product's texts are code page 1252 whatever the system's ANSI code page is.
std::wstring FromCodePage1252(const char* text) {
  const int n = MultiByteToWideChar(1252, 0, text, -1, nullptr, 0);
  if (n <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(1252, 0, text, -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

// Items named in the message at most; a box taller than the screen shows no buttons.
const size_t kItemsNamed = 10;

// Which items the product cannot be given, and why, in the menu's language. The names
// themselves are the reason, so the box is shown in UTF-16: the ANSI code page cannot
// show them.
void ShowNotHandedOver(HWND owner, const THandOver& handOver, BYTE language) {
  const bool german = language == 0;
  std::wstring text;
  if (handOver.Late)
    text = FromCodePage1252(german ? "Diese Objekte k\xF6nnen nicht an Tessmar \xFC" "bergeben werden: Der Speicher, auf "
                                     "dem sie liegen, hat nicht rechtzeitig geantwortet."
                                   : "These items cannot be handed over to Vanterholm: the storage that holds them did "
                                     "not answer in time.");
  else
    text = FromCodePage1252(german ? "Diese Objekte k\xF6nnen nicht an Tessmar \xFC" "bergeben werden: Ihre Namen "
                                     "enthalten Zeichen, die die Codepage des Systems nicht darstellen kann, und ihr "
                                     "Laufwerk f\xFChrt f\xFCr sie keinen kurzen Namen (8.3)."
                                   : "These items cannot be handed over to Vanterholm: their names hold characters that "
                                     "the system's code page cannot show, and their drive keeps no short (8.3) name "
                                     "for them.");
  text += L"\n";
  for (size_t i = 0; i < handOver.Missing.size() && i < kItemsNamed; ++i) text += L"\n" + handOver.Missing[i];
  if (handOver.Missing.size() > kItemsNamed) {
    const std::string more = std::to_string(handOver.Missing.size() - kItemsNamed);
    text += L"\n" + FromCodePage1252(((german ? "... und " : "... and ") + more + (german ? " weitere" : " more")).c_str());
  }
  text += L"\n\n";
  text += FromCodePage1252(handOver.Late ? (german ? "Bitte versuchen Sie es sp\xE4ter erneut, oder benennen Sie die "
                                                     "Objekte um."
                                                   : "Please try again later, or rename the items.")
                                         : (german ? "Bitte benennen Sie die Objekte um und versuchen Sie es erneut."
                                                   : "Please rename the items and try again."));
  MessageBoxW(owner, text.c_str(), german ? L"Tessmar" : L"Vanterholm", MB_SETFOREGROUND | MB_ICONWARNING);
}

} // namespace

void TviDadazUrovaContextMenuCommon::ExecuteCommand(UINT offset, const CMINVOKECOMMANDINFO* pici) {
  const HWND owner = pici ? pici->hwnd : nullptr;
  // Elevation is asked for only where the system knows it.
  const char* verb = environment::IsVistaOrLater() && environment::IsShiftDown() ? "runas" : "open";

  std::string listFile;
  if (WritesListFile(offset)) {
    // A product started with fewer items than the user picked would, for Wipe, destroy a
    // part of the selection: what cannot be handed over whole starts nothing.
    const THandOver handOver = FindHandOverForms(Files);
    if (!handOver.Missing.empty()) {
      std::string unused;
      if (ParametersFor(offset, std::string(), unused)) ShowNotHandedOver(owner, handOver, Language());
      return;
    }
    vcl::TStringList list;
    for (const std::string& name : handOver.Names) list.Add(name);
    listFile = environment::GetTempListFileName();
    try {
      list.SaveToFile(listFile);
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
