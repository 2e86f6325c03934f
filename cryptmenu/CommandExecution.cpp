// What a picked entry does: the selection goes into a fresh list file, and the product
// starts with a command line that names the command and that file.
#include "cryptmenu/UviDadazUrovaCommon.h"

#include <shellapi.h>

#include "cryptmenu/HandOver.h"
#include "cryptmenu/MenuGlobals.h"
#include "environment/LongPath.h"
#include "environment/UserTexts.h"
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

void ShowListFileError(HWND owner, BYTE language, const std::string& reason) {
  const environment::TUserTexts& texts = environment::UserTexts(language);
  const std::string text = texts.ListFileErrorPrefix + reason;
  MessageBoxA(owner, text.c_str(), texts.ListFileErrorCaption, MB_SETFOREGROUND | MB_ICONERROR);
}

std::string FileNotCreated(BYTE language, const std::string& name) {
  const environment::TUserTexts& texts = environment::UserTexts(language);
  return texts.FileNotCreatedBefore + name + texts.FileNotCreatedAfter;
}

// Items named in the message at most; a box taller than the screen shows no buttons.
const size_t kItemsNamed = 10;

// What was not handed over: the selected items, or the list file that would name them.
enum TNotHandedOver { nhoItems, nhoListFile };

// Which items the product cannot be given, and why, in the menu's language. The names
// themselves are the reason, so the box is shown in UTF-16: the ANSI code page cannot
// show them.
void ShowNotHandedOver(HWND owner, const THandOver& handOver, BYTE language, TNotHandedOver what) {
  const environment::TUserTexts& texts = environment::UserTexts(language);
  const char* reason = texts.ItemNamesReason;
  const char* advice = texts.ItemNamesAdvice;
  if (handOver.Late) {
    reason = texts.LateReason;
    advice = texts.LateAdvice;
  } else if (handOver.SystemFolder) {
    reason = texts.SystemFolderReason;
    advice = texts.SystemFolderAdvice;
  } else if (what == nhoListFile) {
    reason = texts.ListFileNamesReason;
    advice = texts.ListFileNamesAdvice;
  }
  std::wstring text = environment::FromCodePage1252(reason);
  text += L"\n";
  for (size_t i = 0; i < handOver.Missing.size() && i < kItemsNamed; ++i) text += L"\n" + handOver.Missing[i];
  if (handOver.Missing.size() > kItemsNamed) {
    const std::string more = std::to_string(handOver.Missing.size() - kItemsNamed);
    text += L"\n" + environment::FromCodePage1252(texts.MoreBefore + more + texts.MoreAfter);
  }
  text += L"\n\n";
  text += environment::FromCodePage1252(advice);
  MessageBoxW(owner, text.c_str(), environment::FromCodePage1252(texts.NotHandedOverCaption).c_str(),
              MB_SETFOREGROUND | MB_ICONWARNING);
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
      ShowListFileError(owner, Language(), FileNotCreated(Language(), std::string()));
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
    } catch (const vcl::Exception&) {
      // Not made, or not written whole: a cut list can name another file, and Wipe
      // destroys what it names, so such a list is never handed to the product. The
      // message is the table's, not the class library's own wording.
      ShowListFileError(owner, Language(), FileNotCreated(Language(), listFile));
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
  const environment::TMessageTexts& message = environment::UserTexts(language).ProductNotFound;
  MessageBoxA(nullptr, message.Text, message.Caption, MB_SETFOREGROUND | MB_ICONERROR);
}

} // namespace cryptmenu
