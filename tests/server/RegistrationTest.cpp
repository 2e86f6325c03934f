// Registration as a registration tool and COM see it: Wine's real regsvr32 writes and
// removes the entries in the real registry, and COM then creates the handler from them.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>

#include "ModuleIdentifiers.h"
#include "support/ImportPatch.h"
#include "support/ModulePaths.h"
#include "support/ServerFixture.h"
#include "support/TempDir.h"
#include "support/TestRegistry.h"

namespace servertest {

namespace {

using testsupport::DllPath;

const std::string kDllName = testsupport::DllName();

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

std::string LongPath(const std::string& path) {
  char buffer[MAX_PATH] = {};
  DWORD n = GetLongPathNameA(path.c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
}

// Creates the handler the way the shell does, from the registration alone, and returns
// the file of the module that COM loaded for it (empty when it could not).
std::string CreateFromRegistration() {
  EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  std::string module;
  IShellExtInit* init = nullptr;
  HRESULT hr = CoCreateInstance(kHandlerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                reinterpret_cast<void**>(&init));
  EXPECT_EQ(hr, S_OK);
  if (SUCCEEDED(hr) && init) {
    IContextMenu* menu = nullptr;
    EXPECT_EQ(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
    if (menu) menu->Release();
    module = testsupport::ServingModule(init);
    init->Release();
  }
  CoFreeUnusedLibrariesEx(0, 0);
  CoUninitialize();
  return module;
}

// The lines of the entries with these positions in the order of registration.
std::vector<std::string> Entries(const std::string& serverPath, const std::vector<size_t>& positions) {
  const std::vector<TRegEntry> all = ExpectedEntries(serverPath);
  std::vector<TRegEntry> chosen;
  for (size_t i : positions) chosen.push_back(all.at(i));
  return Describe(chosen);
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Takes a key of values away for a test and puts it back with its values afterwards.
class TKeyAway {
public:
  TKeyAway(HKEY root, const std::string& path) : FRoot(root), FPath(path) {
    HKEY key = nullptr;
    FExisted = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (FExisted) {
      for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLen = sizeof name, type = 0, size = 0;
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        TValue v{name, type, std::string(size, '\0')};
        nameLen = sizeof name;
        RegEnumValueA(key, i, name, &nameLen, nullptr, &type, size ? reinterpret_cast<BYTE*>(&v.Data[0]) : nullptr,
                      &size);
        FValues.push_back(v);
      }
      RegCloseKey(key);
    }
    testsupport::DeleteKeyTree(root, path);
  }
  ~TKeyAway() {
    testsupport::DeleteKeyTree(FRoot, FPath);
    if (!FExisted) return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(FRoot, FPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return;
    for (const TValue& v : FValues)
      RegSetValueExA(key, v.Name.c_str(), 0, v.Type, reinterpret_cast<const BYTE*>(v.Data.data()),
                     static_cast<DWORD>(v.Data.size()));
    RegCloseKey(key);
  }
  TKeyAway(const TKeyAway&) = delete;
  TKeyAway& operator=(const TKeyAway&) = delete;

private:
  struct TValue {
    std::string Name;
    DWORD Type;
    std::string Data;
  };
  HKEY FRoot;
  std::string FPath;
  bool FExisted = false;
  std::vector<TValue> FValues;
};

class Registration : public ::testing::Test {
protected:
  TRegistrationCleanup cleanup;
};

} // namespace

// --- registering and unregistering with regsvr32 --------------------------------------

TEST_F(Registration, WritesExactlyTheSevenValuesAndComCreatesTheHandlerFromThem) {
  ASSERT_EQ(Regsvr32(DllPath()), 0u);
  // A path without a blank is written as it is; no ProgID key appears anywhere.
  EXPECT_EQ(DumpRegistration(), Describe(ExpectedEntries(DllPath())));
  std::string module = CreateFromRegistration();
  EXPECT_TRUE(SamePath(module, DllPath())) << module;
}

TEST_F(Registration, ModuleInAFolderWithABlankIsRegisteredByItsShortPath) {
  testsupport::TTempDir temp("srv");
  const std::string copy = temp.MakeDir("with space") + "\\" + kDllName;
  ASSERT_TRUE(CopyFileA(DllPath().c_str(), copy.c_str(), FALSE));
  char shortPath[MAX_PATH] = {};
  DWORD n = GetShortPathNameA(copy.c_str(), shortPath, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  ASSERT_EQ(std::string(shortPath).find(' '), std::string::npos) << shortPath;

  ASSERT_EQ(Regsvr32(copy), 0u);
  EXPECT_EQ(DumpRegistration(), Describe(ExpectedEntries(shortPath)));
  // COM finds the copy by the short path.
  std::string module = CreateFromRegistration();
  EXPECT_TRUE(SamePath(LongPath(module), copy)) << module;
  EXPECT_EQ(Regsvr32(copy, true), 0u);
  EXPECT_TRUE(DumpRegistration().empty());
}

TEST_F(Registration, UnregistrationRemovesEverythingButTheApprovedKey) {
  ASSERT_EQ(Regsvr32(DllPath()), 0u);
  ASSERT_EQ(Regsvr32(DllPath(), true), 0u);
  EXPECT_TRUE(DumpRegistration().empty()) << ::testing::PrintToString(DumpRegistration());
  EXPECT_TRUE(testsupport::KeyExists(HKEY_LOCAL_MACHINE, kApprovedKey));
}

// What unregistration cannot remove, it passes over; the rest still goes.
struct TObstacle {
  const char* Name;
  bool RegisterFirst;
  HKEY ReadOnlyRoot;  // a key given a read-only DACL, or null
  const char* ReadOnlyKey;
  const char* ExtraSubkey;  // a key of someone else below HKEY_CLASSES_ROOT, or null
  bool ExtraKept;
  std::vector<size_t> Remaining;  // positions in the order of registration
};
void PrintTo(const TObstacle& c, std::ostream* os) { *os << c.Name; }


class Unregistration : public Registration, public ::testing::WithParamInterface<TObstacle> {};

TEST_P(Unregistration, PassesOverWhatIsMissingOrCannotBeDeleted) {
  const TObstacle& c = GetParam();
  if (c.RegisterFirst) {
    ASSERT_EQ(Regsvr32(DllPath()), 0u);
  }
  std::unique_ptr<testsupport::TScopedKey> extra;
  if (c.ExtraSubkey) {
    extra.reset(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, c.ExtraSubkey));
    extra->SetString("Note", "kept");
  }
  std::unique_ptr<testsupport::TReadOnlyKey> readOnly;
  if (c.ReadOnlyKey) {
    readOnly.reset(new testsupport::TReadOnlyKey(c.ReadOnlyRoot, c.ReadOnlyKey));
    ASSERT_TRUE(readOnly->Applied());
  }

  EXPECT_EQ(Regsvr32(DllPath(), true), 0u);

  std::vector<std::string> expected = Entries(DllPath(), c.Remaining);
  if (c.ExtraKept)
    expected.push_back("HKCR\\" + std::string(c.ExtraSubkey) + " | Note | kept");
  readOnly.reset();
  EXPECT_EQ(DumpRegistration(), Sorted(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, Unregistration,
    ::testing::Values(
        TObstacle{"NothingRegistered", false, nullptr, nullptr, nullptr, false, {}},
        // The handler key is the module's: it goes with what lies below it.
        TObstacle{"HandlerKeyWithASubkey", true, nullptr, nullptr,
                  "*\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT "\\Extra", false, {}},
        // A class key that holds more than the registration wrote cannot be deleted.
        TObstacle{"ClassKeyWithAnotherSubkey", true, nullptr, nullptr,
                  "CLSID\\" VIDADAZUROVA_HANDLER_CLSID_TEXT "\\Extra", true, {0}},
        TObstacle{"ApprovedKeyThatCannotBeOpened", true, HKEY_LOCAL_MACHINE, kApprovedKey, nullptr, false, {2}}),
    [](const ::testing::TestParamInfo<TObstacle>& info) { return std::string(info.param.Name); });

// --- the approved list ------------------------------------------------------------------

TEST_F(Registration, CreatesTheApprovedKeyWhenItIsMissing) {
  TKeyAway away(HKEY_LOCAL_MACHINE, kApprovedKey);
  ASSERT_FALSE(testsupport::KeyExists(HKEY_LOCAL_MACHINE, kApprovedKey));
  ASSERT_EQ(Regsvr32(DllPath()), 0u);
  EXPECT_EQ(DumpRegistration(), Describe(ExpectedEntries(DllPath())));
}

TEST_F(Registration, SkipsAnApprovedKeyThatCannotBeOpened) {
  HKEY approved = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kApprovedKey, 0, nullptr, 0, KEY_READ, nullptr, &approved, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(approved);
  testsupport::TReadOnlyKey readOnly(HKEY_LOCAL_MACHINE, kApprovedKey);
  ASSERT_TRUE(readOnly.Applied());
  ASSERT_EQ(Regsvr32(DllPath()), 0u);
  EXPECT_EQ(DumpRegistration(), Entries(DllPath(), {0, 1, 3, 4, 5, 6}));
}

// --- registration that cannot write -----------------------------------------------------

// An existing key that grants only reading refuses the write; what was written before
// stays, nothing after it is written.
struct TRefusedKey {
  const char* Name;
  const char* Key;  // below HKEY_CLASSES_ROOT
  std::vector<size_t> Written;
};
void PrintTo(const TRefusedKey& c, std::ostream* os) { *os << c.Name; }


class RefusedRegistration : public Registration, public ::testing::WithParamInterface<TRefusedKey> {};

TEST_P(RefusedRegistration, FailsAndUndoesNothing) {
  const TRefusedKey& c = GetParam();
  testsupport::TScopedKey existing(HKEY_CLASSES_ROOT, c.Key);
  testsupport::TReadOnlyKey readOnly(HKEY_CLASSES_ROOT, c.Key);
  ASSERT_TRUE(readOnly.Applied());

  // regsvr32 reports a failed DllRegisterServer with exit code 5.
  EXPECT_EQ(Regsvr32(DllPath()), 5u);

  std::vector<std::string> expected = Entries(DllPath(), c.Written);
  expected.push_back("HKCR\\" + std::string(c.Key) + " (key without values)");
  EXPECT_EQ(DumpRegistration(), Sorted(expected));
}

INSTANTIATE_TEST_SUITE_P(
    ReadOnlyKeys, RefusedRegistration,
    ::testing::Values(TRefusedKey{"ClassKey", "CLSID\\" VIDADAZUROVA_HANDLER_CLSID_TEXT, {}},
                      TRefusedKey{"FolderHandlerKey", "Folder\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
                                  {0, 1, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<TRefusedKey>& info) { return std::string(info.param.Name); });

// The same for a failure at each step in turn, made through the module's imports: this
// fixes the order of the seven writes, and shows that only an approved-list key that
// cannot be opened is skipped.
namespace {
int g_calls = 0;
int g_failAt = 0;
void* g_original = nullptr;

LONG WINAPI FailingSetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (++g_calls == g_failAt) return ERROR_ACCESS_DENIED;
  return reinterpret_cast<decltype(&RegSetValueExA)>(g_original)(key, name, reserved, type, data, size);
}

LONG WINAPI FailingCreateKey(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM access,
                             LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  if (++g_calls == g_failAt) {
    if (result) *result = nullptr;
    return ERROR_ACCESS_DENIED;
  }
  return reinterpret_cast<decltype(&RegCreateKeyExA)>(g_original)(key, subKey, reserved, cls, options, access,
                                                                  security, result, disposition);
}
} // namespace

struct TFailingStep {
  const char* Function;
  int Step;  // 1 to 7 in the order of registration
};
void PrintTo(const TFailingStep& c, std::ostream* os) { *os << c.Function << " at step " << c.Step; }


class FailingStep : public Registration, public ::testing::WithParamInterface<TFailingStep> {};

TEST_P(FailingStep, EndsRegistrationExceptAnApprovedListThatCannotBeOpened) {
  const TFailingStep& c = GetParam();
  testsupport::TLoadedDll dll;
  ASSERT_NE(dll.Get(), nullptr);
  TComExports com(dll.Get());
  ASSERT_TRUE(com.Complete());
  const bool createFails = std::string(c.Function) == "RegCreateKeyExA";
  HRESULT hr;
  {
    testsupport::TImportPatch patch(dll.Get(), "advapi32.dll", c.Function,
                                    createFails ? reinterpret_cast<void*>(&FailingCreateKey)
                                                : reinterpret_cast<void*>(&FailingSetValue));
    ASSERT_TRUE(patch.Applied());
    g_original = patch.Original();
    g_calls = 0;
    g_failAt = c.Step;
    hr = com.RegisterServer();
  }
  // The approved list is the third step.
  const bool skipped = createFails && c.Step == 3;
  EXPECT_EQ(hr, skipped ? S_OK : E_FAIL);
  EXPECT_EQ(g_calls, skipped ? 7 : c.Step) << "no step runs after the failing one";
  const std::vector<TRegEntry> entries = ExpectedEntries(DllPath());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string data;
    const bool present = testsupport::ReadValue(entries[i].Root, entries[i].Key, entries[i].ValueName, data);
    const bool expected = skipped ? i != 2 : static_cast<int>(i) < c.Step - 1;
    EXPECT_EQ(present, expected) << "value " << i + 1 << ": " << entries[i].Key << " " << entries[i].ValueName;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStep,
    ::testing::Values(TFailingStep{"RegSetValueExA", 1}, TFailingStep{"RegSetValueExA", 2},
                      TFailingStep{"RegSetValueExA", 3}, TFailingStep{"RegSetValueExA", 4},
                      TFailingStep{"RegSetValueExA", 5}, TFailingStep{"RegSetValueExA", 6},
                      TFailingStep{"RegSetValueExA", 7}, TFailingStep{"RegCreateKeyExA", 1},
                      TFailingStep{"RegCreateKeyExA", 2}, TFailingStep{"RegCreateKeyExA", 3},
                      TFailingStep{"RegCreateKeyExA", 4}, TFailingStep{"RegCreateKeyExA", 7}),
    [](const ::testing::TestParamInfo<TFailingStep>& info) {
      return std::string(info.param.Function) + "_" + std::to_string(info.param.Step);
    });

// Unregistration removes in an order of its own: the class's keys, the approved-list
// value, then the three handler keys; a key that cannot be deleted does not stop it.
// Wine deletes a key whatever its DACL says, so the refusal is made through the import.
namespace {
std::vector<std::string> g_deletions;
std::string g_refusedKey;
void* g_deleteKey = nullptr;
void* g_deleteValue = nullptr;

LONG WINAPI RecordingDeleteKey(HKEY key, LPCSTR subKey) {
  const std::string name = subKey ? subKey : "";
  g_deletions.push_back("key " + name);
  if (name == g_refusedKey) return ERROR_ACCESS_DENIED;
  return reinterpret_cast<decltype(&RegDeleteKeyA)>(g_deleteKey)(key, subKey);
}

LONG WINAPI RecordingDeleteValue(HKEY key, LPCSTR name) {
  g_deletions.push_back(std::string("value ") + (name ? name : ""));
  return reinterpret_cast<decltype(&RegDeleteValueA)>(g_deleteValue)(key, name);
}
} // namespace

class UnregistrationOrder : public Registration, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnregistrationOrder, RemovesInOrderAndPassesOverAKeyThatCannotBeDeleted) {
  testsupport::TLoadedDll dll;
  TComExports com(dll.Get());
  ASSERT_TRUE(com.Complete());
  ASSERT_EQ(com.RegisterServer(), S_OK);
  g_deletions.clear();
  g_refusedKey = GetParam();
  {
    testsupport::TImportPatch keys(dll.Get(), "advapi32.dll", "RegDeleteKeyA", reinterpret_cast<void*>(&RecordingDeleteKey));
    testsupport::TImportPatch values(dll.Get(), "advapi32.dll", "RegDeleteValueA",
                                     reinterpret_cast<void*>(&RecordingDeleteValue));
    ASSERT_TRUE(keys.Applied() && values.Applied());
    g_deleteKey = keys.Original();
    g_deleteValue = values.Original();
    EXPECT_EQ(com.UnregisterServer(), S_OK);
  }
  const std::vector<std::string> expected = {
      std::string("key ") + kClassKey + "\\InprocServer32",
      std::string("key ") + kClassKey,
      std::string("value ") + kClassId,
      std::string("key ") + kHandlerKeys[0],
      std::string("key ") + kHandlerKeys[1],
      std::string("key ") + kHandlerKeys[2],
  };
  EXPECT_EQ(g_deletions, expected);
  std::vector<size_t> remaining;
  if (g_refusedKey == kHandlerKeys[1]) remaining = {4};
  EXPECT_EQ(DumpRegistration(), Entries(DllPath(), remaining));
}

INSTANTIATE_TEST_SUITE_P(RefusedKeys, UnregistrationOrder,
                         ::testing::Values("", "Directory\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param ? "DirectoryHandlerKeyRefused" : "NothingRefused");
                         });


// The handler keys are shared by both registry views of 64-bit Windows. While the build
// of the other bitness is registered (its view holds the class's server key), this
// build's unregistration leaves them for that build's hosts; once it is gone, they go
// too. The other build's registration is planted in its view as regsvr32 would leave it.
namespace {

// Where the build of the other bitness registers: the 32-bit view beside a 64-bit
// module, the 64-bit view beside a 32-bit one on 64-bit Windows (all the suites' prefixes).
REGSAM OtherBitnessView() { return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

// The other build's class key with its server key, for the test's lifetime.
class TOtherViewClass {
public:
  TOtherViewClass() {
    Remove();
    HKEY key = nullptr;
    const std::string server = std::string(kClassKey) + "\\InprocServer32";
    FMade = RegCreateKeyExA(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | OtherBitnessView(),
                            nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (!FMade) return;
    const char kOtherPath[] = "C:\\Program Files (x86)\\Vanterholm\\OTHER.DLL";
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kOtherPath), sizeof kOtherPath);
    RegCloseKey(key);
  }
  ~TOtherViewClass() { Remove(); }
  TOtherViewClass(const TOtherViewClass&) = delete;
  TOtherViewClass& operator=(const TOtherViewClass&) = delete;
  bool Made() const { return FMade; }
  // Whether this build's own view sees the planted key: then the views are not apart.
  static bool SeenInOwnView() { return testsupport::KeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32"); }
  void Remove() {
    const std::string server = std::string(kClassKey) + "\\InprocServer32";
    RegDeleteKeyExA(HKEY_CLASSES_ROOT, server.c_str(), OtherBitnessView(), 0);
    RegDeleteKeyExA(HKEY_CLASSES_ROOT, kClassKey, OtherBitnessView(), 0);
  }

private:
  bool FMade = false;
};

bool HandlerKeysPresent(bool present) {
  bool all = true;
  for (const char* key : kHandlerKeys) {
    const bool there = testsupport::KeyExists(HKEY_CLASSES_ROOT, key);
    EXPECT_EQ(there, present) << key;
    all = all && there == present;
  }
  return all;
}

} // namespace

TEST_F(Registration, UnregistrationKeepsTheSharedHandlerKeysWhileTheOtherViewServesTheClass) {
  testsupport::TLoadedDll dll;
  TComExports com(dll.Get());
  ASSERT_TRUE(com.Complete());
  ASSERT_EQ(com.RegisterServer(), S_OK);
  {
    TOtherViewClass other;
    ASSERT_TRUE(other.Made());
    EXPECT_EQ(com.UnregisterServer(), S_OK);
    // This build's own entries are gone all the same; the planted class is the other view's.
    EXPECT_TRUE(HandlerKeysPresent(true));
    ASSERT_FALSE(TOtherViewClass::SeenInOwnView()) << "the views must be apart for this test";
    EXPECT_FALSE(testsupport::KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    const std::vector<std::string> handlerKeysOnly = Entries(DllPath(), {3, 4, 5});
    EXPECT_EQ(DumpRegistration(), handlerKeysOnly);
  }
  // The other build gone too: the next unregistration is the last one.
  EXPECT_EQ(com.UnregisterServer(), S_OK);
  EXPECT_TRUE(HandlerKeysPresent(false));
  EXPECT_TRUE(DumpRegistration().empty()) << ::testing::PrintToString(DumpRegistration());
}

} // namespace servertest
