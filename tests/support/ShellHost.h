#pragma once
// Acts as the shell towards the module: creates the handler through the module's own
// DllGetClassObject, hands it a selection as a real CF_HDROP data object, and reads back
// the menu it built, item by item, with GetMenuItemInfoA.
#include <windows.h>
#include <shlobj.h>
#include <string>
#include <vector>

#include "vcl/AutoHandle.h"

namespace testsupport {

struct TMenuEntry {
  UINT Type = 0;   // MFT_*
  UINT State = 0;  // MFS_*
  UINT Id = 0;
  std::string Caption;  // bytes as stored, code page 1252 for the German texts
  bool HasSubMenu = false;
  HBITMAP Bitmap = nullptr;  // hbmpItem, the bitmap beside the caption
  std::vector<TMenuEntry> Sub;
};

// refused, when given, counts the items (and menus) that Wine would not give.
std::vector<TMenuEntry> ReadMenu(HMENU menu, int* refused = nullptr);
// A printable tree of a menu, one entry a line, submenus indented.
std::string DescribeMenu(const std::vector<TMenuEntry>& entries, int indent = 0);

class TShellHost {
public:
  explicit TShellHost(HMODULE dll);
  ~TShellHost();
  TShellHost(const TShellHost&) = delete;
  TShellHost& operator=(const TShellHost&) = delete;

  // Creates a fresh handler; false when the module would not give one.
  bool Create();
  // Initialize with a wide file list, as Explorer sends it.
  HRESULT Initialize(const std::vector<std::string>& ansiPaths, PCIDLIST_ABSOLUTE folder = nullptr);
  HRESULT InitializeW(const std::vector<std::wstring>& paths, PCIDLIST_ABSOLUTE folder = nullptr);
  // QueryContextMenu into menu at indexMenu with idCmdFirst and CMF_NORMAL|CMF_EXPLORE-like flags.
  HRESULT Query(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT flags = CMF_EXPLORE);
  HRESULT Invoke(UINT offset, HWND owner = nullptr);
  std::string HelpText(UINT offset);
  // The same by the wide query, which Explorer asks.
  std::wstring WideHelpText(UINT offset);
  void Release();

  IContextMenu* Menu() const { return FMenu.Get(); }
  IShellExtInit* Init() const { return FInit.Get(); }

private:
  vcl::TComPtr<IClassFactory> FFactory;
  vcl::TComPtr<IShellExtInit> FInit;
  vcl::TComPtr<IContextMenu> FMenu;
};

// A menu with a few items of its own, as the shell's menu has when handlers add theirs.
HMENU MakeShellMenu(int ownItems = 3);

} // namespace testsupport
