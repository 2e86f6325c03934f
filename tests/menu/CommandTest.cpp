// What a picked entry starts: the product's executable with the command's parameters,
// the list file with the selection, the install directory as working directory, the
// verb, and the messages when the list file or the start fails.
#include "support/MenuFixture.h"

#include <shellapi.h>
#include "support/ChildProcess.h"
#include "support/HighAddress.h"
#include "support/Desktop.h"
#include "support/ImportPatch.h"
#include "support/Keyboard.h"
#include "support/MessageBoxRecorder.h"

namespace menutest {
namespace {

// Style expected when the list file cannot be made or written. The message after a failed start
// has the same flags, so the tests tell the two apart by text and owner: this one belongs to the
// caller's window, the other to none.
const UINT kListFileError = MB_SETFOREGROUND | MB_ICONERROR;

// A private temporary directory, so the test sees every list file the module makes.
class CommandTest : public MenuTest {
protected:
  // The base class goes first because its files member is used below. The old TMP is read before
  // it is replaced, so that TearDown can put it back.
  void SetUp() override {
    MenuTest::SetUp();
    char old[MAX_PATH * 2] = {};
    GetEnvironmentVariableA("TMP", old, sizeof old);
    oldTmp = old;
    tempDir = files->MakeDir("temp dir");  // a blank, as in "C:\Users\John Smith\..."
    // The module is loaded into this process, so it sees the changed variable as well.
    SetEnvironmentVariableA("TMP", (tempDir + "\\").c_str());
  }
  void TearDown() override {
    // An unset TMP was saved as an empty string. Passing null removes the variable again instead
    // of leaving it defined but empty.
    SetEnvironmentVariableA("TMP", oldTmp.empty() ? nullptr : oldTmp.c_str());
    MenuTest::TearDown();
  }
  // Lists the whole private directory, so a count taken from it also shows files nobody expected.
  std::vector<std::string> ListFiles() const { return testsupport::FilesIn(tempDir); }
  // Selects two files and a directory and returns their paths in selection order, which is the
  // order the list file must keep. The checks are EXPECT because a function that returns a value
  // cannot use ASSERT.
  std::vector<std::string> SelectThree() {
    std::vector<std::string> paths = {files->WriteFile("one.txt", "1"), files->WriteFile("two with blank.txt", "2"),
                                      files->MakeDir("three")};
    EXPECT_EQ(Select(paths), S_OK);
    // The shell builds the menu before it invokes an entry; the build takes the language.
    EXPECT_EQ(BuildAt(0), 15);
    return paths;
  }
  // The shell's window, which owns what a pick shows: a real window, so a display.
  void MakeOwner() {
    // A failed ASSERT leaves only this method, not the test. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE or ask HasFatalFailure afterwards.
    ASSERT_TRUE(testsupport::DesktopReady());
    owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr) << "no owner window, error " << GetLastError();
  }
  // TMP as it was before the test; empty stands for unset.
  std::string oldTmp;
  std::string tempDir;
  // Null until MakeOwner is called. The test that calls it destroys the window itself.
  HWND owner = nullptr;
};

// One menu offset and the command line it must give. With ListFile set, the expected text is
// Before, the list's path and After joined; without it, Before alone is compared and After is
// ignored.
struct TCommandCase {
  const char* Name;
  UINT Offset;
  const char* Before;  // parameters before the list file's path (or all of them)
  const char* After;   // parameters after it
  bool ListFile;
};

class Commands : public CommandTest, public ::testing::WithParamInterface<TCommandCase> {};

} // namespace

// Both executables are installed and the language is 1, so Vanterholm.exe is the one expected. For
// Wipe, offset 5 must give "/wipe /filelist=", then the path of the list, then " /pwd=i".
TEST_P(Commands, StartTheProductWithTheCommandsParametersAndTheListFile) {
  const TCommandCase& c = GetParam();
  SetLanguage(1);
  InstallProduct({"Vanterholm.exe", "Tessmar.exe"});
  std::vector<std::string> paths = SelectThree();
  ASSERT_EQ(host->Invoke(c.Offset), S_OK);

  std::vector<TStart> starts = WaitForStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  // Windows paths ignore case, so both sides are lowered before they are compared.
  EXPECT_EQ(Lower(starts[0].Exe), Lower(*install / "Vanterholm.exe"));
  EXPECT_EQ(Lower(starts[0].WorkingDir), Lower(install->Path()));

  const std::string parameters = ParametersOf(starts[0]);
  std::vector<std::string> lists = ListFiles();
  if (!c.ListFile) {
    EXPECT_EQ(parameters, c.Before);
    EXPECT_TRUE(lists.empty()) << "a list file was made for a command that takes none";
    return;
  }
  ASSERT_EQ(lists.size(), 1u);
  const std::string list = lists[0];
  // The path stands unquoted after "/filelist=", blank and all: the product reads it so.
  EXPECT_EQ(parameters, std::string(c.Before) + list + c.After);
  // The leading backslash in the search ties "~zq" to the start of a name in the path, not to its
  // middle.
  EXPECT_NE(list.find("\\~zq"), std::string::npos) << list;
  std::string bytes;
  ASSERT_TRUE(testsupport::ReadFileBytes(list, bytes));
  // Each path ends with a line break, the last one included, and the directory is listed like the
  // files.
  EXPECT_EQ(bytes, paths[0] + "\r\n" + paths[1] + "\r\n" + paths[2] + "\r\n");
}

// The offsets missing here, such as 0, 3, 4 and 6, belong to the next test. The lambda supplies
// the test names, which googletest requires to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, Commands,
    ::testing::Values(TCommandCase{"Decrypt", 1, "/decrypt /filelist=", "", true},
                      TCommandCase{"Options", 2, "log", "", false},
                      TCommandCase{"Wipe", 5, "/wipe /filelist=", " /pwd=i", true},
                      TCommandCase{"SendExe", 7, "/encrypt /filelist=", " /createexe /compress /email /wmode=2", true},
                      TCommandCase{"SendEncrypted", 8, "/encrypt /filelist=",
                                   " /singleoutput /compress /email /wmode=2", true},
                      TCommandCase{"CreateMail", 9, "/createmail", "", false},
                      TCommandCase{"Encrypt", 10, "/encrypt /filelist=", "", true}),
    [](const ::testing::TestParamInfo<TCommandCase>& i) { return std::string(i.param.Name); });

// Each of the seven picks returns S_OK and leaves one list file, hence the count of 7: the files
// need different names and none is removed. Offsets 11 and 14 lie within the 15 the menu build
// reports, 0xFFFF far beyond.
TEST_F(CommandTest, OffsetsWithoutACommandStartNothingButLeaveAListFile) {
  SetLanguage(1);
  InstallProduct({"Vanterholm.exe"});
  SelectThree();
  testsupport::TMessageBoxRecorder boxes(dll->Get());
  for (UINT offset : {0u, 3u, 4u, 6u, 11u, 14u, 0xFFFFu}) ASSERT_EQ(host->Invoke(offset), S_OK) << offset;
  EXPECT_TRUE(StartsAfterSettling().empty());
  EXPECT_EQ(ListFiles().size(), 7u);
  EXPECT_TRUE(boxes.Calls().empty());
}

TEST_F(CommandTest, AVerbStringRunsNothing) {
  SetLanguage(1);
  InstallProduct({"Vanterholm.exe"});
  SelectThree();
  CMINVOKECOMMANDINFO ici = {};
  ici.cbSize = sizeof ici;
  ici.lpVerb = "rodided";
  EXPECT_EQ(host->Menu()->InvokeCommand(&ici), E_FAIL);
  EXPECT_TRUE(StartsAfterSettling().empty());
  EXPECT_TRUE(ListFiles().empty());
}

#if defined(_WIN64)
// "open" at an address above 4 GB whose bits 16 to 31 are zero, and whose low 16 bits are
// Encrypt's offset: a string, so no product, no list file, and no S_OK.
TEST_F(CommandTest, AVerbStringAbove4GbRunsNothing) {
  SetLanguage(1);
  InstallProduct({"Vanterholm.exe"});
  SelectThree();
  testsupport::THighBlock block;
  ASSERT_NE(block.Base(), nullptr) << "no block above 4 GB";
  for (UINT at : {10u, 5u, 1u}) {
    SCOPED_TRACE(at);
    CMINVOKECOMMANDINFO ici = {};
    ici.cbSize = sizeof ici;
    ici.lpVerb = block.Put(at, "open");
    ASSERT_EQ(HIWORD(reinterpret_cast<UINT_PTR>(ici.lpVerb)), 0u);
    EXPECT_EQ(host->Menu()->InvokeCommand(&ici), E_FAIL);
  }
  EXPECT_TRUE(StartsAfterSettling().empty());
  EXPECT_TRUE(ListFiles().empty());
  // Nor does an identifier beyond 32 bits get Decrypt's help text.
  char help[64] = "marker";
  EXPECT_EQ(host->Menu()->GetCommandString((static_cast<UINT_PTR>(1) << 32) | 1, GCS_HELPTEXTA, nullptr, help,
                                           sizeof help),
            S_OK);
  EXPECT_STREQ(help, "");
}
#endif

// Initialize refuses the empty selection, yet the build and the pick still work: the product
// starts and gets a list of zero bytes.
TEST_F(CommandTest, AnEmptySelectionWritesAnEmptyListFile) {
  SetLanguage(1);
  InstallProduct({"Vanterholm.exe"});
  LoadModule();
  EXPECT_EQ(host->Initialize({}), E_FAIL);  // the shell would not go on; the model is there all the same
  ASSERT_EQ(BuildAt(0), 15);
  ASSERT_EQ(host->Invoke(10), S_OK);
  ASSERT_EQ(WaitForStarts(1).size(), 1u);
  std::vector<std::string> lists = ListFiles();
  ASSERT_EQ(lists.size(), 1u);
  // Starts non-empty, so that the comparison with "" shows that the read replaced it.
  std::string bytes = "x";
  ASSERT_TRUE(testsupport::ReadFileBytes(lists[0], bytes));
  EXPECT_EQ(bytes, "");
}

// Which of the two executables starts, by language and by what is installed.
struct TExeCase {
  const char* Name;
  // 0 is German and 1 is English, as the rows below use it.
  DWORD Language;
  std::vector<std::string> Installed;
  const char* Started;
};

class PreferredExe : public CommandTest, public ::testing::WithParamInterface<TExeCase> {};

// The language sets only the preference. If the preferred executable is not installed, the other
// one is started and no failure is expected.
TEST_P(PreferredExe, StartsThePreferredExecutableOrTheOther) {
  SetLanguage(GetParam().Language);
  InstallProduct(GetParam().Installed);
  SelectThree();
  ASSERT_EQ(host->Invoke(10), S_OK);
  std::vector<TStart> starts = WaitForStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Lower(starts[0].Exe), Lower(*install / GetParam().Started));
}

// In GermanOnlyEnglishExe, language 0 prefers Tessmar.exe; only Vanterholm.exe is there, so that
// one starts.
INSTANTIATE_TEST_SUITE_P(
    LanguageAndInstallation, PreferredExe,
    ::testing::Values(TExeCase{"GermanBoth", 0, {"Tessmar.exe", "Vanterholm.exe"}, "Tessmar.exe"},
                      TExeCase{"EnglishBoth", 1, {"Tessmar.exe", "Vanterholm.exe"}, "Vanterholm.exe"},
                      TExeCase{"GermanOnlyEnglishExe", 0, {"Vanterholm.exe"}, "Vanterholm.exe"},
                      TExeCase{"EnglishOnlyGermanExe", 1, {"Tessmar.exe"}, "Tessmar.exe"}),
    [](const ::testing::TestParamInfo<TExeCase>& i) { return std::string(i.param.Name); });

struct TNotFoundCase {
  DWORD Language;
  const char* Text;
  const char* Caption;
};

class ProductNotFound : public CommandTest, public ::testing::WithParamInterface<TNotFoundCase> {};

// A real window is handed to Invoke, so the null owner recorded below shows that the module left
// it out, not that there was none to pass.
TEST_P(ProductNotFound, AFailedStartShowsTheStartFailureMessageWithoutOwner) {
  SetLanguage(GetParam().Language);
  InstallProduct({});  // the directory is registered, no executable in it
  SelectThree();
  testsupport::TMessageBoxRecorder boxes(dll->Get());
  ASSERT_TRUE(boxes.Applied());
  ASSERT_NO_FATAL_FAILURE(MakeOwner());
  ASSERT_EQ(host->Invoke(10, owner), S_OK);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].Owner, nullptr);
  EXPECT_EQ(boxes.Calls()[0].Text, GetParam().Text);
  EXPECT_EQ(boxes.Calls()[0].Caption, GetParam().Caption);
  EXPECT_EQ(boxes.Calls()[0].Style, static_cast<UINT>(MB_SETFOREGROUND | MB_ICONERROR));
  EXPECT_EQ(ListFiles().size(), 1u);  // the list stays behind
  DestroyWindow(owner);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ProductNotFound,
    ::testing::Values(TNotFoundCase{0, "Die Datei Tessmar.exe wurde nicht gefunden. Bitte installieren Sie Tessmar erneut.",
                                    "Fehler"},
                      TNotFoundCase{1, "Could not found Vanterholm.exe. Please reinstall Vanterholm.", "Vanterholm"}));

// InstallProduct is not called, so no installation is registered. The pick does not stop at the
// first error: two install messages come first, with MB_ICONERROR alone, and then the start
// failure.
TEST_F(CommandTest, AMissingInstallationShowsBothInstallMessagesThenTheStartFailure) {
  SetLanguage(1);
  SelectThree();
  testsupport::TMessageBoxRecorder boxes(dll->Get());
  ASSERT_EQ(host->Invoke(10), S_OK);
  ASSERT_EQ(boxes.Calls().size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(boxes.Calls()[i].Text, "Error #02 occured. Please reinstall Vanterholm");
    EXPECT_EQ(boxes.Calls()[i].Caption, "Vanterholm");
    EXPECT_EQ(boxes.Calls()[i].Style, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes.Calls()[i].Owner, nullptr);
  }
  EXPECT_EQ(boxes.Calls()[2].Text, "Could not found Vanterholm.exe. Please reinstall Vanterholm.");
  EXPECT_TRUE(StartsAfterSettling().empty());
}

TEST_F(CommandTest, ATemporaryDirectoryThatDoesNotExistStartsNothing) {
  SetLanguage(0);  // the list-file message is the same in both languages
  InstallProduct({"Tessmar.exe"});
  SelectThree();
  // Both variables name the missing directory, so neither offers the module a usable place for the
  // list.
  SetEnvironmentVariableA("TMP", (*files / "no such dir\\").c_str());
  SetEnvironmentVariableA("TEMP", (*files / "no such dir\\").c_str());
  testsupport::TMessageBoxRecorder boxes(dll->Get());
  ASSERT_NO_FATAL_FAILURE(MakeOwner());
  ASSERT_EQ(host->Invoke(10, owner), S_OK);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].Owner, owner);
  EXPECT_EQ(boxes.Calls()[0].Caption, "Vanterholm");
  EXPECT_EQ(boxes.Calls()[0].Style, kListFileError);
  // rfind with position 0 matches only at the start of the text. The file name in the middle is
  // left unchecked, since the test has no file to take it from.
  EXPECT_EQ(boxes.Calls()[0].Text.rfind("Error:\rDatei ", 0), 0u) << boxes.Calls()[0].Text;
  EXPECT_NE(boxes.Calls()[0].Text.find(" kann nicht erstellt werden"), std::string::npos);
  EXPECT_TRUE(StartsAfterSettling().empty());
  SetEnvironmentVariableA("TEMP", nullptr);
  DestroyWindow(owner);
}

// A list that is not written whole never reaches the product: a cut line can name
// another file, and Wipe destroys what it names.
namespace {
// A global, because the replacement must keep WriteFile's signature and has no parameter for the
// mode.
int g_writeMode = 0;  // 0 short write, 1 failure
// Writes nothing to the file. For 20 bytes, mode 0 reports 19 written and succeeds; mode 1 reports
// 0, sets ERROR_DISK_FULL and fails. A caller that looks only at the return value would miss mode
// 0.
BOOL WINAPI FailingWriteFile(HANDLE, LPCVOID, DWORD size, LPDWORD written, LPOVERLAPPED) {
  if (written) *written = g_writeMode == 0 && size > 0 ? size - 1 : 0;
  if (g_writeMode == 1) SetLastError(ERROR_DISK_FULL);
  return g_writeMode == 0;
}
} // namespace

// Offset 5 is Wipe, the command for which a cut list would do the most harm. Both modes must end
// in the same message, and the incomplete file stays on disk.
TEST_F(CommandTest, AShortOrFailedListWriteStartsNothing) {
  SetLanguage(1);
  InstallProduct({"Vanterholm.exe"});
  SelectThree();
  for (int mode : {0, 1}) {
    g_writeMode = mode;
    testsupport::TMessageBoxRecorder boxes(dll->Get());
    {
      // Patches only the module's import, and the inner block limits it to the pick, so the checks
      // below run without it.
      testsupport::TImportPatch write(dll->Get(), "kernel32.dll", "WriteFile", reinterpret_cast<void*>(&FailingWriteFile));
      ASSERT_TRUE(write.Applied());
      ASSERT_NO_FATAL_FAILURE(MakeOwner());
      ASSERT_EQ(host->Invoke(5, owner), S_OK);
    }
    std::vector<std::string> lists = ListFiles();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(boxes.Calls().size(), 1u) << mode;
    EXPECT_EQ(boxes.Calls()[0].Text, "Error:\rDatei " + lists[0] + " kann nicht erstellt werden");
    EXPECT_EQ(boxes.Calls()[0].Caption, "Vanterholm");
    EXPECT_EQ(boxes.Calls()[0].Owner, owner);
    EXPECT_EQ(boxes.Calls()[0].Style, kListFileError);
    EXPECT_TRUE(StartsAfterSettling().empty()) << mode;
    // Removed so that the next round again finds exactly one list.
    DeleteFileA(lists[0].c_str());
    DestroyWindow(owner);
  }
}

// The verb: "runas" only with Shift held on Vista and later. ShellExecuteA is watched
// through the module's import, so no elevation prompt is involved.
namespace {
struct TShellExecuteCall {
  HWND Owner;
  // Copies, because the caller's pointers need not outlive the call. A null verb is kept as
  // "(null)" to tell it from an empty one.
  std::string Verb, File, Parameters, Directory;
  INT Show;
};
std::vector<TShellExecuteCall> g_shellExecutes;
HINSTANCE WINAPI RecordingShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, INT show) {
  g_shellExecutes.push_back({owner, verb ? verb : "(null)", file ? file : "", params ? params : "", dir ? dir : "", show});
  // ShellExecute reports success with a value above 32, so 42 makes the module take the start as
  // done.
  return reinterpret_cast<HINSTANCE>(42);
}

} // namespace

class CommandVerb : public CommandTest {
protected:
  // Invokes Encrypt with and without Shift; returns the two verbs.
  std::pair<std::string, std::string> VerbsWithoutAndWithShift() {
    SetLanguage(1);
    InstallProduct({"Vanterholm.exe"});
    SelectThree();
    g_shellExecutes.clear();
    testsupport::TImportPatch patch(dll->Get(), "shell32.dll", "ShellExecuteA",
                                    reinterpret_cast<void*>(&RecordingShellExecute));
    EXPECT_TRUE(patch.Applied());
    MakeOwner();
    // The empty pair returned here cannot match the verbs the tests expect.
    if (HasFatalFailure()) return {};
    EXPECT_EQ(host->Invoke(10, owner), S_OK);
    {
      // The inner block holds Shift for the second pick only.
      testsupport::TShiftHeld shift;
      EXPECT_TRUE(shift.Held());
      // The high bit of the result means the key is down, which makes the signed value negative.
      EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
      EXPECT_EQ(host->Invoke(10, owner), S_OK);
    }
    EXPECT_EQ(g_shellExecutes.size(), 2u);
    // The EXPECT above does not stop the method, so this guards the indexing below.
    if (g_shellExecutes.size() != 2) return {};
    const TShellExecuteCall& c = g_shellExecutes[0];
    EXPECT_EQ(c.Owner, owner);
    EXPECT_EQ(Lower(c.File), Lower(*install / "Vanterholm.exe"));
    EXPECT_EQ(c.Directory, install->Path());
    EXPECT_EQ(c.Show, SW_SHOWNORMAL);
    DestroyWindow(owner);
    return {g_shellExecutes[0].Verb, g_shellExecutes[1].Verb};
  }
};

TEST_F(CommandVerb, RunasOnlyWithShiftOnVistaAndLater) {
  auto verbs = VerbsWithoutAndWithShift();
  EXPECT_EQ(verbs.first, "open");
  EXPECT_EQ(verbs.second, "runas");
}

TEST_F(CommandVerb, ChildOnWindowsXp) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "runs in a child process as Windows XP";
  OSVERSIONINFOA v = {sizeof v};
  GetVersionExA(&v);
  // Shows that the child really sees version 5; otherwise "open" for both picks would say nothing
  // about Windows XP.
  ASSERT_EQ(v.dwMajorVersion, 5u);
  auto verbs = VerbsWithoutAndWithShift();
  EXPECT_EQ(verbs.first, "open");
  EXPECT_EQ(verbs.second, "open");
}

// The parent half: it runs the test above by name in a child set to Windows XP, and exit code 0
// means that test did not fail.
TEST_F(CommandVerb, AlwaysOpenOnWindowsXp) {
  if (testsupport::IsChildRun()) GTEST_SKIP();
  testsupport::TChildOptions xp;
  xp.WindowsXp = true;
  EXPECT_EQ(testsupport::RunChildTest("CommandVerb.ChildOnWindowsXp", xp), 0u);
}

} // namespace menutest
