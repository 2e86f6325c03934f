// The COM object frame as a COM client sees it: objects made by a class factory, with
// interlocked reference counts, QueryInterface over the declared interfaces only, one
// identity, aggregation, ISupportErrorInfo, the construction-time step and the
// module-wide count of live objects.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "vcl/AutoHandle.h"
#include "vcl/ComObj.h"

namespace {

// {6B2F7E55-3C1A-4D8E-9F21-0A4B5C6D7E81}: a class that exists only in this test.
const CLSID CLSID_TestObject = {0x6b2f7e55, 0x3c1a, 0x4d8e, {0x9f, 0x21, 0x0a, 0x4b, 0x5c, 0x6d, 0x7e, 0x81}};

// A frame object with one interface of its own (IPersist) and a record of its life.
class TTestObject : public vcl::TComObject, public IPersist {
public:
  VCL_FORWARD_IUNKNOWN

  TTestObject() { InterlockedIncrement(&Constructed); }
  ~TTestObject() override { InterlockedIncrement(&Destroyed); }

  void Initialize() override {
    InterlockedIncrement(&InitializeCalls);
    RefCountAtInitialize = RefCount();
    Initialized = true;
    if (ThrowFromInitialize) throw std::runtime_error("construction step failed");
  }

  STDMETHODIMP GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_TestObject;
    return Initialized ? S_OK : E_UNEXPECTED;
  }

  static void Reset() {
    Constructed = Destroyed = InitializeCalls = 0;
    RefCountAtInitialize = -1;
    ThrowFromInitialize = ThrowFromGetInterface = false;
    Last = nullptr;
  }
  static TTestObject* Create() {
    Last = new TTestObject;
    return Last;
  }

  // Changed from several threads in the thread tests.
  static LONG Constructed, Destroyed, InitializeCalls;
  static LONG RefCountAtInitialize;
  static bool ThrowFromInitialize, ThrowFromGetInterface;
  static TTestObject* Last;

  bool Initialized = false;

protected:
  void* GetInterface(REFIID riid) override {
    if (ThrowFromGetInterface) throw std::runtime_error("lookup failed");
    if (IsEqualIID(riid, IID_IPersist)) return static_cast<IPersist*>(this);
    return vcl::TComObject::GetInterface(riid);
  }
};

LONG TTestObject::Constructed = 0;
LONG TTestObject::Destroyed = 0;
LONG TTestObject::InitializeCalls = 0;
LONG TTestObject::RefCountAtInitialize = -1;
bool TTestObject::ThrowFromInitialize = false;
bool TTestObject::ThrowFromGetInterface = false;
TTestObject* TTestObject::Last = nullptr;

vcl::TComObject* CreateTestObject() { return TTestObject::Create(); }

// An outer object that aggregates one frame object and exposes its IPersist.
class TOuter final : public IUnknown {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(riid, IID_IPersist) && Inner) return Inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&Refs)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&Refs);
    if (n == 0) {
      if (Inner) Inner->Release();
      delete this;
    }
    return static_cast<ULONG>(n);
  }

  LONG Refs = 1;
  IUnknown* Inner = nullptr;  // the inner object's own IUnknown
};

// Thread bodies: references taken and dropped, objects made and freed, all at once.
struct TRefWork {
  IPersist* Object;
  int Rounds;
};

DWORD WINAPI RefWorker(void* arg) {
  auto* w = static_cast<TRefWork*>(arg);
  for (int i = 0; i < w->Rounds; ++i) w->Object->AddRef();
  for (int i = 0; i < w->Rounds; ++i) w->Object->Release();
  for (int i = 0; i < w->Rounds; ++i) w->Object->AddRef();
  return 0;
}

struct TCreateWork {
  vcl::TComObjectFactory* Factory;
  int Rounds;
  LONG Failures;
};

DWORD WINAPI CreateWorker(void* arg) {
  auto* w = static_cast<TCreateWork*>(arg);
  for (int i = 0; i < w->Rounds; ++i) {
    IUnknown* u = nullptr;
    if (FAILED(w->Factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&u))) || !u) {
      InterlockedIncrement(&w->Failures);
      continue;
    }
    u->Release();
  }
  return 0;
}

class ComObject : public ::testing::Test {
protected:
  void SetUp() override {
    TTestObject::Reset();
    saved = vcl::ComServer;
    server = new vcl::TComServer(GetModuleHandleA(nullptr));
    vcl::ComServer = server;
    factory = new vcl::TComObjectFactory(server, &CreateTestObject, CLSID_TestObject, "", "frame test",
                                         vcl::ciMultiInstance, vcl::tmApartment);
  }
  void TearDown() override {
    delete factory;
    vcl::ComServer = saved;
    delete server;
  }

  // A new stand-alone object, asked for IPersist.
  IPersist* NewObject() {
    IPersist* p = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&p)), S_OK);
    return p;
  }

  vcl::TComServer* saved = nullptr;
  vcl::TComServer* server = nullptr;
  vcl::TComObjectFactory* factory = nullptr;
};

TEST_F(ComObject, ConstructionStepRunsOnceBeforeAnyInterfaceIsHandedOut) {
  IPersist* p = NewObject();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(TTestObject::InitializeCalls, 1);
  EXPECT_EQ(TTestObject::RefCountAtInitialize, 0);  // nobody held it yet
  CLSID clsid = {};
  EXPECT_EQ(p->GetClassID(&clsid), S_OK);  // the derived step ran, not an empty base one
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestObject));
  p->Release();
}

TEST_F(ComObject, FailingConstructionStepDestroysTheObject) {
  TTestObject::ThrowFromInitialize = true;
  IPersist* p = reinterpret_cast<IPersist*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&p)), E_UNEXPECTED);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(TTestObject::Constructed, 1);
  EXPECT_EQ(TTestObject::Destroyed, 1);
  EXPECT_EQ(server->ObjectCount(), 0);
}

TEST_F(ComObject, ReferenceCountGovernsTheObjectsLife) {
  IPersist* p = NewObject();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(TTestObject::Last->RefCount(), 1);
  EXPECT_EQ(p->AddRef(), 2u);
  EXPECT_EQ(p->Release(), 1u);
  EXPECT_EQ(TTestObject::Destroyed, 0);
  EXPECT_EQ(p->Release(), 0u);
  EXPECT_EQ(TTestObject::Destroyed, 1);
}

TEST_F(ComObject, LiveObjectCountFollowsCreationAndDestruction) {
  EXPECT_TRUE(server->CanUnloadNow());
  IPersist* a = NewObject();
  IPersist* b = NewObject();
  EXPECT_EQ(server->ObjectCount(), 2);
  EXPECT_FALSE(server->CanUnloadNow());
  a->Release();
  EXPECT_EQ(server->ObjectCount(), 1);
  b->Release();
  EXPECT_EQ(server->ObjectCount(), 0);
  EXPECT_TRUE(server->CanUnloadNow());
}

TEST_F(ComObject, AnUnsupportedInterfaceAtCreationDestroysTheObject) {
  IDispatch* d = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)), E_NOINTERFACE);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(TTestObject::Destroyed, 1);
  EXPECT_EQ(server->ObjectCount(), 0);
}

TEST_F(ComObject, QueryInterfaceAnswersTheDeclaredInterfacesOnly) {
  IPersist* p = NewObject();
  ASSERT_NE(p, nullptr);
  struct TCase {
    const IID* iid;
    const char* name;
    HRESULT expected;
  };
  const TCase cases[] = {
      {&IID_IUnknown, "IUnknown", S_OK},
      {&IID_IPersist, "IPersist", S_OK},
      {&IID_ISupportErrorInfo, "ISupportErrorInfo", S_OK},
      {&IID_IDispatch, "IDispatch", E_NOINTERFACE},
      {&IID_IClassFactory, "IClassFactory", E_NOINTERFACE},
      {&IID_IPersistStream, "IPersistStream", E_NOINTERFACE},
      {&IID_IMarshal, "IMarshal", E_NOINTERFACE},
  };
  for (const TCase& c : cases) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->QueryInterface(*c.iid, &out), c.expected) << c.name;
    if (c.expected == S_OK) {
      ASSERT_NE(out, nullptr) << c.name;
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr) << c.name;
    }
  }
  EXPECT_EQ(p->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(TTestObject::Last->RefCount(), 1);  // every handed-out reference came back
  p->Release();
  EXPECT_EQ(TTestObject::Destroyed, 1);
}

TEST_F(ComObject, EveryInterfaceLeadsToTheSameIdentity) {
  IPersist* p = NewObject();
  ASSERT_NE(p, nullptr);
  ISupportErrorInfo* sei = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
  IUnknown* fromPersist = nullptr;
  IUnknown* fromErrorInfo = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromPersist)), S_OK);
  ASSERT_EQ(sei->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromErrorInfo)), S_OK);
  EXPECT_EQ(fromPersist, fromErrorInfo);
  // And back again from the identity.
  IPersist* again = nullptr;
  ASSERT_EQ(fromPersist->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, p);
  again->Release();
  fromErrorInfo->Release();
  fromPersist->Release();
  sei->Release();
  EXPECT_EQ(p->Release(), 0u);
}

TEST_F(ComObject, SupportsErrorInfoForItsOwnInterfacesOnly) {
  IPersist* p = NewObject();
  ASSERT_NE(p, nullptr);
  ISupportErrorInfo* sei = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IPersist), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_ISupportErrorInfo), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IUnknown), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
  sei->Release();
  p->Release();
}

TEST_F(ComObject, NoExceptionLeavesQueryInterface) {
  IPersist* p = NewObject();
  ASSERT_NE(p, nullptr);
  IUnknown* identity = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  ISupportErrorInfo* sei = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
  TTestObject::ThrowFromGetInterface = true;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_TRUE(FAILED(p->QueryInterface(IID_IDispatch, &out)));
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_TRUE(FAILED(identity->QueryInterface(IID_IPersist, &out)));  // the object's own IUnknown
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IPersist), S_FALSE);
  TTestObject::ThrowFromGetInterface = false;
  sei->Release();
  identity->Release();
  EXPECT_EQ(p->Release(), 0u);
}

TEST_F(ComObject, ReferenceCountIsSafeAcrossThreads) {
  IPersist* p = NewObject();
  ASSERT_NE(p, nullptr);
  const int kThreads = 8;
  const int kRounds = 200000;
  TRefWork work = {p, kRounds};
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.push_back(CreateThread(nullptr, 0, &RefWorker, &work, 0, nullptr));
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (HANDLE h : threads) CloseHandle(h);
  ASSERT_EQ(TTestObject::Destroyed, 0);
  EXPECT_EQ(TTestObject::Last->RefCount(), 1 + kThreads * kRounds);
  for (int i = 0; i < kThreads * kRounds; ++i) p->Release();
  EXPECT_EQ(p->Release(), 0u);
  EXPECT_EQ(TTestObject::Destroyed, 1);
}

TEST_F(ComObject, LiveObjectCountIsSafeAcrossThreads) {
  const int kThreads = 8;
  const int kRounds = 20000;
  TCreateWork work = {factory, kRounds, 0};
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.push_back(CreateThread(nullptr, 0, &CreateWorker, &work, 0, nullptr));
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (HANDLE h : threads) CloseHandle(h);
  EXPECT_EQ(work.Failures, 0);
  EXPECT_EQ(server->ObjectCount(), 0);
}

TEST_F(ComObject, AggregatedObjectDelegatesToItsOuterObject) {
  TOuter* outer = new TOuter;
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner, static_cast<IUnknown*>(outer));  // the inner object's own identity
  outer->Inner = inner;
  EXPECT_EQ(server->ObjectCount(), 1);

  IPersist* p = nullptr;
  ASSERT_EQ(outer->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&p)), S_OK);
  EXPECT_EQ(outer->Refs, 2);  // the inner interface's reference is the outer object's
  EXPECT_EQ(TTestObject::Last->RefCount(), 1);
  IUnknown* identity = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
  identity->Release();
  // An interface the outer object does not expose is not reached through the inner one.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(p->QueryInterface(IID_ISupportErrorInfo, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  p->AddRef();
  EXPECT_EQ(outer->Refs, 3);
  p->Release();
  p->Release();
  EXPECT_EQ(outer->Refs, 1);

  outer->Release();  // releases the inner object too
  EXPECT_EQ(TTestObject::Destroyed, 1);
  EXPECT_EQ(server->ObjectCount(), 0);
}

TEST_F(ComObject, AggregationAsksForTheInnerUnknown) {
  TOuter* outer = new TOuter;
  IPersist* p = reinterpret_cast<IPersist*>(1);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IPersist, reinterpret_cast<void**>(&p)), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(TTestObject::Constructed, 0);  // nothing was made
  EXPECT_EQ(outer->Refs, 1);
  outer->Release();
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

// An object made by hand and asked for an interface: the first reference goes to the
// caller, or nobody could reach the object, and it must be gone.
TEST_F(ComObject, NewObjectWithoutTheInterfaceAskedForIsDeleted) {
  struct TCase {
    const char* Name;
    const IID* Iid;
    bool ThrowFromGetInterface;
    bool WithOut;
    HRESULT Expected;
  };
  const TCase cases[] = {
      {"declared interface", &IID_IPersist, false, true, S_OK},
      {"undeclared interface", &IID_IDispatch, false, true, E_NOINTERFACE},
      {"lookup raises", &IID_IPersist, true, true, E_UNEXPECTED},
      {"no out parameter", &IID_IPersist, false, false, E_POINTER},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestObject::Reset();
    TTestObject::ThrowFromGetInterface = c.ThrowFromGetInterface;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(vcl::QueryNewObject(TTestObject::Create(), *c.Iid, c.WithOut ? &out : nullptr), c.Expected);
    TTestObject::ThrowFromGetInterface = false;
    if (SUCCEEDED(c.Expected)) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(TTestObject::Destroyed, 0);
      EXPECT_EQ(TTestObject::Last->RefCount(), 1);
      static_cast<IUnknown*>(out)->Release();
    } else if (c.WithOut) {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(TTestObject::Destroyed, 1);
    EXPECT_EQ(server->ObjectCount(), 0);
  }
}

// One reference per owner whatever way an owner is handed on: a reference too few shows
// as an object destroyed while held, one too many as an object never destroyed.
TEST_F(ComObject, PointerHandedOnKeepsOneReferencePerOwner) {
  vcl::TComPtr<IPersist> first = vcl::TComPtr<IPersist>::Adopt(NewObject());
  ASSERT_NE(first.Get(), nullptr);
  TTestObject* object = TTestObject::Last;
  EXPECT_EQ(object->RefCount(), 1);

  vcl::TComPtr<IPersist> moved(std::move(first));
  EXPECT_EQ(first.Get(), nullptr);
  EXPECT_EQ(moved.Get(), static_cast<IPersist*>(object));
  EXPECT_EQ(object->RefCount(), 1);

  vcl::TComPtr<IPersist>& same = moved;
  moved = std::move(same);
  EXPECT_EQ(object->RefCount(), 1);

  {
    vcl::TComPtr<IPersist> second = vcl::TComPtr<IPersist>::AddRefTo(moved.Get());
    EXPECT_EQ(object->RefCount(), 2);
    moved = std::move(second);  // two owners of one object become one
    EXPECT_EQ(object->RefCount(), 1);
  }

  std::vector<vcl::TComPtr<IPersist>> grown;
  for (int i = 0; i < 20; ++i) grown.push_back(vcl::TComPtr<IPersist>::AddRefTo(moved.Get()));
  EXPECT_EQ(object->RefCount(), 21);
  grown.clear();
  EXPECT_EQ(object->RefCount(), 1);

  // Onto an owner of another object: that one goes, this one stays.
  vcl::TComPtr<IPersist> other = vcl::TComPtr<IPersist>::Adopt(NewObject());
  other = std::move(moved);
  EXPECT_EQ(TTestObject::Destroyed, 1);
  EXPECT_EQ(object->RefCount(), 1);
  other.Reset();
  EXPECT_EQ(TTestObject::Destroyed, 2);
  EXPECT_EQ(server->ObjectCount(), 0);
}

} // namespace
