#pragma once
// Acts as Windows 11's Explorer towards the module's menu command: takes the class's
// factory from the module's own DllGetClassObject, creates the root command and asks it,
// and each of its commands, what Explorer asks before it shows the menu.
#include <windows.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "support/ShellItems.h"
#include "vcl/AutoHandle.h"

namespace testsupport {

// The class of the Windows 11 menu command (ModuleIdentifiers.h).
extern const CLSID kExplorerCommandClass;

// What Explorer learns of one command for a selection, in the order it asks: the state
// (without waiting first, and again allowing slow work after E_PENDING), title, icon,
// tool tip, flags and canonical name.
struct TCommandInfo {
  HRESULT QuickStateResult = E_FAIL;  // GetState with fOkToBeSlow FALSE
  HRESULT StateResult = E_FAIL;       // the answer that counts: the quick one, or the slow one after E_PENDING
  EXPCMDSTATE State = 0;
  HRESULT TitleResult = E_FAIL;
  std::wstring Title;
  HRESULT IconResult = E_FAIL;
  std::wstring Icon;
  HRESULT ToolTipResult = E_FAIL;
  std::wstring ToolTip;
  EXPCMDFLAGS Flags = 0;
  GUID CanonicalName = {};
};

TCommandInfo Describe(IExplorerCommand* command, IShellItemArray* items);

// A command's texts as code page 1252 bytes, the form the classic menu holds them in.
std::string To1252(const std::wstring& text);
std::string GuidText(const GUID& guid);

// The commands a root enumerates, each with one reference held.
class TCommandList {
public:
  TCommandList() = default;
  TCommandList(const TCommandList&) = delete;
  TCommandList& operator=(const TCommandList&) = delete;
  void Clear() { FCommands.clear(); }
  size_t Size() const { return FCommands.size(); }
  IExplorerCommand* operator[](size_t i) const { return FCommands[i].Get(); }
  void Add(IExplorerCommand* adopted) { FCommands.push_back(vcl::TComPtr<IExplorerCommand>::Adopt(adopted)); }

private:
  std::vector<vcl::TComPtr<IExplorerCommand>> FCommands;
};

// Fills list from the root's enumerator, one Next call a command as Explorer does; the
// enumerator's result of EnumSubCommands is returned.
HRESULT EnumerateCommands(IExplorerCommand* root, TCommandList& list);

class TExplorerHost {
public:
  explicit TExplorerHost(HMODULE dll);
  TExplorerHost(const TExplorerHost&) = delete;
  TExplorerHost& operator=(const TExplorerHost&) = delete;

  IClassFactory* Factory() const { return FFactory.Get(); }
  // A fresh root command (the caller's reference), as Explorer makes one for each menu.
  IExplorerCommand* CreateRoot();

private:
  vcl::TComPtr<IClassFactory> FFactory;
};

// A site whose window owns a command's messages: what Explorer may set on a command.
class TWindowSite final : public IOleWindow {
public:
  static TWindowSite* Create(HWND window) { return new TWindowSite(window); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&FRefs)); }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  LONG RefCount() const { return FRefs; }

private:
  explicit TWindowSite(HWND window) : FWindow(window) {}
  ~TWindowSite() = default;
  HWND FWindow;
  LONG FRefs = 1;
};

} // namespace testsupport
