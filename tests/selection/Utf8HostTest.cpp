// A host whose manifest sets UTF-8 as its code page loads the module (its file dialogs
// do): the product, without such a manifest, converts with the system's code page, so
// the names and the list file's path are handed over in that one, not in the host's.
#include "support/MenuFixture.h"

#include "support/DataObject.h"
#include "vcl/AutoHandle.h"

namespace menutest {
namespace {

// The system's ANSI code page as Windows keeps it for every process: that of the locale
// this entry runs under (LC_CTYPE en_US, CMakeLists.txt). Wine writes the value anew at the
// start of the first process after the user's locale changed (another entry of the same
// prefix ran with another LC_MESSAGES), and writes that process's own code page: under
// this program's manifest, 65001. Windows never lets one program's manifest change it, so
// the entry puts the system's back before the module reads it, and leaves it so for the
// entries after it.
void KeepTheSystemsCodePage() {
  vcl::TAutoRegKey key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0,
                          KEY_SET_VALUE, key.Receive()),
            ERROR_SUCCESS);
  const char acp[] = "1252";
  ASSERT_EQ(RegSetValueExA(key.Get(), "ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>(acp), sizeof acp), ERROR_SUCCESS);
}

class Utf8Host : public MenuTest {
protected:
  void SetUp() override {
    KeepTheSystemsCodePage();
    MenuTest::SetUp();
    SetLanguage(1);
    InstallProduct({"Vanterholm.exe"});
    LoadModule();
  }
};

std::wstring Ascii(const std::string& s) { return std::wstring(s.begin(), s.end()); }

} // namespace

TEST_F(Utf8Host, NamesGoInTheSystemsCodePageNotTheHosts) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the manifest's code page";
  const std::wstring juergen = Ascii(files->Path()) + L"\\J\u00FCrgen.txt";
  HANDLE f = CreateFileW(juergen.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, "juergen", 7, &written, nullptr);
  CloseHandle(f);
  // Explorer's wide list, and an ANSI list that the host wrote in its own code page.
  const std::string inSystemCodePage = files->Path() + "\\J\xFCrgen.txt";
  const std::string inHostCodePage = files->Path() + "\\J\xC3\xBCrgen.txt";
  for (int ansiList = 0; ansiList < 2; ++ansiList) {
    SCOPED_TRACE(ansiList ? "ansi list" : "wide list");
    ASSERT_EQ(ansiList ? host->Initialize({inHostCodePage}) : host->InitializeW({juergen}), S_OK);
    ASSERT_EQ(BuildAt(0), 15);
    ASSERT_EQ(host->Invoke(10), S_OK);
    std::vector<TStart> starts = WaitForStarts(static_cast<size_t>(ansiList) + 1);
    ASSERT_EQ(starts.size(), static_cast<size_t>(ansiList) + 1);
    const std::string list = ListFileOf(ParametersOf(starts.back()), "");
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(list, bytes)) << list;
    EXPECT_EQ(bytes, inSystemCodePage + "\r\n");
    EXPECT_EQ(starts.back().Read, std::vector<std::string>{"juergen"}) << "the product found the file";
    DeleteFileA(list.c_str());
  }
}

} // namespace menutest
