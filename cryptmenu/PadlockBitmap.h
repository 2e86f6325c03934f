#pragma once
// The padlock beside the product's entry in the classic menu: the module's icon as the
// 32-bit, premultiplied-alpha bitmap that menus draw on Windows Vista and later.
#include <windows.h>

namespace cryptmenu {

// The padlock at the display's small-icon size (SM_CXSMICON x SM_CYSMICON), drawn from
// the icon's image for that size. Made on first use, once for each size, and kept until
// the module is unloaded: every menu on every thread shares it, and since a menu does not
// own its items' bitmaps, no caller deletes it. Null before Windows Vista, whose menus
// cannot draw an alpha bitmap, and when it cannot be made.
HBITMAP PadlockMenuBitmap();

// Puts the padlock beside the entry of menu that opens submenu, which was inserted at
// position (or appended, where position lay beyond the menu's end). Nothing else of the
// entry changes.
void ShowPadlock(HMENU menu, UINT position, HMENU submenu);

// Unload step: deletes the bitmaps. Only when the module is unloaded while the process
// lives on; at process exit the GDI objects go with the process.
void ReleasePadlockBitmaps();

} // namespace cryptmenu
