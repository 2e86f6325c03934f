// Files whose content lives elsewhere (online-only cloud files, files archived to another
// tier): reading a byte of one makes the system fetch it, so a right-click must never
// open it. Wine cannot give a file these attributes: the module's attribute query is
// patched to report them for one real file, and its file and version reads are counted.
#include <shlobj.h>

#include "support/ImportPatch.h"
#include "support/MenuFixture.h"
#include "support/ProcAddressPatch.h"

using testsupport::TImportPatch;
using testsupport::TMenuEntry;

namespace menutest {
namespace {

const DWORD kRecallOnDataAccess = 0x00400000;
const DWORD kRecallOnOpen = 0x00040000;
const DWORD kOffline = FILE_ATTRIBUTE_OFFLINE;

// The patched calls' view of the one path under test.
std::string g_Path;
DWORD g_ExtraAttributes = 0;
int g_Opens = 0;

bool IsTestPath(LPCSTR name) { return name && lstrcmpiA(name, g_Path.c_str()) == 0; }

DWORD WINAPI ReportingAttributes(LPCSTR name) {
  const DWORD real = GetFileAttributesA(name);
  if (!IsTestPath(name) || real == INVALID_FILE_ATTRIBUTES) return real;
  return real | g_ExtraAttributes;
}

HANDLE WINAPI CountingCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (IsTestPath(name)) ++g_Opens;
  return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

DWORD WINAPI CountingVersionSize(LPCSTR name, LPDWORD handle) {
  if (IsTestPath(name)) ++g_Opens;
  return GetFileVersionInfoSizeA(name, handle);
}

BOOL WINAPI CountingVersionInfo(LPCSTR name, DWORD handle, DWORD size, LPVOID data) {
  if (IsTestPath(name)) ++g_Opens;
  return GetFileVersionInfoA(name, handle, size, data);
}

class RemoteContent : public MenuTest {
protected:
  void SetUp() override {
    MenuTest::SetUp();
    SetLanguage(1);
    g_Opens = 0;
    g_ExtraAttributes = 0;
  }

  // The Decrypt entry's state for a selection of the one path, with the module's
  // attribute query reporting extra bits for it.
  UINT DecryptStateFor(const std::string& path, DWORD extraAttributes) {
    g_Path = path;
    g_ExtraAttributes = extraAttributes;
    g_Opens = 0;
    TImportPatch attributes(dll->Get(), "kernel32.dll", "GetFileAttributesA",
                            reinterpret_cast<void*>(&ReportingAttributes));
    TImportPatch open(dll->Get(), "kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&CountingCreateFile));
    // The version functions, which the module finds at run time in the system's version.dll.
    testsupport::TProcAddressPatch version(dll->Get());
    version.Answer("GetFileVersionInfoSizeA", reinterpret_cast<void*>(&CountingVersionSize));
    version.Answer("GetFileVersionInfoA", reinterpret_cast<void*>(&CountingVersionInfo));
    EXPECT_TRUE(attributes.Applied() && open.Applied() && version.Applied());
    EXPECT_EQ(Select({path}), S_OK);
    EXPECT_EQ(BuildAt(0), 15);
    std::vector<TMenuEntry> menu = Entries();
    if (menu.size() < 2 || menu[1].Sub.size() < 2) {
      ADD_FAILURE() << "no product menu";
      return 0xFFFF;
    }
    EXPECT_EQ(menu[1].Sub[1].Caption, "&Decrypt");
    return menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED);
  }
};

struct TContent {
  const char* Name;
  const char* FileName;
  std::string Bytes;
  UINT StateWhenLocal;  // today's state for the file as it is
};

TEST_F(RemoteContent, NeverOpensSuchAFileAndKeepsDecryptEnabled) {
  const TContent contents[] = {
      {"plain text", "notes.txt", "just text", MFS_GRAYED},
      {"encrypted file", "secret.dat", std::string("\x06ZqlAbc", 7) + "payload", 0},
      {"executable without version", "setup.exe", "MZ" + std::string(200, '\x90'), MFS_GRAYED},
  };
  const struct {
    const char* Name;
    DWORD Bits;
  } attributes[] = {
      {"recall on data access", kRecallOnDataAccess},
      {"recall on open", kRecallOnOpen},
      {"offline", kOffline},
      {"all three", kRecallOnDataAccess | kRecallOnOpen | kOffline},
      {"recall with archive, read-only and hidden",
       kRecallOnDataAccess | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
      {"offline with sparse and compressed", kOffline | FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED},
  };
  LoadModule();
  for (const TContent& content : contents) {
    const std::string path = files->WriteFile(content.FileName, content.Bytes);
    for (const auto& a : attributes) {
      SCOPED_TRACE(std::string(content.Name) + ", " + a.Name);
      EXPECT_EQ(DecryptStateFor(path, a.Bits), 0u);
      EXPECT_EQ(g_Opens, 0) << "the file was opened or read";
    }
    SCOPED_TRACE(std::string(content.Name) + " without the bits");
    EXPECT_EQ(DecryptStateFor(path, 0), content.StateWhenLocal);
    EXPECT_GT(g_Opens, 0) << "a local file is judged by its content, as before";
    // Bits that say nothing about where the content is change nothing.
    EXPECT_EQ(DecryptStateFor(path, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SPARSE_FILE),
              content.StateWhenLocal);
  }
}

TEST_F(RemoteContent, ADirectoryWithTheBitsStaysEnabled) {
  LoadModule();
  const std::string folder = files->MakeDir("synced");
  for (DWORD bits : {kRecallOnDataAccess, kRecallOnOpen, kOffline, 0ul}) {
    SCOPED_TRACE(bits);
    EXPECT_EQ(DecryptStateFor(folder, bits), 0u);
    EXPECT_EQ(g_Opens, 0);
  }
}

TEST_F(RemoteContent, TwoSuchFilesAreNotLookedAtEither) {
  LoadModule();
  g_Path = files->WriteFile("a.txt", "a");
  g_ExtraAttributes = kRecallOnDataAccess;
  TImportPatch attributes(dll->Get(), "kernel32.dll", "GetFileAttributesA",
                          reinterpret_cast<void*>(&ReportingAttributes));
  TImportPatch open(dll->Get(), "kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&CountingCreateFile));
  ASSERT_EQ(Select({g_Path, files->WriteFile("b.txt", "b")}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  EXPECT_EQ(g_Opens, 0);
}

} // namespace
} // namespace menutest
