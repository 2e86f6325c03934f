#include "check/Menu.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "check/Paths.h"
#include "check/Registration.h"
#include "vcl/AutoHandle.h"

namespace check {

namespace {

const char* const kGroup = "menu";
const UINT kFirstId = 1;
const UINT kLastId = 0x7FFF;

// Owns an item identifier list from the shell.
class TAutoIdList {
public:
  TAutoIdList() = default;
  ~TAutoIdList() { CoTaskMemFree(FList); }
  TAutoIdList(const TAutoIdList&) = delete;
  TAutoIdList& operator=(const TAutoIdList&) = delete;
  PIDLIST_ABSOLUTE* Receive() {
    CoTaskMemFree(FList);
    FList = nullptr;
    return &FList;
  }
  PIDLIST_ABSOLUTE Get() const { return FList; }

private:
  PIDLIST_ABSOLUTE FList = nullptr;
};

// Keeps COM's apartment for the menu's lifetime, as a shell window's thread does.
class TApartment {
public:
  TApartment() : FStarted(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~TApartment() {
    if (!FStarted) return;
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
  }
  TApartment(const TApartment&) = delete;
  TApartment& operator=(const TApartment&) = delete;
  bool Started() const { return FStarted; }

private:
  bool FStarted;
};

class TAutoMenu {
public:
  TAutoMenu() : FMenu(CreatePopupMenu()) {}
  ~TAutoMenu() {
    if (FMenu) DestroyMenu(FMenu);
  }
  TAutoMenu(const TAutoMenu&) = delete;
  TAutoMenu& operator=(const TAutoMenu&) = delete;
  HMENU Get() const { return FMenu; }

private:
  HMENU FMenu;
};

std::string HexResult(HRESULT hr) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// The file of the module whose code serves a COM object.
std::wstring ServingModule(IUnknown* object) {
  HMODULE served = nullptr;
  const void* code = *reinterpret_cast<void* const*>(object);
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(*reinterpret_cast<void* const*>(code)), &served))
    return std::wstring();
  wchar_t name[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(served, name, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(name, n) : std::wstring();
}

void PrintMenu(TReport& report, IContextMenu* menu, HMENU hmenu, int depth) {
  const int count = GetMenuItemCount(hmenu);
  for (int i = 0; i < count; ++i) {
    wchar_t caption[256] = {};
    MENUITEMINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
    info.dwTypeData = caption;
    info.cch = ARRAYSIZE(caption) - 1;
    const std::string pad(static_cast<size_t>(depth) * 4, ' ');
    if (!GetMenuItemInfoW(hmenu, static_cast<UINT>(i), TRUE, &info)) {
      report.MenuLines.push_back(pad + "(an entry that cannot be read)");
      continue;
    }
    if (info.fType & MFT_SEPARATOR) {
      report.MenuLines.push_back(pad + "----------");
      continue;
    }
    std::string line = pad + Utf8(caption);
    if (info.hbmpItem) line += " [bitmap]";
    if (info.fState & MFS_GRAYED) line += " [grayed]";
    if (info.wID >= kFirstId && info.wID <= kLastId && !info.hSubMenu) {
      wchar_t help[512] = {};
      if (SUCCEEDED(menu->GetCommandString(info.wID - kFirstId, GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(help),
                                           ARRAYSIZE(help))) &&
          help[0])
        line += " -- " + Utf8(help);
    }
    report.MenuLines.push_back(line);
    if (info.hSubMenu) PrintMenu(report, menu, info.hSubMenu, depth + 1);
  }
}

// The shell's file list (CF_HDROP, wide names), for a system whose shell makes no data
// object of its own (Wine's SHCreateDataObject is not implemented).
class TDropList : public IDataObject {
public:
  explicit TDropList(const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) {
      FNames += FullName(path);
      FNames += L'\0';
    }
    FNames += L'\0';
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDataObject) return E_NOINTERFACE;
    *ppv = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&FRefs)); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG refs = InterlockedDecrement(&FRefs);
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
  }
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    const SIZE_T bytes = sizeof(DROPFILES) + FNames.size() * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) return E_OUTOFMEMORY;
    BYTE* data = static_cast<BYTE*>(GlobalLock(block));
    if (!data) {
      GlobalFree(block);
      return E_OUTOFMEMORY;
    }
    DROPFILES* header = reinterpret_cast<DROPFILES*>(data);
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    CopyMemory(data + sizeof(DROPFILES), FNames.data(), FNames.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) && format->dwAspect == DVASPECT_CONTENT
               ? S_OK
               : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA** out) override {
    if (out) *out = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }

private:
  virtual ~TDropList() = default;
  std::wstring FNames;
  volatile LONG FRefs = 1;
};

// The selection as Explorer hands it over: a data object of the items of one folder.
HRESULT MakeDataObject(const std::vector<std::wstring>& paths, TAutoIdList& folder, IDataObject** data) {
  std::vector<TAutoIdList> items(paths.size());
  std::vector<PCUITEMID_CHILD> children;
  for (size_t i = 0; i < paths.size(); ++i) {
    HRESULT hr = SHParseDisplayName(FullName(paths[i]).c_str(), nullptr, items[i].Receive(), 0, nullptr);
    if (FAILED(hr)) return hr;
    children.push_back(ILFindLastID(items[i].Get()));
  }
  PIDLIST_ABSOLUTE parent = ILCloneFull(items[0].Get());
  if (!parent) return E_OUTOFMEMORY;
  ILRemoveLastID(parent);
  *folder.Receive() = parent;
  return SHCreateDataObject(folder.Get(), static_cast<UINT>(children.size()), children.data(), nullptr,
                            IID_IDataObject, reinterpret_cast<void**>(data));
}

} // namespace

void BuildMenuReport(TReport& report, const std::vector<std::wstring>& paths) {
  if (paths.empty()) {
    report.Add(kGroup, "menu", "not built: give the paths to build it for (the check creates no file of its own)");
    return;
  }
  TApartment apartment;
  if (!apartment.Started()) {
    report.Add(kGroup, "menu", "not built: COM could not be started");
    return;
  }
  CLSID handler;
  if (FAILED(CLSIDFromString(kHandlerClassText, &handler))) return;
  vcl::TComPtr<IShellExtInit> init;
  HRESULT hr = CoCreateInstance(handler, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                reinterpret_cast<void**>(init.Receive()));
  if (FAILED(hr) || !init.Get()) {
    report.Add(kGroup, "handler", "could not be created (" + HexResult(hr) + ")",
               "a host of this architecture gets no handler: see the registration findings");
    return;
  }
  report.Add(kGroup, "handler", "created from " + Utf8(ServingModule(init.Get())));
  TAutoIdList folder;
  vcl::TComPtr<IDataObject> data;
  hr = MakeDataObject(paths, folder, data.Receive());
  if (FAILED(hr) || !data.Get()) {
    // The list alone, as older shells and other hosts hand it over.
    report.Add(kGroup, "selection", "handed over as a file list (the shell made no data object: " + HexResult(hr) + ")");
    folder.Receive();
    data = vcl::TComPtr<IDataObject>::Adopt(new TDropList(paths));
  }
  hr = init->Initialize(folder.Get(), data.Get(), nullptr);
  if (FAILED(hr)) {
    report.Add(kGroup, "Initialize", "refused (" + HexResult(hr) + ")");
    return;
  }
  vcl::TComPtr<IContextMenu> menu;
  if (FAILED(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(menu.Receive()))) || !menu.Get()) {
    report.Add(kGroup, "IContextMenu", "not offered");
    return;
  }
  TAutoMenu hmenu;
  hr = menu->QueryContextMenu(hmenu.Get(), 0, kFirstId, kLastId, CMF_NORMAL | CMF_EXPLORE);
  if (FAILED(hr)) {
    report.Add(kGroup, "QueryContextMenu", "failed (" + HexResult(hr) + ")");
    return;
  }
  report.Add(kGroup, "entries", HRESULT_CODE(hr) == 0 ? "none for this selection" : std::to_string(HRESULT_CODE(hr)) +
                                                                                        " identifiers used");
  PrintMenu(report, menu.Get(), hmenu.Get(), 0);
}

} // namespace check
