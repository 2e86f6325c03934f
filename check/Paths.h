#pragma once
// The paths given on the command line, judged by the module's own rules: protected
// location (and which rule), Decrypt's state, and the form in which the product would
// get each name.
#include <string>
#include <vector>

#include "check/Report.h"

namespace check {

// The module-wide state these rules read (the protected locations) is filled first, from
// what the module's load fills it from, and reported.
void CheckPaths(TReport& report, const std::vector<std::wstring>& paths);

// A path as the shell hands it over: full, as the user typed it otherwise.
std::wstring FullName(const std::wstring& path);

} // namespace check
