#pragma once
// The product the menu starts: its install folder in each registry view, the language
// setting, and the executable of the edition that the language selects.
#include "check/Report.h"

namespace check {

void CheckProduct(TReport& report);

} // namespace check
