#pragma once
// --menu: the menu that the registered DLL builds for a selection, created through COM
// from this process's registry view as Explorer of this architecture creates it, and
// printed as the preview prints it. The only part of the check that loads the module.
#include <string>
#include <vector>

#include "check/Report.h"

namespace check {

void BuildMenuReport(TReport& report, const std::vector<std::wstring>& paths);

} // namespace check
