#include "shellext/qvCustomContextMenu.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "shellext/DropFiles.h"
#include "vcl/AutoHandle.h"

namespace shellext {

namespace {
// The shell's text buffers for verbs and help texts; wider texts are cut here.
const size_t kMaxWidenedChars = 254;
// The hooks' offset for an identifier that does not fit their 32 bits: no entry has it.
const UINT kNoEntry = 0xFFFFFFFF;
}

void TqvShellContextMenu::Initialize() { FFolderMode = false; }

void* TqvShellContextMenu::GetInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IContextMenu)) return static_cast<IContextMenu*>(this);
  if (IsEqualIID(riid, IID_IShellExtInit)) return static_cast<IShellExtInit*>(this);
  return vcl::TComObject::GetInterface(riid);
}

void TqvShellContextMenu::AddFile(const TSelectedName&) {}

HRESULT TqvShellContextMenu::Initialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj, HKEY hkeyProgID) {
  try {
    const vcl::TComPtr<IDataObject> hold = vcl::TComPtr<IDataObject>::AddRefTo(pdtobj);  // the shell's object, ours for the length of the call
    bool continueInit = false;
    HRESULT result = BeforeInitialize(pidlFolder, pdtobj, hkeyProgID, continueInit);
    if (!continueInit) return result;
    if (!pdtobj && !pidlFolder) return E_INVALIDARG;
    if (pdtobj && !HandOverFiles(pdtobj, result)) return result;  // no file list at all
    if (pidlFolder) FFolderMode = true;
    return result;
  } catch (...) {
    return E_FAIL;
  }
}

// Reads the file list and hands every path to AddFile; result becomes E_FAIL for an
// empty list or a failed AddFile, S_OK otherwise. Returns false, with GetData's failure
// in result, when the data object has no file list.
bool TqvShellContextMenu::HandOverFiles(IDataObject* pdtobj, HRESULT& result) {
  FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  vcl::TAutoStgMedium medium;
  HRESULT hr = pdtobj->GetData(&format, medium.Receive());
  if (FAILED(hr)) {
    result = hr;
    return false;
  }
  medium.MarkFilled();
  // Only a global block is a file list; any other medium's handle would be read as one.
  result = E_FAIL;
  if (medium.Get().tymed != TYMED_HGLOBAL) return true;

  // The names as the shell wrote them: in which form the product can take them is found
  // only when a command is picked, since that may ask the file system.
  TSelection names;
  if (ReadDropFiles(medium.Get().hGlobal, names) != dropRead) return true;
  for (const TSelectedName& path : names) {
    try {
      AddFile(path);
    } catch (...) {
      return true;  // the paths handed over so far stay with the handler
    }
  }
  result = S_OK;
  return true;
}

bool ShouldBuildMenu(bool folderMode, UINT uFlags) {
  if (folderMode) return true;
  if (uFlags & CMF_EXPLORE) return true;
  return uFlags != 0 && (uFlags & 0xF) == 0;
}

HRESULT TqvShellContextMenu::QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                              UINT uFlags) {
  try {
    UINT highest = 0;
    if (ShouldBuildMenu(FFolderMode, uFlags))
      highest = BuildMenu(hmenu, FFolderMode ? indexMenu + 1 : indexMenu, idCmdFirst, idCmdLast);
    if (highest == 0) return E_FAIL;
    // The shell reads the count of identifiers used; the code field is deliberately not masked.
    return static_cast<HRESULT>(highest - idCmdFirst + 1);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TqvShellContextMenu::InvokeCommand(CMINVOKECOMMANDINFO* pici) {
  try {
    if (!pici) return E_INVALIDARG;
    // A verb string: never matched. Only a value without any bit above the low 16 is an
    // offset; in a 64-bit process a string may lie at an address whose bits 16 to 31 are
    // zero (any 64 KB-aligned block above 4 GB), which a test of those bits alone would
    // take for an offset and run.
    if (!IS_INTRESOURCE(pici->lpVerb)) return E_FAIL;
    ExecuteCommand(LOWORD(reinterpret_cast<UINT_PTR>(pici->lpVerb)), pici);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

void CopyAnsiCommandString(const std::string& text, char* dest, UINT cchMax) {
  if (!dest || cchMax == 0) return;
  size_t n = text.size() < cchMax - 1 ? text.size() : cchMax - 1;
  memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

std::wstring WidenEachByte(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return wide;
}

std::wstring TqvShellContextMenu::GetWideHelpText(UINT offset) { return WidenEachByte(GetHelpText(offset)); }

void CopyWideCommandString(const std::wstring& text, wchar_t* dest, UINT cchMax) {
  if (!dest || cchMax == 0) return;
  size_t n = text.size() < kMaxWidenedChars ? text.size() : kMaxWidenedChars;
  // cppcheck 2.10 takes the text for empty here (from the offsets that have no verb) and
  // calls the condition always false; a help text and a small cchMax make it true.
  // cppcheck-suppress knownConditionTrueFalse
  if (n > cchMax - 1) n = cchMax - 1;
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), dest);
  dest[n] = L'\0';
}

HRESULT TqvShellContextMenu::GetCommandString(UINT_PTR idCmd, UINT uType, UINT*, CHAR* pszName, UINT cchMax) {
  try {
    // A 64-bit value beyond 32 bits names no entry; cut to its low half it would answer
    // for one that the shell did not ask about.
    const UINT offset = static_cast<UINT_PTR>(static_cast<UINT>(idCmd)) == idCmd ? static_cast<UINT>(idCmd) : kNoEntry;
    switch (uType) {
      case GCS_VERBA: CopyAnsiCommandString(GetVerb(offset), pszName, cchMax); break;
      case GCS_HELPTEXTA: CopyAnsiCommandString(GetHelpText(offset), pszName, cchMax); break;
      case GCS_VERBW:
        CopyWideCommandString(WidenEachByte(GetVerb(offset)), reinterpret_cast<wchar_t*>(pszName), cchMax);
        break;
      case GCS_HELPTEXTW:
        CopyWideCommandString(GetWideHelpText(offset), reinterpret_cast<wchar_t*>(pszName), cchMax);
        break;
      default: break;  // validation and unknown queries: nothing written
    }
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

} // namespace shellext
