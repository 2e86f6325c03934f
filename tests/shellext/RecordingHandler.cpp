#include "RecordingHandler.h"

#include <stdexcept>

namespace shellexttest {

TRecordingHandler* TRecordingHandler::Last = nullptr;
int TRecordingHandler::Destroyed = 0;

namespace {
// {1D3C5A77-8E42-4B6F-A0C9-3E5F7A9B1C2D}: a class that exists only in these tests.
const CLSID CLSID_RecordingHandler = {0x1d3c5a77, 0x8e42, 0x4b6f, {0xa0, 0xc9, 0x3e, 0x5f, 0x7a, 0x9b, 0x1c, 0x2d}};

vcl::TComObject* CreateRecordingHandler() { return new TRecordingHandler; }
} // namespace

int TRecordingHandler::CallCount(const std::string& hook) const {
  int n = 0;
  for (const std::string& c : Calls)
    if (c == hook) ++n;
  return n;
}

void TRecordingHandler::MaybeThrow(THook hook) const {
  if (ThrowFrom == hook) throw std::runtime_error("hook failed");
}

HRESULT TRecordingHandler::BeforeInitialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj, HKEY hkeyProgID,
                                            bool& continueInit) {
  Calls.push_back("BeforeInitialize");
  SeenPidl = pidlFolder;
  SeenDataObject = pdtobj;
  SeenProgIdKey = hkeyProgID;
  Files.clear();
  WideFiles.clear();
  MaybeThrow(THook::BeforeInitialize);
  continueInit = BeforeContinue;
  return BeforeResult;
}

void TRecordingHandler::AddFile(const shellext::TSelectedName& path) {
  Calls.push_back("AddFile");
  if (FailAddFileAt == static_cast<int>(Files.size())) throw std::runtime_error("cannot take the path");
  std::string ansi;
  if (!shellext::LosslessAnsiForm(path, ansi)) ansi = "(not carried by the code page)";
  Files.push_back(ansi);
  WideFiles.push_back(path.Wide);
}

UINT TRecordingHandler::BuildMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast) {
  Calls.push_back("BuildMenu");
  Builds.push_back({hmenu, indexMenu, idCmdFirst, idCmdLast});
  MaybeThrow(THook::BuildMenu);
  for (UINT i = 0; i < EntriesToInsert; ++i) {
    std::string text = "entry " + std::to_string(i);
    MENUITEMINFOA mii = {};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_ID | MIIM_STRING;
    mii.wID = idCmdFirst + i;
    mii.dwTypeData = &text[0];
    InsertMenuItemA(hmenu, indexMenu + i, TRUE, &mii);
  }
  if (ReturnFixed) return FixedResult;
  return EntriesToInsert == 0 ? 0 : idCmdFirst + EntriesToInsert - 1;
}

std::string TRecordingHandler::GetHelpText(UINT offset) {
  Calls.push_back("GetHelpText");
  HelpOffsets.push_back(offset);
  MaybeThrow(THook::GetHelpText);
  return HelpText;
}

std::string TRecordingHandler::GetVerb(UINT offset) {
  Calls.push_back("GetVerb");
  VerbOffsets.push_back(offset);
  MaybeThrow(THook::GetVerb);
  return Verb;
}

void TRecordingHandler::ExecuteCommand(UINT offset, CMINVOKECOMMANDINFO* pici) {
  Calls.push_back("ExecuteCommand");
  Executions.push_back({offset, pici});
  MaybeThrow(THook::ExecuteCommand);
}

THandlerFixture::THandlerFixture()
    : FSavedServer(vcl::ComServer), FServer(new vcl::TComServer(GetModuleHandleA(nullptr))) {
  vcl::ComServer = FServer;
  FFactory = new vcl::TComObjectFactory(FServer, &CreateRecordingHandler, CLSID_RecordingHandler, "",
                                        "recording handler", vcl::ciMultiInstance, vcl::tmApartment);
  TRecordingHandler::Last = nullptr;
  TRecordingHandler::Destroyed = 0;
  if (SUCCEEDED(FFactory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&FInit)))) {
    FHandler = TRecordingHandler::Last;
    FInit->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&FMenu));
  }
}

THandlerFixture::~THandlerFixture() {
  if (FMenu) FMenu->Release();
  if (FInit) FInit->Release();
  delete FFactory;
  vcl::ComServer = FSavedServer;
  delete FServer;
}

TFolderPidl::TFolderPidl(const std::string& folder) : FPidl(ILCreateFromPathA(folder.c_str())) {}
TFolderPidl::~TFolderPidl() {
  if (FPidl) ILFree(FPidl);
}

std::vector<std::string> MenuTexts(HMENU menu) {
  std::vector<std::string> texts;
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    char text[256] = {};
    MENUITEMINFOA mii = {};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STRING;
    mii.dwTypeData = text;
    mii.cch = sizeof text;
    GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &mii);
    texts.push_back((mii.fType & MFT_SEPARATOR) ? std::string("-") : std::string(text));
  }
  return texts;
}

std::vector<UINT> MenuIds(HMENU menu) {
  std::vector<UINT> ids;
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) ids.push_back(GetMenuItemID(menu, i));
  return ids;
}

} // namespace shellexttest
