// The one-pass reader of the shell's file list gives what DragQueryFileA gives for each
// index, at full length, for ANSI and wide lists.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "shellext/DropFiles.h"
#include "support/DataObject.h"

namespace {

// The vector goes in already holding one name. A reader that appended would return one name too
// many, and one that failed without clearing it would break the check that dropRead and a
// non-empty list go together.
shellext::TSelection ReadNames(HGLOBAL block) {
  shellext::TSelection names(1);
  names[0].Wide = L"left over from before";
  const shellext::TDropListResult result = shellext::ReadDropFiles(block, names);
  EXPECT_EQ(result == shellext::dropRead, !names.empty());
  return names;
}

// The ANSI form of each name the product would get: an ANSI list's bytes, a wide name
// converted without loss.
std::vector<std::string> ReadAll(HGLOBAL block) {
  std::vector<std::string> paths;
  for (const shellext::TSelectedName& name : ReadNames(block)) {
    std::string ansi;
    // A name that cannot be converted fails here but is still pushed, so later names keep their
    // positions in the comparison.
    EXPECT_TRUE(shellext::LosslessAnsiForm(name, ansi));
    paths.push_back(ansi);
  }
  return paths;
}

// 3 + 200 + 1 + 200 + 9 = 413 characters, past MAX_PATH (260), so a buffer of that size would cut
// the name.
const std::string kLong = "C:\\" + std::string(200, 'x') + "\\" + std::string(200, 'y') + "\\name.txt";

struct TAnsiList {
  // Becomes the suffix of the test's name, so it must be unique in the list and free of spaces and
  // punctuation.
  const char* Name;
  std::vector<std::string> Paths;
};

class DropFilesAnsi : public ::testing::TestWithParam<TAnsiList> {};

TEST_P(DropFilesAnsi, ReadsWhatDragQueryFileReads) {
  testsupport::TGlobalBlock block(testsupport::MakeDropFilesA(GetParam().Paths));
  const std::vector<std::string> expected = testsupport::DragQueryAll(block.Get());
  ASSERT_EQ(expected, GetParam().Paths) << "the reference itself";
  EXPECT_EQ(ReadAll(block.Get()), expected);
}

// The bytes of SingleCharacters, a 0 b 0 c 0 d 0, are also the wide text "abcd"; only the header's
// fWide flag tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Lists, DropFilesAnsi,
    ::testing::Values(TAnsiList{"One", {"C:\\a.txt"}},
                      TAnsiList{"Three", {"C:\\first.txt", "C:\\with space\\second", "\\\\server\\share\\third"}},
                      TAnsiList{"HighBytes", {"C:\\M\xFCller\\\x80\xA0\xFF.txt", "C:\\\xE4"}},
                      TAnsiList{"LongPaths", {kLong, "C:\\b", kLong + "\\more"}},
                      TAnsiList{"SingleCharacters", {"a", "b", "c", "d"}}),
    [](const ::testing::TestParamInfo<TAnsiList>& info) { return std::string(info.param.Name); });

struct TWideList {
  const char* Name;
  std::vector<std::wstring> Paths;
};

class DropFilesWide : public ::testing::TestWithParam<TWideList> {};

TEST_P(DropFilesWide, ReadsWhatDragQueryFileReads) {
  testsupport::TGlobalBlock block(testsupport::MakeDropFilesW(GetParam().Paths));
  const std::vector<std::string> expected = testsupport::DragQueryAll(block.Get());
  ASSERT_EQ(expected.size(), GetParam().Paths.size());
  EXPECT_EQ(ReadAll(block.Get()), expected);
  // The names themselves as the shell wrote them.
  std::vector<std::wstring> wide;
  for (const shellext::TSelectedName& name : ReadNames(block.Get())) wide.push_back(name.Wide);
  EXPECT_TRUE(wide == GetParam().Paths);
}

// Each path needs an exact form in the ANSI code page, because ReadAll expects a lossless
// conversion; U+20AC is byte 0x80 in code page 1252.
INSTANTIATE_TEST_SUITE_P(
    Lists, DropFilesWide,
    ::testing::Values(TWideList{"Ascii", {L"C:\\a.txt", L"C:\\b c\\d"}},
                      TWideList{"CodePageLetters", {L"C:\\M\u00FCller\\\u20AC.txt", L"C:\\\u00C4\u00D6\u00DC\u00DF"}},
                      TWideList{"LongPaths", {std::wstring(kLong.begin(), kLong.end()), L"C:\\b"}}),
    [](const ::testing::TestParamInfo<TWideList>& info) { return std::string(info.param.Name); });

// Names that do not start right after the header, or start at an odd offset.
TEST(DropFiles, FollowsTheHeadersOffset) {
  struct TCase {
    const char* Name;
    DWORD Offset;
    BOOL Wide;
  };
  // The header takes 20 bytes, so offset 40 leaves a gap of 20. Offset 41 puts each wide character
  // at an odd address.
  const TCase cases[] = {{"AnsiAfterAGap", 40, FALSE}, {"WideAfterAGap", 40, TRUE}, {"WideAtAnOddOffset", 41, TRUE}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DROPFILES df = {};
    df.pFiles = c.Offset;
    df.fWide = c.Wide;
    std::string bytes(reinterpret_cast<const char*>(&df), sizeof df);
    bytes.resize(c.Offset, '\x7F');  // junk between the header and the list
    if (c.Wide) {
      // The length is given because the constructor would otherwise stop at the first NUL: 6 + 1 +
      // 12 + 2 characters, plus the literal's own terminator, make 22.
      const std::wstring list(L"C:\\one\0D:\\two\\three\0\0", 22);
      bytes.append(reinterpret_cast<const char*>(list.data()), list.size() * 2);
    } else {
      bytes.append(std::string("C:\\one\0D:\\two\\three\0\0", 22));
    }
    // The list ends at its empty name, not at the end of the block, so these bytes must not turn
    // up as a path.
    bytes.append("trailing junk");
    testsupport::TGlobalBlock block(testsupport::MakeRawBlock(bytes));
    const std::vector<std::string> expected = {"C:\\one", "D:\\two\\three"};
    EXPECT_EQ(testsupport::DragQueryAll(block.Get()), expected);
    EXPECT_EQ(ReadAll(block.Get()), expected);
  }
}

TEST(DropFiles, AnEmptyListHasNoPath) {
  // As on Windows: Wine's own DragQueryFileA counts one empty name here.
  testsupport::TGlobalBlock ansi(testsupport::MakeDropFilesA({}));
  EXPECT_TRUE(ReadAll(ansi.Get()).empty());
  testsupport::TGlobalBlock wide(testsupport::MakeDropFilesW({}));
  EXPECT_TRUE(ReadAll(wide.Get()).empty());
  // With no block at all, the name left over in ReadNames must still be cleared.
  EXPECT_TRUE(ReadAll(nullptr).empty());
}

TEST(DropFiles, LeavesTheBlockUnlocked) {
  testsupport::TGlobalBlock block(testsupport::MakeDropFilesA({"C:\\a", "C:\\b"}));
  ReadAll(block.Get());
  // The low byte of GlobalFlags is the lock count; a GlobalLock without its GlobalUnlock would
  // leave it above zero on a moveable block.
  EXPECT_EQ(GlobalFlags(block.Get()) & GMEM_LOCKCOUNT, 0u);
}

} // namespace
