// The product is a 32-bit program: its setup writes "InstallDir" into the 32-bit view
// (HKLM\Software\WOW6432Node\Orvell\Tessmar2002 as 64-bit programs see it). A command
// picked in the menu of either build, hosted by a program of its bitness, must start the
// product from there; each build prefers its own view's key when both exist.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/MessageBoxRecorder.h"
#include "support/ModulePaths.h"
#include "support/RegistryViews.h"
#include "support/ShellHost.h"
#include "support/TempDir.h"
#include "support/TestRegistry.h"
#include "support/Waits.h"

namespace win64test {

namespace {

const char* const kProductKey = "Software\\Orvell\\Tessmar2002";
const UINT kEncrypt = 10;

enum class TKeys { Only32BitView, BothViews, Only64BitView };

struct TViewCase {
  const char* Name;
  TKeys Keys;
  // Which folder the product is started from, by the host's bitness; "" for none.
  const char* From32BitHost;
  const char* From64BitHost;
};

const TViewCase kCases[] = {
    {"TheProductsOwnKey", TKeys::Only32BitView, "32", "32"},
    {"EachBuildPrefersItsOwnView", TKeys::BothViews, "32", "64"},
    // No path of the 32-bit build reaches the 64-bit view.
    {"OnlyA64BitViewKey", TKeys::Only64BitView, "", "64"},
};

class InstallDirView : public ::testing::TestWithParam<TViewCase> {
protected:
  void SetUp() override {
    ASSERT_TRUE(Is64BitWindows()) << "only 64-bit Windows has two registry views";
    // An English user: the product is started as Vanterholm.exe.
    language.SetDword("Language", 1);
    for (const char* view : {"32", "64"}) {
      const std::string dir = folders.MakeDir(view);
      const std::string from = testsupport::BinDir() + "product\\Vanterholm.exe";
      ASSERT_TRUE(CopyFileA(from.c_str(), (dir + "\\Vanterholm.exe").c_str(), FALSE)) << from;
    }
    record = folders / "starts.txt";
    SetEnvironmentVariableA("VIDADAZUROVA_PRODUCT_RECORD", record.c_str());
  }
  void TearDown() override { SetEnvironmentVariableA("VIDADAZUROVA_PRODUCT_RECORD", nullptr); }

  // Right-click on a file and pick Encrypt, as Explorer of this bitness does.
  void PickEncrypt() {
    testsupport::TLoadedDll dll;
    ASSERT_NE(dll.Get(), nullptr);
    testsupport::TMessageBoxRecorder recorder(dll.Get());
    ASSERT_TRUE(recorder.Applied());
    {
      testsupport::TShellHost host(dll.Get());
      ASSERT_TRUE(host.Create());
      const std::string file = folders.WriteFile("letter.txt", "text");
      ASSERT_EQ(host.Initialize({file}), S_OK);
      HMENU menu = testsupport::MakeShellMenu();
      host.Query(menu, 0, 100);
      host.Invoke(kEncrypt);
      DestroyMenu(menu);
    }
    boxes = recorder.Calls();
  }

  // The working folder of the one start recorded, "" when nothing started.
  std::string StartedIn(DWORD timeoutMs) {
    std::string text;
    testsupport::WaitUntil(
        [&] { return testsupport::ReadFileBytes(record, text) && text.find("\nend\n") != std::string::npos; },
        timeoutMs);
    const size_t cwd = text.find("cwd=");
    if (cwd == std::string::npos) return std::string();
    return text.substr(cwd + 4, text.find('\n', cwd) - cwd - 4);
  }

  testsupport::TScopedKey language{HKEY_CURRENT_USER, kProductKey};
  TViewKey key32{HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_32KEY};
  TViewKey key64{HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_64KEY};
  testsupport::TTempDir folders{"views"};
  std::string record;
  std::vector<testsupport::TMessageBoxCall> boxes;
};

} // namespace

TEST_P(InstallDirView, StartsTheProductFromTheKeyOfTheRightView) {
  const TViewCase& c = GetParam();
  if (c.Keys != TKeys::Only64BitView) key32.SetString("InstallDir", folders / "32");
  if (c.Keys != TKeys::Only32BitView) key64.SetString("InstallDir", folders / "64");
  const std::string expected = sizeof(void*) == 8 ? c.From64BitHost : c.From32BitHost;

  PickEncrypt();
  if (expected.empty()) {
    EXPECT_EQ(StartedIn(500), "");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].Text.find("#02"), std::string::npos) << boxes[0].Text;
    return;
  }
  EXPECT_TRUE(boxes.empty()) << boxes.front().Text;
  EXPECT_EQ(StartedIn(testsupport::kGenerousWaitMs), folders / expected);
}

INSTANTIATE_TEST_SUITE_P(Views, InstallDirView, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TViewCase>& info) { return std::string(info.param.Name); });

} // namespace win64test
