#include "support/ShellHost.h"

#include "support/DataObject.h"
#include "support/ShellItems.h"

namespace testsupport {

namespace {
// {EE30D8D3-ED91-4919-A43E-2C33A7DD91B4}
const CLSID kHandlerClass = {0xEE30D8D3, 0xED91, 0x4919, {0xA4, 0x3E, 0x2C, 0x33, 0xA7, 0xDD, 0x91, 0xB4}};
typedef HRESULT(WINAPI* TGetClassObject)(REFCLSID, REFIID, void**);
} // namespace

std::vector<TMenuEntry> ReadMenu(HMENU menu, int* refused) {
  std::vector<TMenuEntry> entries;
  const int count = GetMenuItemCount(menu);
  if (count < 0 && refused) ++*refused;
  for (int i = 0; i < count; ++i) {
    char text[1024] = {};
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
    info.dwTypeData = text;
    info.cch = sizeof text - 1;
    TMenuEntry e;
    if (GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) {
      e.Type = info.fType;
      e.State = info.fState;
      e.Id = info.wID;
      e.Caption.assign(text, info.cch);
      e.HasSubMenu = info.hSubMenu != nullptr;
      e.Bitmap = info.hbmpItem;
      if (info.hSubMenu) e.Sub = ReadMenu(info.hSubMenu, refused);
    } else if (refused) {
      ++*refused;
    }
    entries.push_back(e);
  }
  return entries;
}

std::string DescribeMenu(const std::vector<TMenuEntry>& entries, int indent) {
  std::string out;
  for (const TMenuEntry& e : entries) {
    out.append(static_cast<size_t>(indent) * 2, ' ');
    if (e.Type & MFT_SEPARATOR) {
      out += "----\n";
      continue;
    }
    char line[64];
    wsprintfA(line, "[id %u%s] ", e.Id, (e.State & MFS_GRAYED) ? ", grayed" : "");
    out += line + e.Caption + "\n";
    if (e.HasSubMenu) out += DescribeMenu(e.Sub, indent + 1);
  }
  return out;
}

TShellHost::TShellHost(HMODULE dll) {
  auto get = reinterpret_cast<TGetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  if (get) get(kHandlerClass, IID_IClassFactory, reinterpret_cast<void**>(&FFactory));
}

TShellHost::~TShellHost() {
  Release();
  if (FFactory) FFactory->Release();
}

void TShellHost::Release() {
  if (FMenu) FMenu->Release();
  if (FInit) FInit->Release();
  FMenu = nullptr;
  FInit = nullptr;
}

bool TShellHost::Create() {
  Release();
  if (!FFactory) return false;
  if (FAILED(FFactory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&FInit)))) return false;
  return SUCCEEDED(FInit->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&FMenu)));
}

HRESULT TShellHost::InitializeW(const std::vector<std::wstring>& paths, PCIDLIST_ABSOLUTE folder) {
  TTestDataObject* data = TTestDataObject::CreateW(paths);
  HRESULT hr = FInit->Initialize(folder, data, nullptr);
  data->Release();
  return hr;
}

HRESULT TShellHost::Initialize(const std::vector<std::string>& ansiPaths, PCIDLIST_ABSOLUTE folder) {
  std::vector<std::wstring> wide;
  for (const std::string& p : ansiPaths) wide.push_back(WidenAnsi(p));
  return InitializeW(wide, folder);
}

HRESULT TShellHost::Query(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT flags) {
  return FMenu->QueryContextMenu(menu, indexMenu, idCmdFirst, idCmdFirst + 0x7FFF, flags);
}

HRESULT TShellHost::Invoke(UINT offset, HWND owner) {
  CMINVOKECOMMANDINFO ici = {};
  ici.cbSize = sizeof ici;
  ici.hwnd = owner;
  ici.lpVerb = MAKEINTRESOURCEA(offset);
  ici.nShow = SW_SHOWNORMAL;
  return FMenu->InvokeCommand(&ici);
}

std::string TShellHost::HelpText(UINT offset) {
  char text[1024] = {};
  FMenu->GetCommandString(offset, GCS_HELPTEXTA, nullptr, text, sizeof text);
  return text;
}

std::wstring TShellHost::WideHelpText(UINT offset) {
  wchar_t text[1024] = {};
  FMenu->GetCommandString(offset, GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(text), 1024);
  return text;
}

HMENU MakeShellMenu(int ownItems) {
  HMENU menu = CreatePopupMenu();
  for (int i = 0; i < ownItems; ++i) {
    char caption[32];
    wsprintfA(caption, "Shell item %d", i);
    AppendMenuA(menu, MF_STRING, 1000 + i, caption);
  }
  return menu;
}

} // namespace testsupport
