// The setup program's two hooks in the real module: InitSetupDLL finds an earlier
// generation through its uninstall entries and asks whether to run its uninstaller
// (Cancel and Yes end the process, which runs here as a child), BeforeCopy warns when
// the legacy handler is registered. Both are called through their real conventions.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "CallStubs.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/ImportPatch.h"
#include "support/LibraryLoads.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModulePaths.h"
#include "support/TempDir.h"
#include "support/TestRegistry.h"

using setuptest::TBoxWatcher;
using testsupport::TLoadedDll;
using testsupport::TMessageBoxRecorder;

namespace {

const char* const kUninstallBase = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char* const kGenerations[4] = {"Vanterholm", "Tessmar2002", "Tessmar2000", "Tessmar"};
const char* const kUninstallValue = "Uninstallstring";
const char* const kLegacyHandlerKey = "*\\shellex\\ContextMenuHandlers\\Tessmar2000";
const char* const kMarkerVariable = "VIDADAZUROVA_UNINSTALL_MARKER";
const char* const kAnswerVariable = "VIDADAZUROVA_BOX_ANSWER";

const char* const kQuestionCaption = "Setup";
const char* const kQuestionGerman =
    "Tessmar ist auf diesem System bereits installiert!\rEs wird unbedingt empfohlen Tessmar vor den "
    "Neuinstallation vollst\xE4ndig zu deinstallieren!\r\rAchtung: Diese Version ist inkompatibel zu Tessmar "
    "1.xx! Mit Tessmar 1.xx verschl\xFCsselte Daten, k\xF6nnen mit Tessmar 2.xx demnach nicht entschl\xFCsselt "
    "werden.\r\rSoll das Deinstallationsprogramm jetzt ausgef\xFChrt werden (empfohlen)?";
const char* const kQuestionEnglish =
    "Vanterholm is already installed on this computer!\rIt is highly recommended to remove it completely "
    "before reinstalling.\r\rImportant: This version is incompatible with Vanterholm 1.xx!\r\rLaunch "
    "uninstall application now (recommended)?";
const char* const kNoticeCaptionGerman = "Wichtige Information";
const char* const kNoticeGerman =
    "Tessmar ist inkompatibel zu vorherigen Programm-Versionen. Verschl\xFCsselte Dateien einer "
    "Vorg\xE4ngerversion k\xF6nnen mit Tessmar nicht entschl\xFCsselt werden.\r\rNach der Entschl\xFCsselung "
    "aller Dateien, sollte die Vorg\xE4nger-Version (Tessmar2000,Tessmar2002) daher deinstalliert werden.";
const char* const kNoticeCaptionEnglish = "Important information";
const char* const kNoticeEnglish =
    "Vanterholm 2.x is not compatible with earlier releases of the program. Files encrypted using a previous "
    "version cannot be decrypted with Vanterholm 2x.\r\rSo we recommend to decrypt all files created with the "
    "prior release and then uninstall the prior release of Vanterholm.";

const UINT kQuestionStyle = 0x33;   // MB_YESNOCANCEL | MB_ICONWARNING
const UINT kNoticeStyle = 0x10040;  // MB_SETFOREGROUND | MB_ICONINFORMATION

std::string Env(const char* name) {
  char value[1024] = {};
  return GetEnvironmentVariableA(name, value, sizeof value) ? value : "";
}

// The module loaded as the setup program loads it, with its two hooks.
class TSetupModule {
public:
  TSetupModule() : InitSetup(FDll.Proc("InitSetupDLL")), BeforeCopy(FDll.Proc("BeforeCopy")) {}
  HMODULE Get() const { return FDll.Get(); }

  // Both hooks answer a one-byte true: only the low byte of EAX counts.
  void CallInitSetup() {
    ASSERT_NE(InitSetup, nullptr);
    TCallCheck check = {-1, 0};
    const DWORD result = CallWithNoArguments(InitSetup, &check);
    EXPECT_EQ(result & 0xFF, 1u);
    EXPECT_EQ(check.StackDelta, 0);
    EXPECT_EQ(check.KeptRegisters, 1);
  }
  void CallBeforeCopy(DWORD argument) {
    ASSERT_NE(BeforeCopy, nullptr);
    TCallCheck check = {-1, 0};
#ifdef _WIN64
    const DWORD result = CallWithOneArgument(BeforeCopy, argument, &check);
    EXPECT_EQ(check.StackDelta, 0) << "the caller owns the stack";
#else
    const DWORD result = CallWithOneStackArgument(BeforeCopy, argument, &check);
    EXPECT_EQ(check.StackDelta, 0) << "the 4-byte argument is removed by the callee";
#endif
    EXPECT_EQ(result & 0xFF, 1u);
    EXPECT_EQ(check.KeptRegisters, 1);
  }

private:
  TLoadedDll FDll;

public:
  const FARPROC InitSetup;
  const FARPROC BeforeCopy;
};

// The registry state of the hooks, removed before and after each test.
class TSetupRegistry {
public:
  TSetupRegistry() {
    for (const char* g : kGenerations)
      FUninstall.emplace_back(new testsupport::TScopedKey(HKEY_LOCAL_MACHINE, std::string(kUninstallBase) + g, false));
    FLegacy.reset(new testsupport::TScopedKey(HKEY_CLASSES_ROOT, kLegacyHandlerKey, false));
  }
  void SetUninstall(int generation, const std::string& command, const char* valueName = kUninstallValue) {
    FUninstall[generation]->SetString(valueName, command);
  }
  void KeyWithoutValue(int generation) { FUninstall[generation]->SetString("DisplayName", "earlier"); }
  void AddLegacyHandler() { FLegacy->SetString("", "{00000000-0000-0000-0000-000000000000}"); }

private:
  std::vector<std::unique_ptr<testsupport::TScopedKey>> FUninstall;
  std::unique_ptr<testsupport::TScopedKey> FLegacy;
};

// Files an uninstall entry can name.
class TUninstallFiles {
public:
  TUninstallFiles() : FDir("vdzsetup") {
    Folder = FDir.MakeDir("Program Files");
    Existing = FDir.WriteFile("uninstall.exe", "not run here");
    Gone = FDir / "removed.exe";
  }
  // A copy of the stand-in uninstaller at dir\name.
  std::string StandIn(const std::string& path) {
    CopyFileA((testsupport::BinDir() + "standin_uninstaller.exe").c_str(), path.c_str(), FALSE);
    return path;
  }
  const std::string& Dir() const { return FDir.Path(); }
  std::string Marker() const { return FDir / "marker.txt"; }

  std::string Folder, Existing, Gone;

private:
  testsupport::TTempDir FDir;
};

bool SystemIsGerman() { return PRIMARYLANGID(GetSystemDefaultLangID()) == LANG_GERMAN; }

} // namespace

// ---- which earlier installation counts -----------------------------------------------

namespace {

// Values of the four uninstall entries, in probe order. nullptr: no key; "-": the key
// without the value; "@file", "@gone", "@dir": an existing file, a missing one, a
// folder; "@quoted", "@args": the existing file in quotes or with an argument.
struct TFindCase {
  const char* Name;
  const char* Entries[4];
  bool Asked;
  const char* ValueName;
};

const TFindCase kFindCases[] = {
    {"no entry of any generation", {nullptr, nullptr, nullptr, nullptr}, false, kUninstallValue},
    {"the newest names an uninstaller", {"@file", nullptr, nullptr, nullptr}, true, kUninstallValue},
    {"the oldest names an uninstaller", {nullptr, nullptr, nullptr, "@file"}, true, kUninstallValue},
    {"the last with the value decides: gone", {"@file", nullptr, nullptr, "@gone"}, false, kUninstallValue},
    {"the last with the value decides: present", {"@gone", nullptr, "@file", nullptr}, true, kUninstallValue},
    {"keys without the value change nothing", {"-", "@file", "-", "-"}, true, kUninstallValue},
    {"a later key without the value", {"@file", "-", "-", "-"}, true, kUninstallValue},
    {"keys without any value", {"-", "-", "-", "-"}, false, kUninstallValue},
    {"a quoted path names no file", {"@quoted", nullptr, nullptr, nullptr}, false, kUninstallValue},
    {"a path with an argument names no file", {"@args", nullptr, nullptr, nullptr}, false, kUninstallValue},
    {"a folder is no uninstaller", {"@dir", nullptr, nullptr, nullptr}, false, kUninstallValue},
    {"an empty string", {"", nullptr, nullptr, nullptr}, false, kUninstallValue},
    {"the value name in other case", {nullptr, "@file", nullptr, nullptr}, true, "UninstallString"},
};

} // namespace

TEST(InitSetupDLL, AsksOnlyWhenTheDecidingEntryNamesAnExistingFile) {
  ASSERT_FALSE(SystemIsGerman()) << "run with an English system language";
  for (const TFindCase& c : kFindCases) {
    SCOPED_TRACE(c.Name);
    TSetupRegistry registry;
    TUninstallFiles files;
    for (int g = 0; g < 4; ++g) {
      const char* entry = c.Entries[g];
      if (!entry) continue;
      const std::string e = entry;
      if (e == "-") registry.KeyWithoutValue(g);
      else if (e == "@file") registry.SetUninstall(g, files.Existing, c.ValueName);
      else if (e == "@gone") registry.SetUninstall(g, files.Gone, c.ValueName);
      else if (e == "@dir") registry.SetUninstall(g, files.Folder, c.ValueName);
      else if (e == "@quoted") registry.SetUninstall(g, "\"" + files.Existing + "\"", c.ValueName);
      else if (e == "@args") registry.SetUninstall(g, files.Existing + " /S", c.ValueName);
      else registry.SetUninstall(g, e, c.ValueName);
    }
    TSetupModule module;
    TMessageBoxRecorder boxes(module.Get(), IDNO);
    ASSERT_TRUE(boxes.Applied());
    module.CallInitSetup();
    ASSERT_EQ(boxes.Calls().size(), c.Asked ? 1u : 0u);
    if (c.Asked) {
      const testsupport::TMessageBoxCall& box = boxes.Calls()[0];
      EXPECT_EQ(box.Owner, nullptr);
      EXPECT_EQ(box.Text, kQuestionEnglish);
      EXPECT_EQ(box.Caption, kQuestionCaption);
      EXPECT_EQ(box.Style, kQuestionStyle);
    }
  }
}

TEST(InitSetupDLL, NoOrABoxThatFailsLetsSetupGoOn) {
  TSetupRegistry registry;
  TUninstallFiles files;
  registry.SetUninstall(0, files.StandIn(files.Folder + "\\uninstall.exe"));
  SetEnvironmentVariableA(kMarkerVariable, files.Marker().c_str());
  for (int answer : {IDNO, 0}) {
    TSetupModule module;
    TMessageBoxRecorder boxes(module.Get(), answer);
    module.CallInitSetup();  // returns: the process goes on
    EXPECT_EQ(boxes.Calls().size(), 1u) << answer;
  }
  SetEnvironmentVariableA(kMarkerVariable, nullptr);
  EXPECT_EQ(GetFileAttributesA(files.Marker().c_str()), INVALID_FILE_ATTRIBUTES) << "nothing was started";
}

TEST(InitSetupDLL, ShowsARealBoxWithYesNoAndCancel) {
  ASSERT_FALSE(SystemIsGerman());
  ASSERT_TRUE(testsupport::DesktopReady());
  TSetupRegistry registry;
  TUninstallFiles files;
  registry.SetUninstall(0, files.Existing);
  TSetupModule module;
  TBoxWatcher watcher(kQuestionCaption, TBoxWatcher::ClickButton, IDNO);
  module.CallInitSetup();
  const setuptest::TBoxSeen& seen = watcher.Seen();
  ASSERT_TRUE(seen.Found);
  EXPECT_EQ(seen.Text, kQuestionEnglish);
  EXPECT_EQ(seen.Owner, nullptr);
  EXPECT_TRUE(seen.HasButton[IDYES]);
  EXPECT_TRUE(seen.HasButton[IDNO]);
  EXPECT_TRUE(seen.HasButton[IDCANCEL]);
  EXPECT_FALSE(seen.HasButton[IDOK]);
}

// ---- answers that end setup, in a child process ---------------------------------------

// Runs InitSetupDLL with the answer that the parent chose; it must not come back.
TEST(InitSetupDLLChild, EndsTheProcess) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "runs as a child of InitSetupDLL.*EndsSetup*";
  const std::string answer = Env(kAnswerVariable);
  TSetupModule module;
  std::unique_ptr<TMessageBoxRecorder> boxes;
  std::unique_ptr<TBoxWatcher> watcher;
  if (answer == "escape" || answer == "close") {
    ASSERT_TRUE(testsupport::DesktopReady());  // a real box
  }
  if (answer == "escape") watcher.reset(new TBoxWatcher(kQuestionCaption, TBoxWatcher::PressEscape));
  else if (answer == "close") watcher.reset(new TBoxWatcher(kQuestionCaption, TBoxWatcher::CloseButton));
  else boxes.reset(new TMessageBoxRecorder(module.Get(), std::atoi(answer.c_str())));
  module.CallInitSetup();
  ExitProcess(77);  // setup went on: not what the parent expects
}

namespace {

struct TEndCase {
  const char* Name;
  const char* Answer;
  bool Starts;  // the uninstaller is started
};

// The line the stand-in wrote, waiting a while for it: setup does not wait for it.
std::string WaitForMarker(const std::string& marker) {
  std::string text;
  testsupport::WaitUntil(
      [&] { return testsupport::ReadFileBytes(marker, text) && !text.empty() && text.back() == '\n'; });
  return text;
}

std::vector<std::string> Fields(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
    fields.push_back(line.substr(start, bar - start));
  fields.push_back(line.substr(start));
  return fields;
}

DWORD RunEndingChild(const std::string& answer, const std::string& marker) {
  testsupport::TChildOptions options;
  options.ExtraEnvironment = std::string(kAnswerVariable) + "=" + answer + "\n" + kMarkerVariable + "=" + marker;
  return testsupport::RunChildTest("InitSetupDLLChild.EndsTheProcess", options);
}

} // namespace

TEST(InitSetupDLL, EndsSetupOnCancelEscapeAndTheCloseButtonWithoutStartingAnything) {
  ASSERT_TRUE(testsupport::DesktopReady()) << "the child answers a real box";
  const char* answers[] = {"2", "escape", "close"};  // IDCANCEL from the box, and a real box
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    TSetupRegistry registry;
    TUninstallFiles files;
    registry.SetUninstall(0, files.StandIn(files.Folder + "\\uninstall.exe"));
    EXPECT_EQ(RunEndingChild(answer, files.Marker()), 0u);
    EXPECT_EQ(GetFileAttributesA(files.Marker().c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// The uninstaller lies below a folder with a blank, and a program named like the part
// before the blank waits beside it: exactly the stored file must be started.
TEST(InitSetupDLL, YesStartsExactlyTheStoredUninstallerAndEndsSetup) {
  TSetupRegistry registry;
  TUninstallFiles files;
  const std::string uninstaller = files.StandIn(files.Folder + "\\uninstall.exe");
  files.StandIn(files.Dir() + "\\Program.exe");
  registry.SetUninstall(0, uninstaller);

  EXPECT_EQ(RunEndingChild("6", files.Marker()), 0u);
  const std::vector<std::string> ran = Fields(WaitForMarker(files.Marker()));
  ASSERT_EQ(ran.size(), 4u) << "the uninstaller did not run";
  EXPECT_EQ(ran[0], uninstaller);
  EXPECT_EQ(ran[1], "\"" + uninstaller + "\"");
  EXPECT_EQ(ran[2], "1");  // STARTF_USESHOWWINDOW
  EXPECT_EQ(ran[3], "1");  // SW_SHOWNORMAL
}

TEST(InitSetupDLL, YesStartsTheUninstallerOfTheDecidingEntry) {
  TSetupRegistry registry;
  TUninstallFiles files;
  registry.KeyWithoutValue(0);
  const std::string uninstaller = files.StandIn(files.Dir() + "\\tessmar2002 uninstall.exe");
  registry.SetUninstall(1, uninstaller);
  registry.KeyWithoutValue(2);
  registry.KeyWithoutValue(3);
  EXPECT_EQ(RunEndingChild("6", files.Marker()), 0u);
  const std::vector<std::string> ran = Fields(WaitForMarker(files.Marker()));
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0], uninstaller);
}

TEST(InitSetupDLL, YesEndsSetupAlsoWhenTheUninstallerCannotStart) {
  TSetupRegistry registry;
  TUninstallFiles files;
  registry.SetUninstall(0, files.Existing);  // a file, but no program
  EXPECT_EQ(RunEndingChild("6", files.Marker()), 0u);
}

// ---- the compatibility notice --------------------------------------------------------

namespace {

// A window of this process in the foreground, as the setup program's own is.
class TForegroundWindow {
public:
  TForegroundWindow() {
    Window = CreateWindowExA(0, "STATIC", "setup program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetForegroundWindow(Window);
    Pump();
  }
  ~TForegroundWindow() { DestroyWindow(Window); }
  static void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  HWND Window;
};

} // namespace

TEST(BeforeCopy, ShowsTheNoticeOverTheForegroundWindowOnlyWhenTheLegacyHandlerIsRegistered) {
  ASSERT_FALSE(SystemIsGerman());
  ASSERT_TRUE(testsupport::DesktopReady());
  TForegroundWindow foreground;
  ASSERT_NE(GetForegroundWindow(), nullptr);
  struct TCase {
    const char* Name;
    bool Registered;
    bool ReadOnly;
  } cases[] = {{"absent", false, false}, {"registered", true, false}, {"registered, read-only", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSetupRegistry registry;
    if (c.Registered) registry.AddLegacyHandler();
    std::unique_ptr<testsupport::TReadOnlyKey> readOnly;
    if (c.ReadOnly) {
      readOnly.reset(new testsupport::TReadOnlyKey(HKEY_CLASSES_ROOT, kLegacyHandlerKey));
      ASSERT_TRUE(readOnly->Applied());
    }
    TSetupModule module;
    TMessageBoxRecorder boxes(module.Get(), IDOK);
    for (DWORD argument : {0u, 0xFFFFFFFFu}) module.CallBeforeCopy(argument);  // the argument plays no role
    ASSERT_EQ(boxes.Calls().size(), c.Registered ? 2u : 0u);
    for (const testsupport::TMessageBoxCall& box : boxes.Calls()) {
      EXPECT_EQ(box.Owner, foreground.Window);
      EXPECT_EQ(box.Text, kNoticeEnglish);
      EXPECT_EQ(box.Caption, kNoticeCaptionEnglish);
      EXPECT_EQ(box.Style, kNoticeStyle);
    }
  }
}

TEST(BeforeCopy, ShowsARealBoxWithOnlyOkAndGoesOnWhenTheBoxFails) {
  TSetupRegistry registry;
  registry.AddLegacyHandler();
  ASSERT_TRUE(testsupport::DesktopReady());
  TForegroundWindow foreground;
  TSetupModule module;
  {
    TBoxWatcher watcher(kNoticeCaptionEnglish, TBoxWatcher::ClickButton, IDOK);
    module.CallBeforeCopy(0);
    const setuptest::TBoxSeen& seen = watcher.Seen();
    ASSERT_TRUE(seen.Found);
    EXPECT_EQ(seen.Text, kNoticeEnglish);
    EXPECT_EQ(seen.Owner, foreground.Window);
    EXPECT_TRUE(seen.HasButton[IDOK]);
    EXPECT_FALSE(seen.HasButton[IDCANCEL]);
  }
  TMessageBoxRecorder failing(module.Get(), 0);
  module.CallBeforeCopy(0);
  EXPECT_EQ(failing.Calls().size(), 1u);
}

// ---- language: the system's, not the user's -------------------------------------------

// Run by the entries that set the system language (LC_CTYPE) and the user language
// (LC_MESSAGES) apart; they name the system language expected and the texts it gets.
TEST(SetupLanguage, TextsFollowTheSystemLanguageNotTheUsers) {
  const std::string expected = Env("VIDADAZUROVA_EXPECT_TEXTS");
  if (expected.empty()) GTEST_SKIP() << "needs the language entries of the suite";
  const LANGID system = GetSystemDefaultLangID();
  ASSERT_EQ(system, static_cast<LANGID>(std::strtoul(Env("VIDADAZUROVA_EXPECT_LANGID").c_str(), nullptr, 16)));
  const bool german = expected == "german";
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultLangID()) == LANG_GERMAN, !german) << "the user speaks the other language";

  TSetupRegistry registry;
  TUninstallFiles files;
  registry.SetUninstall(0, files.Existing);
  registry.AddLegacyHandler();
  TSetupModule module;
  TMessageBoxRecorder boxes(module.Get(), IDNO);
  module.CallInitSetup();
  module.CallBeforeCopy(0);
  ASSERT_EQ(boxes.Calls().size(), 2u);
  EXPECT_EQ(boxes.Calls()[0].Text, german ? kQuestionGerman : kQuestionEnglish);
  EXPECT_EQ(boxes.Calls()[0].Caption, kQuestionCaption);
  EXPECT_EQ(boxes.Calls()[1].Text, german ? kNoticeGerman : kNoticeEnglish);
  EXPECT_EQ(boxes.Calls()[1].Caption, german ? kNoticeCaptionGerman : kNoticeCaptionEnglish);
}

// The setup program loads the module from the folder it was unpacked to, where a DLL
// planted under a system DLL's name would be found first. Neither hook asks for a library
// other than from the system folder (see tests/menu/SystemLibraryTest.cpp for the menu).
TEST(SetupHooks, AskForLibrariesFromTheSystemFolderOnly) {
  TSetupRegistry registry;
  TUninstallFiles files;
  registry.SetUninstall(0, files.StandIn(files.Folder + "\\uninstall.exe"));
  registry.AddLegacyHandler();
  SetEnvironmentVariableA(kMarkerVariable, files.Marker().c_str());
  {
    TSetupModule module;
    testsupport::TLibraryLoads loads(module.Get());
    ASSERT_TRUE(loads.Applied());
    TMessageBoxRecorder boxes(module.Get(), IDNO);
    module.CallInitSetup();
    module.CallBeforeCopy(0);
    EXPECT_EQ(boxes.Calls().size(), 2u) << "both hooks ran their whole way";
    for (const testsupport::TLibraryRequest& request : loads.Requests())
      EXPECT_TRUE(testsupport::FromSystemFolderOnly(request)) << testsupport::Describe(request);
  }
  SetEnvironmentVariableA(kMarkerVariable, nullptr);
}

// ---- where no one sees the desktop ---------------------------------------------------

namespace {

const char* const kStationVariable = "VIDADAZUROVA_STATION_EXPECTED";
const char* const kStationCaseVariable = "VIDADAZUROVA_STATION_CASE";
// The child's exit code when both hooks returned: this plus the boxes the module asked for.
const UINT kHooksReturned = 0x5E70;

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

std::string StationName(HWINSTA station) {
  wchar_t name[256] = {};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(station, UOI_NAME, name, sizeof name - sizeof(wchar_t), &needed)) return "";
  return Narrow(name);
}

// A window station of the test's own with a desktop a child can run on. The system
// reports such a station as not visible, as it does for session 0 or a deployment
// tool's station: no one sees, and no one answers, a box shown there.
class TInvisibleStation {
public:
  TInvisibleStation() {
    const std::wstring name = L"vdzsetup" + std::to_wstring(GetCurrentProcessId());
    FStation = CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
    if (!FStation) return;
    // A desktop is made on the calling process's station.
    HWINSTA own = GetProcessWindowStation();
    if (SetProcessWindowStation(FStation)) {
      FDesktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
      SetProcessWindowStation(own);
    }
    Name = Narrow(name.c_str());
  }
  ~TInvisibleStation() {
    if (FDesktop) CloseDesktop(FDesktop);
    if (FStation) CloseWindowStation(FStation);
  }
  TInvisibleStation(const TInvisibleStation&) = delete;
  TInvisibleStation& operator=(const TInvisibleStation&) = delete;

  bool Ready() const { return FStation && FDesktop; }
  bool Visible() const {
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    return GetUserObjectInformationW(FStation, UOI_FLAGS, &flags, sizeof flags, &needed) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
  }
  std::string Desktop() const { return Name + "\\Default"; }

  std::string Name;

private:
  HWINSTA FStation = nullptr;
  HDESK FDesktop = nullptr;
};

BOOL WINAPI QueryRefused(HANDLE, int, PVOID, DWORD, LPDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

HWINSTA WINAPI NoStation() {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

} // namespace

// Runs both hooks on the station the parent chose. "real": the boxes are the system's
// own; otherwise the module's boxes are recorded and answered No, and "query-refused" or
// "no-station" make the system unable to tell whether the station is visible.
TEST(SetupHooksChild, RunsBothHooks) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "runs as a child of SetupHooks.ShowNoBox*";
  ASSERT_EQ(StationName(GetProcessWindowStation()), Env(kStationVariable)) << "the child runs elsewhere";
  const std::string which = Env(kStationCaseVariable);
  TSetupModule module;
  std::unique_ptr<TMessageBoxRecorder> boxes;
  if (which != "real") {
    boxes.reset(new TMessageBoxRecorder(module.Get(), IDNO));
    ASSERT_TRUE(boxes->Applied());
  }
  std::unique_ptr<testsupport::TImportPatch> unknown;
  if (which == "query-refused")
    unknown.reset(new testsupport::TImportPatch(module.Get(), "user32.dll", "GetUserObjectInformationW",
                                                reinterpret_cast<void*>(&QueryRefused)));
  else if (which == "no-station")
    unknown.reset(new testsupport::TImportPatch(module.Get(), "user32.dll", "GetProcessWindowStation",
                                                reinterpret_cast<void*>(&NoStation)));
  if (unknown) {
    ASSERT_TRUE(unknown->Applied()) << which;
  }
  module.CallInitSetup();
  module.CallBeforeCopy(0);
  if (::testing::Test::HasFailure()) ExitProcess(1);
  ExitProcess(kHooksReturned + static_cast<UINT>(boxes ? boxes->Calls().size() : 0));
}

// An unattended setup (run as SYSTEM in session 0, or on a station no one sees) with an
// earlier generation and the legacy handler present: neither hook shows a box there, the
// question counts as No and the notice is left out, and both return. On the visible
// station, and wherever the system cannot tell, both boxes come as before.
TEST(SetupHooks, ShowNoBoxWhereNoOneCanSeeIt) {
  TInvisibleStation station;
  ASSERT_TRUE(station.Ready()) << "error " << GetLastError();
  ASSERT_FALSE(station.Visible());
  const std::string visible = StationName(GetProcessWindowStation());
  ASSERT_FALSE(visible.empty());

  TSetupRegistry registry;
  TUninstallFiles files;
  registry.SetUninstall(0, files.StandIn(files.Folder + "\\uninstall.exe"));
  registry.AddLegacyHandler();
  struct TCase {
    const char* Which;
    bool OnInvisibleStation;
    UINT Boxes;
  } cases[] = {
      {"recorded", true, 0},
      {"real", true, 0},  // returns: no box waits for an answer
      {"query-refused", true, 2},
      {"no-station", true, 2},
      {"recorded", false, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Which) + (c.OnInvisibleStation ? ", invisible station" : ", visible station"));
    testsupport::TChildOptions options;
    if (c.OnInvisibleStation) options.Desktop = station.Desktop();
    options.ExtraEnvironment = std::string(kStationVariable) + "=" + (c.OnInvisibleStation ? station.Name : visible) +
                               "\n" + kStationCaseVariable + "=" + c.Which + "\n" + kMarkerVariable + "=" +
                               files.Marker();
    EXPECT_EQ(testsupport::RunChildTest("SetupHooksChild.RunsBothHooks", options), kHooksReturned + c.Boxes);
    EXPECT_EQ(GetFileAttributesA(files.Marker().c_str()), INVALID_FILE_ATTRIBUTES) << "nothing was started";
  }
}
