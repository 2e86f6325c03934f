#include "support/LibraryLoads.h"

#include <algorithm>

namespace testsupport {

namespace {

CRITICAL_SECTION g_lock;
LONG g_lockMade = 0;
std::vector<TLibraryRequest>* g_requests = nullptr;
std::wstring* g_failing = nullptr;

class TLocked {
public:
  TLocked() { EnterCriticalSection(&g_lock); }
  ~TLocked() { LeaveCriticalSection(&g_lock); }
};

std::wstring Widen(const char* s) {
  if (!s) return std::wstring();
  std::wstring w;
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 1) return w;
  w.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

// Records the request; true when it is to fail.
bool Note(const char* import, const std::wstring& name, DWORD flags) {
  TLibraryRequest request{import, name, flags};
  TLocked lock;
  if (!g_requests) return false;
  g_requests->push_back(request);
  return g_failing && !g_failing->empty() && RequestedFile(request) == *g_failing;
}

HMODULE Failed() {
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE WINAPI RecordingLoadLibraryA(LPCSTR name) {
  return Note("LoadLibraryA", Widen(name), 0) ? Failed() : LoadLibraryA(name);
}
HMODULE WINAPI RecordingLoadLibraryW(LPCWSTR name) {
  return Note("LoadLibraryW", name ? name : L"", 0) ? Failed() : LoadLibraryW(name);
}
HMODULE WINAPI RecordingLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  return Note("LoadLibraryExA", Widen(name), flags) ? Failed() : LoadLibraryExA(name, file, flags);
}
HMODULE WINAPI RecordingLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  return Note("LoadLibraryExW", name ? name : L"", flags) ? Failed() : LoadLibraryExW(name, file, flags);
}

std::wstring SystemFolder() {
  wchar_t dir[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(dir, n) : std::wstring();
}

// Search flags that add a folder besides the system folder.
const DWORD kOtherFolders = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                            LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

} // namespace

std::wstring RequestedFile(const TLibraryRequest& request) {
  const size_t slash = request.Name.find_last_of(L"\\/");
  return Lower(slash == std::wstring::npos ? request.Name : request.Name.substr(slash + 1));
}

bool FromSystemFolderOnly(const TLibraryRequest& request) {
  if ((request.Flags & LOAD_LIBRARY_SEARCH_SYSTEM32) && !(request.Flags & kOtherFolders) &&
      request.Name.find_first_of(L"\\/") == std::wstring::npos)
    return true;
  const std::wstring system = SystemFolder();
  return !system.empty() && Lower(request.Name) == Lower(system + L"\\" + RequestedFile(request));
}

std::string Describe(const TLibraryRequest& request) {
  std::string name;
  for (wchar_t c : request.Name) name += c < 0x80 ? static_cast<char>(c) : '?';
  char flags[16];
  wsprintfA(flags, "0x%lX", request.Flags);
  return std::string(request.Import) + "(\"" + name + "\", " + flags + ")";
}

TLibraryLoads::TLibraryLoads(HMODULE module) {
  if (InterlockedExchange(&g_lockMade, 1) == 0) InitializeCriticalSection(&g_lock);
  {
    TLocked lock;
    g_requests = new std::vector<TLibraryRequest>;
    g_failing = new std::wstring;
  }
  const struct {
    const char* Name;
    void* StandIn;
  } imports[] = {
      {"LoadLibraryA", reinterpret_cast<void*>(&RecordingLoadLibraryA)},
      {"LoadLibraryW", reinterpret_cast<void*>(&RecordingLoadLibraryW)},
      {"LoadLibraryExA", reinterpret_cast<void*>(&RecordingLoadLibraryExA)},
      {"LoadLibraryExW", reinterpret_cast<void*>(&RecordingLoadLibraryExW)},
  };
  for (const auto& import : imports) {
    std::unique_ptr<TImportPatch> patch(new TImportPatch(module, "kernel32.dll", import.Name, import.StandIn));
    if (patch->Applied()) FPatches.push_back(std::move(patch));
  }
}

TLibraryLoads::~TLibraryLoads() {
  FPatches.clear();
  TLocked lock;
  delete g_requests;
  g_requests = nullptr;
  delete g_failing;
  g_failing = nullptr;
}

bool TLibraryLoads::Applied() const { return !FPatches.empty(); }

void TLibraryLoads::FailLoadsOf(const std::wstring& file) {
  TLocked lock;
  if (g_failing) *g_failing = Lower(file);
}

std::vector<TLibraryRequest> TLibraryLoads::Requests() const {
  TLocked lock;
  return g_requests ? *g_requests : std::vector<TLibraryRequest>();
}

} // namespace testsupport
