#include "check/FileFacts.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "check/RegistryRead.h"
#include "check/Report.h"
#include "environment/SystemLibrary.h"

namespace check {

namespace {

std::wstring Expanded(const std::wstring& text) {
  DWORD n = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (n == 0) return text;
  std::wstring out(n, L'\0');
  n = ExpandEnvironmentStringsW(text.c_str(), &out[0], n);
  if (n == 0 || n > out.size()) return text;
  out.resize(n - 1);
  return out;
}

#ifndef _WIN64
std::wstring SystemFolder() {
  wchar_t dir[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(dir, n) : std::wstring();
}

std::wstring WindowsFolder() {
  wchar_t dir[MAX_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(dir, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(dir, n) : std::wstring();
}

bool StartsWithFolder(const std::wstring& name, const std::wstring& folder) {
  if (folder.empty() || name.size() <= folder.size() || name[folder.size()] != L'\\') return false;
  return CompareStringOrdinal(name.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}
#endif

std::wstring LongForm(const std::wstring& name) {
  DWORD n = GetLongPathNameW(name.c_str(), nullptr, 0);
  if (n == 0) return name;
  std::wstring out(n, L'\0');
  n = GetLongPathNameW(name.c_str(), &out[0], n);
  if (n == 0 || n >= out.size()) return name;
  out.resize(n);
  return out;
}

std::wstring WithoutTrailingSlash(std::wstring name) {
  while (name.size() > 3 && name.back() == L'\\') name.pop_back();
  return name;
}

// WinVerifyTrust and the certificate functions, from the system folder only: a support
// tool is run from wherever it was unpacked, where a planted wintrust.dll must not load.
typedef LONG(WINAPI* TWinVerifyTrust)(HWND, GUID*, LPVOID);
typedef CRYPT_PROVIDER_DATA*(WINAPI* TProvDataFromState)(HANDLE);
typedef CRYPT_PROVIDER_SGNR*(WINAPI* TSignerFromChain)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);
typedef CRYPT_PROVIDER_CERT*(WINAPI* TCertFromChain)(CRYPT_PROVIDER_SGNR*, DWORD);
typedef DWORD(WINAPI* TCertGetNameString)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD);

template <class F>
F Function(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

std::string HexCode(LONG code) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

std::string SignerName(HMODULE wintrust, HMODULE crypt32, HANDLE state) {
  auto fromState = Function<TProvDataFromState>(wintrust, "WTHelperProvDataFromStateData");
  auto signer = Function<TSignerFromChain>(wintrust, "WTHelperGetProvSignerFromChain");
  auto cert = Function<TCertFromChain>(wintrust, "WTHelperGetProvCertFromChain");
  auto getName = Function<TCertGetNameString>(crypt32, "CertGetNameStringW");
  if (!fromState || !signer || !cert || !getName || !state) return std::string();
  CRYPT_PROVIDER_DATA* data = fromState(state);
  CRYPT_PROVIDER_SGNR* sgnr = data ? signer(data, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* leaf = sgnr ? cert(sgnr, 0) : nullptr;
  if (!leaf || !leaf->pCert) return std::string();
  wchar_t name[256] = {};
  if (getName(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, ARRAYSIZE(name)) <= 1) return std::string();
  return Utf8(name);
}

} // namespace

std::wstring ReachableName(const std::wstring& registered, bool expand, REGSAM view) {
  std::wstring name = expand ? Expanded(registered) : registered;
#ifndef _WIN64
  if (view == KEY_WOW64_64KEY && Is64BitWindows()) {
    const std::wstring system = SystemFolder();
    if (StartsWithFolder(name, system)) name = WindowsFolder() + L"\\Sysnative" + name.substr(system.size());
  }
#else
  (void)view;
#endif
  return name;
}

TFileKind KindOf(const std::wstring& name, DWORD* error) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  const DWORD e = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
  if (error) *error = e;
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? fkDirectory : fkFile;
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME || e == ERROR_BAD_NETPATH)
    return fkMissing;
  if (e == ERROR_ACCESS_DENIED) return fkDenied;
  return fkUnknown;
}

std::string KindText(TFileKind kind, DWORD error) {
  switch (kind) {
    case fkMissing: return "missing";
    case fkFile: return "present";
    case fkDirectory: return "a folder, not a file";
    case fkDenied: return "no right to see it";
    default: return "cannot be told (" + ErrorText(static_cast<long>(error)) + ")";
  }
}

std::string FileVersion(const std::wstring& name) {
  environment::TVersionFunctions version;
  if (!environment::GetVersionFunctions(version)) return std::string();
  DWORD handle = 0;
  const DWORD size = version.GetInfoSizeW(name.c_str(), &handle);
  if (size == 0) return std::string();
  std::vector<BYTE> block(size);
  if (!version.GetInfoW(name.c_str(), 0, size, block.data())) return std::string();
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!version.QueryValue(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO))
    return std::string();
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::string SignatureText(const std::wstring& name) {
  HMODULE wintrust = environment::LoadSystemLibrary(L"wintrust.dll");
  HMODULE crypt32 = environment::LoadSystemLibrary(L"crypt32.dll");
  auto verify = Function<TWinVerifyTrust>(wintrust, "WinVerifyTrust");
  if (!verify) return "unknown: the system's wintrust.dll cannot be loaded";
  WINTRUST_FILE_INFO file;
  ZeroMemory(&file, sizeof file);
  file.cbStruct = sizeof file;
  file.pcwszFilePath = name.c_str();
  WINTRUST_DATA data;
  ZeroMemory(&data, sizeof data);
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Offline: a support check on a machine without network must not wait for revocation lists.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG rc = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  std::string signer = SignerName(wintrust, crypt32, data.hWVTStateData);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  const std::string by = signer.empty() ? std::string() : ", signed by " + signer;
  switch (rc) {
    case ERROR_SUCCESS: return "signed, and the signature verifies" + by;
    case TRUST_E_NOSIGNATURE: return "not signed (the system finds no signature)";
    case TRUST_E_SUBJECT_FORM_UNKNOWN: return "unknown: the system cannot judge this file's form";
    case TRUST_E_PROVIDER_UNKNOWN: return "unknown: the system has no provider for signatures";
    case static_cast<LONG>(CERT_E_UNTRUSTEDROOT): return "signed, but by a root this machine does not trust" + by;
    case static_cast<LONG>(CERT_E_EXPIRED): return "signed, but the certificate has expired" + by;
    case TRUST_E_BAD_DIGEST: return "signed, but the file was changed after signing" + by;
    default: return "the signature does not verify (" + HexCode(rc) + ")" + by;
  }
}

WORD NativeMachine() {
  typedef BOOL(WINAPI * TIsWow64Process2)(HANDLE, USHORT*, USHORT*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto query = Function<TIsWow64Process2>(kernel, "IsWow64Process2");
  USHORT process = 0, native = 0;
  // Windows 10 version 1511 and later say it; before, x64 was the only 64-bit Windows.
  if (query && query(GetCurrentProcess(), &process, &native) && native != 0) return native;
#if defined(__aarch64__)
  return IMAGE_FILE_MACHINE_ARM64;
#elif defined(_WIN64)
  return IMAGE_FILE_MACHINE_AMD64;
#else
  return Is64BitWindows() ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
#endif
}

std::string MachineName(WORD machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return "x86";
    case IMAGE_FILE_MACHINE_AMD64: return "x64";
    case IMAGE_FILE_MACHINE_ARM64: return "ARM64";
    case 0: return "unknown (not a readable PE image)";
    default: return "machine " + std::to_string(machine);
  }
}

std::wstring FolderOf(const std::wstring& name) {
  const std::wstring full = LongForm(name);
  const size_t slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : WithoutTrailingSlash(full.substr(0, slash));
}

} // namespace check
