#pragma once
// What keeps a registered handler out of Explorer's menu: the Blocked lists of the
// machine and the user, the policy that enforces the approved list, and the policy
// that turns the context menu off.
#include "check/Report.h"

namespace check {

void CheckBlockingAndPolicy(TReport& report);

} // namespace check
