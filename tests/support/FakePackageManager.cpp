#include "support/FakePackageManager.h"

#include <objbase.h>

namespace testsupport {

namespace {

TFakePackageManager g_fake;

typedef void* TWinString;  // HSTRING
const wchar_t* StringText(TWinString string) {
  typedef PCWSTR(WINAPI * TRawBuffer)(TWinString, UINT32*);
  static const TRawBuffer raw = reinterpret_cast<TRawBuffer>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("combase.dll"), "WindowsGetStringRawBuffer")));
  return string && raw ? raw(string, nullptr) : L"";
}

struct TFakeObject {
  void** Vtable;
};
const IID kIidInspectable = {0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
const IID kIidPackageManager = {0x9A7D4B65, 0x5E8F, 0x4FC7, {0xA2, 0xE5, 0x7F, 0x69, 0x25, 0xCB, 0x8B, 0x53}};
const IID kIidPackage = {0x163C792F, 0xBD75, 0x413C, {0xBF, 0x23, 0xB1, 0xFE, 0x7B, 0x95, 0xD8, 0x25}};
const IID kIidPackage3 = {0x5F738B61, 0xF86A, 0x4917, {0x93, 0xD1, 0xF1, 0xEE, 0x9D, 0x3B, 0x35, 0xD9}};
const IID kIidPackageStatus = {0x5FE74F71, 0xA365, 0x4C09, {0xA0, 0x2D, 0x04, 0x6D, 0x52, 0x5E, 0xA1, 0xDA}};
extern TFakeObject g_manager, g_package, g_package3, g_status;

HRESULT STDMETHODCALLTYPE FakeQueryInterface(TFakeObject* self, REFIID iid, void** out) {
  *out = nullptr;
  const bool common = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidInspectable);
  if (self == &g_manager && (common || IsEqualIID(iid, kIidPackageManager))) *out = &g_manager;
  if ((self == &g_package || self == &g_package3) && (common || IsEqualIID(iid, kIidPackage))) *out = &g_package;
  if ((self == &g_package || self == &g_package3) && IsEqualIID(iid, kIidPackage3)) *out = &g_package3;
  if (self == &g_status && (common || IsEqualIID(iid, kIidPackageStatus))) *out = &g_status;
  return *out ? S_OK : E_NOINTERFACE;
}
// Static objects: counting their references would tell nothing.
ULONG STDMETHODCALLTYPE FakeAddRef(TFakeObject*) { return 2; }
ULONG STDMETHODCALLTYPE FakeRelease(TFakeObject*) { return 1; }
HRESULT STDMETHODCALLTYPE WrongSlot(TFakeObject*) {
  InterlockedIncrement(&g_fake.WrongSlots);
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FakeFindPackageForUser(TFakeObject*, TWinString sid, TWinString fullName, TFakeObject** package) {
  InterlockedIncrement(&g_fake.StatusQueries);
  *package = nullptr;
  if (sid && *StringText(sid)) return E_ACCESSDENIED;  // another user's: not asked
  g_fake.StatusAskedFor = StringText(fullName);
  if (g_fake.Installed && g_fake.Installed(g_fake.StatusAskedFor)) *package = &g_package;
  return S_OK;  // null: no such package for this user
}
HRESULT STDMETHODCALLTYPE FakeGetStatus(TFakeObject*, TFakeObject** status) {
  *status = &g_status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE FakeVerifyIsOk(TFakeObject*, BYTE* ok) {
  *ok = g_fake.StatusOk ? 1 : 0;
  return S_OK;
}

// Slots 0 to 2 IUnknown, 3 to 5 IInspectable, then the interface's own.
void* g_managerSlots[22];
void* g_packageSlots[10];
void* g_package3Slots[9];
void* g_statusSlots[18];
TFakeObject g_manager = {g_managerSlots}, g_package = {g_packageSlots}, g_package3 = {g_package3Slots},
            g_status = {g_statusSlots};
void FillSlots(void** slots, size_t count, size_t own, void* method) {
  for (size_t i = 0; i < count; ++i) slots[i] = reinterpret_cast<void*>(&WrongSlot);
  slots[0] = reinterpret_cast<void*>(&FakeQueryInterface);
  slots[1] = reinterpret_cast<void*>(&FakeAddRef);
  slots[2] = reinterpret_cast<void*>(&FakeRelease);
  if (method) slots[own] = method;
}
void MakeFakeObjects() {
  FillSlots(g_managerSlots, 22, 21, reinterpret_cast<void*>(&FakeFindPackageForUser));
  FillSlots(g_packageSlots, 10, 0, nullptr);
  FillSlots(g_package3Slots, 9, 6, reinterpret_cast<void*>(&FakeGetStatus));
  FillSlots(g_statusSlots, 18, 6, reinterpret_cast<void*>(&FakeVerifyIsOk));
}

HRESULT WINAPI ActivateInstance(TWinString classId, TFakeObject** instance) {
  *instance = nullptr;
  if (!g_fake.Present) return REGDB_E_CLASSNOTREG;
  if (std::wstring(StringText(classId)) != L"Windows.Management.Deployment.PackageManager") return E_INVALIDARG;
  *instance = &g_manager;
  return S_OK;
}

} // namespace

TFakePackageManager& ResetFakePackageManager(bool (*installed)(const std::wstring& fullName)) {
  g_fake.Present = true;
  g_fake.StatusOk = true;
  g_fake.Installed = installed;
  g_fake.StatusQueries = 0;
  g_fake.WrongSlots = 0;
  g_fake.StatusAskedFor.clear();
  MakeFakeObjects();
  return g_fake;
}

TFakePackageManager& FakePackageManager() { return g_fake; }

void* FakeRoActivateInstance() { return reinterpret_cast<void*>(&ActivateInstance); }

} // namespace testsupport
