// version.dll is not one of Windows' known DLLs: a process that loads the module from
// another folder (a setup program in a downloads folder) would find a DLL of that name
// planted beside its program before the system's. The module loads it at run time from
// the system folder only, and judges a file as one without version resource when it
// cannot. Wine has version.dll in every process already (its user32 imports it), so the
// tests record how the module asks, through its own loader imports.
#include "support/LibraryLoads.h"
#include "support/MenuFixture.h"
#include "support/ProcAddressPatch.h"

namespace menutest {
namespace {

struct TLoadCase {
  const char* Name;
  bool SearchFlag;  // kernel32 has AddDllDirectory: LOAD_LIBRARY_SEARCH_SYSTEM32 is known
  bool LoadFails;
  UINT Decrypt;  // the state of the classic entry for a self-decrypting executable
};
void PrintTo(const TLoadCase& c, std::ostream* os) { *os << c.Name; }

class SystemLibrary : public MenuTest, public ::testing::WithParamInterface<TLoadCase> {};

} // namespace

TEST_P(SystemLibrary, VersionDllComesFromTheSystemFolderOrNotAtAll) {
  const TLoadCase& c = GetParam();
  SetLanguage(1);
  LoadModule();
  testsupport::TLibraryLoads loads(dll->Get());
  ASSERT_TRUE(loads.Applied());
  if (c.LoadFails) loads.FailLoadsOf(L"version.dll");
  testsupport::TProcAddressPatch lookups(dll->Get());
  ASSERT_TRUE(lookups.Applied());
  if (!c.SearchFlag) lookups.Answer("AddDllDirectory", nullptr);  // Windows XP, or 7 without KB2533623

  // Only its version resource makes this file the product's: not its name, not its bytes.
  const std::string path = *files / "setup.dat";
  ASSERT_TRUE(CopyFileA((testsupport::BinDir() + "probe_exact.exe").c_str(), path.c_str(), FALSE));
  for (int build = 0; build < 3; ++build) {
    SCOPED_TRACE(build);
    ASSERT_EQ(Select({path}), S_OK);
    ASSERT_EQ(BuildAt(0), 15);
    const std::vector<testsupport::TMenuEntry> menu = Entries();
    ASSERT_GE(menu.size(), 2u);
    ASSERT_GE(menu[1].Sub.size(), 2u);
    EXPECT_EQ(menu[1].Sub[1].State & (MFS_GRAYED | MFS_DISABLED), c.Decrypt);
  }

  const std::vector<testsupport::TLibraryRequest> requests = loads.Requests();
  size_t versionLoads = 0;
  for (const testsupport::TLibraryRequest& request : requests) {
    EXPECT_TRUE(testsupport::FromSystemFolderOnly(request)) << testsupport::Describe(request);
    if (testsupport::RequestedFile(request) != L"version.dll") continue;
    ++versionLoads;
    const bool byFullPath = request.Name.find(L'\\') != std::wstring::npos;
    EXPECT_EQ(byFullPath, !c.SearchFlag) << testsupport::Describe(request);
    EXPECT_EQ((request.Flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0, c.SearchFlag) << testsupport::Describe(request);
  }
  // Loaded once for all builds; a load that failed is tried again at the next file.
  if (c.LoadFails) {
    EXPECT_EQ(versionLoads, 3u);
  } else {
    EXPECT_EQ(versionLoads, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Systems, SystemLibrary,
    ::testing::Values(TLoadCase{"WithTheSearchFlag", true, false, 0u},
                      TLoadCase{"ByTheSystemFoldersFullPath", false, false, 0u},
                      TLoadCase{"LoadFailsWithTheSearchFlag", true, true, static_cast<UINT>(MFS_GRAYED)},
                      TLoadCase{"LoadFailsByFullPath", false, true, static_cast<UINT>(MFS_GRAYED)}),
    [](const ::testing::TestParamInfo<TLoadCase>& i) { return std::string(i.param.Name); });

} // namespace menutest
