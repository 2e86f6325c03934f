// Right-click on files whose names the ANSI code page cannot carry, through the real
// module: the product gets a name that opens the selected file, or no menu is offered.
#include "MenuFixture.h"

#include "support/ImportPatch.h"

namespace menutest {
namespace {

std::wstring Widen(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  w.resize(MultiByteToWideChar(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), &w[0], static_cast<int>(w.size())));
  return w;
}

class ForeignSelection : public MenuTest {
protected:
  void SetUp() override {
    MenuTest::SetUp();
    polish = Widen(files->Path()) + L"\\Za\u017C\u00F3\u0142\u0107.txt";
    HANDLE f = CreateFileW(polish.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, "selected", 8, &written, nullptr);
    CloseHandle(f);
    // What best fit would make of the name: another file, which Wipe would destroy.
    lookAlike = files->WriteFile("Zaz\xF3lc.txt", "not selected");
    plain = files->WriteFile("plain.txt", "plain");
    SetLanguage(1);
    InstallProduct({"Vanterholm.exe"});
    LoadModule();
  }
  std::wstring polish;
  std::string lookAlike, plain;
};

DWORD WINAPI NoShortName(LPCWSTR, LPWSTR, DWORD) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

} // namespace

TEST_F(ForeignSelection, WipeGetsTheShortNameOfTheSelectedFileNeverItsLookAlike) {
  ASSERT_EQ(host->InitializeW({Widen(plain), polish}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  ASSERT_EQ(host->Invoke(5), S_OK);
  std::vector<TStart> starts = WaitForStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  const std::string list = ListFileOf(ParametersOf(starts[0]), " /pwd=i");
  std::string bytes;
  ASSERT_TRUE(testsupport::ReadFileBytes(list, bytes)) << list;
  DeleteFileA(list.c_str());

  const size_t end = bytes.find("\r\n", plain.size() + 2);
  ASSERT_EQ(bytes.substr(0, plain.size() + 2), plain + "\r\n");
  ASSERT_NE(end, std::string::npos);
  const std::string second = bytes.substr(plain.size() + 2, end - plain.size() - 2);
  EXPECT_EQ(bytes.size(), end + 2) << "two lines and nothing else";
  EXPECT_EQ(bytes.find(lookAlike), std::string::npos);
  std::string content;
  ASSERT_TRUE(testsupport::ReadFileBytes(second, content)) << second;
  EXPECT_EQ(content, "selected");
}

TEST_F(ForeignSelection, WithoutAShortNameTheMenuGetsNoEntry) {
  testsupport::TImportPatch patch(dll->Get(), "kernel32.dll", "GetShortPathNameW", reinterpret_cast<void*>(&NoShortName));
  ASSERT_TRUE(patch.Applied());
  EXPECT_EQ(host->InitializeW({Widen(plain), polish}), E_FAIL);
  EXPECT_EQ(BuildAt(1), E_FAIL);
  EXPECT_EQ(Entries().size(), 3u) << "nothing inserted into the shell's menu";
  // A later selection that can be carried gets its menu again.
  EXPECT_EQ(host->InitializeW({Widen(plain)}), S_OK);
  EXPECT_EQ(BuildAt(1), 15);
}

} // namespace menutest
