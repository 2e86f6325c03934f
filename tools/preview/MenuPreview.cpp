// Menu preview: does what Explorer does on a right-click. It finds the registered
// context-menu handlers for files ("*") and folders ("Directory", "Folder"), creates
// them with CoCreateInstance, hands them the selection as a CF_HDROP data object and
// prints the menu they build: captions, states and help texts. It can also invoke one
// entry (the product stand-in then reports what it received) and render the real popup
// menu to a bitmap under the X display. Built in both builds: the 32-bit preview is a
// 32-bit host and loads viDadazUrova.dll, the 64-bit one loads viDadazUrova64.dll (the
// ARM64 one viDadazUrovaARM64.dll), each
// from the registry view of its bitness, as Explorer does; it says which DLL it got.
//
//   menu_preview [--lang de|en] [--win11] [--invoke NAME] [--bmp FILE] [PATH...]
//
// With --win11 it does what Windows 11's Explorer does for its first right-click menu
// instead: it creates the product's menu command with CoCreateInstance, hands it the
// selection as a shell item array and walks the root and its commands, asking each what
// Explorer asks (state, first without and then with slow work allowed, title, icon, tool
// tip, flags, canonical name), and prints the tree; --invoke runs one of its commands.
//
// Without paths it makes a small demo set: a plain file, an encrypted file, a folder.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/DataObject.h"
#include "support/ExplorerHost.h"
#include "support/ModulePaths.h"
#include "support/ShellHost.h"
#include "support/ShellItems.h"
#include "support/TempDir.h"
#include "vcl/AutoHandle.h"

namespace {

const char* const kProductKey = "Software\\Orvell\\Tessmar2002";
const UINT kFirstId = 1;

struct TOptions {
  int Language = -1;  // -1: leave the user's setting as it is
  bool Windows11 = false;
  std::string Invoke;
  std::string Bitmap;
  std::vector<std::string> Paths;
};

struct TNamedCommand {
  const char* Name;
  UINT Offset;
};
const TNamedCommand kCommands[] = {{"decrypt", 1}, {"options", 2}, {"wipe", 5},        {"sendexe", 7},
                                   {"sendencrypted", 8}, {"createmail", 9}, {"encrypt", 10}};

// The commands of Windows 11's tree, in its order.
const char* const kTreeOrder[] = {"encrypt", "decrypt", "wipe", "sendexe", "sendencrypted", "createmail", "options"};

// The kind of host this preview is, as the shell that loads the DLL would be.
const char* HostKind() {
#if defined(_M_ARM64) || defined(__aarch64__)
  return "ARM64 host";
#elif defined(_WIN64)
  return "64-bit host";
#else
  return "32-bit host";
#endif
}

std::string WideToUtf8(const std::wstring& w) {
  int m = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  if (m) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &out[0], m, nullptr, nullptr);
  return out;
}

// Menu texts are code page 1252; the terminal wants UTF-8.
std::string ToUtf8(const std::string& ansi) {
  int n = MultiByteToWideChar(1252, 0, ansi.c_str(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  if (n) MultiByteToWideChar(1252, 0, ansi.c_str(), static_cast<int>(ansi.size()), &w[0], n);
  int m = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  if (m) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), n, &out[0], m, nullptr, nullptr);
  return out;
}

bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The handlers registered for one class key, as the shell enumerates them.
std::vector<CLSID> HandlersOf(const std::string& classKey) {
  std::vector<CLSID> result;
  HKEY key = nullptr;
  const std::string path = classKey + "\\shellex\\ContextMenuHandlers";
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return result;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof name;
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    char value[128] = {};
    LONG size = sizeof value;
    std::string text = RegQueryValueA(key, name, value, &size) == ERROR_SUCCESS && value[0] ? value : name;
    wchar_t wide[128] = {};
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 128);
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromString(wide, &clsid))) result.push_back(clsid);
  }
  RegCloseKey(key);
  return result;
}

// The file of the module whose code serves a COM object, by its long name.
std::string ServingModule(IUnknown* object) {
  const std::string name = testsupport::ServingModule(object);
  // Registered from a folder with blanks, it was loaded by its short name.
  char full[MAX_PATH] = {};
  const DWORD n = name.empty() ? 0 : GetLongPathNameA(name.c_str(), full, MAX_PATH);
  return n > 0 && n < MAX_PATH ? full : name;
}

void PrintMenu(IContextMenu* menu, const std::vector<testsupport::TMenuEntry>& entries, int indent) {
  for (const testsupport::TMenuEntry& e : entries) {
    std::string pad(static_cast<size_t>(indent) * 4, ' ');
    if (e.Type & MFT_SEPARATOR) {
      std::printf("%s----------\n", pad.c_str());
      continue;
    }
    char help[512] = {};
    if (e.Id >= kFirstId && e.Id < 1000) menu->GetCommandString(e.Id - kFirstId, GCS_HELPTEXTA, nullptr, help, sizeof help);
    std::string caption = ToUtf8(e.Caption);
    BITMAP bitmap = {};
    if (e.Bitmap && GetObjectA(e.Bitmap, sizeof bitmap, &bitmap))
      caption += " [bitmap " + std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight) + ", " +
                 std::to_string(bitmap.bmBitsPixel) + " bpp]";
    std::printf("%s%-44s %s%s%s\n", pad.c_str(), caption.c_str(), (e.State & MFS_GRAYED) ? "[grayed] " : "",
                help[0] ? "-- " : "", ToUtf8(help).c_str());
    if (e.HasSubMenu) PrintMenu(menu, e.Sub, indent + 1);
  }
}

// An Explorer-like menu with a few entries of its own around the handlers' place.
HMENU MakeExplorerMenu() {
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING, 1001, "&Open");
  AppendMenuA(m, MF_STRING, 1002, "Open &with...");
  AppendMenuA(m, MF_STRING, 1003, "Cu&t");
  AppendMenuA(m, MF_STRING, 1004, "&Copy");
  AppendMenuA(m, MF_STRING, 1005, "&Properties");
  return m;
}

// Saves the whole screen as a 24-bit BMP.
bool SaveScreen(const std::string& file) {
  HDC screen = GetDC(nullptr);
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  BITMAPINFOHEADER bi = {};
  bi.biSize = sizeof bi;
  bi.biWidth = w;
  bi.biHeight = h;
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  const DWORD stride = ((w * 3 + 3) / 4) * 4;
  std::vector<BYTE> pixels(stride * h);
  GetDIBits(mem, bmp, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi;
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(pixels.size());
  std::string bytes(reinterpret_cast<char*>(&fh), sizeof fh);
  bytes.append(reinterpret_cast<char*>(&bi), sizeof bi);
  bytes.append(reinterpret_cast<char*>(pixels.data()), pixels.size());
  testsupport::WriteFileBytes(file, bytes);
  return true;
}

void Key(WORD vk) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof in[0]);
}

std::string g_bitmapFile;
int g_step = 0;

// Drives the open popup menu: opens the product's submenu and its e-mail submenu with
// their mnemonics, then takes the picture and closes the menu.
void CALLBACK PopupStep(HWND owner, UINT, UINT_PTR timer, DWORD) {
  switch (g_step++) {
    case 0: Key('V'); break;  // "&Vanterholm" / "&Tessmar" both answer to their mnemonic
    case 1: Key('T'); break;
    case 2: Key('M'); break;  // "E&Mail"
    case 3: SaveScreen(g_bitmapFile); break;
    default:
      KillTimer(owner, timer);
      EndMenu();
      break;
  }
}

// Wine's menus copy an entry's bitmap without its alpha channel (inverted on a selected
// entry), where Windows since Vista blends it over the entry's background; and they leave
// the entries above the first bitmap without its column, so that a long caption there is
// cut. For the picture such bitmaps are handed to the owner window to draw
// (HBMMENU_CALLBACK), which blends them as Windows does, and the other entries of their
// menu get an empty place of the same size; the module's bitmap itself stays as it is.
SIZE g_BitmapColumn = {};

bool IsBitmapObject(HBITMAP bitmap) {
  // The predefined bitmaps (HBMMENU_CALLBACK to HBMMENU_POPUP_MINIMIZE) are no objects.
  const INT_PTR value = reinterpret_cast<INT_PTR>(bitmap);
  return value < -1 || value > 11;
}

void DrawBitmapsAsWindowsDoes(HMENU menu) {
  const int count = GetMenuItemCount(menu);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP | MIIM_SUBMENU;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.hSubMenu) DrawBitmapsAsWindowsDoes(info.hSubMenu);
    BITMAP bm = {};
    if (!IsBitmapObject(info.hbmpItem) || !GetObjectA(info.hbmpItem, sizeof bm, &bm)) continue;
    any = true;
    g_BitmapColumn.cx = std::max<LONG>(g_BitmapColumn.cx, bm.bmWidth);
    g_BitmapColumn.cy = std::max<LONG>(g_BitmapColumn.cy, bm.bmHeight);
    info.fMask = MIIM_BITMAP | MIIM_DATA;
    info.dwItemData = reinterpret_cast<ULONG_PTR>(info.hbmpItem);
    info.hbmpItem = HBMMENU_CALLBACK;
    SetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
  }
  for (int i = 0; any && i < count; ++i) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP | MIIM_FTYPE;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.hbmpItem || (info.fType & MFT_SEPARATOR)) continue;
    info.fMask = MIIM_BITMAP | MIIM_DATA;
    info.dwItemData = 0;
    info.hbmpItem = HBMMENU_CALLBACK;
    SetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
  }
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MEASUREITEM) {
    MEASUREITEMSTRUCT* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (measure->CtlType == ODT_MENU) {
      measure->itemWidth = static_cast<UINT>(g_BitmapColumn.cx);
      measure->itemHeight = static_cast<UINT>(g_BitmapColumn.cy);
      return TRUE;
    }
  } else if (message == WM_DRAWITEM) {
    const DRAWITEMSTRUCT* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(draw->itemData);
    BITMAP bm = {};
    if (draw->CtlType == ODT_MENU && GetObjectA(bitmap, sizeof bm, &bm)) {
      HDC source = CreateCompatibleDC(draw->hDC);
      HGDIOBJ old = SelectObject(source, bitmap);
      const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      GdiAlphaBlend(draw->hDC, draw->rcItem.left, draw->rcItem.top, bm.bmWidth, bm.bmHeight, source, 0, 0,
                    bm.bmWidth, bm.bmHeight, blend);
      SelectObject(source, old);
      DeleteDC(source);
      return TRUE;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RenderPopup(HMENU menu, const std::string& file) {
  g_bitmapFile = file;
  DrawBitmapsAsWindowsDoes(menu);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = OwnerProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "MenuPreviewOwner";
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "preview", WS_POPUP | WS_VISIBLE, 40, 40, 1, 1,
                               nullptr, nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(owner);
  SetTimer(owner, 1, 600, &PopupStep);
  TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, 40, 40, owner, nullptr);
  KillTimer(owner, 1);
  DestroyWindow(owner);
}

std::string WaitForRecord(const std::string& record) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    if (testsupport::ReadFileBytes(record, text) && text.find("\nend\n") != std::string::npos) return text;
    Sleep(50);
  }
  return std::string();
}

void ReportStart(const std::string& record) {
  std::string text = WaitForRecord(record);
  if (text.empty()) {
    std::printf("\nThe product was not started (see the messages above).\n");
    return;
  }
  std::printf("\nThe product stand-in was started and received:\n");
  size_t pos = 0;
  std::string cmdline;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line == "end") break;
    std::printf("  %s\n", ToUtf8(line).c_str());
    if (line.rfind("cmdline=", 0) == 0) cmdline = line.substr(8);
  }
  size_t list = cmdline.find("/filelist=");
  if (list == std::string::npos) return;
  std::string path = cmdline.substr(list + 10);
  size_t more = path.find(" /");
  if (more != std::string::npos) path.resize(more);
  std::string bytes;
  if (!testsupport::ReadFileBytes(path, bytes)) return;
  std::printf("  list file %s:\n", ToUtf8(path).c_str());
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find("\r\n", p);
    std::printf("    | %s\\r\\n\n", ToUtf8(bytes.substr(p, e - p)).c_str());
    if (e == std::string::npos) break;
    p = e + 2;
  }
}

// One right-click on a selection: every registered handler adds its entries.
void RightClick(const std::vector<std::string>& paths, const TOptions& options) {
  std::printf("\n=== Right-click on:");
  for (const std::string& p : paths) std::printf(" %s", ToUtf8(p).c_str());
  std::printf("\n");

  const bool folders = IsFolder(paths[0]);
  std::vector<CLSID> handlers = HandlersOf(folders ? "Directory" : "*");
  if (folders)
    for (const CLSID& c : HandlersOf("Folder")) handlers.push_back(c);
  if (handlers.empty()) {
    std::printf("No context-menu handler is registered (run regsvr32 on the DLL first).\n");
    return;
  }

  HMENU menu = MakeExplorerMenu();
  std::vector<vcl::TComPtr<IContextMenu>> menus;
  UINT next = kFirstId;
  for (const CLSID& clsid : handlers) {
    vcl::TComPtr<IShellExtInit> init;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                reinterpret_cast<void**>(init.Receive()))))
      continue;
    std::printf("(%s; handler from %s)\n", HostKind(), ToUtf8(ServingModule(init.Get())).c_str());
    auto data = vcl::TComPtr<testsupport::TTestDataObject>::Adopt(testsupport::TTestDataObject::CreateA(paths));
    HRESULT hr = init->Initialize(nullptr, data.Get(), nullptr);
    data.Reset();
    vcl::TComPtr<IContextMenu> cm;
    if (SUCCEEDED(hr) && init.QueryInto(IID_IContextMenu, cm)) {
      HRESULT used = cm->QueryContextMenu(menu, 2, next, 999, CMF_NORMAL | CMF_CANRENAME);
      if (SUCCEEDED(used) && HRESULT_CODE(used) > 0) {
        menus.push_back(std::move(cm));
        next += HRESULT_CODE(used);
      }
    }
    break;  // one handler of ours is enough: several class keys name the same one
  }
  if (menus.empty()) {
    std::printf("(the handler added no entry for this selection)\n");
  } else {
    PrintMenu(menus[0].Get(), testsupport::ReadMenu(menu), 1);
    if (!options.Invoke.empty()) {
      UINT offset = 0xFFFF;
      for (const TNamedCommand& c : kCommands)
        if (options.Invoke == c.Name) offset = c.Offset;
      std::printf("\nInvoking \"%s\" (offset %u)\n", options.Invoke.c_str(), offset);
      char record[MAX_PATH] = {};
      GetEnvironmentVariableA("VIDADAZUROVA_PRODUCT_RECORD", record, sizeof record);
      DeleteFileA(record);
      CMINVOKECOMMANDINFO ici = {};
      ici.cbSize = sizeof ici;
      ici.lpVerb = MAKEINTRESOURCEA(offset);
      ici.nShow = SW_SHOWNORMAL;
      menus[0]->InvokeCommand(&ici);
      if (record[0]) ReportStart(record);
    }
    if (!options.Bitmap.empty()) RenderPopup(menu, options.Bitmap);
  }
  menus.clear();  // the handlers go before the menu they filled
  DestroyMenu(menu);
}

std::string StateText(const testsupport::TCommandInfo& info) {
  if (FAILED(info.StateResult)) return "[no state]";
  std::string text = (info.State & ECS_HIDDEN) ? "[hidden" : (info.State & ECS_DISABLED) ? "[disabled" : "[enabled";
  if (info.QuickStateResult == E_PENDING) text += " after E_PENDING";
  return text + "]";
}

// One line a command: title, state, canonical name, then what else Explorer learnt.
void PrintCommand(const testsupport::TCommandInfo& info, int indent) {
  std::string line = std::string(static_cast<size_t>(indent) * 4, ' ') + WideToUtf8(info.Title);
  // Padded by characters, not bytes: the titles hold umlauts.
  const int width = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0) - 1;
  if (width < 52) line.append(static_cast<size_t>(52 - width), ' ');
  std::printf("%s %-26s %s", line.c_str(), StateText(info).c_str(), testsupport::GuidText(info.CanonicalName).c_str());
  if (info.Flags & ECF_HASSUBCOMMANDS) std::printf(" subcommands;");
  if (!info.Icon.empty()) std::printf(" icon %s", WideToUtf8(info.Icon).c_str());
  if (!info.ToolTip.empty()) std::printf(" -- %s", WideToUtf8(info.ToolTip).c_str());
  std::printf("\n");
}

// One right-click in Windows 11's first menu: the packaged command's tree.
void Windows11RightClick(const std::vector<std::string>& paths, const TOptions& options) {
  std::printf("\n=== Windows 11 menu, right-click on:");
  for (const std::string& p : paths) std::printf(" %s", ToUtf8(p).c_str());
  std::printf("\n");
  vcl::TComPtr<IExplorerCommand> root;
  if (FAILED(CoCreateInstance(testsupport::kExplorerCommandClass, nullptr, CLSCTX_INPROC_SERVER, IID_IExplorerCommand,
                              reinterpret_cast<void**>(root.Receive())))) {
    std::printf("The menu command's class is not registered (the package declares it on Windows).\n");
    return;
  }
  std::printf("(%s; command from %s)\n", HostKind(), ToUtf8(ServingModule(root.Get())).c_str());
  auto items = vcl::TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray(paths));
  if (!items.Get()) {
    std::printf("(the system made no shell items of these paths)\n");
    return;
  }
  const testsupport::TCommandInfo top = testsupport::Describe(root.Get(), items.Get());
  PrintCommand(top, 1);
  if (top.State & ECS_HIDDEN) return;
  testsupport::TCommandList commands;
  testsupport::EnumerateCommands(root.Get(), commands);
  for (size_t i = 0; i < commands.Size(); ++i) PrintCommand(testsupport::Describe(commands[i], items.Get()), 2);
  if (options.Invoke.empty()) return;
  size_t index = commands.Size();
  for (size_t i = 0; i < sizeof kTreeOrder / sizeof kTreeOrder[0]; ++i)
    if (options.Invoke == kTreeOrder[i]) index = i;
  if (index >= commands.Size()) {
    std::printf("\nNo command \"%s\" in the tree.\n", options.Invoke.c_str());
    return;
  }
  std::printf("\nInvoking \"%s\" (command %u of the tree)\n", options.Invoke.c_str(), static_cast<unsigned>(index + 1));
  char record[MAX_PATH] = {};
  GetEnvironmentVariableA("VIDADAZUROVA_PRODUCT_RECORD", record, sizeof record);
  DeleteFileA(record);
  commands[index]->Invoke(items.Get(), nullptr);
  if (record[0]) ReportStart(record);
}

void SetLanguage(int language) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  DWORD value = static_cast<DWORD>(language);
  RegSetValueExA(key, "Language", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

} // namespace

int main(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--lang" && i + 1 < argc) options.Language = std::string(argv[++i]) == "de" ? 0 : 1;
    else if (a == "--invoke" && i + 1 < argc) options.Invoke = argv[++i];
    else if (a == "--win11") options.Windows11 = true;
    else if (a == "--bmp" && i + 1 < argc) options.Bitmap = argv[++i];
    else options.Paths.push_back(a);
  }
  CoInitialize(nullptr);
  if (options.Language >= 0) SetLanguage(options.Language);

  auto rightClick = options.Windows11 ? &Windows11RightClick : &RightClick;
  if (!options.Paths.empty()) {
    rightClick(options.Paths, options);
  } else {
    testsupport::TTempDir demo("demo");
    const std::string plain = demo.WriteFile("Quarterly report.txt", "figures\r\n");
    const std::string encrypted = demo.WriteFile("Contract.pdf.zql", std::string("\x06ZqlAES", 7) + "ciphertext");
    const std::string folder = demo.MakeDir("Holiday photos");
    rightClick({plain}, options);
    TOptions quiet = options;  // invoke and picture only for the first right-click
    quiet.Bitmap.clear();
    quiet.Invoke.clear();
    rightClick({encrypted}, quiet);
    rightClick({folder}, quiet);
    rightClick({plain, encrypted, folder}, quiet);
  }
  CoUninitialize();
  return 0;
}
