#include "setup/UqvVistaTaskDialog.h"

#include <algorithm>
#include <string>

#include "environment/UviDadazUrovaTools.h"

namespace setup {

namespace {

typedef HRESULT(WINAPI* TTaskDialogFunc)(HWND owner, HINSTANCE instance, PCWSTR title, PCWSTR mainInstruction,
                                         PCWSTR content, DWORD buttons, PCWSTR icon, int* button);

// Releases the common controls again on every path out of the call.
class TLoadedLibrary {
public:
  explicit TLoadedLibrary(HMODULE module) : FModule(module) {}
  ~TLoadedLibrary() { if (FModule) FreeLibrary(FModule); }
  TLoadedLibrary(const TLoadedLibrary&) = delete;
  TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;
  HMODULE Get() const { return FModule; }

private:
  HMODULE FModule;
};

// Setup programs run from download folders: a "comctl32.dll" placed beside them must
// not be loaded, so only the system directory is searched. That search still honours
// the caller's side-by-side manifest, which is how the version-6 controls (the only
// ones with TaskDialog) are found. A kernel32 without AddDllDirectory does not know
// the flag and keeps the plain search.
HMODULE LoadCommonControls() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel && GetProcAddress(kernel, "AddDllDirectory"))
    return LoadLibraryExA("comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return LoadLibraryA("comctl32.dll");
}

DWORD TextLength(const char* text) { return text ? *reinterpret_cast<const DWORD*>(text - 4) : 0; }

std::string CountedText(const char* text) { return text ? std::string(text, TextLength(text)) : std::string(); }

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], units);
  return wide;
}

// The task dialog shows its content as one flowing text.
std::string WithoutLineBreaks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// Close is reported as 3; a missing or unknown button counts as OK.
int ResultOfButton(int button) {
  switch (button) {
    case IDCANCEL: return 2;
    case IDRETRY: return 4;
    case IDYES: return 6;
    case IDNO: return 7;
    case IDCLOSE: return 3;
    default: return 1;
  }
}

int ShowVistaTaskDialog(HWND owner, const char* title, const char* mainInstruction, const char* content,
                        UINT_PTR icon, DWORD buttons) {
  TLoadedLibrary library(LoadCommonControls());
  if (reinterpret_cast<UINT_PTR>(library.Get()) < 32) return 0;
  auto taskDialog =
      reinterpret_cast<TTaskDialogFunc>(reinterpret_cast<void*>(GetProcAddress(library.Get(), "TaskDialog")));
  if (!taskDialog) return 0;
  const std::wstring wideTitle = Widen(CountedText(title));
  const std::wstring wideInstruction = Widen(CountedText(mainInstruction));
  const std::wstring wideContent = Widen(WithoutLineBreaks(CountedText(content)));
  int button = 0;
  // Its HRESULT adds nothing: a dialog that failed reports no button, which counts as OK.
  taskDialog(owner, nullptr, wideTitle.c_str(), wideInstruction.c_str(), wideContent.c_str(), buttons,
             reinterpret_cast<PCWSTR>(icon), &button);
  return ResultOfButton(button);
}

} // namespace

int ShowTaskDialog(HWND owner, const char* title, const char* mainInstruction, const char* content, UINT_PTR icon,
                   DWORD buttons) {
  if (environment::SystemMajorVersion() >= 6)
    return ShowVistaTaskDialog(owner, title, mainInstruction, content, icon, buttons);
  return MessageBoxA(owner, content ? content : "", title ? title : "", MB_OKCANCEL);
}

} // namespace setup

#ifdef _WIN64
int qvTaskDialog(HWND owner, const char* title, const char* mainInstruction, const char* content, UINT_PTR icon,
                 DWORD buttons) {
  try {
    return setup::ShowTaskDialog(owner, title, mainInstruction, content, icon, buttons);
  } catch (...) {
    return 0;
  }
}
#else
int __cdecl qvTaskDialogBody(HWND owner, const char* title, const char* mainInstruction, const char* content,
                             DWORD icon, DWORD buttons) {
  try {
    return setup::ShowTaskDialog(owner, title, mainInstruction, content, icon, buttons);
  } catch (...) {
    return 0;
  }
}
#endif
