#pragma once
// The product's context-menu handler, its class factory and its registration.
#include <windows.h>
#include <memory>
#include <string>

#include "cryptmenu/UviDadazUrovaCommon.h"
#include "shellext/qvCustomContextMenu.h"
#include "vcl/ComObj.h"

namespace server {

// VIDADAZUROVA_HANDLER_CLSID of the top CMakeLists.txt.
extern const CLSID CLSID_viDadazUrovaContextMenu;

// The handler the shell creates for every context menu: the base's hooks forward to a
// menu model that each Initialize makes afresh.
class TviDadazUrovaContextMenu : public shellext::TqvShellContextMenu {
public:
  TviDadazUrovaContextMenu() = default;
  ~TviDadazUrovaContextMenu() override = default;

  cryptmenu::TviDadazUrovaContextMenuCommon* MenuModel() const { return FMenuModel.get(); }

protected:
  void AddFile(const shellext::TSelectedName& path) override;
  UINT BuildMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast) override;
  std::string GetHelpText(UINT offset) override;
  std::wstring GetWideHelpText(UINT offset) override;
  std::string GetVerb(UINT offset) override;
  void ExecuteCommand(UINT offset, CMINVOKECOMMANDINFO* pici) override;
  HRESULT BeforeInitialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj, HKEY hkeyProgID,
                           bool& continueInit) override;

private:
  std::unique_ptr<cryptmenu::TviDadazUrovaContextMenuCommon> FMenuModel;
};

class TviDadazUrovaContextMenuFactory : public vcl::TComObjectFactory {
public:
  explicit TviDadazUrovaContextMenuFactory(vcl::TComServer* server);

  // The class has no ProgID.
  std::string GetProgID() override;
  void UpdateRegistry(bool doRegister) override;
  // Adds the class to, or removes it from, the shell's list of approved extensions.
  virtual void UpdateApprovedList(bool doRegister, const std::string& classIdText);
};

// Load-time step: the server object with its factories, the context-menu handler's and
// Windows 11's menu command's.
void CreateComServer(HINSTANCE module);
// Unload step: frees the server object with its factories.
void FreeComServer();

} // namespace server
