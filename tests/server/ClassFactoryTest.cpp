// The module as COM reaches it: DllGetClassObject hands out the one factory, the factory
// creates handlers (also as part of an outer object), and DllCanUnloadNow says whether
// anything the host holds still needs the module.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "support/ImportPatch.h"
#include "support/ModulePaths.h"
#include "support/ServerFixture.h"

namespace servertest {

namespace {

// Neither the handler nor the factory answers for these.
const IID kIID_IContextMenu2 = {0x000214F4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Some other class.
const CLSID kOtherClass = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

// What a failed call must overwrite with null.
void* const kStale = reinterpret_cast<void*>(0x1234);

// Holds the module and its exports for one test. Module-wide state shows up in the answer of
// CanUnloadNow, so a test that ends on S_OK also proves that it gave back every reference and lock
// it took.
class ServerExports : public ::testing::Test {
protected:
  void SetUp() override {
    // Loaded afresh for every test: its counts start from nothing.
    dll.reset(new testsupport::TLoadedDll);
    ASSERT_NE(dll->Get(), nullptr) << testsupport::DllPath();
    // The exports are looked up through the module handle, so the null check has to come first. A
    // fatal failure here makes the test framework skip the test body, while TearDown still runs
    // and copes with com being null.
    com.reset(new TComExports(dll->Get()));
    ASSERT_TRUE(com->Complete());
  }
  void TearDown() override {
    // Reverse order of SetUp: com was made from the handle that dll owns, so it goes first.
    com.reset();
    dll.reset();
  }

  // The caller owns the returned reference and must release it, or CanUnloadNow stays at S_FALSE.
  // If the call leaves its out parameter untouched, the stale marker becomes null, so the caller's
  // null check stops the test instead of a call through address 0x1234. The check is an EXPECT
  // because a fatal assertion cannot be used in a function that returns a value.
  IClassFactory* Factory() {
    void* f = kStale;
    EXPECT_EQ(com->GetClassObject(kHandlerClass, IID_IClassFactory, &f), S_OK);
    return f == kStale ? nullptr : static_cast<IClassFactory*>(f);
  }

  std::unique_ptr<testsupport::TLoadedDll> dll;
  std::unique_ptr<TComExports> com;
};

} // namespace

// --- DllGetClassObject ------------------------------------------------------------------

struct TClassObjectCase {
  // Doubles as the test's name suffix, so it must be unique in the table and made of letters,
  // digits or underscores.
  const char* Name;
  const CLSID* Class;
  const IID* Interface;
  HRESULT Expected;
};
// The test framework finds this by argument-dependent lookup, so it must stay in the namespace of
// the type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const TClassObjectCase& c, std::ostream* os) { *os << c.Name; }


class ClassObject : public ServerExports, public ::testing::WithParamInterface<TClassObjectCase> {};

TEST_P(ClassObject, AnswersForTheHandlerClassOnly) {
  const TClassObjectCase& c = GetParam();
  void* ppv = kStale;
  // ppv goes in stale, so a refusal that merely returns an error without clearing the pointer
  // fails the null check below.
  ASSERT_EQ(com->GetClassObject(*c.Class, *c.Interface, &ppv), c.Expected);
  if (FAILED(c.Expected)) {
    EXPECT_EQ(ppv, nullptr);
  } else {
    ASSERT_NE(ppv, nullptr);
    ASSERT_NE(ppv, kStale);
    // The interface is the factory's, whichever was asked for.
    IClassFactory* factory = nullptr;
    // In the Unknown row ppv may be used only as an IUnknown, so the factory interface is queried
    // for rather than cast to. The query adds a second reference, which has to be released
    // separately from ppv.
    ASSERT_EQ(static_cast<IUnknown*>(ppv)->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IShellExtInit* init = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
    // EXPECT lets the test run on after a failure, so init may be null here.
    if (init) init->Release();
    factory->Release();
    // The handler and the queried reference are gone by now, so S_FALSE can come only from the
    // reference in ppv.
    EXPECT_EQ(com->CanUnloadNow(), S_FALSE) << "the reference handed out is still held";
    static_cast<IUnknown*>(ppv)->Release();
  }
  // Exactly one reference was handed out, and no object stays behind.
  EXPECT_EQ(com->CanUnloadNow(), S_OK);
}

// The other-class rows ask for interfaces the factory does have, so they would succeed if the
// class identifier were ignored. The E_NOINTERFACE rows do the reverse: right class, wrong
// interface.
INSTANTIATE_TEST_SUITE_P(Requests, ClassObject,
                         ::testing::Values(
                             TClassObjectCase{"ClassFactory", &kHandlerClass, &IID_IClassFactory, S_OK},
                             TClassObjectCase{"Unknown", &kHandlerClass, &IID_IUnknown, S_OK},
                             TClassObjectCase{"ContextMenu", &kHandlerClass, &IID_IContextMenu, E_NOINTERFACE},
                             TClassObjectCase{"ClassFactory2", &kHandlerClass, &IID_IClassFactory2, E_NOINTERFACE},
                             TClassObjectCase{"OtherClass", &kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
                             TClassObjectCase{"OtherClassUnknown", &kOtherClass, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
                             TClassObjectCase{"NullClass", &CLSID_NULL, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE}),
                         [](const ::testing::TestParamInfo<TClassObjectCase>& info) { return std::string(info.param.Name); });

TEST_F(ServerExports, ThereIsOneFactory) {
  IClassFactory* first = Factory();
  IClassFactory* second = Factory();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // Both pointers are equal, yet each call handed out its own reference, so two releases are due
  // on the same object.
  if (second) second->Release();
  first->Release();
}

// --- CreateInstance -----------------------------------------------------------------------

// A stand-in for an object that aggregates the handler: it counts what reaches its own
// IUnknown and passes other interfaces on to the inner object.
class TOuter : public IUnknown {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    ++Queries;
    // Under COM's aggregation rules the outer object is the identity of the whole, so this request
    // must not reach the inner object.
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // Inner must be the handler's own unknown. With an interface that delegates to the outer
    // object, the query would come straight back here and recurse without end.
    if (Inner) return Inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Counting is plain, not interlocked, so use it from one thread. Release does not delete at
  // zero, because the tests keep this object on the stack.
  STDMETHODIMP_(ULONG) AddRef() override { ++AddRefs; return static_cast<ULONG>(++Refs); }
  STDMETHODIMP_(ULONG) Release() override { ++Releases; return static_cast<ULONG>(--Refs); }

  // A bare pointer that is not counted here: the test that sets it owns the reference and releases
  // it.
  IUnknown* Inner = nullptr;
  // Starts at 1 for the test's own hold, so balanced use brings it back to 1.
  LONG Refs = 1;
  int Queries = 0, AddRefs = 0, Releases = 0;
};

struct TCreateCase {
  const char* Name;
  bool WithOuter;
  const IID* Interface;
  HRESULT Expected;
};
void PrintTo(const TCreateCase& c, std::ostream* os) { *os << c.Name; }


class CreateInstance : public ServerExports, public ::testing::WithParamInterface<TCreateCase> {};

TEST_P(CreateInstance, HandsOutTheInterfaceOrLeavesNoObject) {
  const TCreateCase& c = GetParam();
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  TOuter outer;
  void* ppv = kStale;
  ASSERT_EQ(factory->CreateInstance(c.WithOuter ? &outer : nullptr, *c.Interface, &ppv), c.Expected);
  // Released before any check, so that the answers of CanUnloadNow below speak for the handler
  // alone.
  factory->Release();
  if (FAILED(c.Expected)) {
    EXPECT_EQ(ppv, nullptr);
    EXPECT_EQ(com->CanUnloadNow(), S_OK) << "a refused request leaves no object alive";
  } else {
    ASSERT_NE(ppv, nullptr);
    ASSERT_NE(ppv, kStale);
    EXPECT_EQ(com->CanUnloadNow(), S_FALSE) << "the handler counts as a live object";
    // Every interface of a stand-alone handler leads to one identity.
    IUnknown* identity = nullptr;
    // COM requires a query for IUnknown to give the same pointer from every interface of an
    // object. The test compares the one reached from the requested interface with the one reached
    // through IContextMenu.
    ASSERT_EQ(static_cast<IUnknown*>(ppv)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    IContextMenu* menu = nullptr;
    ASSERT_EQ(static_cast<IUnknown*>(ppv)->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
    IUnknown* menuIdentity = nullptr;
    ASSERT_EQ(menu->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&menuIdentity)), S_OK);
    EXPECT_EQ(identity, menuIdentity);
    menuIdentity->Release();
    menu->Release();
    identity->Release();
    EXPECT_EQ(com->CanUnloadNow(), S_FALSE) << "one reference is still held";
    static_cast<IUnknown*>(ppv)->Release();
    EXPECT_EQ(com->CanUnloadNow(), S_OK) << "the last release destroys the handler";
  }
  // Says most in the aggregated rows, where the outer object was passed in: the refusal must come
  // without a query or a reference on it.
  EXPECT_EQ(outer.Queries + outer.AddRefs + outer.Releases, 0) << "the outer object was never called";
}

// COM lets an aggregating caller ask for nothing but IUnknown at creation, so the aggregated rows,
// which name other interfaces, expect CLASS_E_NOAGGREGATION.
INSTANTIATE_TEST_SUITE_P(Requests, CreateInstance,
                         ::testing::Values(
                             TCreateCase{"ShellExtInit", false, &IID_IShellExtInit, S_OK},
                             TCreateCase{"ContextMenu", false, &IID_IContextMenu, S_OK},
                             TCreateCase{"Unknown", false, &IID_IUnknown, S_OK},
                             TCreateCase{"SupportErrorInfo", false, &IID_ISupportErrorInfo, S_OK},
                             TCreateCase{"ContextMenu2", false, &kIID_IContextMenu2, E_NOINTERFACE},
                             TCreateCase{"ClassFactory", false, &IID_IClassFactory, E_NOINTERFACE},
                             TCreateCase{"AggregatedContextMenu", true, &IID_IContextMenu, CLASS_E_NOAGGREGATION},
                             TCreateCase{"AggregatedShellExtInit", true, &IID_IShellExtInit, CLASS_E_NOAGGREGATION}),
                         [](const ::testing::TestParamInfo<TCreateCase>& info) { return std::string(info.param.Name); });

TEST_F(ServerExports, CreateInstanceWithoutAnOutParameterIsRefused) {
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  TOuter outer;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, nullptr), E_POINTER);
  // This request would also earn CLASS_E_NOAGGREGATION, so E_POINTER shows that the missing out
  // parameter is checked first.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IContextMenu, nullptr), E_POINTER);
  factory->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_OK);
}

TEST_F(ServerExports, AggregatedHandlerDelegatesToTheOuterObject) {
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  TOuter outer;
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  factory->Release();
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner, static_cast<IUnknown*>(&outer)) << "the handler's own unknown, not the outer one";
  // Creation must not take a reference on the outer object: the outer owns the inner, and a
  // reference back would form a cycle that keeps both alive.
  EXPECT_EQ(outer.Queries + outer.AddRefs + outer.Releases, 0);
  // Needed before the queries through menu below, since the outer object passes all but IUnknown
  // on to Inner.
  outer.Inner = inner;

  // The inner unknown hands out IContextMenu counted on the outer object.
  IContextMenu* menu = nullptr;
  // Asked of inner directly, so outer.Queries stays 0 while outer.Refs goes from 1 to 2.
  ASSERT_EQ(inner->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  EXPECT_EQ(outer.AddRefs, 1);
  menu->AddRef();
  EXPECT_EQ(outer.AddRefs, 2);
  menu->Release();
  EXPECT_EQ(outer.Releases, 1);

  // Its QueryInterface goes to the outer object too, which answers IUnknown itself.
  IUnknown* identity = nullptr;
  ASSERT_EQ(menu->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  IShellExtInit* init = nullptr;
  ASSERT_EQ(menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  // One query for IUnknown, answered by the outer object, and one for IShellExtInit, passed on to
  // inner.
  EXPECT_EQ(outer.Queries, 2);
  init->Release();
  menu->Release();
  // Four AddRefs (menu twice, identity, init) against four Releases: 1 + 4 - 4 = 1.
  EXPECT_EQ(outer.Refs, 1) << "every reference taken through the handler went to the outer object";

  EXPECT_EQ(com->CanUnloadNow(), S_FALSE);
  // The outer object's one reference on the inner unknown keeps the handler alive.
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(com->CanUnloadNow(), S_OK);
}

// An object that cannot be made is reported, not counted.
namespace {
void* (__cdecl* g_realMalloc)(size_t) = nullptr;
bool g_failNextAllocation = false;
// Fails one request and disarms itself first, so later allocations, even within the same call, go
// to the real function. The calling convention must match malloc's, because the module calls this
// through its import slot.
void* __cdecl FailingMalloc(size_t size) {
  if (g_failNextAllocation) {
    g_failNextAllocation = false;
    return nullptr;
  }
  return g_realMalloc(size);
}
} // namespace

TEST_F(ServerExports, CreateInstanceReportsAnObjectThatCannotBeMade) {
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  void* ppv = kStale;
  {
    testsupport::TImportPatch patch(dll->Get(), "msvcrt.dll", "malloc", reinterpret_cast<void*>(&FailingMalloc));
    ASSERT_TRUE(patch.Applied());
    // FailingMalloc calls through this pointer, so it must be set before the module is entered
    // again.
    g_realMalloc = reinterpret_cast<decltype(g_realMalloc)>(patch.Original());
    g_failNextAllocation = true;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, &ppv), E_UNEXPECTED);
    // Tells a failed allocation from an E_UNEXPECTED returned for some other reason: the flag
    // drops only when malloc was really called.
    EXPECT_FALSE(g_failNextAllocation) << "the handler's memory was asked for";
    g_failNextAllocation = false;
  }
  EXPECT_EQ(ppv, nullptr);
  // The factory goes on working.
  IShellExtInit* init = nullptr;
  // Runs after the block has ended the patch's lifetime. Success here and S_OK below show that the
  // failed attempt left nothing counted.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  if (init) init->Release();
  factory->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_OK);
}

// --- DllCanUnloadNow -------------------------------------------------------------------

TEST_F(ServerExports, FactoryReferencesKeepTheModule) {
  EXPECT_EQ(com->CanUnloadNow(), S_OK) << "right after load";
  IClassFactory* first = Factory();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(com->CanUnloadNow(), S_FALSE);
  IUnknown* second = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  // The references go 2, 3, 2, 1 over this line and the two releases. The one left belongs to
  // second, so the module must count references whichever interface they were taken through.
  first->AddRef();
  first->Release();
  first->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_FALSE) << "one of two references is still held";
  second->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_OK);
}

TEST_F(ServerExports, LiveHandlersKeepTheModule) {
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  IShellExtInit* a = nullptr;
  IContextMenu* b = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&b)), S_OK);
  // With the factory reference gone, the two handlers alone account for S_FALSE.
  factory->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_FALSE);
  a->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_FALSE) << "the second handler is still alive";
  b->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_OK);
}

TEST_F(ServerExports, ServerLocksKeepTheModule) {
  // COM may already be initialized on this thread; that gives S_FALSE, which SUCCEEDED accepts and
  // which needs a matching CoUninitialize just the same.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_FALSE) << "locked twice, no reference held";

  // A lock is not tied to the reference it was set through: the factory was released above and is
  // fetched again to unlock. The locks go 2, 1, 0, and the module may unload only at 0.
  factory = Factory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_FALSE) << "one lock is left";

  factory = Factory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(com->CanUnloadNow(), S_OK);
  CoUninitialize();
}

} // namespace servertest
