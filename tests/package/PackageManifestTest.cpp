// The sparse package's manifest, as the build made it, held against the real 64-bit DLL
// it declares (beside the test programs, as in the install folder that becomes the
// package's external location) and against the files of the package folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Manifest.h"
#include "support/ModulePaths.h"

namespace packagetest {

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool EndsWith(const std::wstring& text, const wchar_t* tail) {
  std::wstring t(tail);
  return text.size() >= t.size() && Lower(text.substr(text.size() - t.size())) == t;
}

// The first bytes of a file; empty when it cannot be read.
std::string Head(const std::wstring& path, DWORD count) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes(count, '\0');
  DWORD read = 0;
  if (!ReadFile(file, &bytes[0], count, &read, nullptr)) read = 0;
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

DWORD BigEndian(const std::string& bytes, size_t at) {
  return (static_cast<DWORD>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<DWORD>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<DWORD>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<DWORD>(static_cast<unsigned char>(bytes[at + 3]));
}

// Width and height from a PNG file's header; false when it is no PNG.
bool PngSize(const std::wstring& path, DWORD& width, DWORD& height) {
  std::string head = Head(path, 24);
  if (head.size() < 24 || head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || head.compare(12, 4, "IHDR") != 0)
    return false;
  width = BigEndian(head, 16);
  height = BigEndian(head, 20);
  return true;
}

// The machine field of a PE image's file header; 0 when it is no PE image.
WORD ImageMachine(const std::wstring& path) {
  std::string head = Head(path, 4096);
  if (head.size() < sizeof(IMAGE_DOS_HEADER)) return 0;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
      static_cast<size_t>(dos->e_lfanew) + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) > head.size())
    return 0;
  const char* nt = head.data() + dos->e_lfanew;
  if (*reinterpret_cast<const DWORD*>(nt) != IMAGE_NT_SIGNATURE) return 0;
  return reinterpret_cast<const IMAGE_FILE_HEADER*>(nt + sizeof(DWORD))->Machine;
}

// The package's name for the processor of a PE machine that a 64-bit Explorer runs on;
// empty for any other.
std::string PackageArchitecture(WORD machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64: return "x64";
    case IMAGE_FILE_MACHINE_ARM64: return "arm64";
    default: return std::string();
  }
}

// A file's version resource: the fixed file version as "a.b.c.d" and the
// OriginalFilename of its first translation; false when it has none.
bool VersionResource(const std::wstring& path, std::wstring& version, std::wstring& originalName) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (!size) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
    return false;
  std::wostringstream text;
  text << HIWORD(fixed->dwFileVersionMS) << L'.' << LOWORD(fixed->dwFileVersionMS) << L'.'
       << HIWORD(fixed->dwFileVersionLS) << L'.' << LOWORD(fixed->dwFileVersionLS);
  version = text.str();
  WORD* translation = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < 4)
    return false;
  wchar_t query[96];
  wsprintfW(query, L"\\StringFileInfo\\%04X%04X\\OriginalFilename", translation[0], translation[1]);
  wchar_t* name = nullptr;
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&name), &length) || !name) return false;
  originalName = name;
  return true;
}

// Every file below dir, as paths relative to it, lower case.
void ListFiles(const std::wstring& dir, const std::wstring& relative, std::set<std::wstring>& files) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + relative + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListFiles(dir, relative + name + L"\\", files);
    else files.insert(Lower(relative + name));
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

bool IsGuid(const std::wstring& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != L'-' : !std::iswxdigit(text[i])) return false;
  }
  return true;
}

class PackageManifest : public ::testing::Test {
protected:
  PackageManifest() : Manifest(PackageDir() + L"AppxManifest.xml") {}

  void SetUp() override {
    ASSERT_FALSE(PackageDir().empty()) << "VIDADAZUROVA_PACKAGE_DIR is not set";
    ASSERT_EQ(Manifest.Error(), "");
  }

  // The one element with this namespace and name.
  const TElement& One(const wchar_t* ns, const wchar_t* name) {
    std::vector<const TElement*> found = Manifest.Find(ns, name);
    EXPECT_EQ(found.size(), 1u) << Narrow(name);
    static const TElement none;
    return found.empty() ? none : *found.front();
  }

  TManifest Manifest;
};

} // namespace

// A prefix that IgnorableNamespaces names but the root does not declare makes the whole
// manifest invalid for the deployment engine and makeappx.
TEST_F(PackageManifest, IgnoresOnlyNamespacesItDeclares) {
  const TElement& root = Manifest.Root();
  EXPECT_EQ(Narrow(root.Ns), Narrow(kFoundationNs));
  EXPECT_EQ(Narrow(root.Name), "Package");
  std::set<std::wstring> declared;
  for (const TAttribute& a : root.Attributes)
    if (a.Ns == kXmlnsNs && a.Prefix == L"xmlns") declared.insert(a.Name);
  std::wistringstream ignorable(root.Attribute(L"IgnorableNamespaces"));
  std::wstring prefix;
  int count = 0;
  while (ignorable >> prefix) {
    EXPECT_TRUE(declared.count(prefix)) << Narrow(prefix) << " is ignorable but not declared";
    ++count;
  }
  EXPECT_GT(count, 0);
}

TEST_F(PackageManifest, IdentityCarriesTheDllsVersionAndArchitecture) {
  const TElement& identity = One(kFoundationNs, L"Identity");
  const TElement& server = One(kComNs, L"Class");
  std::wstring dll = Wide(testsupport::BinDir()) + server.Attribute(L"Path");
  std::wstring version, originalName;
  ASSERT_TRUE(VersionResource(dll, version, originalName)) << Narrow(dll);
  EXPECT_EQ(Narrow(identity.Attribute(L"Version")), Narrow(version));
  // Windows installs the package only where it can load the DLL into Explorer.
  WORD machine = ImageMachine(dll);
  ASSERT_NE(PackageArchitecture(machine), "") << "machine 0x" << std::hex << machine << " is no 64-bit Explorer's";
  EXPECT_EQ(Narrow(identity.Attribute(L"ProcessorArchitecture")), PackageArchitecture(machine));
  EXPECT_EQ(identity.Attribute(L"Publisher").compare(0, 3, L"CN="), 0) << "a distinguished name";
  EXPECT_FALSE(identity.Attribute(L"Name").empty());
}

// The server is the 64-bit DLL by its file name in the external location, which is the
// name the DLL itself records; it is apartment-threaded, as the class is written.
TEST_F(PackageManifest, ServerIsThe64BitDllByItsFileName) {
  std::vector<const TElement*> classes = Manifest.Find(kComNs, L"Class");
  ASSERT_EQ(classes.size(), 1u);
  const TElement& server = *classes.front();
  std::wstring path = server.Attribute(L"Path");
  EXPECT_EQ(Narrow(path), testsupport::DllName());
  std::wstring version, originalName;
  ASSERT_TRUE(VersionResource(Wide(testsupport::BinDir()) + path, version, originalName));
  EXPECT_EQ(Narrow(originalName), Narrow(path));
  EXPECT_EQ(Narrow(server.Attribute(L"ThreadingModel")), "STA");
  EXPECT_TRUE(IsGuid(server.Attribute(L"Id"))) << Narrow(server.Attribute(L"Id"));
  // A surrogate server, so that Explorer loads it as a packaged COM server.
  ASSERT_GE(server.Parent, 0);
  const TElement& surrogate = Manifest.Elements()[server.Parent];
  EXPECT_EQ(Narrow(surrogate.Name), "SurrogateServer");
  EXPECT_FALSE(surrogate.Attribute(L"DisplayName").empty());
}

// Files and folders each get one verb, and both name the class the package serves.
TEST_F(PackageManifest, VerbsForFilesAndFoldersNameTheServedClass) {
  std::wstring served = One(kComNs, L"Class").Attribute(L"Id");
  ASSERT_FALSE(served.empty());
  const TElement& menus = One(kDesktop4Ns, L"FileExplorerContextMenus");
  EXPECT_TRUE(Manifest.Children(menus, kDesktop4Ns, L"ItemType").empty()) << "desktop4 items cannot name folders";
  std::vector<const TElement*> items = Manifest.Children(menus, kDesktop5Ns, L"ItemType");
  std::set<std::string> types;
  for (const TElement* item : items) {
    std::string type = Narrow(item->Attribute(L"Type"));
    types.insert(type);
    std::vector<const TElement*> verbs = Manifest.Children(*item, kDesktop5Ns, L"Verb");
    ASSERT_EQ(verbs.size(), 1u) << type;
    EXPECT_EQ(Narrow(verbs.front()->Attribute(L"Clsid")), Narrow(served)) << type;
    std::wstring id = verbs.front()->Attribute(L"Id");
    EXPECT_TRUE(id.size() >= 3 && id.size() <= 64 &&
                std::all_of(id.begin(), id.end(), [](wchar_t c) { return c < 128 && std::iswalnum(c); }))
        << type << ": verb Id " << Narrow(id) << " is not 3 to 64 letters and digits";
  }
  EXPECT_EQ(types, (std::set<std::string>{"*", "Directory"}));
  EXPECT_EQ(Narrow(One(kDesktop4Ns, L"Extension").Attribute(L"Category")), "windows.fileExplorerContextMenus");
  EXPECT_EQ(Narrow(One(kComNs, L"Extension").Attribute(L"Category")), "windows.comServer");
}

// Every image the manifest names is in the package folder, at the size its role needs,
// and the folder holds nothing else (makeappx packs all of it).
TEST_F(PackageManifest, FolderHoldsTheNamedImagesAndNothingElse) {
  std::set<std::wstring> named;
  for (const TElement& e : Manifest.Elements()) {
    for (const TAttribute& a : e.Attributes)
      if (EndsWith(a.Value, L".png")) named.insert(a.Value);
    if (EndsWith(e.Text, L".png")) named.insert(e.Text);
  }
  struct TRole {
    std::wstring Path;
    DWORD Size;
  };
  const TElement& visual = One(kUapNs, L"VisualElements");
  const TRole roles[] = {
      {One(kFoundationNs, L"Logo").Text, 50},
      {visual.Attribute(L"Square150x150Logo"), 150},
      {visual.Attribute(L"Square44x44Logo"), 44},
  };
  for (const TRole& role : roles) {
    SCOPED_TRACE(Narrow(role.Path));
    ASSERT_FALSE(role.Path.empty());
    DWORD width = 0, height = 0;
    ASSERT_TRUE(PngSize(PackageDir() + role.Path, width, height)) << "missing or no PNG";
    EXPECT_EQ(width, role.Size);
    EXPECT_EQ(height, role.Size);
  }
  std::set<std::wstring> expected = {L"appxmanifest.xml"};
  for (const std::wstring& image : named) {
    DWORD width = 0, height = 0;
    EXPECT_TRUE(PngSize(PackageDir() + image, width, height)) << Narrow(image) << ": missing or no PNG";
    expected.insert(Lower(image));
  }
  std::set<std::wstring> present;
  ListFiles(PackageDir(), L"", present);
  EXPECT_EQ(present, expected);
}

} // namespace packagetest
