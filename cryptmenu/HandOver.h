#pragma once
// The form in which the product gets each selected item. The product is another program:
// a 32-bit ANSI program without a manifest, so it takes names in the system's code page
// (not the host's), sees the 64-bit system folder through WOW64's redirection, and has
// no long-path awareness. Every name it is handed must open the selected item from there.
#include <windows.h>

#include <string>
#include <vector>

#include "shellext/SelectedName.h"

namespace cryptmenu {

// What the product's side is, as far as the hand-over depends on it.
struct THandOverRules {
  // The code page the product converts names with (environment::ProductCodePage).
  UINT CodePage = CP_ACP;
  // The 64-bit system folder as this module sees it, when a 32-bit product would be
  // redirected away from it (a 64-bit module, a 32-bit product); empty otherwise.
  std::wstring RedirectedFolder;
  // The alias by which a 32-bit program reaches that folder (%windir%\Sysnative); empty
  // where the system has none.
  std::wstring RedirectedFolderAlias;
};

// The rules for this module and the installed product, in the menu's language (which
// chooses the edition, and so the executable whose image is looked at).
THandOverRules ProductSideRules(BYTE language);

struct THandOver {
  // The ANSI form of every item, in the selection's order; complete only when Missing is empty.
  std::vector<std::string> Names;
  // The items that cannot be handed over, as the shell named them.
  std::vector<std::wstring> Missing;
  // The file system did not give the short names in time (or too many earlier picks are
  // still late): Missing holds every item that needed one.
  bool Late = false;
  // Missing holds items below the 64-bit system folder that the product cannot reach
  // by any name on this system.
  bool SystemFolder = false;
};

// A name the product's code page carries losslessly is taken as it is, without the file
// system. Any other goes with its short (8.3) form for each component that the code page
// does not carry, which opens the same file. Those are found with one listing of each
// folder concerned, on another thread, and waited for environment::kHandOverBoundMs at
// most; what an earlier pick found is reused for a while. Never a look-alike: best fit may
// turn a name into another file's.
THandOver FindHandOverForms(const shellext::TSelection& files, const THandOverRules& rules);

// Forgets what earlier picks found (for a test that changes the files under a name).
void ForgetShortNames();

} // namespace cryptmenu
