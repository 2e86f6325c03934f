#pragma once
// Module-wide state of the menu, filled once when the module is loaded.
#include <windows.h>
#include <string>

namespace cryptmenu {

// 0 German, any other value English. Rewritten at every menu build; a single byte,
// so handlers on other threads may read it without a lock.
extern volatile BYTE UiLanguage;
// The legacy generation's context-menu handler is registered.
extern bool LegacyHandlerInstalled;

const int kProtectedPathCount = 6;
// Start Menu, Fonts, Desktop, Windows directory, System directory, Windows drive root,
// in UTF-16 as the registry and the system keep them, each upper-cased (ASCII letters only).
extern std::wstring ProtectedPaths[kProtectedPathCount];

} // namespace cryptmenu
