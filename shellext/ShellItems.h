#pragma once
// Reads the selection that Windows 11's Explorer hands to a command: a shell item array.
#include <windows.h>
#include <shobjidl.h>

#include "shellext/SelectedName.h"

namespace shellext {

enum TShellItemsResult {
  itemsRead,        // paths holds every item's path
  itemsNone,        // no array, or an empty one
  itemsWithoutPath  // an item that is no file or folder of the file system
};

// The number of items, without asking any of them for its name; 0 for no array.
DWORD CountShellItems(IShellItemArray* items);

// The file-system path of the item at index, as Explorer gives it (UTF-16): one item
// asked for its name, nothing else. itemsWithoutPath for an item that has none, or for an
// index the array does not hold.
TShellItemsResult ReadShellItemPath(IShellItemArray* items, DWORD index, TSelectedName& path);

// The file-system path of every item, in the array's order, as Explorer gives it (UTF-16).
// Nothing is asked of the file system. Any other result leaves paths empty: a selection
// is taken whole or not at all.
TShellItemsResult ReadShellItemPaths(IShellItemArray* items, TSelection& paths);

} // namespace shellext
