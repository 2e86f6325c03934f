// The recognition of the product's files past MAX_PATH, under Windows' limit on plain
// paths: by ANSI and by UTF-16 names, the byte tests and the version resource alike.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "environment/EncryptedFileRecognition.h"
#include "support/ModulePaths.h"
#include "support/PathLimit.h"
#include "support/ShellItems.h"
#include "support/TempDir.h"

using environment::GetVersionInfoString;
using environment::IsEncryptedFile;
using testsupport::TDeepFolder;
using testsupport::TPlainPathLimit;

namespace {

std::string Narrow(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), &ansi[0], n, nullptr, nullptr);
  return ansi;
}

const size_t kFileLength = 300;

struct TDeepFile {
  const char* Name;
  const wchar_t* FileName;  // ten characters each, so every path has kFileLength
  std::string Bytes;        // empty: the version probe
  bool Recognised;
};

class DeepRecognition : public ::testing::Test {
protected:
  testsupport::TTempDir dir{"deep"};
};

TEST_F(DeepRecognition, JudgesFilesPastMaxPathByTheirContent) {
  const TDeepFile files[] = {
      {"encrypted file", L"secret.dat", std::string("\x06ZqlAbc", 7) + "payload", true},
      {"legacy archive", L"packed.zip", std::string("PK\x03\x04", 4) + std::string(40, 'z') + "Tessmar99", true},
      {"self-decrypting executable", L"setup1.dat", "", true},
      {"plain text", L"notes1.txt", "just text", false},
      {"executable without version", L"setup1.exe", "MZ" + std::string(200, '\x90'), false},
  };
  TDeepFolder folder(testsupport::WidenAnsi(dir.Path()), kFileLength - 11);
  ASSERT_TRUE(folder.Made());
  TPlainPathLimit limit(GetModuleHandleA(nullptr));
  ASSERT_TRUE(limit.Applied());
  for (const TDeepFile& f : files) {
    SCOPED_TRACE(f.Name);
    const std::wstring path = f.Bytes.empty()
                                  ? folder.CopyFile(testsupport::WidenAnsi(testsupport::BinDir() + "probe_exact.exe"),
                                                    f.FileName)
                                  : folder.WriteFile(f.FileName, f.Bytes);
    ASSERT_EQ(path.size(), kFileLength);
    limit.ResetCounts();
    EXPECT_EQ(IsEncryptedFile(Narrow(path)), f.Recognised) << "by the ANSI name";
    EXPECT_EQ(IsEncryptedFile(path), f.Recognised) << "by the UTF-16 name";
    EXPECT_EQ(limit.Refused(), 0) << "a plain name that long was tried";
    EXPECT_GT(limit.ByExtendedForm() + limit.VersionReadsByExtendedForm(), 0);
    if (f.Bytes.empty()) {
      EXPECT_GT(limit.VersionReadsByExtendedForm(), 0);
    }
  }
}

TEST_F(DeepRecognition, ReadsTheVersionResourcePastMaxPath) {
  TDeepFolder folder(testsupport::WidenAnsi(dir.Path()), kFileLength - 11);
  ASSERT_TRUE(folder.Made());
  const std::wstring path =
      folder.CopyFile(testsupport::WidenAnsi(testsupport::BinDir() + "probe_exact.exe"), L"probe1.exe");
  TPlainPathLimit limit(GetModuleHandleA(nullptr));
  ASSERT_TRUE(limit.Applied());
  std::string text;
  EXPECT_TRUE(GetVersionInfoString(Narrow(path), false, text));
  EXPECT_EQ(text, "Vanterholm SFX");
  EXPECT_GT(limit.VersionReadsByExtendedForm(), 0);
  EXPECT_EQ(limit.Refused(), 0);
}

// The fixture itself: a plain name that long fails as it fails on Windows, so the cases
// above show the extended form at work and not Wine's lack of a limit.
TEST_F(DeepRecognition, ThePlainNameIsRefusedUnderTheLimit) {
  TDeepFolder folder(testsupport::WidenAnsi(dir.Path()), kFileLength - 11);
  ASSERT_TRUE(folder.Made());
  const std::wstring path = folder.WriteFile(L"secret.dat", std::string("\x06ZqlAbc", 7));
  TPlainPathLimit limit(GetModuleHandleA(nullptr));
  ASSERT_TRUE(limit.Applied());
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_NE(GetFileAttributesW(testsupport::Extended(path).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(limit.Refused(), 1);
}

} // namespace
