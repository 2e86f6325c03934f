#pragma once
// The product's menu: which entries the shell's menu gets, with which captions, states
// and help texts, and what each command starts.
#include <windows.h>
#include <shlobj.h>
#include <string>

#include "shellext/SelectedName.h"

namespace cryptmenu {

// Command offsets: a menu identifier minus the idCmdFirst of the menu build.
enum TCommandOffset : UINT {
  cmdTop = 0,
  cmdDecrypt = 1,
  cmdOptions = 2,
  cmdWipe = 5,
  cmdMailMenu = 6,
  cmdSendExe = 7,
  cmdSendEncrypted = 8,
  cmdCreateMail = 9,
  cmdEncrypt = 10,
};
// The model claims offsets 0 to this one; 3, 4 and 11 to 14 carry no entry.
const UINT kHighestOffset = 14;
// Whether the host's identifiers idCmdFirst..idCmdLast (both included) hold every offset
// the menu claims.
bool RangeHoldsTheMenu(UINT idCmdFirst, UINT idCmdLast);

// Reads the stored language setting once for one menu: 0 German or 1 English (any other
// stored value counts as English). The value also becomes UiLanguage for the module's
// other readers; the menu itself keeps its own copy, since other threads rewrite that byte.
BYTE RefreshUiLanguage();

// The texts of one language (0 German, any other value English), code page 1252, with
// their access keys; the top entry's caption included. "" for an offset without one.
std::string GetCaption(UINT offset, BYTE language);
std::string GetHelpText(UINT offset, BYTE language);
// The help text in UTF-16, as both of the shell's menus show it.
std::wstring GetWideHelpText(UINT offset, BYTE language);

enum TDecryptState {
  dsEnabled,
  dsDisabled,
  dsNeedsFileRead  // only when the caller may not wait: the file must be read, or the file system is late
};
// Decrypt is disabled for a single path that is neither the product's file nor a
// directory. A file whose content lives elsewhere (cloud placeholders, archived files) is
// never read to find out: it stays enabled. With mayReadFile false, an answer that needs
// the file's content is dsNeedsFileRead, and nothing has been opened. The file system gets
// environment::kFileSystemBoundMs to answer; storage that is later is judged as content
// that lives elsewhere (dsEnabled, or dsNeedsFileRead with mayReadFile false).
TDecryptState GetDecryptState(const shellext::TSelection& files, bool mayReadFile);

class TviDadazUrovaContextMenuCommon {
public:
  TviDadazUrovaContextMenuCommon() = default;
  ~TviDadazUrovaContextMenuCommon() = default;
  TviDadazUrovaContextMenuCommon(const TviDadazUrovaContextMenuCommon&) = delete;
  TviDadazUrovaContextMenuCommon& operator=(const TviDadazUrovaContextMenuCommon&) = delete;

  // The selected paths as the shell reported them, in its order. The form in which the
  // product gets each is found only when a command is picked (ExecuteCommand).
  shellext::TSelection Files;

  // Inserts the product's entries at indexMenu; 14 when they were inserted, 0 for a
  // protected selection, for a range idCmdFirst..idCmdLast (inclusive) too narrow for the
  // offsets 0 to kHighestOffset, and where Windows 11 shows the packaged command instead.
  UINT BuildMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast);
  // In the language of the latest BuildMenu, or UiLanguage as it stands before the first.
  std::string GetHelpText(UINT offset) const;
  std::wstring GetWideHelpText(UINT offset) const;
  static std::string GetVerb(UINT offset);
  BYTE Language() const;
  // For a model that runs a command of a menu built elsewhere in that menu's language.
  void SetLanguage(BYTE language);
  bool IsProtectedSelection() const;
  // Writes the list file and starts the product for the command at offset. When an item
  // of the selection cannot be handed over (see FindHandOverForms), it tells the user in
  // a message box owned by the record's window and starts nothing.
  void ExecuteCommand(UINT offset, const CMINVOKECOMMANDINFO* pici);
  void ShowProductNotFound() const;

private:
  bool FHasLanguage = false;
  BYTE FLanguage = 1;
};

void ShowProductNotFound(BYTE language);

} // namespace cryptmenu
