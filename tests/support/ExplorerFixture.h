#pragma once
// What the tests of Windows 11's menu command share: the menu tests' set-up (the real
// module, the product's settings, an installed stand-in, a folder of files), COM in a
// single-threaded apartment as on Explorer's menu threads, and Explorer's side.
#include <windows.h>
#include <shobjidl.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ExplorerHost.h"
#include "support/MenuFixture.h"
#include "support/ShellItems.h"

namespace explorertest {

// The seven commands below the root, in menu order, by the classic menu's offsets.
extern const UINT kCommandOffsets[7];

class ExplorerTest : public menutest::MenuTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the module (the load-time steps run now) and takes the command's factory;
  // the classic handler is there too (host).
  void LoadModules();
  // A fresh root, as Explorer makes one for each menu.
  IExplorerCommand* NewRoot();
  // The root's commands, asked for after the root's state for items, as Explorer asks.
  void OpenTree(IShellItemArray* items);
  // The list files the module made in the test's private temporary folder.
  std::vector<std::string> ListFiles() const;
  void RemoveListFiles() const;

  std::string tempDir;  // with a blank, as in "C:\Users\John Smith\..."

  std::unique_ptr<testsupport::TExplorerHost> explorer;
  vcl::TComPtr<IExplorerCommand> root;
  testsupport::TCommandList commands;

private:
  HRESULT FApartment = E_FAIL;
  std::string FOldTmp;
};

} // namespace explorertest
