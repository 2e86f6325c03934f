#include "support/ShellItems.h"

#include <shlobj.h>

#include <cstring>

namespace testsupport {

namespace {

wchar_t g_staleName[] = L"stale name left by a failed call";

} // namespace

wchar_t* const kStaleName = g_staleName;

std::wstring WidenAnsi(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  if (n) MultiByteToWideChar(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

IShellItemArray* MakeSystemItemArray(const std::vector<std::wstring>& paths) {
  std::vector<PIDLIST_ABSOLUTE> pidls;
  bool parsed = true;
  for (const std::wstring& path : paths) {
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &pidl, 0, nullptr)) || !pidl) {
      parsed = false;
      break;
    }
    pidls.push_back(pidl);
  }
  IShellItemArray* array = nullptr;
  if (parsed && !pidls.empty() &&
      FAILED(SHCreateShellItemArrayFromIDLists(static_cast<UINT>(pidls.size()),
                                               const_cast<PCIDLIST_ABSOLUTE_ARRAY>(pidls.data()), &array)))
    array = nullptr;
  for (PIDLIST_ABSOLUTE pidl : pidls) CoTaskMemFree(pidl);
  return array;
}

IShellItemArray* MakeSystemItemArray(const std::vector<std::string>& ansiPaths) {
  std::vector<std::wstring> wide;
  for (const std::string& p : ansiPaths) wide.push_back(WidenAnsi(p));
  return MakeSystemItemArray(wide);
}

// --- TTestShellItem ---------------------------------------------------------------------

HRESULT TTestShellItem::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellItem)) {
    *ppv = static_cast<IShellItem*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TTestShellItem::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&FRefs)); }

ULONG TTestShellItem::Release() {
  LONG n = InterlockedDecrement(&FRefs);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT TTestShellItem::BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT TTestShellItem::GetParent(IShellItem** parent) {
  if (parent) *parent = nullptr;
  return E_NOTIMPL;
}

HRESULT TTestShellItem::GetDisplayName(SIGDN form, LPWSTR* name) {
  if (!name) return E_POINTER;
  if (!FHasPath || (form != SIGDN_FILESYSPATH && form != SIGDN_DESKTOPABSOLUTEPARSING)) {
    *name = kStaleName;
    return E_INVALIDARG;
  }
  const size_t bytes = (FPath.size() + 1) * sizeof(wchar_t);
  *name = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*name) return E_OUTOFMEMORY;
  std::memcpy(*name, FPath.c_str(), bytes);
  return S_OK;
}

HRESULT TTestShellItem::GetAttributes(SFGAOF, SFGAOF* attributes) {
  if (attributes) *attributes = FHasPath ? SFGAO_FILESYSTEM : 0;
  return S_OK;
}

// --- TTestShellItemArray ----------------------------------------------------------------

TTestShellItemArray* TTestShellItemArray::Create(const std::vector<IShellItem*>& items) {
  return new TTestShellItemArray(items);
}

TTestShellItemArray* TTestShellItemArray::CreateFromPaths(const std::vector<std::wstring>& paths) {
  std::vector<IShellItem*> items;
  for (const std::wstring& p : paths) items.push_back(TTestShellItem::Create(p));
  return new TTestShellItemArray(items);
}

TTestShellItemArray::TTestShellItemArray(const std::vector<IShellItem*>& items) {
  for (IShellItem* item : items) FItems.push_back(vcl::TComPtr<IShellItem>::Adopt(item));
}

HRESULT TTestShellItemArray::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellItemArray)) {
    *ppv = static_cast<IShellItemArray*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TTestShellItemArray::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&FRefs)); }

ULONG TTestShellItemArray::Release() {
  LONG n = InterlockedDecrement(&FRefs);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

// As in Wine: no data object of the selection.
HRESULT TTestShellItemArray::BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT TTestShellItemArray::GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT TTestShellItemArray::GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT TTestShellItemArray::GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF* attributes) {
  if (attributes) *attributes = 0;
  return E_NOTIMPL;
}

HRESULT TTestShellItemArray::GetCount(DWORD* count) {
  if (!count) return E_POINTER;
  *count = static_cast<DWORD>(FItems.size());
  return S_OK;
}

HRESULT TTestShellItemArray::GetItemAt(DWORD index, IShellItem** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (index >= FItems.size()) return E_FAIL;
  FItems[index].CopyTo(item);
  return S_OK;
}

HRESULT TTestShellItemArray::EnumItems(IEnumShellItems** items) {
  if (items) *items = nullptr;
  return E_NOTIMPL;
}

} // namespace testsupport
