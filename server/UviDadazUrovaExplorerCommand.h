#pragma once
// The product's command in Windows 11's first right-click menu: a root command with the
// product's name and icon, and below it the classic menu's seven commands in one level.
// Titles, tool tips, states and what each command starts come from the same menu model
// as the classic menu; the package declares the class, so registration writes nothing.
#include <windows.h>
#include <shobjidl.h>
#include <string>
#include <vector>

#include "vcl/ComObj.h"

namespace server {

// {55D61EA3-BE54-4FE9-B273-6A2CD866B784}, as the package declares it.
extern const CLSID CLSID_viDadazUrovaExplorerCommand;

// A menu caption as Explorer's menus show it, without its access key: each single "&"
// goes, "&&" stands for one "&".
std::string WithoutAccessKey(const std::string& caption);

// What the root and its commands share: the COM frame, and the site that Explorer may set,
// whose window owns the messages of a command.
class TviDadazUrovaCommandBase : public vcl::TComObject, public IExplorerCommand, public IObjectWithSite {
public:
  VCL_FORWARD_IUNKNOWN
  ~TviDadazUrovaCommandBase() override;

  // IObjectWithSite
  STDMETHODIMP SetSite(IUnknown* site) override;
  STDMETHODIMP GetSite(REFIID riid, void** ppv) override;

protected:
  void* GetInterface(REFIID riid) override;
  // The site's window, or none when no site was set or it has no window.
  HWND OwnerWindow() const;

private:
  IUnknown* FSite = nullptr;
};

// The root: the class Explorer creates. Each tree it shows has one language, read when
// Explorer asks the root's state for a selection (or at the first text asked before that).
class TviDadazUrovaExplorerCommand : public TviDadazUrovaCommandBase {
public:
  STDMETHODIMP GetTitle(IShellItemArray* items, LPWSTR* name) override;
  STDMETHODIMP GetIcon(IShellItemArray* items, LPWSTR* icon) override;
  STDMETHODIMP GetToolTip(IShellItemArray* items, LPWSTR* tip) override;
  STDMETHODIMP GetCanonicalName(GUID* name) override;
  STDMETHODIMP GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) override;
  STDMETHODIMP Invoke(IShellItemArray* items, IBindCtx* bindContext) override;
  STDMETHODIMP GetFlags(EXPCMDFLAGS* flags) override;
  STDMETHODIMP EnumSubCommands(IEnumExplorerCommand** commands) override;

private:
  BYTE TreeLanguage();

  bool FHasLanguage = false;
  BYTE FLanguage = 1;
};

// One of the seven commands below the root: a classic menu entry by its command offset,
// in the language of the tree that made it.
class TviDadazUrovaSubCommand : public TviDadazUrovaCommandBase {
public:
  TviDadazUrovaSubCommand(UINT offset, const GUID& canonicalName, BYTE language);

  STDMETHODIMP GetTitle(IShellItemArray* items, LPWSTR* name) override;
  STDMETHODIMP GetIcon(IShellItemArray* items, LPWSTR* icon) override;
  STDMETHODIMP GetToolTip(IShellItemArray* items, LPWSTR* tip) override;
  STDMETHODIMP GetCanonicalName(GUID* name) override;
  STDMETHODIMP GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) override;
  STDMETHODIMP Invoke(IShellItemArray* items, IBindCtx* bindContext) override;
  STDMETHODIMP GetFlags(EXPCMDFLAGS* flags) override;
  STDMETHODIMP EnumSubCommands(IEnumExplorerCommand** commands) override;

private:
  UINT FOffset;
  GUID FCanonicalName;
  BYTE FLanguage;
};

// The root's commands, in menu order. Holds a reference on each; clones share them.
class TviDadazUrovaCommandEnum : public vcl::TComObject, public IEnumExplorerCommand {
public:
  VCL_FORWARD_IUNKNOWN
  // Takes over one reference on each command.
  TviDadazUrovaCommandEnum(const std::vector<IExplorerCommand*>& commands, size_t position);
  ~TviDadazUrovaCommandEnum() override;

  STDMETHODIMP Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumExplorerCommand** copy) override;

protected:
  void* GetInterface(REFIID riid) override;

private:
  std::vector<IExplorerCommand*> FCommands;
  size_t FPosition;
};

class TviDadazUrovaExplorerCommandFactory : public vcl::TComObjectFactory {
public:
  explicit TviDadazUrovaExplorerCommandFactory(vcl::TComServer* server);

  std::string GetProgID() override;
  // The package declares the class to Windows; regsvr32 leaves it alone.
  void UpdateRegistry(bool doRegister) override;
};

} // namespace server
