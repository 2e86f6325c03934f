#pragma once
// Windows 11's first right-click menu: the system's build, the product's package with
// its external location and its state for this user, whether the classic entry steps
// aside for it now, and the per-user tweak that brings the classic menu back.
#include <string>

#include "check/Report.h"

namespace check {

// explorerDll: the DLL that Explorer's registry view names ("" when none).
void CheckWindows11(TReport& report, const std::wstring& explorerDll);

} // namespace check
