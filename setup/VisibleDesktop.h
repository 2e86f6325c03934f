#pragma once
// Whether a box the setup hooks show can be answered by anyone.
namespace setup {

// False only when the system says that this process's window station is not visible:
// a setup run as a service or by a deployment tool in session 0, or on a station of its
// own. A box there is never seen and never answered, so the setup would wait for ever.
// When the system cannot tell, the answer is true, so that a box is shown as before.
bool IsWindowStationVisible();

} // namespace setup
