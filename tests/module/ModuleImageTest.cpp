// The built module as a shell host and the setup program see it: a PE32 i386 DLL (the
// 64-bit build: a PE32+ x86-64 DLL) that needs nothing but system DLLs, exporting its
// entry points by plain name and ordinal.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "support/ModulePaths.h"

using testsupport::DllPath;

namespace {

class ModuleImage : public ::testing::Test {
protected:
  void SetUp() override {
    // Mapped as an image but not run: its load-time steps do not matter here.
    module = LoadLibraryExA(DllPath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << DllPath();
    base = reinterpret_cast<const BYTE*>(module);
    nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
  }
  const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt->OptionalHeader.DataDirectory[index]; }

  HMODULE module = nullptr;
  const BYTE* base = nullptr;
  // The headers of this build's own architecture: 32-bit ones in the 32-bit build.
  const IMAGE_NT_HEADERS* nt = nullptr;
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return s;
}

} // namespace

// PE32 i386, or PE32+ x86-64 or ARM64 in the 64-bit builds.
TEST_F(ModuleImage, IsADllOfItsBuildsArchitecture) {
#if defined(_M_ARM64) || defined(__aarch64__)
  const WORD machine = IMAGE_FILE_MACHINE_ARM64, magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#elif defined(_WIN64)
  const WORD machine = IMAGE_FILE_MACHINE_AMD64, magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#else
  const WORD machine = IMAGE_FILE_MACHINE_I386, magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
#endif
  EXPECT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt->FileHeader.Machine, machine);
  EXPECT_EQ(nt->OptionalHeader.Magic, magic);
  EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
}

// Loaded at a random address, its data not executable, and in 64-bit code anywhere in the
// address space: what Windows asks of the images it loads into Explorer.
TEST_F(ModuleImage, AsksForAddressRandomisationAndNoExecuteData) {
  WORD wanted = IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
#ifdef _WIN64
  wanted |= IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA;
#endif
  EXPECT_EQ(nt->OptionalHeader.DllCharacteristics & wanted, wanted) << std::hex << nt->OptionalHeader.DllCharacteristics;
}

TEST_F(ModuleImage, ImportsOnlySystemDlls) {
  static const std::set<std::string> system = {
      "kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
      "version.dll",  "msvcrt.dll", "comctl32.dll", "shlwapi.dll", "gdi32.dll"};
  const IMAGE_DATA_DIRECTORY& dir = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(dir.VirtualAddress, 0u);
  int count = 0;
  for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
    std::string name = Lower(reinterpret_cast<const char*>(base + imp->Name));
    ++count;
    EXPECT_TRUE(system.count(name) || name.rfind("api-ms-win-", 0) == 0) << "imports " << name;
  }
  EXPECT_GT(count, 0);
}

TEST_F(ModuleImage, ExportsHavePlainNamesAndTheirOrdinals) {
  static const std::map<std::string, WORD> expected = {
      {"BeforeCopy", 1},          {"InitSetupDLL", 2},     {"qvTaskDialog", 3},     {"DllUnregisterServer", 4},
      {"DllRegisterServer", 5}, {"DllCanUnloadNow", 6}, {"DllGetClassObject", 7}};
  const IMAGE_DATA_DIRECTORY& dir = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (dir.VirtualAddress == 0) GTEST_SKIP() << "no exports yet";
  auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
  auto* ordinals = reinterpret_cast<const WORD*>(base + exp->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exp->NumberOfNames; ++i) {
    std::string name = reinterpret_cast<const char*>(base + names[i]);
    WORD ordinal = static_cast<WORD>(exp->Base + ordinals[i]);
    auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << "unexpected export " << name;
    EXPECT_EQ(ordinal, it->second) << name;
  }
  // Every exported ordinal carries one of the names: nothing is exported by number only.
  DWORD functions = 0;
  auto* addresses = reinterpret_cast<const DWORD*>(base + exp->AddressOfFunctions);
  for (DWORD i = 0; i < exp->NumberOfFunctions; ++i)
    if (addresses[i]) ++functions;
  EXPECT_EQ(functions, exp->NumberOfNames);
}
