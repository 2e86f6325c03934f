#include "server/UviDadazUrovaExplorerCommand.h"

#include <shlguid.h>

#include <cstring>
#include <utility>

#include "ModuleIdentifiers.h"
#include "cryptmenu/ProtectedLocations.h"
#include "cryptmenu/UviDadazUrovaCommon.h"
#include "environment/UserTexts.h"
#include "resources/ResourceIds.h"
#include "shellext/ShellItems.h"
#include "vcl/AutoHandle.h"

namespace server {

const CLSID CLSID_viDadazUrovaExplorerCommand = VIDADAZUROVA_EXPLORER_COMMAND_CLSID_INIT;

namespace {

// Canonical names, fixed for good: Explorer and policies may refer to a command by them.
const GUID kRootName = VIDADAZUROVA_COMMAND_ROOT_NAME_INIT;

struct TSubCommand {
  UINT Offset;
  GUID CanonicalName;
};

// The classic menu's commands, in its order, its e-mail submenu's three in its place:
// Explorer shows one level below the root.
const TSubCommand kSubCommands[] = {
    {cryptmenu::cmdEncrypt, VIDADAZUROVA_COMMAND_ENCRYPT_NAME_INIT},
    {cryptmenu::cmdDecrypt, VIDADAZUROVA_COMMAND_DECRYPT_NAME_INIT},
    {cryptmenu::cmdWipe, VIDADAZUROVA_COMMAND_WIPE_NAME_INIT},
    {cryptmenu::cmdSendExe, VIDADAZUROVA_COMMAND_SENDEXE_NAME_INIT},
    {cryptmenu::cmdSendEncrypted, VIDADAZUROVA_COMMAND_SENDENCRYPTED_NAME_INIT},
    {cryptmenu::cmdCreateMail, VIDADAZUROVA_COMMAND_CREATEMAIL_NAME_INIT},
    {cryptmenu::cmdOptions, VIDADAZUROVA_COMMAND_OPTIONS_NAME_INIT},
};

// ",-101": Explorer takes the icon by its resource number from the DLL's path. Made by the
// preprocessor: a number-to-text call would bring in the runtime's whole wide printf.
#define VIDADAZUROVA_WIDE_TEXT(x) L## #x
#define VIDADAZUROVA_WIDE_NUMBER(x) VIDADAZUROVA_WIDE_TEXT(x)
const wchar_t* const kIconSuffix = L",-" VIDADAZUROVA_WIDE_NUMBER(IDI_PADLOCK);

// A copy the caller frees with CoTaskMemFree.
HRESULT HandOut(const std::wstring& text, LPWSTR* out) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  LPWSTR copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  *out = copy;
  return S_OK;
}

HRESULT HandOutMenuText(const std::string& text, LPWSTR* out) { return HandOut(environment::FromCodePage1252(text), out); }

// The module's own file, at whatever length its path has.
std::wstring ModulePath() {
  if (!vcl::ComServer) return std::wstring();
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(vcl::ComServer->Module(), &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The selection as the classic menu would take it, or false where the classic handler
// would insert nothing: no item, an item without a file-system path, a protected location.
// The names stay as Explorer gives them; which form the product gets is found only when a
// command is invoked.
bool ReadUsableSelection(IShellItemArray* items, shellext::TSelection& files) {
  if (shellext::ReadShellItemPaths(items, files) != shellext::itemsRead) return false;
  return !cryptmenu::IsProtectedSelection(files);
}

// Whether the classic handler would build its menu for the selection, without keeping it.
// Every item counts (one without a path, or at a protected location, hides the tree), so
// each is read, but only until one decides: each call goes to Explorer's process.
bool IsUsableSelection(IShellItemArray* items) {
  const DWORD count = shellext::CountShellItems(items);
  if (count == 0) return false;
  shellext::TSelection one(1);
  for (DWORD i = 0; i < count; ++i) {
    if (shellext::ReadShellItemPath(items, i, one[0]) != shellext::itemsRead) return false;
    if (cryptmenu::IsProtectedSelection(one)) return false;
  }
  return true;
}

// Out parameters start empty, so that no failure leaves the caller a stale pointer.
template <class T>
bool Clear(T* out) {
  if (!out) return false;
  *out = T();
  return true;
}

HRESULT NewSubCommand(const TSubCommand& command, BYTE language, vcl::TComPtr<IExplorerCommand>& made) {
  return vcl::QueryNewObject(new TviDadazUrovaExplorerCommand(command.Offset, command.CanonicalName, language),
                             IID_IExplorerCommand, reinterpret_cast<void**>(made.Receive()));
}

vcl::TComObject* CreateExplorerCommand() { return new TviDadazUrovaExplorerCommand; }

} // namespace

std::string WithoutAccessKey(const std::string& caption) {
  std::string title;
  title.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      title += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      title += '&';
      ++i;
    }
  }
  return title;
}

// --- TviDadazUrovaExplorerCommand -----------------------------------------------------------

TviDadazUrovaExplorerCommand::TviDadazUrovaExplorerCommand()
    : FOffset(cryptmenu::cmdTop), FCanonicalName(kRootName), FHasLanguage(false), FLanguage(1) {}

TviDadazUrovaExplorerCommand::TviDadazUrovaExplorerCommand(UINT offset, const GUID& canonicalName, BYTE language)
    : FOffset(offset), FCanonicalName(canonicalName), FHasLanguage(true), FLanguage(language) {}

void* TviDadazUrovaExplorerCommand::GetInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IExplorerCommand)) return static_cast<IExplorerCommand*>(this);
  if (IsEqualIID(riid, IID_IObjectWithSite)) return static_cast<IObjectWithSite*>(this);
  return vcl::TComObject::GetInterface(riid);
}

bool TviDadazUrovaExplorerCommand::IsRoot() const { return FOffset == cryptmenu::cmdTop; }

BYTE TviDadazUrovaExplorerCommand::Language() {
  if (!FHasLanguage) {
    FLanguage = cryptmenu::RefreshUiLanguage();
    FHasLanguage = true;
  }
  return FLanguage;
}

HRESULT TviDadazUrovaExplorerCommand::GetTitle(IShellItemArray*, LPWSTR* name) {
  try {
    if (!Clear(name)) return E_POINTER;
    return HandOutMenuText(WithoutAccessKey(cryptmenu::GetCaption(FOffset, Language())), name);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TviDadazUrovaExplorerCommand::GetIcon(IShellItemArray*, LPWSTR* icon) {
  try {
    if (!Clear(icon)) return E_POINTER;
    if (!IsRoot()) return E_NOTIMPL;  // the classic entries have none either
    const std::wstring path = ModulePath();
    if (path.empty()) return E_FAIL;
    return HandOut(path + kIconSuffix, icon);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TviDadazUrovaExplorerCommand::GetToolTip(IShellItemArray*, LPWSTR* tip) {
  try {
    if (!Clear(tip)) return E_POINTER;
    const std::wstring help = cryptmenu::GetWideHelpText(FOffset, Language());
    if (help.empty()) return E_NOTIMPL;  // the top entry has no help text
    return HandOut(help, tip);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TviDadazUrovaExplorerCommand::GetCanonicalName(GUID* name) {
  if (!name) return E_POINTER;
  *name = FCanonicalName;
  return S_OK;
}

HRESULT TviDadazUrovaExplorerCommand::GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) {
  try {
    if (!Clear(state)) return E_POINTER;
    *state = ECS_ENABLED;
    // Only the root and Decrypt depend on the selection; the others are answered without
    // looking at it. Each call on the array or an item goes to Explorer's process (the
    // command runs in a surrogate), and a selection may hold tens of thousands of items.
    if (!IsRoot() && FOffset != cryptmenu::cmdDecrypt) return S_OK;
    if (IsRoot()) {
      if (!IsUsableSelection(items)) {
        *state = ECS_HIDDEN;
        return S_OK;
      }
      // A new tree for this selection: its language, as each classic menu build reads it.
      FLanguage = cryptmenu::RefreshUiLanguage();
      FHasLanguage = true;
      return S_OK;
    }
    // Decrypt is grayed only for a single file: of more items none is read. Where one of
    // them hides the tree, the root has said so, and Explorer shows none of its commands.
    const DWORD count = shellext::CountShellItems(items);
    if (count > 1) return S_OK;
    shellext::TSelection files(1);
    if (count == 0 || shellext::ReadShellItemPath(items, 0, files[0]) != shellext::itemsRead ||
        cryptmenu::IsProtectedSelection(files)) {
      *state = ECS_HIDDEN;
      return S_OK;
    }
    switch (cryptmenu::GetDecryptState(files, okToBeSlow != FALSE)) {
      case cryptmenu::dsEnabled: return S_OK;
      case cryptmenu::dsDisabled: *state = ECS_DISABLED; return S_OK;
      // The file must be read, or its attributes came too late: Explorer asks again, allowing slow work.
      case cryptmenu::dsNeedsFileRead: return E_PENDING;
    }
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TviDadazUrovaExplorerCommand::Invoke(IShellItemArray* items, IBindCtx*) {
  try {
    if (IsRoot()) return E_NOTIMPL;  // the root only opens its commands, as the classic top entry does
    // A model of its own, filled as the classic handler fills one: the list file, the
    // command line, the verb and the messages are the classic entry's.
    cryptmenu::TviDadazUrovaContextMenuCommon model;
    if (!ReadUsableSelection(items, model.Files)) return E_INVALIDARG;  // a selection without a menu
    model.SetLanguage(Language());
    CMINVOKECOMMANDINFO info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.hwnd = OwnerWindow();
    info.lpVerb = MAKEINTRESOURCEA(FOffset);
    info.nShow = SW_SHOWNORMAL;
    model.ExecuteCommand(FOffset, &info);
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TviDadazUrovaExplorerCommand::GetFlags(EXPCMDFLAGS* flags) {
  if (!flags) return E_POINTER;
  *flags = IsRoot() ? ECF_HASSUBCOMMANDS : ECF_DEFAULT;
  return S_OK;
}

HRESULT TviDadazUrovaExplorerCommand::EnumSubCommands(IEnumExplorerCommand** commands) {
  try {
    if (!Clear(commands)) return E_POINTER;
    if (!IsRoot()) return E_NOTIMPL;
    const BYTE language = Language();
    std::vector<vcl::TComPtr<IExplorerCommand>> made(sizeof kSubCommands / sizeof kSubCommands[0]);
    for (size_t i = 0; i < made.size(); ++i) {
      // A list with a gap would hand Explorer a null command.
      const HRESULT hr = NewSubCommand(kSubCommands[i], language, made[i]);
      if (FAILED(hr)) return hr;
    }
    return vcl::QueryNewObject(new TviDadazUrovaCommandEnum(std::move(made), 0), IID_IEnumExplorerCommand,
                               reinterpret_cast<void**>(commands));
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TviDadazUrovaExplorerCommand::SetSite(IUnknown* site) {
  try {
    FSite = vcl::TComPtr<IUnknown>::AddRefTo(site);
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TviDadazUrovaExplorerCommand::GetSite(REFIID riid, void** ppv) {
  try {
    if (!Clear(ppv)) return E_POINTER;
    if (!FSite.Get()) return E_FAIL;
    return FSite->QueryInterface(riid, ppv);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HWND TviDadazUrovaExplorerCommand::OwnerWindow() const {
  if (!FSite.Get()) return nullptr;
  HWND window = nullptr;
  vcl::TComPtr<IOleWindow> oleWindow;
  if (FSite.QueryInto(IID_IOleWindow, oleWindow) && SUCCEEDED(oleWindow->GetWindow(&window))) return window;
  // A site that is no window itself may lead to the browser that has one.
  vcl::TComPtr<IServiceProvider> services;
  vcl::TComPtr<IOleWindow> browser;
  window = nullptr;
  if (FSite.QueryInto(IID_IServiceProvider, services) &&
      SUCCEEDED(services->QueryService(SID_SShellBrowser, IID_IOleWindow, reinterpret_cast<void**>(browser.Receive()))) &&
      browser.Get() && SUCCEEDED(browser->GetWindow(&window)))
    return window;
  return nullptr;
}

// --- TviDadazUrovaCommandEnum ---------------------------------------------------------------

TviDadazUrovaCommandEnum::TviDadazUrovaCommandEnum(std::vector<vcl::TComPtr<IExplorerCommand>> commands, size_t position)
    : FCommands(std::move(commands)), FPosition(position) {}

void* TviDadazUrovaCommandEnum::GetInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IEnumExplorerCommand)) return static_cast<IEnumExplorerCommand*>(this);
  return vcl::TComObject::GetInterface(riid);
}

HRESULT TviDadazUrovaCommandEnum::Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) {
  try {
    if (fetched) *fetched = 0;
    if (!commands) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;  // the caller could not tell how many came
    ULONG n = 0;
    while (n < count && FPosition < FCommands.size()) FCommands[FPosition++].CopyTo(&commands[n++]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TviDadazUrovaCommandEnum::Skip(ULONG count) {
  const size_t left = FCommands.size() - FPosition;
  if (count > left) {
    FPosition = FCommands.size();
    return S_FALSE;
  }
  FPosition += count;
  return S_OK;
}

HRESULT TviDadazUrovaCommandEnum::Reset() {
  FPosition = 0;
  return S_OK;
}

HRESULT TviDadazUrovaCommandEnum::Clone(IEnumExplorerCommand** copy) {
  try {
    if (!Clear(copy)) return E_POINTER;
    // The same commands, each with a reference of the clone's own.
    std::vector<vcl::TComPtr<IExplorerCommand>> shared;
    shared.reserve(FCommands.size());
    for (const vcl::TComPtr<IExplorerCommand>& command : FCommands)
      shared.push_back(vcl::TComPtr<IExplorerCommand>::AddRefTo(command.Get()));
    return vcl::QueryNewObject(new TviDadazUrovaCommandEnum(std::move(shared), FPosition), IID_IEnumExplorerCommand,
                               reinterpret_cast<void**>(copy));
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// --- TviDadazUrovaExplorerCommandFactory ----------------------------------------------------

TviDadazUrovaExplorerCommandFactory::TviDadazUrovaExplorerCommandFactory(vcl::TComServer* server)
    : vcl::TComObjectFactory(server, &CreateExplorerCommand, CLSID_viDadazUrovaExplorerCommand, "",
                             "viDadazUrova Explorer command", vcl::ciMultiInstance, vcl::tmApartment) {}

std::string TviDadazUrovaExplorerCommandFactory::GetProgID() { return std::string(); }

void TviDadazUrovaExplorerCommandFactory::UpdateRegistry(bool) {}

} // namespace server
