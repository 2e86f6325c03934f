#pragma once
// The form in which the product gets each selected item: it takes names in the ANSI code
// page only, on its command line and in its list file.
#include <string>
#include <vector>

#include "shellext/SelectedName.h"

namespace cryptmenu {

struct THandOver {
  // The ANSI form of every item, in the selection's order; complete only when Missing is empty.
  std::vector<std::string> Names;
  // The items that cannot be handed over, as the shell named them.
  std::vector<std::wstring> Missing;
  // The file system did not give the short names in time (or too much earlier work is
  // still late): Missing holds every item that needed one.
  bool Late = false;
};

// A name the code page carries losslessly is taken as it is, without the file system. Any
// other goes as its short (8.3) form, which opens the same file: those are asked of the
// file system on another thread, and waited for environment::kHandOverBoundMs at most.
// Never a look-alike: best fit may turn a name into another file's.
THandOver FindHandOverForms(const shellext::TSelection& files);

} // namespace cryptmenu
