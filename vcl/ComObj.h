#pragma once
// The COM object, factory and server frame that the module's classes sit on:
// reference counting, QueryInterface over declared interfaces, aggregation,
// ISupportErrorInfo, the module-wide counts and the list of class factories.
#include <windows.h>
#include <objbase.h>
#include <string>
#include <vector>

#include "vcl/SysUtils.h"

namespace vcl {

class TComObjectFactory;

// Many readers at once, one writer alone. Built on primitives that exist on every
// Windows the product supports (slim reader/writer locks need Vista).
class TMultiReadExclusiveWriteSynchronizer {
public:
  TMultiReadExclusiveWriteSynchronizer();
  ~TMultiReadExclusiveWriteSynchronizer();
  TMultiReadExclusiveWriteSynchronizer(const TMultiReadExclusiveWriteSynchronizer&) = delete;
  TMultiReadExclusiveWriteSynchronizer& operator=(const TMultiReadExclusiveWriteSynchronizer&) = delete;

  void BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite();

private:
  CRITICAL_SECTION FWriterGate;
  volatile LONG FReaders = 0;
  HANDLE FReadersGone;
};

class TReadLock {
public:
  explicit TReadLock(TMultiReadExclusiveWriteSynchronizer& s) : FSync(s) { FSync.BeginRead(); }
  ~TReadLock() { FSync.EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;
private:
  TMultiReadExclusiveWriteSynchronizer& FSync;
};

class TWriteLock {
public:
  explicit TWriteLock(TMultiReadExclusiveWriteSynchronizer& s) : FSync(s) { FSync.BeginWrite(); }
  ~TWriteLock() { FSync.EndWrite(); }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;
private:
  TMultiReadExclusiveWriteSynchronizer& FSync;
};

// The in-process server: counts live objects and factory references, and owns the
// module's class factories for the module's lifetime.
class TComServer {
public:
  explicit TComServer(HINSTANCE module);
  ~TComServer();  // frees every factory
  TComServer(const TComServer&) = delete;
  TComServer& operator=(const TComServer&) = delete;

  void CountObject(bool created);
  void CountFactory(bool created);
  LONG ObjectCount() const { return FObjectCount; }
  LONG FactoryCount() const { return FFactoryCount; }
  bool CanUnloadNow() const { return FObjectCount == 0 && FFactoryCount == 0; }

  std::string ServerFileName() const;
  const char* ServerKey() const { return "InprocServer32"; }
  HINSTANCE Module() const { return FModule; }

  // Takes ownership of the factory.
  void AddFactory(TComObjectFactory* factory);
  TComObjectFactory* FindFactory(REFCLSID clsid);
  // Registers or unregisters every factory; raises EOleRegistrationError on failure.
  void UpdateRegistry(bool doRegister);

private:
  HINSTANCE FModule;
  volatile LONG FObjectCount = 0;
  volatile LONG FFactoryCount = 0;
  TMultiReadExclusiveWriteSynchronizer FFactoriesLock;
  std::vector<TComObjectFactory*> FFactories;
};

// The module's server object; null outside the module or after it was freed.
extern TComServer* ComServer;

// A COM object. Derived classes add interfaces by overriding GetInterface and
// forwarding their interfaces' IUnknown methods here (VCL_FORWARD_IUNKNOWN).
class TComObject : public ISupportErrorInfo {
public:
  TComObject();
  virtual ~TComObject();
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  // Construction-time step, run once by the creator before any interface is handed out.
  virtual void Initialize() {}

  // Makes the object part of an outer object (aggregation); null means stand-alone.
  void SetController(IUnknown* outer) { FController = outer; }
  IUnknown* Controller() const { return FController ? FController : const_cast<TInner*>(&FInner); }
  LONG RefCount() const { return FRefCount; }

  // Delegating IUnknown: what every interface of the object answers.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // ISupportErrorInfo.
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

  // Non-delegating IUnknown: the object's own identity.
  HRESULT ObjQueryInterface(REFIID riid, void** ppv);
  ULONG ObjAddRef();
  ULONG ObjRelease();
  IUnknown* InnerUnknown() { return &FInner; }

protected:
  // The object's pointer for riid, without a reference, or null when the class
  // does not declare that interface. Overrides ask the base last.
  virtual void* GetInterface(REFIID riid);

private:
  struct TInner : IUnknown {
    TComObject* Owner = nullptr;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner->ObjQueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return Owner->ObjAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Owner->ObjRelease(); }
  };

  TInner FInner;
  IUnknown* FController = nullptr;
  volatile LONG FRefCount = 0;
};

// Hands out the interface riid of an object just made, which nobody holds yet, with the
// object's first reference; deletes the object when it has no such interface, since
// nothing could ever reach it then. *ppv is null on every failure.
HRESULT QueryNewObject(TComObject* object, REFIID riid, void** ppv);

// For a class that adds interfaces to TComObject: their IUnknown slots go to the frame.
#define VCL_FORWARD_IUNKNOWN                                                                   \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                              \
    return ::vcl::TComObject::QueryInterface(riid, ppv);                                       \
  }                                                                                            \
  STDMETHODIMP_(ULONG) AddRef() override { return ::vcl::TComObject::AddRef(); }               \
  STDMETHODIMP_(ULONG) Release() override { return ::vcl::TComObject::Release(); }

enum TClassInstancing { ciInternal = 0, ciSingleInstance = 1, ciMultiInstance = 2 };
enum TThreadingModel { tmSingle = 0, tmApartment = 1, tmFree = 2, tmBoth = 3, tmNeutral = 4 };

// Makes a new, not yet initialised object of a factory's class.
typedef TComObject* (*TComObjectCreator)();

// Class factory of one COM class. Lives as long as the server; its references are
// counted in the server, not used for its own lifetime.
class TComObjectFactory : public IClassFactory {
public:
  TComObjectFactory(TComServer* server, TComObjectCreator creator, REFCLSID clsid,
                    const std::string& className, const std::string& description,
                    TClassInstancing instancing, TThreadingModel threadingModel);
  virtual ~TComObjectFactory() = default;
  TComObjectFactory(const TComObjectFactory&) = delete;
  TComObjectFactory& operator=(const TComObjectFactory&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

  virtual std::string GetProgID();
  // Writes (or removes) the class's registration; raises EOleRegistrationError.
  virtual void UpdateRegistry(bool doRegister);

  REFCLSID ClassID() const { return FClassID; }
  const std::string& ClassName() const { return FClassName; }
  const std::string& Description() const { return FDescription; }
  TComServer* Server() const { return FServer; }
  TThreadingModel ThreadingModel() const { return FThreadingModel; }

private:
  TComServer* FServer;
  TComObjectCreator FCreator;
  CLSID FClassID;
  std::string FClassName;
  std::string FDescription;
  TClassInstancing FInstancing;
  TThreadingModel FThreadingModel;
};

// Registry helpers of the server frame, all under HKEY_CLASSES_ROOT.
// CreateRegKey raises EOleRegistrationError when the key or the value cannot be written.
void CreateRegKey(const std::string& key, const std::string& valueName, const std::string& data,
                  HKEY root = HKEY_CLASSES_ROOT);
void DeleteRegKey(const std::string& key, HKEY root = HKEY_CLASSES_ROOT);
std::string GUIDToString(REFGUID guid);

} // namespace vcl
