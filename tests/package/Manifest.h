#pragma once
// The package manifest as a flat list of elements, read with the system's XmlLite reader,
// and what the package tests share about it.
#include <windows.h>

#include <string>
#include <vector>

namespace packagetest {

extern const wchar_t* const kFoundationNs;
extern const wchar_t* const kUapNs;
extern const wchar_t* const kUap10Ns;
extern const wchar_t* const kDesktop4Ns;
extern const wchar_t* const kDesktop5Ns;
extern const wchar_t* const kComNs;
extern const wchar_t* const kXmlnsNs;  // the namespace of xmlns attributes

// Owns the reference that a call handed out through Out().
template <class I>
class TOwnedInterface {
public:
  TOwnedInterface() = default;
  ~TOwnedInterface() {
    if (FPtr) FPtr->Release();
  }
  TOwnedInterface(const TOwnedInterface&) = delete;
  TOwnedInterface& operator=(const TOwnedInterface&) = delete;
  I* operator->() const { return FPtr; }
  I* Get() const { return FPtr; }
  I** Out() { return &FPtr; }

private:
  I* FPtr = nullptr;
};

struct TAttribute {
  std::wstring Ns;  // empty for a plain attribute
  std::wstring Prefix;
  std::wstring Name;
  std::wstring Value;
};

struct TElement {
  std::wstring Ns;
  std::wstring Name;
  int Parent = -1;  // index in TManifest::Elements, -1 for the root
  std::vector<TAttribute> Attributes;
  std::wstring Text;

  // The value of a plain attribute, or of one in namespace ns; empty when absent.
  std::wstring Attribute(const wchar_t* name, const wchar_t* ns = L"") const;
  bool Has(const wchar_t* name, const wchar_t* ns = L"") const;
};

class TManifest {
public:
  // Reads the file; Error() says why when it could not.
  explicit TManifest(const std::wstring& path);

  const std::string& Error() const { return FError; }
  const std::vector<TElement>& Elements() const { return FElements; }
  const TElement& Root() const { return FElements.front(); }
  // Every element with this namespace and name, in document order.
  std::vector<const TElement*> Find(const wchar_t* ns, const wchar_t* name) const;
  // The children of an element with this namespace and name.
  std::vector<const TElement*> Children(const TElement& parent, const wchar_t* ns, const wchar_t* name) const;

private:
  std::vector<TElement> FElements;
  std::string FError;
};

// The package folder the build made (VIDADAZUROVA_PACKAGE_DIR), with a trailing "\".
std::wstring PackageDir();

std::string Narrow(const std::wstring& text);

} // namespace packagetest
