/*
 * Gives the module's shared menu state its storage and starting values.
 */
#include "cryptmenu/MenuGlobals.h"

namespace cryptmenu {

volatile BYTE UiLanguage = 1;
bool LegacyHandlerInstalled = false;
std::wstring ProtectedPaths[kProtectedPathCount];

} // namespace cryptmenu
