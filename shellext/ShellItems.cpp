#include "shellext/ShellItems.h"

#include "vcl/AutoHandle.h"

namespace shellext {

namespace {

TShellItemsResult ReadItemPath(IShellItemArray* items, DWORD index, std::wstring& path) {
  vcl::TComPtr<IShellItem> item;
  if (FAILED(items->GetItemAt(index, item.Receive())) || !item.Get()) return itemsWithoutPath;
  // A failed call may leave a stale pointer behind: only a successful one hands out text.
  LPWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) return itemsWithoutPath;
  vcl::TCoTaskMemText owned;
  owned.Adopt(name);
  if (!name) return itemsWithoutPath;
  path.assign(name);
  return itemsRead;
}

} // namespace

TShellItemsResult ReadShellItemPath(IShellItemArray* items, DWORD index, TSelectedName& path) {
  if (!items) return itemsNone;
  return ReadItemPath(items, index, path.Wide);
}

DWORD CountShellItems(IShellItemArray* items) {
  DWORD count = 0;
  if (!items || FAILED(items->GetCount(&count))) return 0;
  return count;
}

TShellItemsResult ReadShellItemPaths(IShellItemArray* items, TSelection& paths) {
  paths.clear();
  const DWORD count = CountShellItems(items);
  if (count == 0) return itemsNone;
  TSelection read(count);
  for (DWORD i = 0; i < count; ++i) {
    const TShellItemsResult result = ReadItemPath(items, i, read[i].Wide);
    if (result != itemsRead) return result;
  }
  paths.swap(read);
  return itemsRead;
}

} // namespace shellext
