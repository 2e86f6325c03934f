// Every command invoked through both handlers for the same selection: the classic menu
// entry (InvokeCommand) and Windows 11's command (Invoke with the shell item array) must
// start the same executable with the same parameters, the same list-file bytes, working
// directory and verb, and show the same messages with the same owner.
#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "support/Desktop.h"
#include "support/ExplorerFixture.h"
#include "support/FileListing.h"
#include "support/ImportPatch.h"
#include "support/MessageBoxRecorder.h"

using menutest::Lower;
using vcl::TComPtr;

namespace explorertest {
namespace {

// ShellExecuteA as the module calls it, where the product is not really started.
std::vector<std::string> g_shellExecutes;
HINSTANCE g_shellExecuteResult = reinterpret_cast<HINSTANCE>(42);
HWND g_owner = nullptr;

std::string OwnerName(HWND owner) {
  if (!owner) return "no owner";
  return owner == g_owner ? "the owner window" : "another window";
}

HINSTANCE WINAPI RecordingShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR dir, INT show) {
  g_shellExecutes.push_back(OwnerName(owner) + " | " + (verb ? verb : "(null)") + " | " + (file ? file : "") + " | " +
                            (parameters ? parameters : "") + " | " + (dir ? dir : "") + " | " + std::to_string(show));
  return g_shellExecuteResult;
}

// The Shift key as the module reads it, for the scenario that holds it. What is checked
// here is that both handlers take the verb from the key alike; that the module reads the
// real key is checked by the classic entry's own tests (tests/menu) and the key's
// (tests/settings). Held through the module's import, the key cannot be set back between
// the two picks by the desktop's keyboard, as Wine's X11 driver does when an X event tells
// it the X server's own keyboard state, which on a busy machine can come at any moment.
int g_shiftAsked = 0;
SHORT WINAPI ShiftHeldDown(int key) {
  if (key != VK_SHIFT) return GetAsyncKeyState(key);
  ++g_shiftAsked;
  return static_cast<SHORT>(0x8000);
}

enum TScenario {
  scRealStart,       // English, installed, the stand-in really started, an owner window
  scGerman,          // German, installed, no owner window
  scNotInstalled,    // no installation in the registry: its messages
  scStartFails,      // German, the start fails: the start-failure message
  scShiftHeld,       // Shift held: elevation asked for
  scNoTempFolder,    // the list file cannot be made: its message, owned by the window
  scLanguageChanged  // English menu, the setting changed to German before the pick
};

struct TScenarioCase {
  const char* Name;
  TScenario Scenario;
};

struct TCommand {
  const char* Name;
  size_t Index;  // in the Windows 11 tree
};
void PrintTo(const TCommand& c, std::ostream* os) { *os << c.Name; }
void PrintTo(const TScenarioCase& c, std::ostream* os) { *os << c.Name; }

const TCommand kCommands[] = {{"Encrypt", 0},    {"Decrypt", 1},       {"Wipe", 2},   {"SendExe", 3},
                              {"SendEncrypted", 4}, {"CreateMail", 5}, {"Options", 6}};
const TScenarioCase kScenarios[] = {{"RealStart", scRealStart},       {"German", scGerman},
                                    {"NotInstalled", scNotInstalled}, {"StartFails", scStartFails},
                                    {"ShiftHeld", scShiftHeld},       {"NoTempFolder", scNoTempFolder},
                                    {"LanguageChanged", scLanguageChanged}};

// What one pick left behind, with the list file's path written as <list>.
struct TOutcome {
  std::vector<std::string> Starts;
  std::vector<std::string> ListFiles;  // the bytes of each
  std::vector<std::string> Messages;
};

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

class BothHandlers : public ExplorerTest, public ::testing::WithParamInterface<std::tuple<TCommand, TScenarioCase>> {
protected:
  void SetUp() override {
    ExplorerTest::SetUp();
    // The shell's window owns what a pick shows: a real window, so a display.
    ASSERT_TRUE(testsupport::DesktopReady());
    g_owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(g_owner, nullptr) << "no owner window, error " << GetLastError();
    paths = {files->WriteFile("one.txt", "1"), files->WriteFile("two with blank.txt", "2"), files->MakeDir("three")};
  }
  void TearDown() override {
    DestroyWindow(g_owner);
    g_owner = nullptr;
    ExplorerTest::TearDown();
  }

  void Prepare(TScenario s) {
    SetLanguage(s == scGerman || s == scStartFails || s == scNoTempFolder ? 0 : 1);
    if (s != scNotInstalled && s != scLanguageChanged) InstallProduct({"Vanterholm.exe", "Tessmar.exe"});
  }
  HWND OwnerFor(TScenario s) const { return s == scGerman || s == scStartFails ? nullptr : g_owner; }

  // Runs pick() as the scenario says and collects what it left.
  TOutcome Pick(TScenario s, const std::function<void()>& pick) {
    if (s == scLanguageChanged) userKey->SetDword("Language", 0);
    g_shellExecutes.clear();
    g_shellExecuteResult = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(s == scStartFails ? 2 : 42));
    DeleteFileA(recordPath.c_str());
    std::string tmp = tempDir + "\\";
    if (s == scNoTempFolder) tmp = *files / "no such folder\\";
    SetEnvironmentVariableA("TMP", tmp.c_str());
    SetEnvironmentVariableA("TEMP", tmp.c_str());
    testsupport::TMessageBoxRecorder boxes(dll->Get());
    EXPECT_TRUE(boxes.Applied());
    {
      std::unique_ptr<testsupport::TImportPatch> shellExecute;
      if (s != scRealStart)
        shellExecute.reset(new testsupport::TImportPatch(dll->Get(), "shell32.dll", "ShellExecuteA",
                                                         reinterpret_cast<void*>(&RecordingShellExecute)));
      std::unique_ptr<testsupport::TImportPatch> shift;
      g_shiftAsked = 0;
      if (s == scShiftHeld) {
        shift.reset(new testsupport::TImportPatch(dll->Get(), "user32.dll", "GetAsyncKeyState",
                                                  reinterpret_cast<void*>(&ShiftHeldDown)));
        EXPECT_TRUE(shift->Applied());
      }
      pick();
      if (s == scShiftHeld) {
        EXPECT_GT(g_shiftAsked, 0) << "the verb was chosen without asking for the Shift key";
      }
    }
    SetEnvironmentVariableA("TMP", (tempDir + "\\").c_str());
    SetEnvironmentVariableA("TEMP", nullptr);

    TOutcome outcome;
    outcome.Starts = g_shellExecutes;
    if (s == scRealStart) {
      for (const menutest::TStart& start : WaitForStarts(1))
        outcome.Starts.push_back(Lower(start.Exe) + " | " + menutest::ParametersOf(start) + " | " + Lower(start.WorkingDir));
    }
    for (const testsupport::TMessageBoxCall& box : boxes.Calls())
      outcome.Messages.push_back(OwnerName(box.Owner) + " | " + box.Text + " | " + box.Caption + " | " +
                                 std::to_string(box.Style));
    for (const std::string& list : ListFiles()) {
      std::string bytes;
      EXPECT_TRUE(testsupport::ReadFileBytes(list, bytes)) << list;
      outcome.ListFiles.push_back(bytes);
      for (std::string& line : outcome.Starts) ReplaceAll(line, list, "<list>");
      for (std::string& line : outcome.Messages) ReplaceAll(line, list, "<list>");
    }
    RemoveListFiles();
    return outcome;
  }

  std::vector<std::string> paths;
};

} // namespace

TEST_P(BothHandlers, StartTheSameAndShowTheSame) {
  const TCommand& command = std::get<0>(GetParam());
  const TScenario s = std::get<1>(GetParam()).Scenario;
  const UINT offset = kCommandOffsets[command.Index];
  Prepare(s);
  LoadModules();

  // The classic entry: the shell builds the menu, then invokes the offset.
  ASSERT_EQ(Select(paths), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  const TOutcome classic = Pick(s, [&] { EXPECT_EQ(host->Invoke(offset, OwnerFor(s)), S_OK); });
  if (s == scLanguageChanged) userKey->SetDword("Language", 1);

  // Windows 11's command: the tree opened for the same paths, the window from the site.
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray(paths));
  ASSERT_NE(items.Get(), nullptr);
  OpenTree(items.Get());
  IExplorerCommand* picked = commands[command.Index];
  TComPtr<testsupport::TWindowSite> site;
  if (OwnerFor(s)) {
    TComPtr<IObjectWithSite> withSite;
    ASSERT_EQ(picked->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(withSite.Receive())), S_OK);
    site = TComPtr<testsupport::TWindowSite>::Adopt(testsupport::TWindowSite::Create(OwnerFor(s)));
    ASSERT_EQ(withSite->SetSite(site.Get()), S_OK);
  }
  const TOutcome packaged = Pick(s, [&] { EXPECT_EQ(picked->Invoke(items.Get(), nullptr), S_OK); });

  EXPECT_EQ(packaged.Starts, classic.Starts);
  EXPECT_EQ(packaged.ListFiles, classic.ListFiles);
  EXPECT_EQ(packaged.Messages, classic.Messages);

  // And what the classic entry does is what it always did.
  const bool writesList = offset != 2 && offset != 9;
  EXPECT_EQ(classic.ListFiles.size(), writesList && s != scNoTempFolder ? 1u : 0u);
  if (writesList && s != scNoTempFolder && !classic.ListFiles.empty()) {
    EXPECT_EQ(classic.ListFiles[0], paths[0] + "\r\n" + paths[1] + "\r\n" + paths[2] + "\r\n");
  }
  const bool started = !(writesList && s == scNoTempFolder);
  EXPECT_EQ(classic.Starts.size(), started ? 1u : 0u);
  if (s == scShiftHeld && !classic.Starts.empty()) {
    EXPECT_NE(classic.Starts[0].find(" | runas | "), std::string::npos);
  }
  if (s == scGerman && !classic.Starts.empty()) {
    EXPECT_NE(classic.Starts[0].find("\\Tessmar.exe | "), std::string::npos);
  }
  if (s == scNotInstalled || s == scLanguageChanged) {
    ASSERT_EQ(classic.Messages.size(), 2u);
    EXPECT_EQ(classic.Messages[0], "no owner | Error #02 occured. Please reinstall Vanterholm | Vanterholm | 16");
  }
  if (s == scStartFails) {
    ASSERT_EQ(classic.Messages.size(), 1u);
    EXPECT_EQ(classic.Messages[0].rfind("no owner | Die Datei Tessmar.exe wurde nicht gefunden.", 0), 0u);
  }
  if (s == scNoTempFolder && writesList) {
    ASSERT_EQ(classic.Messages.size(), 1u);
    EXPECT_EQ(classic.Messages[0].rfind("the owner window | Error:\rDatei ", 0), 0u) << classic.Messages[0];
  }
  // The site is given up with the command.
  commands.Clear();
  if (site.Get()) {
    EXPECT_EQ(site->RefCount(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, BothHandlers, ::testing::Combine(::testing::ValuesIn(kCommands), ::testing::ValuesIn(kScenarios)),
    [](const ::testing::TestParamInfo<std::tuple<TCommand, TScenarioCase>>& i) {
      return std::string(std::get<0>(i.param).Name) + "_" + std::get<1>(i.param).Name;
    });

// Without a selection Explorer could hand over, nothing is started, written or shown.
TEST_F(ExplorerTest, NullAndEmptyArraysStartNothing) {
  SetLanguage(1);
  InstallProduct({"Vanterholm.exe"});
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray({files->WriteFile("plain.txt", "text")}));
  ASSERT_NE(items.Get(), nullptr);
  OpenTree(items.Get());
  auto empty = TComPtr<IShellItemArray>::Adopt(testsupport::TTestShellItemArray::Create());
  testsupport::TMessageBoxRecorder boxes(dll->Get());
  g_shellExecutes.clear();
  testsupport::TImportPatch shellExecute(dll->Get(), "shell32.dll", "ShellExecuteA",
                                         reinterpret_cast<void*>(&RecordingShellExecute));
  ASSERT_TRUE(shellExecute.Applied());
  for (size_t i = 0; i < commands.Size(); ++i) {
    EXPECT_EQ(commands[i]->Invoke(nullptr, nullptr), E_INVALIDARG) << i;
    EXPECT_EQ(commands[i]->Invoke(empty.Get(), nullptr), E_INVALIDARG) << i;
  }
  EXPECT_EQ(root->Invoke(items.Get(), nullptr), E_NOTIMPL) << "the root only opens its commands";
  EXPECT_TRUE(g_shellExecutes.empty());
  EXPECT_TRUE(ListFiles().empty());
  EXPECT_TRUE(boxes.Calls().empty());
  EXPCMDSTATE state = 0;
  EXPECT_EQ(root->GetState(nullptr, TRUE, &state), S_OK);
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_HIDDEN));
  EXPECT_EQ(root->GetState(empty.Get(), FALSE, &state), S_OK);
  EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_HIDDEN));
}

// A name the ANSI code page cannot carry: both hand over its short form, or, when there is
// none, both offer their menu and tell the user at the pick.
TEST_F(ExplorerTest, AForeignNameGoesAsItsShortFormOrTheUserIsTold) {
  SetLanguage(1);
  InstallProduct({"Vanterholm.exe"});
  LoadModules();
  ASSERT_TRUE(testsupport::DesktopReady());
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  const std::wstring polish = testsupport::WidenAnsi(files->Path()) + L"\\Za\u017C\u00F3\u0142\u0107.txt";
  HANDLE f = CreateFileW(polish.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, "selected", 8, &written, nullptr);
  CloseHandle(f);
  files->WriteFile("Zaz\xF3lc.txt", "not selected");  // what best fit would make of the name
  auto items = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray(std::vector<std::wstring>{polish}));
  ASSERT_NE(items.Get(), nullptr);
  g_shellExecutes.clear();
  testsupport::TListingPatch listings(dll->Get());
  ASSERT_TRUE(listings.Applied());
  testsupport::TImportPatch shellExecute(dll->Get(), "shell32.dll", "ShellExecuteA",
                                         reinterpret_cast<void*>(&RecordingShellExecute));
  // The bytes of the one list file a pick left, which then goes.
  auto takeList = [this]() {
    std::vector<std::string> lists = ListFiles();
    std::string bytes;
    EXPECT_EQ(lists.size(), 1u);
    if (lists.size() == 1) {
      EXPECT_TRUE(testsupport::ReadFileBytes(lists[0], bytes));
    }
    RemoveListFiles();
    return bytes;
  };
  ASSERT_EQ(host->InitializeW({polish}), S_OK);
  ASSERT_EQ(BuildAt(0), 15);
  ASSERT_EQ(host->Invoke(5), S_OK);
  const std::string classic = takeList();
  OpenTree(items.Get());
  ASSERT_EQ(commands[2]->Invoke(items.Get(), nullptr), S_OK);
  const std::string packaged = takeList();
  EXPECT_EQ(packaged, classic);
  ASSERT_GT(packaged.size(), 2u);
  std::string content;
  ASSERT_TRUE(testsupport::ReadFileBytes(packaged.substr(0, packaged.size() - 2), content));
  EXPECT_EQ(content, "selected") << "the list names the selected file itself";

  listings.State().Mode = testsupport::lmFails;
  listings.State().Firsts = 0;
  g_shellExecutes.clear();
  EXPECT_EQ(host->InitializeW({polish}), S_OK);
  EXPECT_EQ(BuildAt(0), 15);
  auto fresh = TComPtr<IExplorerCommand>::Adopt(NewRoot());
  for (BOOL slow : {FALSE, TRUE}) {
    EXPCMDSTATE state = 0xFF;
    ASSERT_EQ(fresh->GetState(items.Get(), slow, &state), S_OK);
    EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
    state = 0xFF;
    EXPECT_EQ(commands[1]->GetState(items.Get(), TRUE, &state), S_OK);
    EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_DISABLED)) << "Decrypt judged by the file's UTF-16 name";
  }
  EXPECT_EQ(listings.State().Firsts, 0) << "no short name asked for while the menus are built";

  // Both picks tell the user, owned by the shell's window, and start nothing.
  testsupport::TMessageBoxRecorder boxes(dll->Get());
  ASSERT_TRUE(boxes.AppliedW());
  EXPECT_EQ(host->Invoke(5, owner), S_OK);
  TComPtr<IObjectWithSite> withSite;
  ASSERT_EQ(commands[2]->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(withSite.Receive())), S_OK);
  auto site = TComPtr<testsupport::TWindowSite>::Adopt(testsupport::TWindowSite::Create(owner));
  ASSERT_EQ(withSite->SetSite(site.Get()), S_OK);
  EXPECT_EQ(commands[2]->Invoke(items.Get(), nullptr), S_OK);
  withSite->SetSite(nullptr);
  ASSERT_EQ(boxes.Calls().size(), 2u);
  for (const testsupport::TMessageBoxCall& box : boxes.Calls()) {
    EXPECT_EQ(box.Owner, owner);
    EXPECT_EQ(box.Caption, "Vanterholm");
    EXPECT_NE(box.TextW.find(polish), std::wstring::npos);
  }
  EXPECT_TRUE(boxes.Calls()[0].TextW == boxes.Calls()[1].TextW);
  EXPECT_TRUE(g_shellExecutes.empty());
  EXPECT_TRUE(ListFiles().empty());
  EXPECT_GE(listings.State().Firsts, 2);
  DestroyWindow(owner);
}

} // namespace explorertest
