// The command's class as COM reaches it: a factory of its own beside the context-menu
// handler's, objects that answer IExplorerCommand and IObjectWithSite, an enumerator of the
// seven commands, and DllCanUnloadNow counting every one of them. Registration leaves
// the class to the package.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "ModuleIdentifiers.h"
#include "support/ExplorerHost.h"
#include "support/ModulePaths.h"
#include "support/ServerFixture.h"
#include "support/TestRegistry.h"

using testsupport::kExplorerCommandClass;
using vcl::TComPtr;

namespace explorertest {
namespace {

const char* const kCommandClassKey = "CLSID\\" VIDADAZUROVA_EXPLORER_COMMAND_CLSID_TEXT;
void* const kStale = reinterpret_cast<void*>(0x1234);

class CommandServer : public ::testing::Test {
protected:
  void SetUp() override {
    apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    dll.reset(new testsupport::TLoadedDll);
    ASSERT_NE(dll->Get(), nullptr);
    com.reset(new servertest::TComExports(dll->Get()));
    ASSERT_TRUE(com->Complete());
  }
  void TearDown() override {
    com.reset();
    dll.reset();
    if (SUCCEEDED(apartment)) CoUninitialize();
  }
  IClassFactory* Factory() {
    void* f = kStale;
    EXPECT_EQ(com->GetClassObject(kExplorerCommandClass, IID_IClassFactory, &f), S_OK);
    return f == kStale ? nullptr : static_cast<IClassFactory*>(f);
  }
  HRESULT CanUnload() const { return com->CanUnloadNow(); }

  HRESULT apartment = E_FAIL;
  std::unique_ptr<testsupport::TLoadedDll> dll;
  std::unique_ptr<servertest::TComExports> com;
};

// Neither the command nor its factory answers for these.
const IID kIID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

} // namespace

TEST_F(CommandServer, AFactoryOfItsOwnBesideTheHandlers) {
  auto command = TComPtr<IClassFactory>::Adopt(Factory());
  ASSERT_NE(command.Get(), nullptr);
  TComPtr<IClassFactory> handler;
  ASSERT_EQ(com->GetClassObject(servertest::kHandlerClass, IID_IClassFactory, reinterpret_cast<void**>(handler.Receive())), S_OK);
  EXPECT_NE(static_cast<void*>(command.Get()), static_cast<void*>(handler.Get()));
  void* ppv = kStale;
  EXPECT_EQ(com->GetClassObject(kExplorerCommandClass, IID_IExplorerCommand, &ppv), E_NOINTERFACE);
  EXPECT_EQ(ppv, nullptr);
  TComPtr<IUnknown> unknown;
  EXPECT_EQ(com->GetClassObject(kExplorerCommandClass, IID_IUnknown, reinterpret_cast<void**>(unknown.Receive())), S_OK);

  // Its objects: the command and its site, nothing of the context-menu handler's.
  TComPtr<IExplorerCommand> root;
  ASSERT_EQ(command->CreateInstance(nullptr, IID_IExplorerCommand, reinterpret_cast<void**>(root.Receive())), S_OK);
  TComPtr<IObjectWithSite> site;
  EXPECT_EQ(root->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(site.Receive())), S_OK);
  TComPtr<IUnknown> identity1, identity2;
  root->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity1.Receive()));
  site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity2.Receive()));
  EXPECT_EQ(identity1.Get(), identity2.Get());
  ppv = kStale;
  EXPECT_EQ(root->QueryInterface(kIID_IContextMenu, &ppv), E_NOINTERFACE);
  EXPECT_EQ(ppv, nullptr);
  ppv = kStale;
  EXPECT_EQ(site->GetSite(IID_IUnknown, &ppv), E_FAIL) << "no site was set";
  EXPECT_EQ(ppv, nullptr);

  // Not part of another object, and nothing made for an interface it lacks.
  ppv = kStale;
  EXPECT_EQ(command->CreateInstance(reinterpret_cast<IUnknown*>(site.Get()), IID_IExplorerCommand, &ppv),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(ppv, nullptr);
  ppv = kStale;
  EXPECT_EQ(command->CreateInstance(nullptr, kIID_IContextMenu, &ppv), E_NOINTERFACE);
  EXPECT_EQ(ppv, nullptr);
}

// DllCanUnloadNow answers S_FALSE while anything of the class lives: the factory, the root,
// the enumerator, a clone of it, a single command; S_OK when all are gone.
TEST_F(CommandServer, EveryObjectKeepsTheModuleLoaded) {
  EXPECT_EQ(CanUnload(), S_OK);
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(CanUnload(), S_FALSE);
  IExplorerCommand* root = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IExplorerCommand, reinterpret_cast<void**>(&root)), S_OK);
  factory->Release();
  EXPECT_EQ(CanUnload(), S_FALSE) << "the root";

  IEnumExplorerCommand* list = nullptr;
  ASSERT_EQ(root->EnumSubCommands(&list), S_OK);
  root->Release();
  EXPECT_EQ(CanUnload(), S_FALSE) << "the enumerator";

  IExplorerCommand* first = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(list->Next(1, &first, &fetched), S_OK);
  IEnumExplorerCommand* clone = nullptr;
  ASSERT_EQ(list->Clone(&clone), S_OK);
  list->Release();
  EXPECT_EQ(CanUnload(), S_FALSE) << "the clone";
  clone->Release();
  EXPECT_EQ(CanUnload(), S_FALSE) << "one command";

  // A command holds its site until it goes.
  testsupport::TWindowSite* site = testsupport::TWindowSite::Create(nullptr);
  TComPtr<IObjectWithSite> withSite;
  ASSERT_EQ(first->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(withSite.Receive())), S_OK);
  ASSERT_EQ(withSite->SetSite(site), S_OK);
  EXPECT_EQ(site->RefCount(), 2);
  TComPtr<IOleWindow> back;
  EXPECT_EQ(withSite->GetSite(IID_IOleWindow, reinterpret_cast<void**>(back.Receive())), S_OK);
  EXPECT_EQ(static_cast<void*>(back.Get()), static_cast<void*>(site));
  back.Reset();
  withSite.Reset();
  first->Release();
  EXPECT_EQ(site->RefCount(), 1);
  site->Release();
  EXPECT_EQ(CanUnload(), S_OK);

  // The server lock counts as for the first class.
  factory = Factory();
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(CanUnload(), S_FALSE);
  factory = Factory();
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(CanUnload(), S_OK);
}

// The enumerator keeps to the enumeration rules: counts, positions, clones.
TEST_F(CommandServer, TheEnumeratorCountsAndClonesAsCOMWants) {
  auto factory = TComPtr<IClassFactory>::Adopt(Factory());
  TComPtr<IExplorerCommand> root;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IExplorerCommand, reinterpret_cast<void**>(root.Receive())), S_OK);
  TComPtr<IEnumExplorerCommand> list;
  ASSERT_EQ(root->EnumSubCommands(list.Receive()), S_OK);

  IExplorerCommand* got[10] = {};
  ULONG fetched = 99;
  EXPECT_EQ(list->Next(7, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 7u);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
  fetched = 99;
  EXPECT_EQ(list->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  EXPECT_EQ(list->Reset(), S_OK);
  EXPECT_EQ(list->Skip(3), S_OK);
  TComPtr<IEnumExplorerCommand> clone;
  ASSERT_EQ(list->Clone(clone.Receive()), S_OK);
  fetched = 0;
  EXPECT_EQ(list->Next(10, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 4u);
  GUID fourth = {}, cloneFourth = {};
  got[0]->GetCanonicalName(&fourth);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
  // The clone continues where the list stood, with the same commands.
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
  got[0]->GetCanonicalName(&cloneFourth);
  got[0]->Release();
  EXPECT_TRUE(IsEqualGUID(fourth, cloneFourth));
  EXPECT_EQ(clone->Skip(10), S_FALSE);
  EXPECT_EQ(clone->Next(2, got, nullptr), E_INVALIDARG) << "several without a count";
  EXPECT_EQ(list->Next(1, nullptr, nullptr), E_POINTER);
}

// regsvr32 writes and removes exactly what it did: the class is the package's.
TEST(CommandRegistration, RegistrationLeavesTheClassAlone) {
  servertest::TRegistrationCleanup cleanup;
  testsupport::DeleteKeyTree(HKEY_CLASSES_ROOT, kCommandClassKey);
  ASSERT_EQ(servertest::Regsvr32(testsupport::DllPath()), 0u);
  EXPECT_FALSE(testsupport::KeyExists(HKEY_CLASSES_ROOT, kCommandClassKey));
  EXPECT_EQ(servertest::DumpRegistration(), servertest::Describe(servertest::ExpectedEntries(testsupport::DllPath())));

  // A registration of the class made by another party (as the main job's preview makes
  // one) survives unregistration.
  testsupport::TScopedKey other(HKEY_CURRENT_USER, std::string("Software\\Classes\\") + kCommandClassKey + "\\InprocServer32");
  other.SetString("", testsupport::DllPath());
  ASSERT_EQ(servertest::Regsvr32(testsupport::DllPath(), true), 0u);
  EXPECT_TRUE(testsupport::KeyExists(HKEY_CURRENT_USER, std::string("Software\\Classes\\") + kCommandClassKey));
  EXPECT_TRUE(servertest::DumpRegistration().empty());
  testsupport::DeleteKeyTree(HKEY_CURRENT_USER, std::string("Software\\Classes\\") + kCommandClassKey);
}

} // namespace explorertest
