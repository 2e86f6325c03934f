// The four entry points through which COM and registration tools reach the server.
// Each catches everything: nothing may unwind into the host.
#include <windows.h>
#include <objbase.h>

#include "environment/BoundedWork.h"
#include "vcl/ComObj.h"

extern "C" {

HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  try {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    vcl::TComObjectFactory* factory = vcl::ComServer ? vcl::ComServer->FindFactory(rclsid) : nullptr;
    if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(riid, ppv);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT WINAPI DllCanUnloadNow() {
  try {
    // Late file-system work holds a reference of its own, but the module is not idle.
    if (environment::LateWorkCount() != 0) return S_FALSE;
    return !vcl::ComServer || vcl::ComServer->CanUnloadNow() ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

HRESULT WINAPI DllRegisterServer() {
  try {
    if (!vcl::ComServer) return E_FAIL;
    vcl::ComServer->UpdateRegistry(true);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT WINAPI DllUnregisterServer() {
  try {
    if (!vcl::ComServer) return E_FAIL;
    vcl::ComServer->UpdateRegistry(false);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

} // extern "C"
