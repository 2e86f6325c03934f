// Both builds registered side by side from one folder, each with the regsvr32 of its own
// bitness: one class identifier, whose class key and approved-list entry each registry
// view holds for itself with its own DLL's path, so 64-bit hosts (64-bit Explorer) load
// viDadazUrova64.dll and 32-bit hosts viDadazUrova.dll. The handler keys under
// HKCR\*, Directory and Folder are one set that hosts of both bitnesses share.
// The same cases run in both suites, each from its own side.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "ModuleIdentifiers.h"
#include "support/ModulePaths.h"
#include "support/RegistryViews.h"
#include "support/TempDir.h"

namespace win64test {

namespace {

const CLSID kHandlerClass = VIDADAZUROVA_HANDLER_CLSID_INIT;
const char* const kClassId = VIDADAZUROVA_HANDLER_CLSID_TEXT;
const std::string kClassKey = std::string("CLSID\\") + kClassId;
const char* const kApprovedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const char* const kHandlerKeys[3] = {
    "*\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
    "Directory\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
    "Folder\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
};

const char* OtherDllName() { return sizeof(void*) == 8 ? "viDadazUrova.dll" : "viDadazUrova64.dll"; }

void RemoveRegistrations() {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    DeleteViewTree(HKEY_CLASSES_ROOT, kClassKey, view);
    for (const char* key : kHandlerKeys) DeleteViewTree(HKEY_CLASSES_ROOT, key, view);
    HKEY approved = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kApprovedKey, 0, KEY_SET_VALUE | view, &approved) == ERROR_SUCCESS) {
      RegDeleteValueA(approved, kClassId);
      RegCloseKey(approved);
    }
  }
}

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// The file of the module that COM loads for the handler in this process.
std::string CreatedFrom() {
  std::string module;
  if (FAILED(CoInitialize(nullptr))) return module;
  IShellExtInit* init = nullptr;
  if (SUCCEEDED(CoCreateInstance(kHandlerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                 reinterpret_cast<void**>(&init))) &&
      init) {
    HMODULE served = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(*reinterpret_cast<void**>(init)), &served)) {
      char name[MAX_PATH] = {};
      GetModuleFileNameA(served, name, MAX_PATH);
      module = name;
    }
    init->Release();
  }
  CoFreeUnusedLibrariesEx(0, 0);
  CoUninitialize();
  return module;
}

class TRegistrationsRemoved {
public:
  TRegistrationsRemoved() { RemoveRegistrations(); }
  ~TRegistrationsRemoved() { RemoveRegistrations(); }
  TRegistrationsRemoved(const TRegistrationsRemoved&) = delete;
  TRegistrationsRemoved& operator=(const TRegistrationsRemoved&) = delete;
};

class SideBySide : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Is64BitWindows()) << "only 64-bit Windows has two registry views";
    const char* companion = std::getenv("VIDADAZUROVA_COMPANION_DLL");
    ASSERT_TRUE(companion && *companion) << "run through CTest";
    ASSERT_NE(GetFileAttributesA(companion), INVALID_FILE_ATTRIBUTES)
        << companion << ": build both DLLs (scripts/build.sh)";
    // As the product installs them: both files in one folder.
    own = folder / testsupport::DllName();
    other = folder / OtherDllName();
    ASSERT_TRUE(CopyFileA(testsupport::DllPath().c_str(), own.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(companion, other.c_str(), FALSE));
    ownIs64 = sizeof(void*) == 8;
  }

  void RegisterBoth() {
    ASSERT_EQ(Regsvr32(ownIs64, own), 0u) << Regsvr32Path(ownIs64);
    ASSERT_EQ(Regsvr32(!ownIs64, other), 0u) << Regsvr32Path(!ownIs64);
  }

  // The class as one view holds it, served by dll.
  void ExpectClassIn(REGSAM view, const std::string& dll) {
    SCOPED_TRACE(ViewName(view));
    std::string text;
    ASSERT_TRUE(ReadViewValue(HKEY_CLASSES_ROOT, kClassKey, "", view, text));
    EXPECT_EQ(text, "viDadazUrova");
    ASSERT_TRUE(ReadViewValue(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "", view, text));
    EXPECT_TRUE(SamePath(text, dll)) << text;
    ASSERT_TRUE(ReadViewValue(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "ThreadingModel", view, text));
    EXPECT_EQ(text, "Apartment");
    ASSERT_TRUE(ReadViewValue(HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, view, text));
    EXPECT_EQ(text, "viDadazUrova");
  }

  // The handler keys as a host of this bitness sees them. They are shared, not kept per
  // view; that a host of the other bitness sees the same is the other suite's part.
  void ExpectHandlerKeys(bool present) {
    for (const char* key : kHandlerKeys) {
      std::string text;
      EXPECT_EQ(ReadViewValue(HKEY_CLASSES_ROOT, key, "", 0, text), present) << key;
      if (present) {
        EXPECT_EQ(text, kClassId) << key;
      }
    }
  }

  TRegistrationsRemoved removed;
  testsupport::TTempDir folder{"both"};
  std::string own, other;
  bool ownIs64 = false;
};

} // namespace

TEST_F(SideBySide, EachViewHoldsTheClassWithItsOwnBuildsPath) {
  RegisterBoth();
  ExpectClassIn(OwnView(), own);
  ExpectClassIn(OtherView(), other);
  ExpectHandlerKeys(true);
  // A host of this bitness, as Explorer of this bitness would, loads this build.
  const std::string created = CreatedFrom();
  EXPECT_TRUE(SamePath(created, own)) << created;
}

TEST_F(SideBySide, EitherOrderOfRegistrationGivesTheSameViews) {
  ASSERT_EQ(Regsvr32(!ownIs64, other), 0u);
  ASSERT_EQ(Regsvr32(ownIs64, own), 0u);
  ExpectClassIn(OwnView(), own);
  ExpectClassIn(OtherView(), other);
}

// The handler keys are one set for both bitnesses: the first build to be unregistered
// (a repair, a rollback, one edition's uninstall) leaves them for the hosts of the other
// view, whose class is still registered; the last one takes them along. Both orders, each
// build's regsvr32 in turn.
TEST_F(SideBySide, UnregisteringOneBuildLeavesTheOtherViewsClassAndMenu) {
  struct TOrder {
    const char* Name;
    bool OwnFirst;
  };
  for (const TOrder& order : {TOrder{"this build first", true}, TOrder{"the other build first", false}}) {
    SCOPED_TRACE(order.Name);
    RemoveRegistrations();
    RegisterBoth();
    const bool firstIs64 = order.OwnFirst ? ownIs64 : !ownIs64;
    const REGSAM firstView = order.OwnFirst ? OwnView() : OtherView();
    const REGSAM lastView = order.OwnFirst ? OtherView() : OwnView();
    ASSERT_EQ(Regsvr32(firstIs64, order.OwnFirst ? own : other, true), 0u);
    EXPECT_FALSE(ViewKeyExists(HKEY_CLASSES_ROOT, kClassKey, firstView));
    std::string text;
    EXPECT_FALSE(ReadViewValue(HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, firstView, text));
    ExpectClassIn(lastView, order.OwnFirst ? other : own);
    ExpectHandlerKeys(true);
    if (!order.OwnFirst) {
      // A host of this bitness still gets its menu from this build.
      const std::string created = CreatedFrom();
      EXPECT_TRUE(SamePath(created, own)) << created;
    }

    ASSERT_EQ(Regsvr32(!firstIs64, order.OwnFirst ? other : own, true), 0u);
    EXPECT_FALSE(ViewKeyExists(HKEY_CLASSES_ROOT, kClassKey, lastView));
    EXPECT_FALSE(ReadViewValue(HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, lastView, text));
    ExpectHandlerKeys(false);
  }
}

// One build alone, registered and unregistered, takes the handler keys along: the other
// view holds no class of its own.
TEST_F(SideBySide, UnregisteringTheOnlyRegisteredBuildRemovesTheHandlerKeys) {
  for (const bool ownBuild : {true, false}) {
    SCOPED_TRACE(ownBuild ? "this build" : "the other build");
    RemoveRegistrations();
    const bool is64 = ownBuild ? ownIs64 : !ownIs64;
    const std::string& dll = ownBuild ? own : other;
    ASSERT_EQ(Regsvr32(is64, dll), 0u);
    ExpectHandlerKeys(true);
    ASSERT_EQ(Regsvr32(is64, dll, true), 0u);
    ExpectHandlerKeys(false);
  }
}

TEST_F(SideBySide, ABuildOnlyRegisteredInTheOtherViewIsNotCreatedHere) {
  ASSERT_EQ(Regsvr32(!ownIs64, other), 0u);
  EXPECT_FALSE(ViewKeyExists(HKEY_CLASSES_ROOT, kClassKey, OwnView()));
  // The handler keys point at the class, but this bitness has no server for it.
  EXPECT_EQ(CreatedFrom(), "");
}

} // namespace win64test
