#include "Manifest.h"

#include <objbase.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <cstdlib>

namespace packagetest {

const wchar_t* const kFoundationNs = L"http://schemas.microsoft.com/appx/manifest/foundation/windows10";
const wchar_t* const kUapNs = L"http://schemas.microsoft.com/appx/manifest/uap/windows10";
const wchar_t* const kUap10Ns = L"http://schemas.microsoft.com/appx/manifest/uap/windows10/10";
const wchar_t* const kDesktop4Ns = L"http://schemas.microsoft.com/appx/manifest/desktop/windows10/4";
const wchar_t* const kDesktop5Ns = L"http://schemas.microsoft.com/appx/manifest/desktop/windows10/5";
const wchar_t* const kComNs = L"http://schemas.microsoft.com/appx/manifest/com/windows10";
const wchar_t* const kXmlnsNs = L"http://www.w3.org/2000/xmlns/";

std::wstring TElement::Attribute(const wchar_t* name, const wchar_t* ns) const {
  for (const TAttribute& a : Attributes)
    if (a.Name == name && a.Ns == ns) return a.Value;
  return std::wstring();
}

bool TElement::Has(const wchar_t* name, const wchar_t* ns) const {
  for (const TAttribute& a : Attributes)
    if (a.Name == name && a.Ns == ns) return true;
  return false;
}

namespace {

typedef HRESULT(WINAPI* TCreateXmlReader)(REFIID, void**, IMalloc*);

std::wstring Text(const wchar_t* text, UINT length) { return std::wstring(text, length); }

} // namespace

TManifest::TManifest(const std::wstring& path) {
  // xmllite.dll has no import library in the cross toolchain.
  HMODULE xmllite = LoadLibraryA("xmllite.dll");
  // Through void*: a FARPROC does not convert to another function type directly.
  TCreateXmlReader create = xmllite ? reinterpret_cast<TCreateXmlReader>(
                                          reinterpret_cast<void*>(GetProcAddress(xmllite, "CreateXmlReader")))
                                    : nullptr;
  if (!create) {
    FError = "no XmlLite";
    return;
  }
  {
    TOwnedInterface<IStream> stream;
    TOwnedInterface<IXmlReader> reader;
    if (FAILED(SHCreateStreamOnFileW(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, stream.Out()))) {
      FError = "cannot open " + Narrow(path);
    } else if (FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.Out()), nullptr)) ||
               FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
               FAILED(reader->SetInput(stream.Get()))) {
      FError = "cannot start the XML reader";
    } else {
      std::vector<int> open;  // indices of the elements not yet closed
      XmlNodeType type;
      HRESULT hr;
      while ((hr = reader->Read(&type)) == S_OK) {
        const wchar_t* text = nullptr;
        UINT length = 0;
        if (type == XmlNodeType_Element) {
          TElement element;
          element.Parent = open.empty() ? -1 : open.back();
          reader->GetNamespaceUri(&text, &length);
          element.Ns = Text(text, length);
          reader->GetLocalName(&text, &length);
          element.Name = Text(text, length);
          bool empty = reader->IsEmptyElement() != FALSE;
          for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK; a = reader->MoveToNextAttribute()) {
            TAttribute attribute;
            reader->GetNamespaceUri(&text, &length);
            attribute.Ns = Text(text, length);
            reader->GetPrefix(&text, &length);
            attribute.Prefix = Text(text, length);
            reader->GetLocalName(&text, &length);
            attribute.Name = Text(text, length);
            reader->GetValue(&text, &length);
            attribute.Value = Text(text, length);
            element.Attributes.push_back(attribute);
          }
          FElements.push_back(element);
          if (!empty) open.push_back(static_cast<int>(FElements.size()) - 1);
        } else if (type == XmlNodeType_EndElement) {
          if (!open.empty()) open.pop_back();
        } else if (type == XmlNodeType_Text || type == XmlNodeType_CDATA) {
          reader->GetValue(&text, &length);
          if (!open.empty()) FElements[open.back()].Text += Text(text, length);
        }
      }
      if (FAILED(hr)) FError = "not well-formed XML";
      else if (FElements.empty()) FError = "no elements";
    }
  }
  FreeLibrary(xmllite);
}

std::vector<const TElement*> TManifest::Find(const wchar_t* ns, const wchar_t* name) const {
  std::vector<const TElement*> found;
  for (const TElement& e : FElements)
    if (e.Ns == ns && e.Name == name) found.push_back(&e);
  return found;
}

std::vector<const TElement*> TManifest::Children(const TElement& parent, const wchar_t* ns,
                                                 const wchar_t* name) const {
  std::vector<const TElement*> found;
  int index = static_cast<int>(&parent - FElements.data());
  for (const TElement& e : FElements)
    if (e.Parent == index && e.Ns == ns && e.Name == name) found.push_back(&e);
  return found;
}

std::wstring PackageDir() {
  const char* dir = std::getenv("VIDADAZUROVA_PACKAGE_DIR");
  std::wstring result;
  if (dir)
    for (const char* p = dir; *p; ++p) result += static_cast<wchar_t>(*p == '/' ? '\\' : static_cast<unsigned char>(*p));
  if (!result.empty() && result.back() != L'\\') result += L'\\';
  return result;
}

std::string Narrow(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(size, '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
  return result;
}

} // namespace packagetest
