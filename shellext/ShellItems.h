#pragma once
// Reads the selection that Windows 11's Explorer hands to a command: a shell item array.
#include <windows.h>
#include <shobjidl.h>
#include <string>
#include <vector>

namespace shellext {

enum TShellItemsResult {
  itemsRead,            // paths holds every item's path
  itemsNone,            // no array, or an empty one
  itemsWithoutPath,     // an item that is no file or folder of the file system
  itemsUnrepresentable  // a name the ANSI code page cannot carry, without a short form that it can
};

// The file-system path of every item, in the array's order, each in the form the product
// can open (HandOverForm: the name itself, else its short form). Any other result leaves
// paths empty: a selection is handed over whole or not at all.
TShellItemsResult ReadShellItemPaths(IShellItemArray* items, std::vector<std::string>& paths);

} // namespace shellext
