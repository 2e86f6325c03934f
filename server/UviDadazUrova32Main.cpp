#include "server/UviDadazUrova32Main.h"

#include <vector>

#include "ModuleIdentifiers.h"
#include "cryptmenu/MenuGlobals.h"
#include "server/UviDadazUrovaExplorerCommand.h"
#include "vcl/AutoHandle.h"
#include "vcl/Registry.h"

namespace server {

const CLSID CLSID_viDadazUrovaContextMenu = VIDADAZUROVA_HANDLER_CLSID_INIT;

namespace {

const char* const kDescription = "viDadazUrova";
const char* const kApprovedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

// One row per value that registration adds beside the class's own keys, in the order it
// writes them. Unregistration works from the same rows, so the two cannot drift apart.
struct THandlerEntry {
  std::string Key;  // below HKEY_CLASSES_ROOT
  std::string ValueName;  // empty: the key's default value
  std::string Data;
  // True: the key is the module's alone and goes at unregistration with all it holds.
  // False: the value sits in the class's server key, which the frame removes.
  bool OwnKey;
};

std::vector<THandlerEntry> HandlerEntries(const std::string& classId, const std::string& serverKey) {
  // The shell looks for context-menu handlers of all files, directories and folders here.
  const std::string handler = "\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT;
  return {
      {"*" + handler, "", classId, true},
      {"Directory" + handler, "", classId, true},
      {"Folder" + handler, "", classId, true},
      // The frame registers single-threaded; the shell wants the handler in its apartments.
      {"CLSID\\" + classId + "\\" + serverKey, "ThreadingModel", "Apartment", false},
  };
}

vcl::TComObject* CreateContextMenu() { return new TviDadazUrovaContextMenu; }

// The registry view in which the build of the other bitness registers the same class, or 0
// where there is none: a 64-bit module (x64 or ARM64) has the 32-bit view beside its own,
// a 32-bit one the 64-bit view only under WOW64. IsWow64Process is looked up at run time,
// since the first Windows XP releases lack it; without it the system is 32-bit.
REGSAM OtherBitnessView() {
#ifdef _WIN64
  return KEY_WOW64_32KEY;
#else
  typedef BOOL(WINAPI * TIsWow64Process)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto isWow64 = kernel ? reinterpret_cast<TIsWow64Process>(
                              reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                        : nullptr;
  BOOL wow64 = FALSE;
  return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
#endif
}

// Whether the other bitness's build still serves the class: its view holds the class's
// server key. The handler keys under HKEY_CLASSES_ROOT\*, Directory and Folder are one set
// for both views, so while that build is registered its hosts (64-bit Explorer, say,
// when the 32-bit build is unregistered) still need them.
bool OtherViewServesClass(const std::string& classId, const std::string& serverKey) {
  const REGSAM view = OtherBitnessView();
  if (view == 0) return false;
  vcl::TAutoRegKey key;
  const std::string path = "CLSID\\" + classId + "\\" + serverKey;
  return RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive()) == ERROR_SUCCESS;
}

} // namespace

// --- TviDadazUrovaContextMenu -------------------------------------------------------------

HRESULT TviDadazUrovaContextMenu::BeforeInitialize(PCIDLIST_ABSOLUTE, IDataObject*, HKEY, bool& continueInit) {
  continueInit = true;
  FMenuModel.reset();
  FMenuModel.reset(new cryptmenu::TviDadazUrovaContextMenuCommon);
  // Only a data object makes a selection; a folder alone leaves this result standing.
  return E_INVALIDARG;
}

void TviDadazUrovaContextMenu::AddFile(const shellext::TSelectedName& path) {
  if (FMenuModel) FMenuModel->Files.push_back(path);
}

UINT TviDadazUrovaContextMenu::BuildMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast) {
  if (!FMenuModel) return 0;
  return idCmdFirst + FMenuModel->BuildMenu(hmenu, indexMenu, idCmdFirst, idCmdLast);
}

std::string TviDadazUrovaContextMenu::GetHelpText(UINT offset) {
  // The help texts of the menu the shell shows: that menu's language.
  if (FMenuModel) return FMenuModel->GetHelpText(offset);
  return cryptmenu::GetHelpText(offset, cryptmenu::UiLanguage);
}

// As Windows 11's menu shows the same command's tooltip.
std::wstring TviDadazUrovaContextMenu::GetWideHelpText(UINT offset) {
  if (FMenuModel) return FMenuModel->GetWideHelpText(offset);
  return cryptmenu::GetWideHelpText(offset, cryptmenu::UiLanguage);
}

std::string TviDadazUrovaContextMenu::GetVerb(UINT offset) {
  return cryptmenu::TviDadazUrovaContextMenuCommon::GetVerb(offset);
}

void TviDadazUrovaContextMenu::ExecuteCommand(UINT offset, CMINVOKECOMMANDINFO* pici) {
  // The shell never invokes before Initialize; without a selection there is nothing to run.
  if (FMenuModel) FMenuModel->ExecuteCommand(offset, pici);
}

// --- TviDadazUrovaContextMenuFactory ------------------------------------------------------

TviDadazUrovaContextMenuFactory::TviDadazUrovaContextMenuFactory(vcl::TComServer* server)
    : vcl::TComObjectFactory(server, &CreateContextMenu, CLSID_viDadazUrovaContextMenu, "", kDescription,
                             vcl::ciMultiInstance, vcl::tmSingle) {}

std::string TviDadazUrovaContextMenuFactory::GetProgID() { return std::string(); }

void TviDadazUrovaContextMenuFactory::UpdateRegistry(bool doRegister) {
  const std::string classId = vcl::GUIDToString(ClassID());
  vcl::TComObjectFactory::UpdateRegistry(doRegister);
  UpdateApprovedList(doRegister, classId);
  const std::vector<THandlerEntry> entries = HandlerEntries(classId, Server()->ServerKey());
  if (doRegister) {
    for (const THandlerEntry& e : entries) vcl::CreateRegKey(e.Key, e.ValueName, e.Data);
  } else if (!OtherViewServesClass(classId, Server()->ServerKey())) {
    // The last build to go takes the shared handler keys with it.
    vcl::TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    for (const THandlerEntry& e : entries)
      if (e.OwnKey) reg.DeleteKey(e.Key);  // what is missing or cannot go is passed over
  }
}

void TviDadazUrovaContextMenuFactory::UpdateApprovedList(bool doRegister, const std::string& classIdText) {
  vcl::TRegistry reg;  // full access, as the approved list needs for writing
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(kApprovedKey, true)) return;  // no approved list to keep: nothing to do
  if (doRegister) reg.WriteString(classIdText, Description());
  else reg.DeleteValue(classIdText);
  reg.CloseKey();
}

// --- server object ------------------------------------------------------------------------

void CreateComServer(HINSTANCE module) {
  vcl::ComServer = new vcl::TComServer(module);
  vcl::ComServer->AddFactory(new TviDadazUrovaContextMenuFactory(vcl::ComServer));
  // Windows 11's menu command, which the package declares.
  vcl::ComServer->AddFactory(new TviDadazUrovaExplorerCommandFactory(vcl::ComServer));
}

void FreeComServer() {
  delete vcl::ComServer;
  vcl::ComServer = nullptr;
}

} // namespace server
