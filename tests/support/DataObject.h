#pragma once
// A data object as the shell hands it to a context-menu handler: it serves CF_HDROP
// from a DROPFILES block in global memory, or serves no file list at all.
#include <windows.h>
#include <objidl.h>
#include <string>
#include <vector>

namespace testsupport {

// DROPFILES blocks made as the shell makes them.
HGLOBAL MakeDropFilesA(const std::vector<std::string>& paths);
HGLOBAL MakeDropFilesW(const std::vector<std::wstring>& paths);
// A block with exactly these bytes (header included), for malformed lists.
HGLOBAL MakeRawBlock(const std::string& bytes);
// The bytes of a DROPFILES header, and of wide text, to build such blocks from.
std::string DropFilesHeader(DWORD pFiles, BOOL wide);
std::string WideBytes(const std::wstring& text);

// Frees a global block at the end of a test.
class TGlobalBlock {
public:
  explicit TGlobalBlock(HGLOBAL block) : FBlock(block) {}
  ~TGlobalBlock() { GlobalFree(FBlock); }
  TGlobalBlock(const TGlobalBlock&) = delete;
  TGlobalBlock& operator=(const TGlobalBlock&) = delete;
  HGLOBAL Get() const { return FBlock; }

private:
  HGLOBAL FBlock;
};

// Every name of a DROPFILES block as the system's DragQueryFileA gives it, each read
// into a buffer of its own length.
std::vector<std::string> DragQueryAll(HGLOBAL block);

class TTestDataObject final : public IDataObject {
public:
  // Takes ownership of block; a null block means the object has no CF_HDROP.
  static TTestDataObject* Create(HGLOBAL block);
  static TTestDataObject* CreateA(const std::vector<std::string>& paths) { return Create(MakeDropFilesA(paths)); }
  static TTestDataObject* CreateW(const std::vector<std::wstring>& paths) { return Create(MakeDropFilesW(paths)); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override;
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  // From now on GetData answers CF_HDROP with a stream over the block, whatever medium
  // was asked for: a data object that does not keep to the request.
  void ServeAsStream() { FServeAsStream = true; }

  LONG RefCount() const { return FRefs; }
  int GetDataCalls() const { return FGetDataCalls; }
  // The format of the last GetData call.
  const FORMATETC& LastFormat() const { return FLastFormat; }
  // Media handed out by GetData and not yet released with ReleaseStgMedium.
  LONG OutstandingMedia() const { return FOutstanding; }

private:
  explicit TTestDataObject(HGLOBAL block) : FBlock(block) {}
  ~TTestDataObject();

  // Released through the medium's pUnkForRelease, so the test sees the release.
  struct TMediumOwner final : IUnknown {
    TTestDataObject* Owner;
    HGLOBAL Copy;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override;
  };

  HGLOBAL FBlock;
  LONG FRefs = 1;
  int FGetDataCalls = 0;
  FORMATETC FLastFormat = {};
  LONG FOutstanding = 0;
  bool FServeAsStream = false;
};

} // namespace testsupport
