#pragma once
// The product's menu: which entries the shell's menu gets, with which captions, states
// and help texts, and what each command starts.
#include <windows.h>
#include <shlobj.h>
#include <string>

#include "vcl/Classes.h"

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

class TviDadazUrovaContextMenuCommon {
public:
  TviDadazUrovaContextMenuCommon() = default;
  ~TviDadazUrovaContextMenuCommon() = default;
  TviDadazUrovaContextMenuCommon(const TviDadazUrovaContextMenuCommon&) = delete;
  TviDadazUrovaContextMenuCommon& operator=(const TviDadazUrovaContextMenuCommon&) = delete;

  // The selected paths as the shell reported them, in its order.
  vcl::TStringList Files;

  // Inserts the product's entries at indexMenu; 14 when they were inserted, 0 for a
  // protected selection. idCmdLast is not consulted.
  UINT BuildMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast);
  // Neither text depends on the selection, so both are given without a model too.
  static std::string GetHelpText(UINT offset);
  static std::string GetVerb(UINT offset);
  bool IsProtectedSelection() const;
  // Writes the list file and starts the product for the command at offset.
  void ExecuteCommand(UINT offset, const CMINVOKECOMMANDINFO* pici);
  static void ShowProductNotFound();
};

// GetFileAttributesA says it exists and is a directory.
bool IsDirectory(const std::string& path);

} // namespace cryptmenu
