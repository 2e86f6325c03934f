#include "support/ExplorerHost.h"

#include <oleidl.h>

#include "ModuleIdentifiers.h"

namespace testsupport {

const CLSID kExplorerCommandClass = VIDADAZUROVA_EXPLORER_COMMAND_CLSID_INIT;

namespace {
typedef HRESULT(WINAPI* TGetClassObject)(REFCLSID, REFIID, void**);

// Takes a string the command handed out and frees it with the task allocator, as the
// caller must; a failed call must have left null.
HRESULT TakeText(HRESULT hr, LPWSTR text, std::wstring& out) {
  out.clear();
  if (SUCCEEDED(hr) && text) out = text;
  if (FAILED(hr) && text) return E_UNEXPECTED;  // a failure that handed out a string anyway
  CoTaskMemFree(text);
  return hr;
}
} // namespace

TCommandInfo Describe(IExplorerCommand* command, IShellItemArray* items) {
  TCommandInfo info;
  EXPCMDSTATE state = 0;
  info.QuickStateResult = command->GetState(items, FALSE, &state);
  info.StateResult = info.QuickStateResult;
  if (info.QuickStateResult == E_PENDING) {
    state = 0;
    info.StateResult = command->GetState(items, TRUE, &state);
  }
  info.State = state;
  LPWSTR text = nullptr;
  HRESULT hr = command->GetTitle(items, &text);
  info.TitleResult = TakeText(hr, text, info.Title);
  text = nullptr;
  hr = command->GetIcon(items, &text);
  info.IconResult = TakeText(hr, text, info.Icon);
  text = nullptr;
  hr = command->GetToolTip(items, &text);
  info.ToolTipResult = TakeText(hr, text, info.ToolTip);
  command->GetFlags(&info.Flags);
  command->GetCanonicalName(&info.CanonicalName);
  return info;
}

std::string To1252(const std::wstring& text) {
  if (text.empty()) return std::string();
  BOOL lost = FALSE;
  int n = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, &lost);
  std::string out(static_cast<size_t>(n), '\0');
  if (n)
    WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        &lost);
  return lost ? "<not code page 1252>" : out;
}

std::string GuidText(const GUID& guid) {
  wchar_t wide[64] = {};
  StringFromGUID2(guid, wide, 64);
  return To1252(wide);
}

HRESULT EnumerateCommands(IExplorerCommand* root, TCommandList& list) {
  list.Clear();
  vcl::TComPtr<IEnumExplorerCommand> commands;
  HRESULT hr = root->EnumSubCommands(commands.Receive());
  if (FAILED(hr) || !commands.Get()) return FAILED(hr) ? hr : E_POINTER;
  for (;;) {
    IExplorerCommand* command = nullptr;
    ULONG fetched = 0;
    if (commands->Next(1, &command, &fetched) != S_OK || fetched != 1 || !command) break;
    list.Add(command);
  }
  return hr;
}

TExplorerHost::TExplorerHost(HMODULE dll) {
  auto get = reinterpret_cast<TGetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  if (get) get(kExplorerCommandClass, IID_IClassFactory, reinterpret_cast<void**>(FFactory.Receive()));
}

IExplorerCommand* TExplorerHost::CreateRoot() {
  IExplorerCommand* root = nullptr;
  if (!FFactory.Get() || FAILED(FFactory->CreateInstance(nullptr, IID_IExplorerCommand, reinterpret_cast<void**>(&root))))
    return nullptr;
  return root;
}

HRESULT TWindowSite::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleWindow)) {
    *ppv = static_cast<IOleWindow*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TWindowSite::Release() {
  LONG n = InterlockedDecrement(&FRefs);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT TWindowSite::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = FWindow;
  return FWindow ? S_OK : E_FAIL;
}

} // namespace testsupport
