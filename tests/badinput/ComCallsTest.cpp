// What a shell can do to the real module: malformed file lists, command strings asked for
// with odd buffers and identifiers, commands invoked before Initialize or with any
// offset, Initialize twice, and objects released or queried without a selection. Every
// call answers as stated and leaves the module usable.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/DataObject.h"
#include "support/ImportPatch.h"
#include "support/LiftedBound.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModulePaths.h"
#include "support/ShellHost.h"
#include "support/TempDir.h"
#include "support/TestRegistry.h"

using testsupport::DropFilesHeader;
using testsupport::TTestDataObject;
using testsupport::WideBytes;

namespace {

typedef HRESULT(WINAPI* TCanUnloadNow)();

// The product is never started here: the module's ShellExecuteA only records.
std::vector<std::string> g_Starts;
HINSTANCE WINAPI RecordStart(HWND, LPCSTR, LPCSTR, LPCSTR parameters, LPCSTR, INT) {
  g_Starts.push_back(parameters ? parameters : "");
  return reinterpret_cast<HINSTANCE>(42);
}

size_t FilesIn(const std::string& dir) {
  size_t n = 0;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
  while (FindNextFileA(find, &found));
  FindClose(find);
  return n;
}

class BadShellCalls : public ::testing::Test {
protected:
  void SetUp() override {
    temp.reset(new testsupport::TTempDir("badtmp"));
    GetEnvironmentVariableA("TMP", savedTmp, sizeof savedTmp);
    SetEnvironmentVariableA("TMP", temp->Path().c_str());
    install.reset(new testsupport::TTempDir("badinstall"));
    install->WriteFile("Vanterholm.exe", "");
    product.reset(new testsupport::TScopedKey(HKEY_LOCAL_MACHINE, "Software\\Orvell\\Tessmar2002"));
    product->SetString("InstallDir", install->Path());
    dll.reset(new testsupport::TLoadedDll);
    ASSERT_NE(dll->Get(), nullptr);
    start.reset(new testsupport::TImportPatch(dll->Get(), "shell32.dll", "ShellExecuteA",
                                              reinterpret_cast<void*>(&RecordStart)));
    boxes.reset(new testsupport::TMessageBoxRecorder(dll->Get()));
    // A menu for one file leaves no late work behind, however slow the machine: the
    // module is idle again when the test ends.
    lifted.reset(new testsupport::TLiftedBound(dll->Get()));
    ASSERT_TRUE(start->Applied() && boxes->Applied() && lifted->Applied());
    g_Starts.clear();
    host.reset(new testsupport::TShellHost(dll->Get()));
    ASSERT_TRUE(host->Create());
  }
  void TearDown() override {
    host.reset();
    if (dll) {
      auto canUnload = reinterpret_cast<TCanUnloadNow>(reinterpret_cast<void*>(dll->Proc("DllCanUnloadNow")));
      EXPECT_EQ(canUnload(), S_OK) << "every object was released";
    }
    lifted.reset();
    boxes.reset();
    start.reset();
    dll.reset();
    SetEnvironmentVariableA("TMP", savedTmp);
    temp.reset();
    product.reset();
    install.reset();
  }

  HRESULT InitializeWith(HGLOBAL block) {
    TTestDataObject* data = TTestDataObject::Create(block);
    const HRESULT hr = host->Init()->Initialize(nullptr, data, nullptr);
    EXPECT_EQ(data->OutstandingMedia(), 0) << "the medium was released";
    data->Release();
    return hr;
  }
  // Builds into a fresh menu of three items; the menu is destroyed afterwards.
  HRESULT BuildMenu(int* itemsAfter = nullptr) {
    HMENU menu = testsupport::MakeShellMenu(3);
    const HRESULT hr = host->Query(menu, 1, 100);
    if (itemsAfter) *itemsAfter = GetMenuItemCount(menu);
    DestroyMenu(menu);
    return hr;
  }

  char savedTmp[MAX_PATH] = {};
  std::unique_ptr<testsupport::TTempDir> temp, install;
  std::unique_ptr<testsupport::TScopedKey> product;
  std::unique_ptr<testsupport::TLoadedDll> dll;
  std::unique_ptr<testsupport::TImportPatch> start;
  std::unique_ptr<testsupport::TMessageBoxRecorder> boxes;
  std::unique_ptr<testsupport::TLiftedBound> lifted;
  std::unique_ptr<testsupport::TShellHost> host;
};


struct TBlockCase {
  const char* Name;
  std::string Bytes;
  HRESULT Initialize;  // E_FAIL: no path; S_OK: the list was read
};

std::vector<TBlockCase> Blocks() {
  const DWORD h = sizeof(DROPFILES);
  std::string garbledHeader = DropFilesHeader(h, 7) + WideBytes(std::wstring(L"C:\\garbled.txt\0\0", 16));
  std::memset(&garbledHeader[4], 0xFF, 12);  // pt and fNC: nonsense
  return {
      {"one byte", std::string(1, '\x14'), E_FAIL},
      {"the list at offset 0, inside its own header", DropFilesHeader(0, FALSE) + std::string("C:\\a\0\0", 6),
       E_FAIL},
      {"the list at the block's last byte", DropFilesHeader(h + 1, FALSE) + std::string(1, '\0'), E_FAIL},
      {"the list exactly at the block's end", DropFilesHeader(h, FALSE), E_FAIL},
      {"64 KiB of a name that never ends", DropFilesHeader(h, FALSE) + std::string(65536, 'x'), E_FAIL},
      {"a wide list ending in half a unit",
       DropFilesHeader(h, TRUE) + WideBytes(std::wstring(L"C:\\a\0", 5)) + std::string(1, '\0'), E_FAIL},
      {"a name of 70 000 characters", DropFilesHeader(h, FALSE) + "C:\\" + std::string(70000, 'n') + std::string(2, '\0'),
       S_OK},
      {"nonsense point and flags, any nonzero fWide", garbledHeader, S_OK},
  };
}

} // namespace

// After a list it could not read, the handler has an empty selection: the full menu,
// and commands that write an empty list.
TEST_F(BadShellCalls, MalformedFileListsLeaveAnEmptySelection) {
  for (const TBlockCase& c : Blocks()) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(host->Create());
    EXPECT_EQ(InitializeWith(testsupport::MakeRawBlock(c.Bytes)), c.Initialize);
    EXPECT_EQ(BuildMenu(), 15);
    g_Starts.clear();
    EXPECT_EQ(host->Invoke(10), S_OK);
    EXPECT_EQ(g_Starts.size(), 1u);
  }
  EXPECT_TRUE(boxes->Calls().empty());
}

// A data object that answers with another medium than the global block asked for: its
// handle is never taken for a block.
std::vector<HGLOBAL> g_Locked;
LPVOID WINAPI RecordGlobalLock(HGLOBAL block) {
  g_Locked.push_back(block);
  return GlobalLock(block);
}

TEST_F(BadShellCalls, AFileListInAnotherMediumIsNoList) {
  TTestDataObject* data = TTestDataObject::CreateA({"C:\\one.txt", "C:\\two.txt"});
  data->ServeAsStream();
  g_Locked.clear();
  {
    testsupport::TImportPatch lock(dll->Get(), "kernel32.dll", "GlobalLock", reinterpret_cast<void*>(&RecordGlobalLock));
    ASSERT_TRUE(lock.Applied());
    EXPECT_EQ(host->Init()->Initialize(nullptr, data, nullptr), E_FAIL);
  }
  EXPECT_TRUE(g_Locked.empty()) << "a stream was locked as a global block";
  EXPECT_EQ(data->RefCount(), 1) << "no reference kept";
  data->Release();
  EXPECT_EQ(BuildMenu(), 15);
  g_Starts.clear();
  EXPECT_EQ(host->Invoke(10), S_OK);
  ASSERT_EQ(g_Starts.size(), 1u);
  EXPECT_TRUE(boxes->Calls().empty());
}

// S_OK for every query; nothing is written with cchMax 0, only the terminator with 1,
// and with 65 535 the same text as with a usual buffer and nothing behind its terminator.
TEST_F(BadShellCalls, CommandStringsWithAnyBufferAndIdentifier) {
  const UINT_PTR ids[] = {0, 1, 10, 14, 15, 16, 255, 0x7FFF, 0xFFFF};
  const UINT types[] = {GCS_VERBA, GCS_HELPTEXTA, GCS_VALIDATEA, GCS_VERBW, GCS_HELPTEXTW, GCS_VALIDATEW, 7, 0xFFFFFFFF};
  const UINT sizes[] = {0, 1, 65535};
  const size_t units = 65536;
  std::vector<WCHAR> buffer(units), usual(260);
  for (int round = 0; round < 2; ++round) {  // before Initialize and after
    for (UINT_PTR id : ids)
      for (UINT type : types)
        for (UINT cchMax : sizes) {
          SCOPED_TRACE("id " + std::to_string(id) + ", type " + std::to_string(type) + ", cchMax " +
                       std::to_string(cchMax) + (round ? ", initialized" : ""));
          const bool wide = type == GCS_VERBW || type == GCS_HELPTEXTW;
          const bool writes = type == GCS_VERBA || type == GCS_HELPTEXTA || wide;
          std::fill(buffer.begin(), buffer.end(), static_cast<WCHAR>(0x7E7E));
          std::fill(usual.begin(), usual.end(), static_cast<WCHAR>(0));
          EXPECT_EQ(host->Menu()->GetCommandString(id, type, nullptr, reinterpret_cast<CHAR*>(buffer.data()), cchMax),
                    S_OK);
          host->Menu()->GetCommandString(id, type, nullptr, reinterpret_cast<CHAR*>(usual.data()), 260);

          // What was written, in bytes, and the untouched rest.
          const char* bytes = reinterpret_cast<const char*>(buffer.data());
          const size_t unit = wide ? 2 : 1;
          size_t written = 0;
          if (writes && cchMax > 0) {
            const size_t length = wide ? wcslen(usual.data()) : std::strlen(reinterpret_cast<const char*>(usual.data()));
            const size_t text = cchMax == 1 ? 0 : length;
            written = (text + 1) * unit;
            EXPECT_EQ(std::memcmp(bytes, usual.data(), text * unit), 0);
            for (size_t i = 0; i < unit; ++i) EXPECT_EQ(bytes[text * unit + i], '\0');
          }
          size_t touched = 0;
          for (size_t i = written; i < units * 2; ++i)
            if (bytes[i] != '\x7E') ++touched;
          EXPECT_EQ(touched, 0u);
        }
    ASSERT_EQ(host->Initialize({"C:\\one.txt", "C:\\two.txt"}), S_OK);
  }
}

// Before Initialize there is no selection: nothing is written, started or shown, for any
// offset.
TEST_F(BadShellCalls, InvokeBeforeInitializeDoesNothing) {
  for (UINT offset = 0; offset <= 0xFFFF; offset += offset < 16 ? 1 : 0x0FFF) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(host->Invoke(offset), S_OK);
  }
  EXPECT_EQ(host->Invoke(0xFFFF), S_OK);
  EXPECT_TRUE(g_Starts.empty());
  EXPECT_EQ(FilesIn(temp->Path()), 0u);
  EXPECT_TRUE(boxes->Calls().empty());
}

// With a selection, every offset without a command still writes its list file and
// starts nothing; a verb string is refused.
TEST_F(BadShellCalls, InvokeWithOffsetsUpTo0xFFFF) {
  ASSERT_EQ(host->Initialize({"C:\\one.txt"}), S_OK);
  const UINT quiet[] = {0, 3, 4, 6, 11, 12, 13, 14, 15, 16, 0x100, 0x7FFF, 0xFFFE, 0xFFFF};
  for (UINT offset : quiet) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(host->Invoke(offset), S_OK);
  }
  EXPECT_TRUE(g_Starts.empty());
  EXPECT_EQ(FilesIn(temp->Path()), sizeof quiet / sizeof quiet[0]);

  CMINVOKECOMMANDINFO invoke = {};
  invoke.cbSize = sizeof invoke;
  invoke.lpVerb = "rodided";
  EXPECT_EQ(host->Menu()->InvokeCommand(&invoke), E_FAIL);
  EXPECT_EQ(host->Menu()->InvokeCommand(nullptr), E_INVALIDARG);
  EXPECT_TRUE(g_Starts.empty());
  EXPECT_TRUE(boxes->Calls().empty());
}

// The second Initialize replaces the first selection whole.
TEST_F(BadShellCalls, InitializeTwiceKeepsOnlyTheSecondSelection) {
  ASSERT_EQ(host->Initialize({"C:\\first.txt", "C:\\second.txt"}), S_OK);
  ASSERT_EQ(host->Initialize({"C:\\third.txt"}), S_OK);
  EXPECT_EQ(BuildMenu(), 15);
  ASSERT_EQ(host->Invoke(10), S_OK);
  ASSERT_EQ(g_Starts.size(), 1u);
  const std::string list = g_Starts[0].substr(g_Starts[0].find("/filelist=") + 10);
  std::string text;
  ASSERT_TRUE(testsupport::ReadFileBytes(list, text));
  EXPECT_EQ(text, "C:\\third.txt\r\n");
}

// Without a selection the handler builds nothing and leaves the shell's menu alone;
// released unused it leaves nothing that keeps the module.
TEST_F(BadShellCalls, QueryAndReleaseWithoutInitialize) {
  int items = 0;
  EXPECT_EQ(BuildMenu(&items), E_FAIL);
  EXPECT_EQ(items, 3);
  host->Release();
  ASSERT_TRUE(host->Create());
  host->Release();  // TearDown checks DllCanUnloadNow
}
