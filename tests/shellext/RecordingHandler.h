#pragma once
// A concrete handler on the context-menu base that records every hook call (name,
// arguments, order) and does what the test tells it: stop Initialize, fail AddFile at
// an index, insert real menu entries, return given texts, throw from any hook.
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "shellext/qvCustomContextMenu.h"
#include "vcl/ComObj.h"

namespace shellexttest {

enum class THook { None, BeforeInitialize, AddFile, BuildMenu, GetHelpText, GetVerb, ExecuteCommand };

struct TBuildCall {
  HMENU Menu;
  UINT Position, IdCmdFirst, IdCmdLast;
};

struct TExecuteCall {
  UINT Offset;
  CMINVOKECOMMANDINFO* Info;
};

class TRecordingHandler : public shellext::TqvShellContextMenu {
public:
  TRecordingHandler() { Last = this; }
  ~TRecordingHandler() override { ++Destroyed; }

  // What the hooks do.
  HRESULT BeforeResult = S_OK;
  bool BeforeContinue = true;
  int FailAddFileAt = -1;        // AddFile throws for this index (0-based)
  UINT EntriesToInsert = 0;      // BuildMenu inserts this many entries, ids from idCmdFirst
  bool ReturnFixed = false;      // BuildMenu returns FixedResult instead of its highest id
  UINT FixedResult = 0;
  std::string HelpText, Verb;
  THook ThrowFrom = THook::None;

  // What the hooks saw.
  std::vector<std::string> Calls;  // hook names in call order
  std::vector<std::string> Files;  // the ANSI form of each, as the product would get it
  std::vector<std::wstring> WideFiles;  // each as the shell handed it over
  PCIDLIST_ABSOLUTE SeenPidl = nullptr;
  IDataObject* SeenDataObject = nullptr;
  HKEY SeenProgIdKey = nullptr;
  std::vector<TBuildCall> Builds;
  std::vector<UINT> HelpOffsets, VerbOffsets;
  std::vector<TExecuteCall> Executions;

  int CallCount(const std::string& hook) const;

  static TRecordingHandler* Last;
  static int Destroyed;

protected:
  HRESULT BeforeInitialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj, HKEY hkeyProgID,
                           bool& continueInit) override;
  void AddFile(const shellext::TSelectedName& path) override;
  UINT BuildMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast) override;
  std::string GetHelpText(UINT offset) override;
  std::string GetVerb(UINT offset) override;
  void ExecuteCommand(UINT offset, CMINVOKECOMMANDINFO* pici) override;

private:
  void MaybeThrow(THook hook) const;
};

// A handler made by a class factory as the shell gets it, with both interfaces at hand.
class THandlerFixture {
public:
  THandlerFixture();
  ~THandlerFixture();
  THandlerFixture(const THandlerFixture&) = delete;
  THandlerFixture& operator=(const THandlerFixture&) = delete;

  TRecordingHandler& Handler() const { return *FHandler; }
  IShellExtInit* Init() const { return FInit; }
  IContextMenu* Menu() const { return FMenu; }
  vcl::TComServer& Server() const { return *FServer; }
  vcl::TComObjectFactory& Factory() const { return *FFactory; }

private:
  vcl::TComServer* FSavedServer;
  vcl::TComServer* FServer;
  vcl::TComObjectFactory* FFactory;
  TRecordingHandler* FHandler = nullptr;
  IShellExtInit* FInit = nullptr;
  IContextMenu* FMenu = nullptr;
};

// A real folder ID list of a real folder, freed at the end.
class TFolderPidl {
public:
  explicit TFolderPidl(const std::string& folder);
  ~TFolderPidl();
  TFolderPidl(const TFolderPidl&) = delete;
  TFolderPidl& operator=(const TFolderPidl&) = delete;
  PCIDLIST_ABSOLUTE Get() const { return FPidl; }

private:
  PIDLIST_ABSOLUTE FPidl;
};

// The texts of a real menu's entries, in position order ("-" for a separator).
std::vector<std::string> MenuTexts(HMENU menu);
std::vector<UINT> MenuIds(HMENU menu);

} // namespace shellexttest
