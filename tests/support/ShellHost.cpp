#include "support/ShellHost.h"

#include "ModuleIdentifiers.h"
#include "support/DataObject.h"
#include "support/ShellItems.h"

namespace testsupport {

namespace {
const CLSID kHandlerClass = VIDADAZUROVA_HANDLER_CLSID_INIT;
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
  if (get) get(kHandlerClass, IID_IClassFactory, reinterpret_cast<void**>(FFactory.Receive()));
}

TShellHost::~TShellHost() { Release(); }

void TShellHost::Release() {
  FMenu.Reset();
  FInit.Reset();
}

bool TShellHost::Create() {
  Release();
  if (!FFactory.Get()) return false;
  if (FAILED(FFactory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(FInit.Receive())))) return false;
  return SUCCEEDED(FInit->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(FMenu.Receive())));
}

HRESULT TShellHost::InitializeW(const std::vector<std::wstring>& paths, PCIDLIST_ABSOLUTE folder) {
  const vcl::TComPtr<TTestDataObject> data = vcl::TComPtr<TTestDataObject>::Adopt(TTestDataObject::CreateW(paths));
  return FInit->Initialize(folder, data.Get(), nullptr);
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
