// The class the manifest declares, asked of the DLL the manifest names as Explorer asks a
// packaged COM server: DllGetClassObject for the manifest's class identifier, an object
// that answers IExplorerCommand, and an icon that names this DLL and a resource it has.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <string>

#include "Manifest.h"
#include "resources/ResourceIds.h"
#include "support/ModulePaths.h"

namespace packagetest {

namespace {

// COM in a single-threaded apartment, as on Explorer's menu threads.
class TApartment {
public:
  TApartment() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~TApartment() {
    if (SUCCEEDED(FResult)) CoUninitialize();
  }
  TApartment(const TApartment&) = delete;
  TApartment& operator=(const TApartment&) = delete;

private:
  HRESULT FResult;
};

} // namespace

TEST(PackageClass, DllServesTheDeclaredClassAsExplorerCommand) {
  ASSERT_FALSE(PackageDir().empty()) << "VIDADAZUROVA_PACKAGE_DIR is not set";
  TManifest manifest(PackageDir() + L"AppxManifest.xml");
  ASSERT_EQ(manifest.Error(), "");
  std::vector<const TElement*> classes = manifest.Find(kComNs, L"Class");
  ASSERT_EQ(classes.size(), 1u);
  std::wstring classText = L"{" + classes.front()->Attribute(L"Id") + L"}";
  CLSID declared;
  ASSERT_EQ(CLSIDFromString(classText.c_str(), &declared), S_OK) << Narrow(classText);
  std::wstring path = classes.front()->Attribute(L"Path");

  TApartment apartment;
  const std::string binDir = testsupport::BinDir();
  std::wstring dllPath = std::wstring(binDir.begin(), binDir.end()) + path;
  testsupport::TLoadedDll dll(Narrow(dllPath));
  ASSERT_NE(dll.Get(), nullptr) << Narrow(dllPath);
  typedef HRESULT(WINAPI * TGetClassObject)(REFCLSID, REFIID, void**);
  TGetClassObject getClassObject =
      reinterpret_cast<TGetClassObject>(reinterpret_cast<void*>(dll.Proc("DllGetClassObject")));
  ASSERT_NE(getClassObject, nullptr);

  {
    TOwnedInterface<IClassFactory> factory;
    ASSERT_EQ(getClassObject(declared, IID_IClassFactory, reinterpret_cast<void**>(factory.Out())), S_OK)
        << "the DLL does not serve " << Narrow(classText);
    ASSERT_NE(factory.Get(), nullptr);
    TOwnedInterface<IExplorerCommand> command;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IExplorerCommand, reinterpret_cast<void**>(command.Out())), S_OK);
    ASSERT_NE(command.Get(), nullptr);

    // The icon, for a selection of one file, as "<path of this DLL>,-<resource number>".
    TOwnedInterface<IShellItem> item;
    ASSERT_EQ(SHCreateItemFromParsingName(dllPath.c_str(), nullptr, IID_IShellItem,
                                          reinterpret_cast<void**>(item.Out())),
              S_OK);
    TOwnedInterface<IShellItemArray> selection;
    ASSERT_EQ(SHCreateShellItemArrayFromShellItem(item.Get(), IID_IShellItemArray,
                                                  reinterpret_cast<void**>(selection.Out())),
              S_OK);
    LPWSTR icon = nullptr;
    ASSERT_EQ(command->GetIcon(selection.Get(), &icon), S_OK);
    ASSERT_NE(icon, nullptr);
    std::wstring location(icon);
    CoTaskMemFree(icon);
    size_t comma = location.rfind(L',');
    ASSERT_NE(comma, std::wstring::npos) << Narrow(location);
    EXPECT_EQ(lstrcmpiW(location.substr(0, comma).c_str(), dllPath.c_str()), 0) << Narrow(location);
    EXPECT_EQ(location.substr(comma + 1), L"-" + std::to_wstring(IDI_PADLOCK));
    HICON large = nullptr;
    EXPECT_GT(ExtractIconExW(location.substr(0, comma).c_str(), -IDI_PADLOCK, &large, nullptr, 1), 0u);
    EXPECT_NE(large, nullptr);
    if (large) DestroyIcon(large);
  }
}

} // namespace packagetest
