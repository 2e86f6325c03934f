#pragma once
// The product's command in Windows 11's first right-click menu: a root command with the
// product's name and icon, and below it the classic menu's seven commands in one level.
// Titles, tool tips, states and what each command starts come from the same menu model
// as the classic menu; the package declares the class, so registration writes nothing.
#include <windows.h>
#include <shobjidl.h>
#include <string>
#include <vector>

#include "vcl/AutoHandle.h"
#include "vcl/ComObj.h"

namespace server {

// VIDADAZUROVA_EXPLORER_COMMAND_CLSID of the top CMakeLists.txt, as the package declares it.
extern const CLSID CLSID_viDadazUrovaExplorerCommand;

// A menu caption as Explorer's menus show it, without its access key: each single "&"
// goes, "&&" stands for one "&".
std::string WithoutAccessKey(const std::string& caption);

// One command of the product's tree: the root, which Explorer creates through the class
// (the classic top entry, offset cmdTop), or one of the seven below it (a classic entry
// by its command offset). A tree has one language: the root reads it when Explorer asks
// its state for a selection (or at the first text asked before that), and the commands it
// enumerates keep that value. Explorer may set a site, whose window owns the messages.
class TviDadazUrovaExplorerCommand : public vcl::TComObject, public IExplorerCommand, public IObjectWithSite {
public:
  VCL_FORWARD_IUNKNOWN
  // The root.
  TviDadazUrovaExplorerCommand();
  // A command below the root.
  TviDadazUrovaExplorerCommand(UINT offset, const GUID& canonicalName, BYTE language);

  // IExplorerCommand
  STDMETHODIMP GetTitle(IShellItemArray* items, LPWSTR* name) override;
  STDMETHODIMP GetIcon(IShellItemArray* items, LPWSTR* icon) override;
  STDMETHODIMP GetToolTip(IShellItemArray* items, LPWSTR* tip) override;
  STDMETHODIMP GetCanonicalName(GUID* name) override;
  STDMETHODIMP GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) override;
  STDMETHODIMP Invoke(IShellItemArray* items, IBindCtx* bindContext) override;
  STDMETHODIMP GetFlags(EXPCMDFLAGS* flags) override;
  STDMETHODIMP EnumSubCommands(IEnumExplorerCommand** commands) override;

  // IObjectWithSite
  STDMETHODIMP SetSite(IUnknown* site) override;
  STDMETHODIMP GetSite(REFIID riid, void** ppv) override;

protected:
  void* GetInterface(REFIID riid) override;

private:
  bool IsRoot() const;
  BYTE Language();
  // The site's window, or none when no site was set or it has no window.
  HWND OwnerWindow() const;

  UINT FOffset;
  GUID FCanonicalName;
  bool FHasLanguage;
  BYTE FLanguage;
  vcl::TComPtr<IUnknown> FSite;
};

// The root's commands, in menu order. Holds a reference on each; clones share them.
class TviDadazUrovaCommandEnum : public vcl::TComObject, public IEnumExplorerCommand {
public:
  VCL_FORWARD_IUNKNOWN
  TviDadazUrovaCommandEnum(std::vector<vcl::TComPtr<IExplorerCommand>> commands, size_t position);

  STDMETHODIMP Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumExplorerCommand** copy) override;

protected:
  void* GetInterface(REFIID riid) override;

private:
  std::vector<vcl::TComPtr<IExplorerCommand>> FCommands;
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
