#include "support/DataObject.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

namespace testsupport {

namespace {

template <class Str>
HGLOBAL MakeDropFiles(const std::vector<Str>& paths, bool wide) {
  using Unit = typename Str::value_type;
  size_t units = 1;
  for (const Str& p : paths) units += p.size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * sizeof(Unit));
  auto* df = static_cast<DROPFILES*>(GlobalLock(block));
  df->pFiles = sizeof(DROPFILES);
  df->fWide = wide;
  Unit* out = reinterpret_cast<Unit*>(reinterpret_cast<BYTE*>(df) + sizeof(DROPFILES));
  for (const Str& p : paths) {
    std::memcpy(out, p.data(), p.size() * sizeof(Unit));
    out += p.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

HGLOBAL CopyBlock(HGLOBAL block) {
  SIZE_T size = GlobalSize(block);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);  // an empty block stays empty
  if (size) {
    void* dst = GlobalLock(copy);
    void* src = GlobalLock(block);
    std::memcpy(dst, src, size);
    GlobalUnlock(block);
    GlobalUnlock(copy);
  }
  return copy;
}

} // namespace

std::vector<std::string> DragQueryAll(HGLOBAL block) {
  std::vector<std::string> names;
  HDROP drop = static_cast<HDROP>(block);
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileA(drop, i, nullptr, 0);
    std::string name(length + 1, '\0');
    name.resize(DragQueryFileA(drop, i, &name[0], length + 1));
    names.push_back(name);
  }
  return names;
}

HGLOBAL MakeDropFilesA(const std::vector<std::string>& paths) { return MakeDropFiles(paths, false); }
HGLOBAL MakeDropFilesW(const std::vector<std::wstring>& paths) { return MakeDropFiles(paths, true); }

HGLOBAL MakeRawBlock(const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (bytes.empty()) return block;
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

std::string DropFilesHeader(DWORD pFiles, BOOL wide) {
  DROPFILES df = {};
  df.pFiles = pFiles;
  df.fWide = wide;
  return std::string(reinterpret_cast<const char*>(&df), sizeof df);
}

std::string WideBytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

TTestDataObject* TTestDataObject::Create(HGLOBAL block) { return new TTestDataObject(block); }

TTestDataObject::~TTestDataObject() {
  if (FBlock) GlobalFree(FBlock);
}

HRESULT TTestDataObject::QueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
    *ppv = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TTestDataObject::AddRef() { return InterlockedIncrement(&FRefs); }

ULONG TTestDataObject::Release() {
  LONG n = InterlockedDecrement(&FRefs);
  if (n == 0) delete this;
  return n;
}

HRESULT TTestDataObject::QueryGetData(FORMATETC* format) {
  if (!FBlock || format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
  if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
  return S_OK;
}

HRESULT TTestDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (out) out->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

HRESULT TTestDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  ++FGetDataCalls;
  if (format) FLastFormat = *format;
  HRESULT hr = QueryGetData(format);
  if (FAILED(hr)) return hr;
  if (FServeAsStream) {
    IStream* stream = nullptr;
    hr = CreateStreamOnHGlobal(CopyBlock(FBlock), TRUE, &stream);
    if (FAILED(hr)) return hr;
    medium->tymed = TYMED_ISTREAM;
    medium->pstm = stream;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  auto* owner = new TMediumOwner;
  owner->Owner = this;
  owner->Copy = CopyBlock(FBlock);
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = owner->Copy;
  medium->pUnkForRelease = owner;
  InterlockedIncrement(&FOutstanding);
  AddRef();  // the medium keeps the object alive until it is released
  return S_OK;
}

ULONG TTestDataObject::TMediumOwner::Release() {
  GlobalFree(Copy);
  TTestDataObject* o = Owner;
  InterlockedDecrement(&o->FOutstanding);
  delete this;
  o->Release();
  return 0;
}

} // namespace testsupport
