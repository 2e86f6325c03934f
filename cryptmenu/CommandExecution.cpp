// What a picked entry does: the selection goes into a fresh list file, and the product
// starts with a command line that names the command and that file.
#include "cryptmenu/UviDadazUrovaCommon.h"

#include <shellapi.h>

#include "cryptmenu/HandOver.h"
#include "cryptmenu/MenuGlobals.h"
#include "environment/LongPath.h"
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

// What was not handed over: the selected items, or the list file that would name them.
enum TNotHandedOver { nhoItems, nhoListFile };

// Which items the product cannot be given, and why, in the menu's language. The names
// themselves are the reason, so the box is shown in UTF-16: the ANSI code page cannot
// show them.
void ShowNotHandedOver(HWND owner, const THandOver& handOver, BYTE language, TNotHandedOver what) {
  const bool german = language == 0;
  std::wstring text;
  if (handOver.Late)
    text = FromCodePage1252(german ? "Diese Objekte k\xF6nnen nicht an Tessmar \xFC" "bergeben werden: Der Speicher, auf "
                                     "dem sie liegen, hat nicht rechtzeitig geantwortet."
                                   : "These items cannot be handed over to Vanterholm: the storage that holds them did "
                                     "not answer in time.");
  else if (handOver.SystemFolder)
    text = FromCodePage1252(german ? "Diese Objekte k\xF6nnen nicht an Tessmar \xFC" "bergeben werden: Sie liegen im "
                                     "64-Bit-Systemordner, den Tessmar auf diesem System nicht erreichen kann."
                                   : "These items cannot be handed over to Vanterholm: they lie in the 64-bit system "
                                     "folder, which Vanterholm cannot reach on this system.");
  else if (what == nhoListFile)
    text = FromCodePage1252(german ? "Die Liste der Objekte kann nicht an Tessmar \xFC" "bergeben werden: Der Name des "
                                     "tempor\xE4ren Ordners enth\xE4lt Zeichen, die die Codepage des Systems nicht "
                                     "darstellen kann, und sein Laufwerk f\xFChrt f\xFCr ihn keinen kurzen Namen (8.3)."
                                   : "The list of the items cannot be handed over to Vanterholm: the name of the "
                                     "temporary folder holds characters that the system's code page cannot show, and "
                                     "its drive keeps no short (8.3) name for it.");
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
  const char* advice = nullptr;
  if (handOver.Late)
    advice = german ? "Bitte versuchen Sie es sp\xE4ter erneut, oder benennen Sie die Objekte um."
                    : "Please try again later, or rename the items.";
  else if (handOver.SystemFolder)
    advice = german ? "Bitte kopieren Sie die Objekte in einen anderen Ordner und versuchen Sie es erneut."
                    : "Please copy the items to another folder and try again.";
  else if (what == nhoListFile)
    advice = german ? "Bitte setzen Sie TMP und TEMP auf einen Ordner, dessen Namen die Codepage des Systems "
                      "darstellen kann."
                    : "Please set TMP and TEMP to a folder whose name the system's code page can show.";
  else
    advice = german ? "Bitte benennen Sie die Objekte um und versuchen Sie es erneut."
                    : "Please rename the items and try again.";
  text += FromCodePage1252(advice);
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
    // Decided from the product's side: its code page, its view of the system folder.
    const THandOverRules rules = ProductSideRules(Language());
    std::string unused;
    const bool starts = ParametersFor(offset, std::string(), unused);
    const THandOver handOver = FindHandOverForms(Files, rules);
    if (!handOver.Missing.empty()) {
      if (starts) ShowNotHandedOver(owner, handOver, Language(), nhoItems);
      return;
    }
    vcl::TStringList list;
    for (const std::string& name : handOver.Names) list.Add(name);
    const std::wstring listPath = environment::GetTempListFileName();
    if (listPath.empty()) {
      ShowListFileError(owner, "Datei  kann nicht erstellt werden");
      return;
    }
    // The product opens its list by the path on its command line, by the same rule as the items.
    shellext::TSelection listSelection(1);
    listSelection[0].Wide = listPath;
    const THandOver listForm = FindHandOverForms(listSelection, rules);
    if (!listForm.Missing.empty()) {
      // Nobody will ever be handed this file.
      DeleteFileW(environment::ExtendedLengthForm(listPath).c_str());
      if (starts) ShowNotHandedOver(owner, listForm, Language(), nhoListFile);
      return;
    }
    listFile = listForm.Names[0];
    try {
      list.SaveToFile(environment::ExtendedLengthForm(listPath), listFile);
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
