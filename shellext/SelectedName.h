#pragma once
// One selected item's name as the shell handed it over, before anything is decided about
// the form in which the product gets it.
#include <windows.h>

#include <string>
#include <vector>

namespace shellext {

struct TSelectedName {
  // UTF-16, as Explorer hands names over; a name of an ANSI list widened by the ANSI code page.
  std::wstring Wide;
  // The bytes of a name that came in an ANSI list, which the product gets unchanged.
  std::string Ansi;
  bool FromAnsiList = false;
};

typedef std::vector<TSelectedName> TSelection;

// The name's ANSI form where it is known without the file system: the ANSI list's own
// bytes, or the wide name when every character of it survives the code page.
bool LosslessAnsiForm(const TSelectedName& name, std::string& ansi);
// The same in the product's code page (environment::ProductCodePage), which may differ
// from the host's: what the product is handed.
bool ProductAnsiForm(const TSelectedName& name, UINT productCodePage, std::string& ansi);

} // namespace shellext
