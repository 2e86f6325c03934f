#include "shellext/ShellItems.h"

#include "shellext/DropFiles.h"
#include "vcl/AutoHandle.h"

namespace shellext {

namespace {

TShellItemsResult ReadItemPath(IShellItemArray* items, DWORD index, std::string& path) {
  vcl::TComPtr<IShellItem> item;
  if (FAILED(items->GetItemAt(index, item.Receive())) || !item.Get()) return itemsWithoutPath;
  // A failed call may leave a stale pointer behind: only a successful one hands out text.
  LPWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) return itemsWithoutPath;
  vcl::TCoTaskMemText owned;
  owned.Adopt(name);
  if (!name) return itemsWithoutPath;
  return HandOverForm(name, wcslen(name), path) ? itemsRead : itemsUnrepresentable;
}

} // namespace

TShellItemsResult ReadShellItemPaths(IShellItemArray* items, std::vector<std::string>& paths) {
  paths.clear();
  DWORD count = 0;
  if (!items || FAILED(items->GetCount(&count)) || count == 0) return itemsNone;
  std::vector<std::string> read;
  read.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    std::string path;
    const TShellItemsResult result = ReadItemPath(items, i, path);
    if (result != itemsRead) return result;
    read.push_back(path);
  }
  paths.swap(read);
  return itemsRead;
}

} // namespace shellext
