// The module's version resource as Explorer's property sheet and installers read it:
// the first translation names the string block, and the fixed numbers match the texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/ModulePaths.h"

namespace servertest {

namespace {

class VersionResource : public ::testing::Test {
protected:
  void SetUp() override {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(testsupport::DllPath().c_str(), &handle);
    ASSERT_GT(size, 0u) << "the module has no version resource";
    block.assign(size, 0);
    ASSERT_TRUE(GetFileVersionInfoA(testsupport::DllPath().c_str(), 0, size, block.data()));
  }

  // The string of the first translation, as tools look it up; false when missing.
  bool String(const char* name, std::string& text) {
    void* data = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &data, &len) || len < 4) return false;
    const WORD* translation = static_cast<const WORD*>(data);
    char path[128];
    wsprintfA(path, "\\StringFileInfo\\%04X%04X\\%s", translation[0], translation[1], name);
    char* value = nullptr;
    if (!VerQueryValueA(block.data(), path, reinterpret_cast<void**>(&value), &len) || !value) return false;
    text.assign(value);
    return true;
  }

  std::vector<BYTE> block;
};

std::string Dotted(DWORD high, DWORD low) {
  char text[64];
  wsprintfA(text, "%u.%u.%u.%u", HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low));
  return text;
}

} // namespace

TEST_F(VersionResource, NamesTheModuleAndItsProduct) {
  for (const char* name : {"CompanyName", "FileDescription", "ProductName", "InternalName", "LegalCopyright"}) {
    std::string text;
    EXPECT_TRUE(String(name, text)) << name;
    EXPECT_FALSE(text.empty()) << name;
  }
  std::string original;
  ASSERT_TRUE(String("OriginalFilename", original));
  EXPECT_EQ(original, testsupport::DllName());
}

TEST_F(VersionResource, FixedNumbersMatchTheTexts) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask & VS_FF_DEBUG, 0u);
  EXPECT_NE(fixed->dwFileVersionMS | fixed->dwFileVersionLS, 0u);
  std::string fileVersion, productVersion;
  ASSERT_TRUE(String("FileVersion", fileVersion));
  ASSERT_TRUE(String("ProductVersion", productVersion));
  EXPECT_EQ(fileVersion, Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
  EXPECT_EQ(productVersion, Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
}

} // namespace servertest
