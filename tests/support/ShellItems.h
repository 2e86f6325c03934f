#pragma once
// Shell item arrays as Windows 11's Explorer hands them to a menu command: made by the
// system from paths, or made here for what Wine cannot make (an empty array, items that
// are no file-system objects, share paths).
#include <windows.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "vcl/AutoHandle.h"

namespace testsupport {

// A path in the ANSI code page as the shell holds it: UTF-16.
std::wstring WidenAnsi(const std::string& ansi);

// The system's own array of the items at these paths (SHParseDisplayName and
// SHCreateShellItemArrayFromIDLists); null when the system cannot make it.
IShellItemArray* MakeSystemItemArray(const std::vector<std::wstring>& paths);
IShellItemArray* MakeSystemItemArray(const std::vector<std::string>& ansiPaths);

// A pointer that a failing GetDisplayName leaves in its out parameter, as Wine's can; the
// module must never free it. It points into static memory: freeing it would show.
extern wchar_t* const kStaleName;

// An item that answers GetDisplayName(SIGDN_FILESYSPATH) with its path, or, made without
// one, fails that call and leaves kStaleName behind (a virtual folder's item).
class TTestShellItem final : public IShellItem {
public:
  static TTestShellItem* Create(const std::wstring& path) { return new TTestShellItem(path, true); }
  static TTestShellItem* CreateWithoutPath() { return new TTestShellItem(L"", false); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override;
  STDMETHODIMP GetParent(IShellItem** parent) override;
  STDMETHODIMP GetDisplayName(SIGDN form, LPWSTR* name) override;
  STDMETHODIMP GetAttributes(SFGAOF, SFGAOF* attributes) override;
  STDMETHODIMP Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

private:
  TTestShellItem(const std::wstring& path, bool hasPath) : FPath(path), FHasPath(hasPath) {}
  ~TTestShellItem() = default;

  std::wstring FPath;
  bool FHasPath;
  LONG FRefs = 1;
};

// An array over items of the test's own: GetCount and GetItemAt, as the module reads it.
class TTestShellItemArray final : public IShellItemArray {
public:
  // Takes over one reference on each item; no items makes the empty array.
  static TTestShellItemArray* Create(const std::vector<IShellItem*>& items = {});
  // An array of test items at these paths.
  static TTestShellItemArray* CreateFromPaths(const std::vector<std::wstring>& paths);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override;
  STDMETHODIMP GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** ppv) override;
  STDMETHODIMP GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** ppv) override;
  STDMETHODIMP GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF* attributes) override;
  STDMETHODIMP GetCount(DWORD* count) override;
  STDMETHODIMP GetItemAt(DWORD index, IShellItem** item) override;
  STDMETHODIMP EnumItems(IEnumShellItems** items) override;

private:
  explicit TTestShellItemArray(const std::vector<IShellItem*>& items);
  ~TTestShellItemArray() = default;

  std::vector<vcl::TComPtr<IShellItem>> FItems;
  LONG FRefs = 1;
};

} // namespace testsupport
