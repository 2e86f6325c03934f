#include "vcl/ComObj.h"

#include <new>

#include "vcl/AutoHandle.h"

namespace vcl {

TComServer* ComServer = nullptr;

// --- TMultiReadExclusiveWriteSynchronizer ---------------------------------------------

TMultiReadExclusiveWriteSynchronizer::TMultiReadExclusiveWriteSynchronizer() {
  InitializeCriticalSection(&FWriterGate);
  FReadersGone = CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

TMultiReadExclusiveWriteSynchronizer::~TMultiReadExclusiveWriteSynchronizer() {
  if (FReadersGone) CloseHandle(FReadersGone);
  DeleteCriticalSection(&FWriterGate);
}

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  // Passing the gate means no writer holds it; a waiting writer keeps new readers out.
  EnterCriticalSection(&FWriterGate);
  InterlockedIncrement(&FReaders);
  LeaveCriticalSection(&FWriterGate);
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  if (InterlockedDecrement(&FReaders) == 0) SetEvent(FReadersGone);
}

void TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  EnterCriticalSection(&FWriterGate);
  // The count is checked again after each reset, so a signal left from an earlier
  // reader can never let the writer in while one still reads.
  while (FReaders != 0) {
    ResetEvent(FReadersGone);
    if (FReaders == 0) break;
    WaitForSingleObject(FReadersGone, INFINITE);
  }
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() { LeaveCriticalSection(&FWriterGate); }

// --- TComServer -------------------------------------------------------------------------

TComServer::TComServer(HINSTANCE module) : FModule(module) {}

TComServer::~TComServer() {
  TWriteLock lock(FFactoriesLock);
  for (TComObjectFactory* f : FFactories) delete f;
  FFactories.clear();
}

void TComServer::CountObject(bool created) {
  if (created) InterlockedIncrement(&FObjectCount);
  else InterlockedDecrement(&FObjectCount);
}

void TComServer::CountFactory(bool created) {
  if (created) InterlockedIncrement(&FFactoryCount);
  else InterlockedDecrement(&FFactoryCount);
}

std::string TComServer::ServerFileName() const {
  // Grows the buffer until the whole path fits: modules can live in long paths.
  std::string name(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(FModule, &name[0], static_cast<DWORD>(name.size()));
    if (n == 0) return std::string();
    if (n < name.size()) { name.resize(n); return name; }
    name.resize(name.size() * 2);
  }
}

void TComServer::AddFactory(TComObjectFactory* factory) {
  TWriteLock lock(FFactoriesLock);
  FFactories.push_back(factory);
}

TComObjectFactory* TComServer::FindFactory(REFCLSID clsid) {
  TReadLock lock(FFactoriesLock);
  for (TComObjectFactory* f : FFactories)
    if (IsEqualCLSID(f->ClassID(), clsid)) return f;
  return nullptr;
}

void TComServer::UpdateRegistry(bool doRegister) {
  TReadLock lock(FFactoriesLock);
  for (TComObjectFactory* f : FFactories) f->UpdateRegistry(doRegister);
}

// --- TComObject -------------------------------------------------------------------------

TComObject::TComObject() {
  FInner.Owner = this;
  if (ComServer) ComServer->CountObject(true);
}

TComObject::~TComObject() {
  if (ComServer) ComServer->CountObject(false);
}

void* TComObject::GetInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
  return nullptr;
}

HRESULT TComObject::ObjQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The object's own IUnknown is a COM method too: an outer object and any client
  // holding it call here directly, not through the delegating QueryInterface.
  try {
    void* found = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(&FInner) : GetInterface(riid);
    if (!found) return E_NOINTERFACE;
    static_cast<IUnknown*>(found)->AddRef();
    *ppv = found;
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

ULONG TComObject::ObjAddRef() { return static_cast<ULONG>(InterlockedIncrement(&FRefCount)); }

ULONG TComObject::ObjRelease() {
  LONG n = InterlockedDecrement(&FRefCount);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT TComObject::QueryInterface(REFIID riid, void** ppv) {
  try {
    return Controller()->QueryInterface(riid, ppv);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

ULONG TComObject::AddRef() { return Controller()->AddRef(); }
ULONG TComObject::Release() { return Controller()->Release(); }

HRESULT TComObject::InterfaceSupportsErrorInfo(REFIID riid) {
  try {
    // IUnknown is one of the object's interfaces, though GetInterface leaves it to the frame.
    return (IsEqualIID(riid, IID_IUnknown) || GetInterface(riid)) ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

HRESULT QueryNewObject(TComObject* object, REFIID riid, void** ppv) {
  if (ppv) *ppv = nullptr;
  if (!object) return E_UNEXPECTED;
  const HRESULT hr = object->ObjQueryInterface(riid, ppv);
  if (FAILED(hr)) delete object;
  return hr;
}

// --- TComObjectFactory ------------------------------------------------------------------

TComObjectFactory::TComObjectFactory(TComServer* server, TComObjectCreator creator, REFCLSID clsid,
                                     const std::string& className, const std::string& description,
                                     TClassInstancing instancing, TThreadingModel threadingModel)
    : FServer(server), FCreator(creator), FClassID(clsid), FClassName(className),
      FDescription(description), FInstancing(instancing), FThreadingModel(threadingModel) {}

HRESULT TComObjectFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TComObjectFactory::AddRef() {
  if (FServer) FServer->CountFactory(true);
  return 2;  // the factory lives as long as the server; the count is kept there
}

ULONG TComObjectFactory::Release() {
  if (FServer) FServer->CountFactory(false);
  return 1;
}

HRESULT TComObjectFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  TComObject* obj = nullptr;
  try {
    obj = FCreator();
    if (!obj) return E_UNEXPECTED;
    obj->SetController(outer);
    obj->Initialize();
  } catch (...) {
    delete obj;
    return E_UNEXPECTED;
  }
  return QueryNewObject(obj, riid, ppv);
}

HRESULT TComObjectFactory::LockServer(BOOL lock) {
  HRESULT hr = CoLockObjectExternal(static_cast<IUnknown*>(this), lock, TRUE);
  if (FServer) FServer->CountObject(lock != FALSE);
  return hr;
}

std::string TComObjectFactory::GetProgID() {
  if (FClassName.empty()) return std::string();
  std::string module = FServer ? FServer->ServerFileName() : std::string();
  size_t slash = module.find_last_of("\\/:");
  std::string base = module.substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  return base + "." + FClassName;
}

void TComObjectFactory::UpdateRegistry(bool doRegister) {
  if (FInstancing == ciInternal || !FServer) return;
  const std::string classKey = "CLSID\\" + GUIDToString(FClassID);
  const std::string serverKey = classKey + "\\" + FServer->ServerKey();
  const std::string progID = GetProgID();
  if (doRegister) {
    CreateRegKey(classKey, "", FDescription);
    std::string fileName = FServer->ServerFileName();
    if (fileName.find(' ') != std::string::npos) {
      // Hosts that split the value at blanks still find a short path.
      char shortName[MAX_PATH];
      DWORD n = GetShortPathNameA(fileName.c_str(), shortName, MAX_PATH);
      if (n > 0 && n < MAX_PATH) fileName.assign(shortName, n);
    }
    CreateRegKey(serverKey, "", fileName);
    if (FThreadingModel != tmSingle) {
      static const char* const models[] = {"", "Apartment", "Free", "Both", "Neutral"};
      CreateRegKey(serverKey, "ThreadingModel", models[FThreadingModel]);
    }
    if (!progID.empty()) {
      CreateRegKey(progID, "", FDescription);
      CreateRegKey(progID + "\\Clsid", "", GUIDToString(FClassID));
      CreateRegKey(classKey + "\\ProgID", "", progID);
    }
  } else {
    if (!progID.empty()) {
      DeleteRegKey(classKey + "\\ProgID");
      DeleteRegKey(progID + "\\Clsid");
      DeleteRegKey(progID);
    }
    DeleteRegKey(serverKey);
    DeleteRegKey(classKey);
  }
}

// --- registry helpers -------------------------------------------------------------------

void CreateRegKey(const std::string& key, const std::string& valueName, const std::string& data,
                  HKEY root) {
  TAutoRegKey handle;
  DWORD disposition = 0;
  LONG rc = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                            handle.Receive(), &disposition);
  if (rc != ERROR_SUCCESS) throw EOleRegistrationError("cannot create key " + key);
  rc = RegSetValueExA(handle.Get(), valueName.empty() ? nullptr : valueName.c_str(), 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
  if (rc != ERROR_SUCCESS) throw EOleRegistrationError("cannot write value of " + key);
}

void DeleteRegKey(const std::string& key, HKEY root) { RegDeleteKeyA(root, key.c_str()); }

std::string GUIDToString(REFGUID guid) {
  LPOLESTR wide = nullptr;
  if (FAILED(StringFromCLSID(guid, &wide)) || !wide) throw Exception("StringFromCLSID failed");
  char text[40] = {};
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  CoTaskMemFree(wide);
  return text;
}

} // namespace vcl
