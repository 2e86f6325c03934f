// The DLL as a signed kit ships it. The Authenticode signature sits in the image's
// certificate table at the end of the file, which the loader does not map: the signed
// file must load, register with the regsvr32 of its bitness and build its menu exactly as
// the unsigned build does. The signed copy comes from the signing test (release_signing).
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
// WIN_CERTIFICATE, the certificate table's entries.
#include <wintrust.h>

#include <cstdlib>
#include <string>

#include "support/ModulePaths.h"
#include "support/ServerFixture.h"
#include "support/ShellHost.h"
#include "support/TempDir.h"

namespace {

using servertest::Describe;
using servertest::DumpRegistration;
using servertest::ExpectedEntries;
using servertest::Regsvr32;

// The signed copy, as a full Windows path with backslashes (what regsvr32 registers).
std::string SignedDllPath() {
  const char* given = std::getenv("VIDADAZUROVA_SIGNED_DLL");
  if (!given || !*given) return std::string();
  char full[MAX_PATH] = {};
  const DWORD n = GetFullPathNameA(given, MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : std::string();
}

class SignedDll : public ::testing::Test {
protected:
  void SetUp() override {
    path = SignedDllPath();
    ASSERT_FALSE(path.empty()) << "run through CTest (VIDADAZUROVA_SIGNED_DLL)";
    ASSERT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
  }

  servertest::TRegistrationCleanup cleanup;
  std::string path;
};

} // namespace

TEST_F(SignedDll, CarriesAnAuthenticodeSignatureAtTheEndOfTheFile) {
  std::string bytes;
  ASSERT_TRUE(testsupport::ReadFileBytes(path, bytes));
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  ASSERT_LT(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS), bytes.size());
  // The headers of this build's own architecture.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(bytes.data() + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& table = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  // The certificate table's "address" is a file offset.
  ASSERT_GT(table.Size, sizeof(WIN_CERTIFICATE));
  ASSERT_EQ(static_cast<size_t>(table.VirtualAddress) + table.Size, bytes.size());
  const auto* certificate = reinterpret_cast<const WIN_CERTIFICATE*>(bytes.data() + table.VirtualAddress);
  EXPECT_EQ(certificate->wRevision, WIN_CERT_REVISION_2_0);
  EXPECT_EQ(certificate->wCertificateType, WIN_CERT_TYPE_PKCS_SIGNED_DATA);
  EXPECT_LE(certificate->dwLength, table.Size);
}

TEST_F(SignedDll, RegistersWithTheRegsvr32OfItsBitnessAndComCreatesTheHandlerFromIt) {
  ASSERT_EQ(Regsvr32(path), 0u);
  EXPECT_EQ(DumpRegistration(), Describe(ExpectedEntries(path)));

  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  IShellExtInit* init = nullptr;
  ASSERT_EQ(CoCreateInstance(servertest::kHandlerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                             reinterpret_cast<void**>(&init)),
            S_OK);
  const std::string served = testsupport::ServingModule(init);
  EXPECT_EQ(lstrcmpiA(served.c_str(), path.c_str()), 0) << served;
  init->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  CoUninitialize();

  ASSERT_EQ(Regsvr32(path, true), 0u);
  EXPECT_TRUE(DumpRegistration().empty()) << ::testing::PrintToString(DumpRegistration());
}

TEST_F(SignedDll, LoadsAndBuildsTheProductMenuForAFile) {
  testsupport::TTempDir folder("signed");
  const std::string file = folder.WriteFile("letter.txt", "plain text");
  testsupport::TLoadedDll dll(path);
  ASSERT_NE(dll.Get(), nullptr) << GetLastError();
  testsupport::TShellHost host(dll.Get());
  ASSERT_TRUE(host.Create());
  ASSERT_EQ(host.Initialize({file}), S_OK);

  HMENU menu = testsupport::MakeShellMenu(3);
  const UINT idCmdFirst = 100;
  // The 15 identifiers the handler reserves.
  EXPECT_EQ(host.Query(menu, 3, idCmdFirst), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 15));
  const std::vector<testsupport::TMenuEntry> entries = testsupport::ReadMenu(menu);
  DestroyMenu(menu);
  host.Release();

  ASSERT_EQ(entries.size(), 6u) << testsupport::DescribeMenu(entries);
  EXPECT_TRUE(entries[3].Type & MFT_SEPARATOR);
  EXPECT_EQ(entries[4].Caption, "&Vanterholm");
  EXPECT_EQ(entries[4].Id, idCmdFirst);
  // Encrypt, Decrypt, Wipe, separator, e-mail submenu, separator, Options.
  EXPECT_EQ(entries[4].Sub.size(), 7u) << testsupport::DescribeMenu(entries);
  EXPECT_TRUE(entries[5].Type & MFT_SEPARATOR);
}
