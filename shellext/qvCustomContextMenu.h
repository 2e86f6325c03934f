#pragma once
// Context-menu handler base: speaks the shell's IShellExtInit / IContextMenu protocol
// and turns every call into a call of an overridable hook. It inserts no entry, holds
// no text and runs nothing by itself.
#include <windows.h>
#include <shlobj.h>
#include <string>

#include "shellext/SelectedName.h"
#include "vcl/ComObj.h"

namespace shellext {

class TqvShellContextMenu : public vcl::TComObject, public IShellExtInit, public IContextMenu {
public:
  VCL_FORWARD_IUNKNOWN

  // Construction-time step.
  void Initialize() override;

  // IShellExtInit
  STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj, HKEY hkeyProgID) override;

  // IContextMenu
  STDMETHODIMP QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                UINT uFlags) override;
  STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* pici) override;
  STDMETHODIMP GetCommandString(UINT_PTR idCmd, UINT uType, UINT* pReserved, CHAR* pszName,
                                UINT cchMax) override;

  bool FolderMode() const { return FFolderMode; }

protected:
  // Hooks, in slot order. A hook that throws from AddFile counts as a failed AddFile.
  virtual void AddFile(const TSelectedName& path);
  // Returns the highest command identifier used (not a count), or 0 when nothing was inserted.
  virtual UINT BuildMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast) = 0;
  virtual std::string GetHelpText(UINT offset) = 0;
  // The help text for the shell's wide query. A handler that knows its texts' code page
  // converts them; by default each byte of GetHelpText becomes one UTF-16 unit.
  virtual std::wstring GetWideHelpText(UINT offset);
  virtual std::string GetVerb(UINT offset) = 0;
  virtual void ExecuteCommand(UINT offset, CMINVOKECOMMANDINFO* pici) = 0;
  virtual HRESULT BeforeInitialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj, HKEY hkeyProgID,
                                   bool& continueInit) = 0;

  void* GetInterface(REFIID riid) override;

private:
  bool HandOverFiles(IDataObject* pdtobj, HRESULT& result);

  bool FFolderMode = false;
};

// Whether QueryContextMenu builds for these flags outside folder mode.
bool ShouldBuildMenu(bool folderMode, UINT uFlags);

// Copies text into an ANSI buffer of cchMax bytes, terminator included.
void CopyAnsiCommandString(const std::string& text, char* dest, UINT cchMax);
// Each byte of text as one UTF-16 unit of the same value, no code page.
std::wstring WidenEachByte(const std::string& text);
// Copies at most 254 units of text into a buffer of cchMax units, terminator included.
void CopyWideCommandString(const std::wstring& text, wchar_t* dest, UINT cchMax);

} // namespace shellext
