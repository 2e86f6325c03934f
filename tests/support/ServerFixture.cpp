#include "support/ServerFixture.h"

#include <algorithm>
#include <cstring>

#include "ModuleIdentifiers.h"
#include "support/ModulePaths.h"
#include "support/TestRegistry.h"

namespace servertest {

const CLSID kHandlerClass = VIDADAZUROVA_HANDLER_CLSID_INIT;
const char* const kClassId = VIDADAZUROVA_HANDLER_CLSID_TEXT;
const char* const kClassKey = "CLSID\\" VIDADAZUROVA_HANDLER_CLSID_TEXT;
const char* const kApprovedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const char* const kHandlerKeys[3] = {
    "*\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
    "Directory\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
    "Folder\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
};

namespace {
// Through void*: a FARPROC does not convert to another function type directly.
void* Export(HMODULE dll, const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); }
} // namespace

TComExports::TComExports(HMODULE dll) {
  if (!dll) return;
  GetClassObject = reinterpret_cast<decltype(GetClassObject)>(Export(dll, "DllGetClassObject"));
  CanUnloadNow = reinterpret_cast<decltype(CanUnloadNow)>(Export(dll, "DllCanUnloadNow"));
  RegisterServer = reinterpret_cast<decltype(RegisterServer)>(Export(dll, "DllRegisterServer"));
  UnregisterServer = reinterpret_cast<decltype(UnregisterServer)>(Export(dll, "DllUnregisterServer"));
}

std::vector<TRegEntry> ExpectedEntries(const std::string& serverPath) {
  const std::string classKey = kClassKey;
  return {
      {HKEY_CLASSES_ROOT, classKey, "", "viDadazUrova"},
      {HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "", serverPath},
      {HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, "viDadazUrova"},
      {HKEY_CLASSES_ROOT, kHandlerKeys[0], "", kClassId},
      {HKEY_CLASSES_ROOT, kHandlerKeys[1], "", kClassId},
      {HKEY_CLASSES_ROOT, kHandlerKeys[2], "", kClassId},
      {HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
  };
}

namespace {

std::string RootName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM\\" : "HKCR\\"; }

std::string Line(HKEY root, const std::string& key, const std::string& name, const std::string& shown) {
  return RootName(root) + key + " | " + (name.empty() ? "(default)" : name) + " | " + shown;
}

// A REG_SZ with its one terminating zero shows as its text; anything else shows what
// is wrong with it.
std::string ShowData(DWORD type, const std::string& bytes) {
  if (type == REG_SZ && !bytes.empty() && bytes.back() == '\0' && bytes.find('\0') == bytes.size() - 1)
    return bytes.substr(0, bytes.size() - 1);
  return "<type " + std::to_string(type) + ", " + std::to_string(bytes.size()) + " bytes> " + bytes;
}

void DumpTree(HKEY root, const std::string& path, std::vector<std::string>& lines) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD values = 0;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLen = sizeof name, type = 0, size = 0;
    if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::string data(size, '\0');
    nameLen = sizeof name;
    RegEnumValueA(key, i, name, &nameLen, nullptr, &type, size ? reinterpret_cast<BYTE*>(&data[0]) : nullptr, &size);
    data.resize(size);
    lines.push_back(Line(root, path, name, ShowData(type, data)));
    ++values;
  }
  if (values == 0) lines.push_back(RootName(root) + path + " (key without values)");
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLen = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.push_back(name);
  }
  RegCloseKey(key);
  for (const std::string& child : children) DumpTree(root, path + "\\" + child, lines);
}

} // namespace

std::vector<std::string> Describe(const std::vector<TRegEntry>& entries) {
  std::vector<std::string> lines;
  for (const TRegEntry& e : entries) lines.push_back(Line(e.Root, e.Key, e.ValueName, e.Data));
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> DumpRegistration() {
  std::vector<std::string> lines;
  DumpTree(HKEY_CLASSES_ROOT, kClassKey, lines);
  for (const char* key : kHandlerKeys) DumpTree(HKEY_CLASSES_ROOT, key, lines);
  std::string data;
  DWORD type = 0;
  if (testsupport::ReadValue(HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, data, &type))
    lines.push_back(Line(HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, ShowData(type, data)));
  std::sort(lines.begin(), lines.end());
  return lines;
}

void RemoveRegistration() {
  testsupport::DeleteKeyTree(HKEY_CLASSES_ROOT, kClassKey);
  // The other bitness's class too: while its view holds one, an unregistration keeps the
  // shared handler keys. (On 64-bit Windows, which every suite's prefix is.)
  const REGSAM otherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  const std::string otherServer = std::string(kClassKey) + "\\InprocServer32";
  RegDeleteKeyExA(HKEY_CLASSES_ROOT, otherServer.c_str(), otherView, 0);
  RegDeleteKeyExA(HKEY_CLASSES_ROOT, kClassKey, otherView, 0);
  for (const char* key : kHandlerKeys) testsupport::DeleteKeyTree(HKEY_CLASSES_ROOT, key);
  HKEY approved = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kApprovedKey, 0, KEY_SET_VALUE, &approved) == ERROR_SUCCESS) {
    RegDeleteValueA(approved, kClassId);
    RegCloseKey(approved);
  }
}

DWORD Regsvr32(const std::string& dllPath, bool unregister) {
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, MAX_PATH);
  const std::string exe = std::string(system) + "\\regsvr32.exe";
  return testsupport::RunProcess(exe, "regsvr32.exe " + std::string(unregister ? "/u " : "") + "/s \"" + dllPath + "\"");
}

} // namespace servertest
