#pragma once
// The handler class's registration in each registry view, the handler keys and the
// approved-list entry, as regsvr32 of each bitness leaves them.
#include <string>

#include "check/Report.h"

namespace check {

extern const wchar_t* const kHandlerClassText;  // VIDADAZUROVA_HANDLER_CLSID_TEXT

// The DLL that Explorer's view names, as this process reaches it ("" when none).
struct TRegistered {
  std::wstring ExplorerDll;
};

TRegistered CheckRegistration(TReport& report);

} // namespace check
