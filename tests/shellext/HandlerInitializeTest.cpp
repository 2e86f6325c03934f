// IShellExtInit::Initialize of the handler base, driven as the shell drives it: with a
// real folder ID list, a real data object serving CF_HDROP from global memory (ANSI and
// wide lists, one without CF_HDROP, an empty and a malformed one) and a real key.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "RecordingHandler.h"
#include "support/DataObject.h"
#include "support/TempDir.h"

using shellexttest::TFolderPidl;
using shellexttest::THandlerFixture;
using shellexttest::THook;
using testsupport::DropFilesHeader;
using testsupport::TTestDataObject;
using testsupport::WideBytes;

namespace {

const std::vector<std::string> kThreePaths = {"C:\\data\\first.txt", "C:\\data\\second file.doc",
                                              "D:\\archive\\third"};

// A data object's references: one of the test's own and none left by the handler.
void ExpectNothingRetained(TTestDataObject* data) {
  EXPECT_EQ(data->OutstandingMedia(), 0) << "the storage medium was not released";
  EXPECT_EQ(data->RefCount(), 1) << "the handler kept or dropped a reference";
}

enum class TData { None, NoFileList, EmptyList, ThreePaths };

struct TInitCase {
  const char* Name;
  bool Pidl;
  TData Data;
  HRESULT BeforeResult;
  bool BeforeContinue;
  int FailAddFileAt;
  HRESULT Expected;
  size_t ExpectedFiles;
  bool ExpectedFolderMode;
};

const TInitCase kInitCases[] = {
    // BeforeInitialize stops the call: its result, nothing else runs, folder mode untouched.
    {"StoppedWithFolder", true, TData::ThreePaths, E_FAIL, false, -1, E_FAIL, 0, false},
    {"StoppedWithSuccess", false, TData::ThreePaths, S_FALSE, false, -1, S_FALSE, 0, false},
    // Neither a folder nor a data object.
    {"NothingGiven", false, TData::None, S_OK, true, -1, E_INVALIDARG, 0, false},
    {"NothingGivenAfterFailure", false, TData::None, E_FAIL, true, -1, E_INVALIDARG, 0, false},
    // A data object without a file list: GetData's code, and no folder mode even with a folder.
    {"NoFileList", false, TData::NoFileList, S_OK, true, -1, DV_E_FORMATETC, 0, false},
    {"NoFileListWithFolder", true, TData::NoFileList, S_OK, true, -1, DV_E_FORMATETC, 0, false},
    // Three paths: S_OK whatever BeforeInitialize said.
    {"ThreePaths", false, TData::ThreePaths, E_INVALIDARG, true, -1, S_OK, 3, false},
    {"ThreePathsAfterFailure", false, TData::ThreePaths, E_FAIL, true, -1, S_OK, 3, false},
    {"ThreePathsWithFolder", true, TData::ThreePaths, S_FALSE, true, -1, S_OK, 3, true},
    // An empty list.
    {"EmptyList", false, TData::EmptyList, S_OK, true, -1, E_FAIL, 0, false},
    {"EmptyListWithFolder", true, TData::EmptyList, S_OK, true, -1, E_FAIL, 0, true},
    // AddFile fails: the paths before it stay, the later ones are not handed over.
    {"AddFileFailsFirst", false, TData::ThreePaths, S_OK, true, 0, E_FAIL, 0, false},
    {"AddFileFailsSecond", false, TData::ThreePaths, S_OK, true, 1, E_FAIL, 1, false},
    {"AddFileFailsThirdWithFolder", true, TData::ThreePaths, S_OK, true, 2, E_FAIL, 2, true},
    // Only a folder: BeforeInitialize's result, and folder mode.
    {"OnlyFolderInvalid", true, TData::None, E_INVALIDARG, true, -1, E_INVALIDARG, 0, true},
    {"OnlyFolderSuccess", true, TData::None, S_OK, true, -1, S_OK, 0, true},
    {"OnlyFolderFalse", true, TData::None, S_FALSE, true, -1, S_FALSE, 0, true},
};

class InitializeCase : public ::testing::TestWithParam<TInitCase> {};

TEST_P(InitializeCase, FollowsTheSelectionProtocol) {
  const TInitCase& c = GetParam();
  testsupport::TTempDir dir("ini");
  TFolderPidl folder(dir.Path());
  ASSERT_NE(folder.Get(), nullptr);
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide list" : "ANSI list");
    THandlerFixture f;
    ASSERT_NE(f.Init(), nullptr);
    auto& h = f.Handler();
    h.BeforeResult = c.BeforeResult;
    h.BeforeContinue = c.BeforeContinue;
    h.FailAddFileAt = c.FailAddFileAt;

    const std::vector<std::string> paths = c.Data == TData::ThreePaths ? kThreePaths : std::vector<std::string>();
    std::vector<std::wstring> widePaths;
    for (const std::string& p : paths) widePaths.push_back(std::wstring(p.begin(), p.end()));
    TTestDataObject* data = nullptr;
    if (c.Data == TData::NoFileList) data = TTestDataObject::Create(nullptr);
    else if (c.Data != TData::None) data = wide ? TTestDataObject::CreateW(widePaths) : TTestDataObject::CreateA(paths);

    EXPECT_EQ(f.Init()->Initialize(c.Pidl ? folder.Get() : nullptr, data, nullptr), c.Expected);

    std::vector<std::string> expectedCalls = {"BeforeInitialize"};
    const bool readsList = c.BeforeContinue && c.Data == TData::ThreePaths;
    const size_t addFileCalls = readsList ? c.ExpectedFiles + (c.FailAddFileAt >= 0 ? 1 : 0) : 0;
    expectedCalls.insert(expectedCalls.end(), addFileCalls, "AddFile");
    EXPECT_EQ(h.Calls, expectedCalls);
    EXPECT_EQ(h.Files, std::vector<std::string>(kThreePaths.begin(), kThreePaths.begin() + c.ExpectedFiles));
    EXPECT_EQ(h.FolderMode(), c.ExpectedFolderMode);
    if (data) {
      EXPECT_EQ(data->GetDataCalls(), c.BeforeContinue ? 1 : 0);
      ExpectNothingRetained(data);
      data->Release();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Handler, InitializeCase, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<TInitCase>& info) { return std::string(info.param.Name); });

class Initialize : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(f.Init(), nullptr); }
  THandlerFixture f;
};

TEST_F(Initialize, HandsTheShellsArgumentsToBeforeInitializeUnchanged) {
  testsupport::TTempDir dir("ini");
  TFolderPidl folder(dir.Path());
  HKEY progId = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &progId), ERROR_SUCCESS);
  TTestDataObject* data = TTestDataObject::CreateA(kThreePaths);
  EXPECT_EQ(f.Init()->Initialize(folder.Get(), data, progId), S_OK);
  EXPECT_EQ(f.Handler().SeenPidl, folder.Get());
  EXPECT_EQ(f.Handler().SeenDataObject, data);
  EXPECT_EQ(f.Handler().SeenProgIdKey, progId);
  RegCloseKey(progId);
  data->Release();
}

TEST_F(Initialize, AsksForTheFileListAsTheShellServesIt) {
  TTestDataObject* data = TTestDataObject::CreateA(kThreePaths);
  ASSERT_EQ(f.Init()->Initialize(nullptr, data, nullptr), S_OK);
  const FORMATETC& format = data->LastFormat();
  EXPECT_EQ(format.cfFormat, CF_HDROP);
  EXPECT_EQ(format.ptd, nullptr);
  EXPECT_EQ(format.dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
  EXPECT_EQ(format.lindex, -1);
  EXPECT_EQ(format.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  data->Release();
}

TEST_F(Initialize, AgainHandsOverTheNewSelectionAndKeepsFolderMode) {
  testsupport::TTempDir dir("ini");
  TFolderPidl folder(dir.Path());
  TTestDataObject* first = TTestDataObject::CreateA({"C:\\one"});
  EXPECT_EQ(f.Init()->Initialize(folder.Get(), first, nullptr), S_OK);
  EXPECT_TRUE(f.Handler().FolderMode());
  TTestDataObject* second = TTestDataObject::CreateA(kThreePaths);
  EXPECT_EQ(f.Init()->Initialize(nullptr, second, nullptr), S_OK);
  EXPECT_EQ(f.Handler().Files, kThreePaths);
  EXPECT_TRUE(f.Handler().FolderMode());  // never set back
  // A stopped call leaves it as well.
  f.Handler().BeforeContinue = false;
  EXPECT_EQ(f.Init()->Initialize(nullptr, second, nullptr), S_OK);
  EXPECT_TRUE(f.Handler().FolderMode());
  ExpectNothingRetained(first);
  ExpectNothingRetained(second);
  first->Release();
  second->Release();
}

TEST_F(Initialize, StaysUsableAfterAFailedAddFile) {
  TTestDataObject* data = TTestDataObject::CreateA(kThreePaths);
  f.Handler().FailAddFileAt = 1;
  EXPECT_EQ(f.Init()->Initialize(nullptr, data, nullptr), E_FAIL);
  f.Handler().FailAddFileAt = -1;
  EXPECT_EQ(f.Init()->Initialize(nullptr, data, nullptr), S_OK);
  EXPECT_EQ(f.Handler().Files, kThreePaths);
  ExpectNothingRetained(data);
  data->Release();
}

TEST_F(Initialize, AFailingBeforeInitializeDoesNotEscape) {
  TTestDataObject* data = TTestDataObject::CreateA(kThreePaths);
  f.Handler().ThrowFrom = THook::BeforeInitialize;
  EXPECT_TRUE(FAILED(f.Init()->Initialize(nullptr, data, nullptr)));
  EXPECT_EQ(f.Handler().CallCount("AddFile"), 0);
  EXPECT_EQ(data->GetDataCalls(), 0);
  ExpectNothingRetained(data);
  data->Release();
}

TEST_F(Initialize, HandsOverPathsLongerThanMaxPathWhole) {
  const std::string longDir = "C:\\" + std::string(150, 'a') + "\\" + std::string(150, 'b');
  const std::vector<std::string> paths = {longDir + "\\file.txt", "C:\\short", longDir + "\\" + std::string(700, 'c')};
  ASSERT_GT(paths[0].size(), 300u);
  TTestDataObject* ansi = TTestDataObject::CreateA(paths);
  EXPECT_EQ(f.Init()->Initialize(nullptr, ansi, nullptr), S_OK);
  EXPECT_EQ(f.Handler().Files, paths);
  ansi->Release();

  std::vector<std::wstring> wide;
  for (const std::string& p : paths) wide.push_back(std::wstring(p.begin(), p.end()));
  TTestDataObject* w = TTestDataObject::CreateW(wide);
  EXPECT_EQ(f.Init()->Initialize(nullptr, w, nullptr), S_OK);
  EXPECT_EQ(f.Handler().Files, paths);
  w->Release();
}

TEST_F(Initialize, ConvertsWideNamesToTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the expected bytes below are code page 1252";
  TTestDataObject* data = TTestDataObject::CreateW({L"C:\\M\u00FCller\\Gr\u00F6\u00DFe.txt", L"C:\\\u20AC.txt"});
  EXPECT_EQ(f.Init()->Initialize(nullptr, data, nullptr), S_OK);
  const std::vector<std::string> expected = {"C:\\M\xFCller\\Gr\xF6\xDF" "e.txt", "C:\\\x80.txt"};
  EXPECT_EQ(f.Handler().Files, expected);
  data->Release();
}

TEST_F(Initialize, HandsOverAHundredThousandPathsInOrder) {
  // One pass over the list: a walk from the list's start for every index would not end
  // within the test's time limit.
  std::vector<std::string> paths;
  for (int i = 0; i < 100000; ++i) paths.push_back("C:\\selection\\folder " + std::to_string(i / 100) + "\\file" +
                                                   std::to_string(i) + ".dat");
  TTestDataObject* data = TTestDataObject::CreateA(paths);
  EXPECT_EQ(f.Init()->Initialize(nullptr, data, nullptr), S_OK);
  EXPECT_TRUE(f.Handler().Files == paths);
  EXPECT_EQ(f.Handler().CallCount("AddFile"), 100000);
  data->Release();
}

// Blocks that are no proper file list count as an empty list: never a crash, never a
// name made of bytes outside the block.
struct TBadBlock {
  const char* Name;
  std::string Bytes;
};


const DWORD kHeader = sizeof(DROPFILES);

std::vector<TBadBlock> BadBlocks() {
  return {
      {"EmptyBlock", ""},
      {"ShorterThanItsHeader", DropFilesHeader(kHeader, FALSE).substr(0, 12)},
      {"HeaderOnly", DropFilesHeader(kHeader, FALSE)},
      {"OffsetBeyondTheBlock", DropFilesHeader(4096, FALSE) + std::string("C:\\a\0\0", 6)},
      {"OffsetNearTheAddressLimit", DropFilesHeader(0xFFFFFFF0u, FALSE) + std::string("C:\\a\0\0", 6)},
      {"AnsiWithoutFinalTerminator", DropFilesHeader(kHeader, FALSE) + std::string("C:\\ab\0C:\\cd\0", 12)},
      {"AnsiWithoutAnyTerminator", DropFilesHeader(kHeader, FALSE) + std::string("C:\\abcdefghijk")},
      {"WideWithoutFinalTerminator", DropFilesHeader(kHeader, TRUE) + WideBytes(std::wstring(L"C:\\ab\0C:\\cd\0", 12))},
      {"WideEndingInHalfAUnit", DropFilesHeader(kHeader, TRUE) + WideBytes(std::wstring(L"C:\\ab\0", 6)) + std::string(1, '\0')},
      {"EmptyAnsiList", DropFilesHeader(kHeader, FALSE) + std::string(1, '\0')},
      {"EmptyWideList", DropFilesHeader(kHeader, TRUE) + std::string(2, '\0')},
  };
}

TEST_F(Initialize, TakesAMalformedFileListAsEmpty) {
  for (const TBadBlock& b : BadBlocks()) {
    SCOPED_TRACE(b.Name);
    HGLOBAL block = testsupport::MakeRawBlock(b.Bytes);
    ASSERT_NE(block, nullptr);
    if (!b.Bytes.empty()) {
      ASSERT_EQ(GlobalSize(block), b.Bytes.size());
    }
    TTestDataObject* data = TTestDataObject::Create(block);
    f.Handler().Calls.clear();
    EXPECT_EQ(f.Init()->Initialize(nullptr, data, nullptr), E_FAIL);
    EXPECT_EQ(f.Handler().CallCount("AddFile"), 0);
    ExpectNothingRetained(data);
    data->Release();
  }
}

} // namespace
