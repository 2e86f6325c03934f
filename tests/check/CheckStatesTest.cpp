// The support check against the machine states behind "the menu is missing": each made
// in the prefix by real registration (regsvr32 of the built DLL) and registry changes,
// each giving its finding and its exit status, and the prefix restored after it. The
// check runs in this process through its own units (so that the test can patch its
// imports where Wine cannot make a state: Windows 11's package API and package manager,
// a volume without short names) and, for the exit status and the JSON report as a script
// sees them, as the built program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check/CheckProgram.h"
#include "check/Report.h"
#include "ModuleIdentifiers.h"
#include "support/FakePackageManager.h"
#include "support/FileListing.h"
#include "support/ImportPatch.h"
#include "support/LiftedBound.h"
#include "support/ModulePaths.h"
#include "support/RegistryViews.h"
#include "support/TempDir.h"
#include "support/TestRegistry.h"

namespace checktest {

namespace {

using win64test::DeleteViewTree;
using win64test::ReadViewValue;
using win64test::Regsvr32;
using win64test::Regsvr32Path;
using win64test::WriteViewString;

const char* const kClassId = VIDADAZUROVA_HANDLER_CLSID_TEXT;
const std::string kClassKey = std::string("CLSID\\") + kClassId;
const char* const kApprovedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const char* const kBlockedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Blocked";
const char* const kPoliciesKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
const char* const kProductKey = "Software\\Orvell\\Tessmar2002";
const char* const kHandlerKeys[3] = {
    "*\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
    "Directory\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
    "Folder\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
};
// This class ID is a different one from kClassId, so removing kClassKey leaves the index alone.
// FakeWindows11 adds the package's full name as a subkey below it.
const char* const kIndexKey = "PackagedCom\\ClassIndex\\" VIDADAZUROVA_EXPLORER_COMMAND_CLSID_TEXT;
// The full name has to agree in three places: the package the fakes report as installed, the
// subkey below kIndexKey, and the finding that quotes its last part, "0123456789abc, status: not
// ok".
const wchar_t* const kPackage = L"Orvell.viDadazUrova_2.0.0.0_x64__0123456789abc";
const char* const kClassicMenuTweak = "Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}";

// With a length of -1 the API counts the closing NUL, so "abc" gives n = 4, a buffer of four
// characters and, after the last resize, a string of three. If the conversion fails, n is 0, the
// buffer keeps one character, and that resize leaves an empty string rather than going below zero.
std::wstring Wide(const std::string& ansi) {
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &out[0], n);
  out.resize(out.size() - 1);
  return out;
}

// ---- Windows 11 as the check looks it up at run time (its GetProcAddress import) ----

struct TWindows11 {
  // FakeGetProcAddress gives out the fakes only while this is true; otherwise every lookup goes to
  // the real function.
  bool On = false;
  std::wstring Installed;         // the package installed for this user
  std::wstring ExternalLocation;  // its folder
};
// Its status is the package manager's (testsupport::FakePackageManager()).
TWindows11 g_windows11;
// FakeGetProcAddress calls this without a test for null, so it must be filled in before the check
// looks up anything through the patched import.
void* g_realGetProcAddress = nullptr;

// Build 22631 lies above 22000, the first build of Windows 11, whose major version is still 10:
// only the build number tells the two systems apart. The result 0 is STATUS_SUCCESS.
LONG WINAPI FakeRtlGetVersion(RTL_OSVERSIONINFOW* info) {
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 22631;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return 0;
}

// The handle given out is merely the address of g_windows11, a value that is not null.
// FakeClosePackageInfo ignores it, so nothing is allocated and nothing has to be released.
LONG WINAPI FakeOpenPackageInfo(PCWSTR fullName, UINT32, void** info) {
  if (!fullName || g_windows11.Installed != fullName) return ERROR_NOT_FOUND;
  *info = &g_windows11;
  return ERROR_SUCCESS;
}

LONG WINAPI FakeClosePackageInfo(void*) { return ERROR_SUCCESS; }

// Answers in the two steps of the Windows package functions: a call without a buffer, or with one
// too small, gets the needed length, and the next call gets the path. The length is in characters
// and counts the NUL, so "C:\Program Files\Elsewhere" with its 26 characters needs 27. Any type
// but 5 is answered as not found.
LONG WINAPI FakePackagePath(PCWSTR fullName, int type, UINT32* length, PWSTR path) {
  if (!fullName || g_windows11.Installed != fullName || type != 5) return ERROR_NOT_FOUND;
  const UINT32 needed = static_cast<UINT32>(g_windows11.ExternalLocation.size() + 1);
  // The null test comes first, so that a call asking only for the size gets it whatever length it
  // passed in.
  if (!path || *length < needed) {
    *length = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  lstrcpyW(path, g_windows11.ExternalLocation.c_str());
  *length = needed;
  return ERROR_SUCCESS;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  typedef FARPROC(WINAPI * TGetProcAddress)(HMODULE, LPCSTR);
  const TGetProcAddress real = reinterpret_cast<TGetProcAddress>(g_realGetProcAddress);
  // A lookup may pass an ordinal in place of a name, a small number in the low word of the
  // pointer. Comparing that as a string would read from an invalid address, so only real names
  // reach the strcmp calls.
  if (g_windows11.On && HIWORD(reinterpret_cast<UINT_PTR>(name)) != 0) {
    if (std::strcmp(name, "RtlGetVersion") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeRtlGetVersion));
    if (std::strcmp(name, "OpenPackageInfoByFullName") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeOpenPackageInfo));
    if (std::strcmp(name, "ClosePackageInfo") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeClosePackageInfo));
    if (std::strcmp(name, "GetPackagePathByFullName2") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakePackagePath));
    // The package manager is a COM object of the Windows Runtime, so it is replaced where it is
    // activated. Its answers come from testsupport::FakePackageManager(), which a state can change
    // after FakeWindows11.
    if (std::strcmp(name, "RoActivateInstance") == 0) return reinterpret_cast<FARPROC>(testsupport::FakeRoActivateInstance());
  }
  return real(module, name);
}

// A key the user may not read: Wine gives every process the rights an administrator has.
void* g_realRegOpenKeyExW = nullptr;
// Refuses the HKLM list alone, in whichever view it is asked for; the HKCU list and all other keys
// still open as usual. The comparison is case-sensitive and looks for the text anywhere in the
// path.
LONG WINAPI RefuseBlockedList(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
  typedef LONG(WINAPI * TRegOpenKeyExW)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
  if (root == HKEY_LOCAL_MACHINE && path && wcsstr(path, L"Shell Extensions\\Blocked")) return ERROR_ACCESS_DENIED;
  return reinterpret_cast<TRegOpenKeyExW>(g_realRegOpenKeyExW)(root, path, options, access, key);
}

// Every registry call the check makes through its imports: opens with more than read
// rights, and any write, are counted (and a write is refused, so that a fault cannot
// change the prefix).
volatile LONG g_wideOpens = 0, g_writes = 0;
// Kept only for the failure message: the mask of the last open that asked for too much.
volatile LONG g_lastWideMask = 0;
void* g_realOpenA = nullptr;
void* g_realOpenW = nullptr;
// The two WOW64 flags choose a registry view and grant no rights. Without them here, each open of
// a particular view would be counted as asking for more than reading.
const REGSAM kReadRights = KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY;

// Whatever remains after the read rights are masked out is too much: KEY_READ | KEY_WOW64_64KEY
// leaves 0 and is not counted, while KEY_READ | KEY_SET_VALUE leaves 2 and is. Such an open is
// counted but still carried out; only writes are refused.
void CountOpen(REGSAM access) {
  if (access & ~kReadRights) {
    InterlockedIncrement(&g_wideOpens);
    InterlockedExchange(&g_lastWideMask, static_cast<LONG>(access));
  }
}
LONG WINAPI RecordedOpenA(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key) {
  CountOpen(access);
  typedef LONG(WINAPI * TOpen)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
  return reinterpret_cast<TOpen>(g_realOpenA)(root, path, options, access, key);
}
LONG WINAPI RecordedOpenW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
  CountOpen(access);
  typedef LONG(WINAPI * TOpen)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
  return reinterpret_cast<TOpen>(g_realOpenW)(root, path, options, access, key);
}
// One function stands in for both the ANSI and the wide import, since it never looks at the
// strings. The number and size of its parameters must still match the real function: in a 32-bit
// process a WINAPI function removes its own arguments from the stack, and a mismatch would corrupt
// the caller's.
LONG WINAPI RefusedCreate(HKEY, const void*, DWORD, void*, DWORD, REGSAM, void*, PHKEY, LPDWORD) {
  InterlockedIncrement(&g_writes);
  return ERROR_ACCESS_DENIED;
}
LONG WINAPI RefusedSet(HKEY, const void*, DWORD, DWORD, const BYTE*, DWORD) {
  InterlockedIncrement(&g_writes);
  return ERROR_ACCESS_DENIED;
}
// Shared by the key, value and tree deletions in the recorder's list, which all take a key and one
// string. A function with more parameters needs a replacement of its own.
LONG WINAPI RefusedDelete(HKEY, const void*) {
  InterlockedIncrement(&g_writes);
  return ERROR_ACCESS_DENIED;
}

// Holds the patches for as long as it lives. The counts are globals that only the constructor
// resets, so a test can end the recorder first and read them afterwards.
class TRegistryRecorder {
public:
  TRegistryRecorder() {
    g_wideOpens = g_writes = g_lastWideMask = 0;
    HMODULE self = GetModuleHandleA(nullptr);
    Patch(self, "RegOpenKeyExA", &RecordedOpenA, &g_realOpenA);
    Patch(self, "RegOpenKeyExW", &RecordedOpenW, &g_realOpenW);
    // No original is kept for the writes, because their replacements never pass a call on.
    for (const char* name : {"RegCreateKeyExA", "RegCreateKeyExW"}) Patch(self, name, &RefusedCreate, nullptr);
    for (const char* name : {"RegSetValueExA", "RegSetValueExW"}) Patch(self, name, &RefusedSet, nullptr);
    for (const char* name : {"RegDeleteKeyA", "RegDeleteKeyW", "RegDeleteValueA", "RegDeleteValueW", "RegDeleteTreeA",
                             "RegDeleteTreeW"})
      Patch(self, name, &RefusedDelete, nullptr);
  }
  // Both opens must be patched, or nothing is recorded.
  bool Applied() const { return FOpens == 2; }

private:
  template <class F>
  void Patch(HMODULE self, const char* name, F* replacement, void** original) {
    std::unique_ptr<testsupport::TImportPatch> patch(
        new testsupport::TImportPatch(self, "advapi32.dll", name, reinterpret_cast<void*>(replacement)));
    // A write function that cannot be patched is left out without failing the recorder. Only the
    // two opens pass a place for the original, and only they are counted for Applied().
    if (!patch->Applied()) return;
    if (original) {
      *original = patch->Original();
      ++FOpens;
    }
    FPatches.push_back(std::move(patch));
  }
  std::vector<std::unique_ptr<testsupport::TImportPatch>> FPatches;
  int FOpens = 0;
};

// The headers of a PE image built for another machine: all the check reads of a DLL's
// architecture.
std::string ImageHeadersFor(WORD machine) {
  // The DOS header is 64 bytes long, so e_lfanew = 0x40 puts the PE signature right behind it, and
  // the file header follows the four signature bytes at 0x44. Everything after that stays zero:
  // there is no optional header and no section, so the image can be inspected but not loaded.
  std::string bytes(512, '\0');
  IMAGE_DOS_HEADER dos = {};
  dos.e_magic = IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = 0x40;
  std::memcpy(&bytes[0], &dos, sizeof dos);
  const DWORD signature = IMAGE_NT_SIGNATURE;
  std::memcpy(&bytes[0x40], &signature, sizeof signature);
  IMAGE_FILE_HEADER header = {};
  header.Machine = machine;
  header.Characteristics = IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE;
  std::memcpy(&bytes[0x44], &header, sizeof header);
  return bytes;
}

// ---- registry state of one view, made and removed by the test ----

void DeleteViewValue(HKEY root, const std::string& path, const char* name, REGSAM view) {
  // A missing key means there is nothing to delete, so a failed open is no error. A view of 0
  // takes the calling process's default view.
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

// Creates the key when it is missing. A failure is not reported here; it shows up later, when the
// check does not give the state's finding.
void WriteViewDword(HKEY root, const std::string& path, const char* name, DWORD value, REGSAM view) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// Everything a state may leave, in both views.
void RemoveMachineState() {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    DeleteViewTree(HKEY_CLASSES_ROOT, kClassKey, view);
    for (const char* key : kHandlerKeys) DeleteViewTree(HKEY_CLASSES_ROOT, key, view);
    // Approved, Blocked and Policies are shared with other programs, so only the named values are
    // deleted and the keys themselves stay.
    DeleteViewValue(HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, view);
    DeleteViewValue(HKEY_LOCAL_MACHINE, kBlockedKey, kClassId, view);
    DeleteViewValue(HKEY_LOCAL_MACHINE, kPoliciesKey, "EnforceShellExtensionSecurity", view);
    DeleteViewValue(HKEY_LOCAL_MACHINE, kPoliciesKey, "NoViewContextMenu", view);
    DeleteViewTree(HKEY_LOCAL_MACHINE, kProductKey, view);
    DeleteViewTree(HKEY_CURRENT_USER, kClassicMenuTweak, view);
  }
  // HKCU\Software is one and the same for 32-bit and 64-bit programs, except for the CLSID branch
  // below Classes, so a single pass without a view is enough for these values.
  DeleteViewValue(HKEY_CURRENT_USER, kBlockedKey, kClassId, 0);
  DeleteViewValue(HKEY_CURRENT_USER, kApprovedKey, kClassId, 0);
  DeleteViewValue(HKEY_CURRENT_USER, kPoliciesKey, "EnforceShellExtensionSecurity", 0);
  DeleteViewValue(HKEY_CURRENT_USER, kPoliciesKey, "NoViewContextMenu", 0);
  // The whole PackagedCom tree goes, not just the index key of this class, so nothing else in the
  // test prefix can rely on an entry there.
  testsupport::DeleteKeyTree(HKEY_CLASSES_ROOT, "PackagedCom");
}

// Cleans at both ends: before, so that leftovers of an interrupted run cannot change a result, and
// after, also when an assertion has ended the test early.
class TMachineStateRemoved {
public:
  TMachineStateRemoved() { RemoveMachineState(); }
  ~TMachineStateRemoved() { RemoveMachineState(); }
  TMachineStateRemoved(const TMachineStateRemoved&) = delete;
  TMachineStateRemoved& operator=(const TMachineStateRemoved&) = delete;
};

struct TRun {
  // Stays -1 when the program could not be started; RunProgram also gives -1 when the program does
  // not end in time.
  int Status = -1;
  std::string Output;
};

// ---- the states ----

class CheckStates : public ::testing::Test {
public:
  // Public, like the members below, because the states' lambdas reach the fixture from outside
  // through a CheckStates reference. Each test starts from a complete registration, which its
  // state then spoils in one respect.
  void SetUp() override {
    ASSERT_TRUE(win64test::Is64BitWindows()) << "the test prefixes are 64-bit";
    // The DLL of Explorer's (64-bit) view: this build's, or in the 32-bit suite the x64
    // companion; the 32-bit suite registers its own beside it, as the product installs.
    std::string explorerSource = testsupport::DllPath();
    if (sizeof(void*) == 4) {
      const char* companion = std::getenv("VIDADAZUROVA_COMPANION_DLL");
      ASSERT_TRUE(companion && *companion) << "run through CTest";
      ASSERT_NE(GetFileAttributesA(companion), INVALID_FILE_ATTRIBUTES)
          << companion << ": build both DLLs (scripts/build.sh)";
      explorerSource = companion;
    }
    // Keeps the file name and changes the folder. The copy lets a state delete the DLL without
    // touching the build's own, and its folder is the one the Windows 11 states compare with the
    // package's external location.
    explorerDll = dllFolder / explorerSource.substr(explorerSource.find_last_of("\\/") + 1);
    ASSERT_TRUE(CopyFileA(explorerSource.c_str(), explorerDll.c_str(), FALSE));
    ASSERT_EQ(Regsvr32(true, explorerDll), 0u) << Regsvr32Path(true);
    if (sizeof(void*) == 4) {
      ownDll = dllFolder / testsupport::DllName();
      ASSERT_TRUE(CopyFileA(testsupport::DllPath().c_str(), ownDll.c_str(), FALSE));
      ASSERT_EQ(Regsvr32(false, ownDll), 0u) << Regsvr32Path(false);
    }
    // The product as its 32-bit setup installs it, and the user's language setting.
    WriteViewString(HKEY_LOCAL_MACHINE, kProductKey, "InstallDir", testsupport::BinDir() + "product", KEY_WOW64_32KEY);
    language.reset(new testsupport::TScopedValue(HKEY_CURRENT_USER, kProductKey, "Language"));
    // The bytes are the little-endian DWORD 1. The explicit length of 4 is needed, since a string
    // built from the literal alone would end at the first NUL and hold a single byte.
    language->SetRaw(REG_DWORD, std::string("\x01\x00\x00\x00", 4));
    plainFile = files.WriteFile("Quarterly report.txt", "plain text");
  }

  // The patches and the index key go first and the global state behind them last, so that no
  // patched lookup meets half-cleared data.
  void TearDown() override {
    listing.reset();
    refusedKey.reset();
    procAddress.reset();
    index.reset();
    g_windows11 = TWindows11();
  }

  // The check in this process, with its waits for the file system lifted (a busy machine
  // must not turn a rule's answer into a late one).
  TRun CheckHere(const std::vector<std::wstring>& args) {
    testsupport::TLiftedBound lifted(GetModuleHandleA(nullptr));
    EXPECT_TRUE(lifted.Applied());
    TRun run;
    run.Status = check::RunCheck(args, run.Output);
    return run;
  }

  // Sets the state before it patches the import, so that the first patched lookup already finds a
  // complete package. The ASSERT below ends only this helper; a caller has to test
  // HasFatalFailure() before it goes on.
  void FakeWindows11(const std::wstring& externalLocation) {
    g_windows11.On = true;
    g_windows11.Installed = kPackage;
    g_windows11.ExternalLocation = externalLocation;
    // The predicate reads g_windows11 when it is called, not now, so it follows later changes to
    // Installed.
    testsupport::ResetFakePackageManager([](const std::wstring& fullName) { return fullName == g_windows11.Installed; });
    index.reset(new testsupport::TScopedKey(HKEY_CLASSES_ROOT,
                                            std::string(kIndexKey) + "\\" + std::string(kPackage, kPackage + lstrlenW(kPackage))));
    procAddress.reset(new testsupport::TImportPatch(GetModuleHandleA(nullptr), "kernel32.dll", "GetProcAddress",
                                                    reinterpret_cast<void*>(&FakeGetProcAddress)));
    ASSERT_TRUE(procAddress->Applied());
    g_realGetProcAddress = procAddress->Original();
  }

  // Must stay the first member: it is then built before SetUp registers anything and destroyed
  // last, after the scoped values and patches, which still work on the registry or the imports it
  // cleans up behind.
  TMachineStateRemoved removed;
  testsupport::TTempDir dllFolder{"chk"};
  testsupport::TTempDir files{"chkf"};
  std::string explorerDll, ownDll, plainFile;
  std::unique_ptr<testsupport::TScopedValue> language;
  std::unique_ptr<testsupport::TScopedKey> index;
  std::unique_ptr<testsupport::TImportPatch> procAddress, refusedKey;
  std::unique_ptr<testsupport::TListingPatch> listing;
};

struct TState {
  const char* Name;
  // Runs after SetUp with an empty argument list. It returns nothing, so that a lambda may use
  // ASSERT macros, and it adds the paths that the check is to be given.
  std::function<void(CheckStates&, std::vector<std::wstring>&)> Make;
  check::TReason Reason;
  const char* Finding;  // a line of the report that says it
};

// GoogleTest finds this function by its name and prints the state's name instead of the raw bytes
// of the struct.
void PrintTo(const TState& s, std::ostream* os) { *os << s.Name; }

const TState kStates[] = {
    {"all well", [](CheckStates& t, std::vector<std::wstring>& args) { args.push_back(Wide(t.plainFile)); },
     check::rsNone, "Result: 0 ok"},
    {"registered in the wrong view only",
     [](CheckStates& t, std::vector<std::wstring>&) {
       // What a 32-bit-only registration leaves: the class in the 32-bit view alone.
       if (t.ownDll.empty()) {
         // The 64-bit suite registers nothing in the 32-bit view, so the entry is written by hand
         // here. In the 32-bit suite SetUp has already made it with regsvr32.
         WriteViewString(HKEY_CLASSES_ROOT, kClassKey, "", "viDadazUrova", KEY_WOW64_32KEY);
         WriteViewString(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "", t.explorerDll, KEY_WOW64_32KEY);
       }
       DeleteViewTree(HKEY_CLASSES_ROOT, kClassKey, KEY_WOW64_64KEY);
     },
     check::rsOtherViewOnly, "Explorer's view: the class is registered only in the 32-bit view"},
    {"file missing", [](CheckStates& t, std::vector<std::wstring>&) { ASSERT_TRUE(DeleteFileA(t.explorerDll.c_str())); },
     check::rsFileMissing, "64-bit view (Explorer's), file: missing"},
    {"a DLL of another architecture in Explorer's view",
     [](CheckStates& t, std::vector<std::wstring>&) {
       // As a 32-bit DLL registered by hand into the 64-bit view, or an x64 one on ARM.
       const std::string other = t.files.WriteFile("viDadazUrova.dll", ImageHeadersFor(IMAGE_FILE_MACHINE_I386));
       WriteViewString(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "", other, KEY_WOW64_64KEY);
     },
     check::rsWrongArchitecture, "64-bit view (Explorer's), file architecture: x86"},
    {"blocked in HKLM",
     [](CheckStates&, std::vector<std::wstring>&) {
       // The name of the value is what blocks the class; its data is left empty.
       WriteViewString(HKEY_LOCAL_MACHINE, kBlockedKey, kClassId, "", KEY_WOW64_64KEY);
     },
     check::rsBlockedMachine, "HKLM Shell Extensions\\Blocked, 64-bit view: lists the class"},
    {"blocked in HKCU",
     [](CheckStates&, std::vector<std::wstring>&) { WriteViewString(HKEY_CURRENT_USER, kBlockedKey, kClassId, "", 0); },
     check::rsBlockedUser, "HKCU Shell Extensions\\Blocked: lists the class"},
    {"the machine's Blocked list unreadable",
     [](CheckStates& t, std::vector<std::wstring>&) {
       t.refusedKey.reset(new testsupport::TImportPatch(GetModuleHandleA(nullptr), "advapi32.dll", "RegOpenKeyExW",
                                                        reinterpret_cast<void*>(&RefuseBlockedList)));
       ASSERT_TRUE(t.refusedKey->Applied());
       g_realRegOpenKeyExW = t.refusedKey->Original();
     },
     check::rsCannotRead, "HKLM Shell Extensions\\Blocked, 64-bit view: no right to read it"},
    {"approved list enforced without the class",
     [](CheckStates&, std::vector<std::wstring>&) {
       WriteViewDword(HKEY_LOCAL_MACHINE, kPoliciesKey, "EnforceShellExtensionSecurity", 1, KEY_WOW64_64KEY);
       DeleteViewValue(HKEY_LOCAL_MACHINE, kApprovedKey, kClassId, KEY_WOW64_64KEY);
     },
     check::rsNotApproved, "approved list: enforced, and the class is not on it"},
    {"approved list enforced with the class",
     [](CheckStates&, std::vector<std::wstring>&) {
       // Writes nothing to the approved list: the class is there because registering the DLL in
       // SetUp put it there. If registration stopped doing so, this state would fail.
       WriteViewDword(HKEY_LOCAL_MACHINE, kPoliciesKey, "EnforceShellExtensionSecurity", 1, KEY_WOW64_64KEY);
     },
     check::rsNone, "approved list: enforced, and the class is on it"},
    {"context menus turned off",
     [](CheckStates&, std::vector<std::wstring>&) {
       WriteViewDword(HKEY_CURRENT_USER, kPoliciesKey, "NoViewContextMenu", 1, 0);
     },
     check::rsContextMenuOff, "context menu: turned off by policy"},
    {"Windows 11, package for another folder",
     [](CheckStates& t, std::vector<std::wstring>&) { t.FakeWindows11(L"C:\\Program Files\\Elsewhere"); },
     check::rsPackageElsewhere, "external location: C:\\Program Files\\Elsewhere"},
    {"Windows 11, package for the DLL's folder",
     [](CheckStates& t, std::vector<std::wstring>&) { t.FakeWindows11(Wide(t.dllFolder.Path())); },
     check::rsNone, "classic entry steps aside now: yes"},
    {"Windows 11, package and the classic-menu tweak",
     [](CheckStates& t, std::vector<std::wstring>&) {
       t.FakeWindows11(Wide(t.dllFolder.Path()));
       WriteViewString(HKEY_CURRENT_USER, std::string(kClassicMenuTweak) + "\\InprocServer32", "", "", KEY_WOW64_64KEY);
     },
     check::rsStepsAsideUnderClassic, "per-user classic-menu tweak: present"},
    {"Windows 11, package whose status is not ok",
     [](CheckStates& t, std::vector<std::wstring>&) {
       // Needs repair, tampered with, disabled or being serviced: the classic entry stays.
       t.FakeWindows11(Wide(t.dllFolder.Path()));
       // Has to follow FakeWindows11, which resets the fake package manager.
       testsupport::FakePackageManager().StatusOk = false;
     },
     check::rsPackageStatusNotOk, "0123456789abc, status: not ok"},
    {"product key missing",
     [](CheckStates&, std::vector<std::wstring>&) {
       DeleteViewTree(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_32KEY);
       DeleteViewTree(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_64KEY);
     },
     check::rsProductKeyMissing, "install folder: in no view"},
    {"executable missing",
     [](CheckStates& t, std::vector<std::wstring>&) {
       // The folder exists but holds no product executable, which sets this state apart from the
       // one where the product key is missing.
       WriteViewString(HKEY_LOCAL_MACHINE, kProductKey, "InstallDir", t.files.Path(), KEY_WOW64_32KEY);
     },
     check::rsExecutableMissing, ".exe (missing)"},
    {"protected path", [](CheckStates&, std::vector<std::wstring>& args) { args.push_back(L"C:\\Windows"); },
     check::rsProtectedPath, "protected: yes: the Windows folder"},
    {"a name with no hand-over form",
     [](CheckStates& t, std::vector<std::wstring>& args) {
       // Outside every single-byte code page, on a volume without short names.
       const std::wstring name = Wide(t.files.Path()) + L"\\\x0141\x00F3d\x017A \x30BD.txt";
       HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
       ASSERT_NE(file, INVALID_HANDLE_VALUE);
       CloseHandle(file);
       // The hand-over's listing of the folder, in the check's own imports.
       t.listing.reset(new testsupport::TListingPatch(GetModuleHandleA(nullptr)));
       ASSERT_TRUE(t.listing->Applied());
       t.listing->State().Mode = testsupport::lmNoShortNames;
       args.push_back(name);
     },
     check::rsNoHandOverForm, "hand-over: none"},
};

// Adds the parameter to the same fixture, so the TEST_F and TEST_P tests share one SetUp and one
// cleanup.
class CheckState : public CheckStates, public ::testing::WithParamInterface<TState> {};

// The built program, as a support script runs it: its report on a pipe, its exit status.
TRun RunProgram(const std::string& arguments) {
  TRun run;
  const std::string program = testsupport::BinDir() + check::ProgramName();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  // Only the write end is meant for the child; the read end stays with this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  // Both streams go into one pipe, so a test finds the usage text whichever of them the program
  // writes it to.
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  std::string commandLine = "\"" + program + "\" " + arguments;
  const BOOL started =
      CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // The child has its own copy by now. If this one stayed open, the pipe would never report its
  // end and the ReadFile loop would wait forever.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return run;
  }
  // The output is read to its end before the wait. The other way round, a report larger than the
  // pipe's buffer would block the child in its write while this process waited for it to exit.
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) run.Output.append(buffer, got);
  CloseHandle(readEnd);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, testsupport::kGenerousProcessMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  run.Status = static_cast<int>(code);
  return run;
}

} // namespace

// A script reads the exit status and the one JSON object.
TEST_F(CheckStates, TheProgramReportsToAScript) {
  // The quotes keep "Quarterly report.txt" together as one argument despite its space.
  TRun run = RunProgram("--json \"" + plainFile + "\"");
  EXPECT_EQ(run.Status, 0) << run.Output;
  ASSERT_FALSE(run.Output.empty());
  EXPECT_EQ(run.Output.front(), '{') << run.Output;
  EXPECT_EQ(run.Output.substr(run.Output.size() - 2), "}\n") << run.Output;
  EXPECT_NE(run.Output.find("\"result\":{\"code\":0,\"reason\":\"ok\""), std::string::npos) << run.Output;

  WriteViewString(HKEY_LOCAL_MACHINE, kBlockedKey, kClassId, "", KEY_WOW64_64KEY);
  run = RunProgram("\"" + plainFile + "\"");
  EXPECT_EQ(run.Status, check::rsBlockedMachine) << run.Output;
  EXPECT_NE(run.Output.find("Result: 20 blocked-machine"), std::string::npos) << run.Output;

  run = RunProgram("--no-such-option");
  EXPECT_EQ(run.Status, check::rsUsage) << run.Output;
  EXPECT_NE(run.Output.find("usage:"), std::string::npos) << run.Output;
}

// It changes nothing and asks for read rights only, on every path it takes (Windows 11's
// package among them).
TEST_F(CheckStates, TheCheckAsksToReadOnly) {
  FakeWindows11(Wide(dllFolder.Path()));
  if (HasFatalFailure()) return;
  TRun run;
  {
    // The recorder patches this program's own imports, so the test's registry changes would be
    // refused and counted too. It is therefore made after FakeWindows11 has written its key and
    // ends with this block, before the cleanup deletes anything.
    TRegistryRecorder recorder;
    ASSERT_TRUE(recorder.Applied());
    run = CheckHere({Wide(plainFile), L"C:\\Windows"});
  }
  EXPECT_EQ(run.Status, check::rsProtectedPath) << run.Output;
  EXPECT_EQ(g_writes, 0);
  EXPECT_EQ(g_wideOpens, 0) << "access mask 0x" << std::hex << g_lastWideMask;
}

// Only --menu loads the module: the menu of the DLL that this architecture's view names.
TEST_F(CheckStates, OnlyTheMenuLoadsTheModule) {
  const std::vector<std::wstring> args = {Wide(plainFile)};
  CheckHere(args);
  EXPECT_EQ(GetModuleHandleA(testsupport::DllName()), nullptr);

  // Runs as a separate process, so the module is loaded there and not into this one, where it
  // would spoil the GetModuleHandleA test.
  const TRun run = RunProgram("--menu \"" + plainFile + "\"");
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("handler: created from "), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("&Encrypt -- Encrypt selected objects"), std::string::npos) << run.Output;
}

TEST_P(CheckState, GivesItsFindingAndExitStatus) {
  const TState& state = GetParam();
  std::vector<std::wstring> args;
  state.Make(*this, args);
  // An ASSERT that fails inside Make ends only the lambda. Without this test the check would run
  // against a half-made state and report a second, misleading failure.
  if (HasFatalFailure()) return;
  const TRun run = CheckHere(args);
  EXPECT_EQ(run.Status, state.Reason) << run.Output;
  EXPECT_NE(run.Output.find(state.Finding), std::string::npos) << run.Output;
  // The space after the number keeps a short reason from matching a longer one: ">> reason 2 " is
  // not found in ">> reason 20 ".
  if (state.Reason != check::rsNone)
    EXPECT_NE(run.Output.find(">> reason " + std::to_string(state.Reason) + " "), std::string::npos) << run.Output;
}

// GoogleTest allows no spaces or punctuation in a test name, so "blocked in HKLM" becomes
// "blockedinHKLM". Two states must still differ once those characters are gone, because duplicate
// names are rejected.
INSTANTIATE_TEST_SUITE_P(Machine, CheckState, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<TState>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p)
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

} // namespace checktest
