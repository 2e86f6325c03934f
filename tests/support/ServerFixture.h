#pragma once
// What the server tests share: the module's four COM exports taken from a loaded copy,
// the registration a successful DllRegisterServer must leave, the registry state that
// each test removes before and after itself, and regsvr32 as the registration tool.
#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

namespace servertest {

// The handler's class (ModuleIdentifiers.h).
extern const CLSID kHandlerClass;
extern const char* const kClassId;
extern const char* const kClassKey;     // "CLSID\{...}" below HKEY_CLASSES_ROOT
extern const char* const kApprovedKey;  // below HKEY_LOCAL_MACHINE
extern const char* const kHandlerKeys[3];

struct TComExports {
  explicit TComExports(HMODULE dll);
  bool Complete() const { return GetClassObject && CanUnloadNow && RegisterServer && UnregisterServer; }

  HRESULT(WINAPI* GetClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(WINAPI* CanUnloadNow)() = nullptr;
  HRESULT(WINAPI* RegisterServer)() = nullptr;
  HRESULT(WINAPI* UnregisterServer)() = nullptr;
};

struct TRegEntry {
  HKEY Root;
  std::string Key;
  std::string ValueName;  // empty: the default value
  std::string Data;
};

// The seven values of a registration of the module at serverPath, in the order in
// which DllRegisterServer writes them.
std::vector<TRegEntry> ExpectedEntries(const std::string& serverPath);
// The same as lines of DumpRegistration.
std::vector<std::string> Describe(const std::vector<TRegEntry>& entries);

// Every key and value that a registration can touch, one sorted line each: the class key
// and the three handler keys with everything below them, and the approved-list value.
// A key without values shows as a line of its own, so a stray subkey is seen too.
std::vector<std::string> DumpRegistration();

// Removes the class key, the three handler keys and the approved-list value.
void RemoveRegistration();

// Removes the registration when made and again when it goes.
class TRegistrationCleanup {
public:
  TRegistrationCleanup() { RemoveRegistration(); }
  ~TRegistrationCleanup() { RemoveRegistration(); }
  TRegistrationCleanup(const TRegistrationCleanup&) = delete;
  TRegistrationCleanup& operator=(const TRegistrationCleanup&) = delete;
};

// Runs Wine's real regsvr32 silently on the module; returns its exit code.
DWORD Regsvr32(const std::string& dllPath, bool unregister = false);

} // namespace servertest
