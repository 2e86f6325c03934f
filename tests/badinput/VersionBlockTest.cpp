// Version blocks whose translation table is damaged or crafted, handed to the real module
// through its version imports. The module's block is placed so that it ends exactly at an
// inaccessible page: a read past its end faults at once instead of reading heap slack.
// A table that does not fit in the block is no translation, and the file's name decides.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/ImportPatch.h"
#include "support/ProcAddressPatch.h"
#include "support/LiftedBound.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModulePaths.h"
#include "support/ShellHost.h"
#include "support/TempDir.h"

using testsupport::TImportPatch;

namespace {

const UINT kFirstId = 100;
const UINT kDecryptOffset = 1;
const char* const kTranslationQuery = "\\VarFileInfo\\Translation";

// Two pages, the second inaccessible; a block placed in the first ends where it begins.
class TGuardedPages {
public:
  TGuardedPages() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    FPage = info.dwPageSize;
    FBase = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * FPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    FGuarded = FBase && VirtualProtect(FBase + FPage, FPage, PAGE_NOACCESS, &old);
  }
  ~TGuardedPages() {
    if (FBase) VirtualFree(FBase, 0, MEM_RELEASE);
  }
  TGuardedPages(const TGuardedPages&) = delete;
  TGuardedPages& operator=(const TGuardedPages&) = delete;

  bool Ready() const { return FGuarded; }
  // A zero-filled place of size bytes that ends at the inaccessible page.
  BYTE* Place(size_t size) {
    std::memset(FBase, 0, FPage);
    return FBase + FPage - size;
  }
  bool InGuard(ULONG_PTR address) const {
    const ULONG_PTR guard = reinterpret_cast<ULONG_PTR>(FBase + FPage);
    return address >= guard && address < guard + FPage;
  }

private:
  BYTE* FBase = nullptr;
  DWORD FPage = 0;
  bool FGuarded = false;
};

// One crafted version block and what VerQueryValueA answers about it.
struct TServedBlock {
  std::string Bytes;
  bool TableAnswered = true;  // false: the query succeeds with a null pointer
  ptrdiff_t TableAt = 0;      // offset of the table from the block's start
  UINT TableLength = 0;
};

// Serves the module's version imports from one crafted block and its allocator's block of
// that size from the guarded pages, for the lifetime of the object.
class TCraftedVersionInfo {
public:
  explicit TCraftedVersionInfo(HMODULE dll)
      : FVersion(dll),
        FMalloc(dll, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&Malloc)),
        FFree(dll, "msvcrt.dll", "free", reinterpret_cast<void*>(&Free)) {
    // The module finds the version functions at run time, in the system's version.dll.
    FVersion.Answer("GetFileVersionInfoSizeA", reinterpret_cast<void*>(&InfoSize));
    FVersion.Answer("GetFileVersionInfoA", reinterpret_cast<void*>(&Info));
    FVersion.Answer("VerQueryValueA", reinterpret_cast<void*>(&Query));
    OriginalMalloc = reinterpret_cast<TMalloc>(FMalloc.Original());
    OriginalFree = reinterpret_cast<TFree>(FFree.Original());
    Active = this;
    FHandler = AddVectoredExceptionHandler(1, &NoteFault);
  }
  ~TCraftedVersionInfo() {
    if (FHandler) RemoveVectoredExceptionHandler(FHandler);
    Active = nullptr;
  }
  TCraftedVersionInfo(const TCraftedVersionInfo&) = delete;
  TCraftedVersionInfo& operator=(const TCraftedVersionInfo&) = delete;

  bool Applied() const {
    return FVersion.Applied() && FMalloc.Applied() && FFree.Applied() &&
           FPages.Ready() && FHandler;
  }
  void Serve(const TServedBlock& block) {
    FBlock = block;
    FQueries.clear();
    FFilledGuarded = false;
    FGuardFaults = 0;
  }
  // The sub-blocks the module asked for, in order.
  const std::vector<std::string>& Queries() const { return FQueries; }
  // The module's block was the guarded one when it was filled.
  bool FilledGuarded() const { return FFilledGuarded; }
  // Accesses to the inaccessible page, also those a handler of the module would swallow.
  LONG GuardFaults() const { return FGuardFaults; }

private:
  typedef void*(__cdecl* TMalloc)(size_t);
  typedef void(__cdecl* TFree)(void*);

  static DWORD WINAPI InfoSize(LPCSTR, LPDWORD handle) {
    if (handle) *handle = 0;
    Active->FArmed = true;  // the module allocates its block next
    return static_cast<DWORD>(Active->FBlock.Bytes.size());
  }
  static BOOL WINAPI Info(LPCSTR, DWORD, DWORD size, LPVOID data) {
    const std::string& bytes = Active->FBlock.Bytes;
    if (size < bytes.size()) return FALSE;
    std::memcpy(data, bytes.data(), bytes.size());
    Active->FFilledGuarded = data == Active->FPlaced;
    return TRUE;
  }
  static BOOL WINAPI Query(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length) {
    const std::string name = subBlock ? subBlock : "";
    Active->FQueries.push_back(name);
    const BYTE* base = static_cast<const BYTE*>(block);
    const TServedBlock& served = Active->FBlock;
    if (name == kTranslationQuery) {
      *value = served.TableAnswered ? const_cast<BYTE*>(base + served.TableAt) : nullptr;
      *length = served.TableLength;
      return TRUE;
    }
    // Every translation's description is the one at offset 24: a table read from outside
    // the block still finds a description, and the verdict shows it.
    const std::string suffix = "\\FileDescription";
    if (name.compare(0, 16, "\\StringFileInfo\\") == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      *value = const_cast<BYTE*>(base + 24);
      *length = 15;
      return TRUE;
    }
    return FALSE;
  }
  static void* __cdecl Malloc(size_t size) {
    TCraftedVersionInfo* self = Active;
    if (self && self->FArmed && size == self->FBlock.Bytes.size()) {
      self->FArmed = false;
      return self->FPlaced = self->FPages.Place(size);
    }
    return OriginalMalloc(size);
  }
  static void __cdecl Free(void* pointer) {
    TCraftedVersionInfo* self = Active;
    if (self && pointer && pointer == self->FPlaced) {
      self->FPlaced = nullptr;
      return;
    }
    OriginalFree(pointer);
  }
  static LONG CALLBACK NoteFault(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (Active && r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2 &&
        Active->FPages.InGuard(r->ExceptionInformation[1]))
      InterlockedIncrement(&Active->FGuardFaults);
    return EXCEPTION_CONTINUE_SEARCH;
  }

  static TCraftedVersionInfo* Active;
  static TMalloc OriginalMalloc;
  static TFree OriginalFree;
  TGuardedPages FPages;
  TServedBlock FBlock;
  bool FArmed = false;
  void* FPlaced = nullptr;
  bool FFilledGuarded = false;
  volatile LONG FGuardFaults = 0;
  std::vector<std::string> FQueries;
  testsupport::TProcAddressPatch FVersion;
  TImportPatch FMalloc, FFree;
  PVOID FHandler = nullptr;
};
TCraftedVersionInfo* TCraftedVersionInfo::Active = nullptr;
TCraftedVersionInfo::TMalloc TCraftedVersionInfo::OriginalMalloc = nullptr;
TCraftedVersionInfo::TFree TCraftedVersionInfo::OriginalFree = nullptr;

// The root's length (18, within the block's first half, as the module demands of any
// block: the size the API asks for is twice the resource and four bytes) and 22 bytes of
// filler, the description "Vanterholm SFX" with its NUL at offset 24, then the given
// bytes of a translation table at offset 39.
std::string BlockWithTable(const std::string& table) {
  return std::string("\x12\0", 2) + std::string(22, '\x11') + std::string("Vanterholm SFX\0", 15) + table;
}

struct TTableCase {
  const char* Name;
  TServedBlock Block;
  bool Fits;  // the table lies whole in the block: its description is read
};

std::vector<TTableCase> TableCases() {
  const std::string cut = BlockWithTable("\x09\x04");  // 41 bytes: half a table at offset 39
  const std::string whole = BlockWithTable("\x09\x04\xE4\x04");
  const ptrdiff_t end = static_cast<ptrdiff_t>(cut.size());
  return {
      {"41 bytes, a table of 8 at offset 39", {cut, true, 39, 8}, false},
      {"a table of 4 at the last byte", {cut, true, end - 1, 4}, false},
      {"a table of 4 right at the end", {cut, true, end, 4}, false},
      {"a table on the page after the block", {cut, true, end + 64, 4}, false},
      {"a table of 0xFFFFFFFF bytes at offset 39", {cut, true, 39, 0xFFFFFFFF}, false},
      {"a table of 4 before the block", {cut, true, -4, 4}, false},
      {"a table of 3 at offset 38", {cut, true, 38, 3}, false},
      {"a null table of 4", {cut, false, 0, 4}, false},
      // The last four bytes of the block: read, and the description found with them.
      {"a table of 4 ending at the block's end", {whole, true, 39, 4}, true},
  };
}

class DamagedVersionBlock : public ::testing::Test {
protected:
  void SetUp() override {
    dll.reset(new testsupport::TLoadedDll);
    ASSERT_NE(dll->Get(), nullptr);
    boxes.reset(new testsupport::TMessageBoxRecorder(dll->Get()));
    crafted.reset(new TCraftedVersionInfo(dll->Get()));
    // The verdicts, not how fast this machine reaches them.
    lifted.reset(new testsupport::TLiftedBound(dll->Get()));
    ASSERT_TRUE(boxes->Applied() && crafted->Applied() && lifted->Applied());
  }
  void TearDown() override {
    lifted.reset();
    crafted.reset();
    boxes.reset();
    dll.reset();
  }

  // Whether the menu for this one file offers Decrypt, i.e. the module recognised it.
  bool DecryptOffered(const std::string& path) {
    testsupport::TShellHost host(dll->Get());
    EXPECT_TRUE(host.Create());
    EXPECT_EQ(host.Initialize({path}), S_OK);
    HMENU menu = testsupport::MakeShellMenu(3);
    EXPECT_EQ(host.Query(menu, 1, kFirstId), 15);
    const UINT state = GetMenuState(menu, kFirstId + kDecryptOffset, MF_BYCOMMAND);
    DestroyMenu(menu);
    EXPECT_NE(state, static_cast<UINT>(-1)) << "the menu has a Decrypt entry";
    return !(state & (MF_GRAYED | MF_DISABLED));
  }

  std::unique_ptr<testsupport::TLoadedDll> dll;
  std::unique_ptr<testsupport::TMessageBoxRecorder> boxes;
  std::unique_ptr<TCraftedVersionInfo> crafted;
  std::unique_ptr<testsupport::TLiftedBound> lifted;
};

} // namespace

TEST_F(DamagedVersionBlock, ATableThatDoesNotFitIsNoTranslation) {
  testsupport::TTempDir dir("verblock");
  // Executables by their first bytes, so that the module asks for their version block.
  const std::string plain = dir.WriteFile("crafted.exe", "MZ crafted");
  const std::string named = dir.WriteFile("Vanterholm SFX.exe", "MZ crafted");
  for (const TTableCase& c : TableCases()) {
    SCOPED_TRACE(c.Name);
    crafted->Serve(c.Block);
    EXPECT_EQ(DecryptOffered(plain), c.Fits) << "only a description read from the table recognises it";
    EXPECT_TRUE(crafted->FilledGuarded()) << "the module's block ended at the inaccessible page";
    std::vector<std::string> asked = {kTranslationQuery};
    if (c.Fits) asked.push_back("\\StringFileInfo\\040904E4\\FileDescription");
    EXPECT_EQ(crafted->Queries(), asked);
    EXPECT_EQ(crafted->GuardFaults(), 0) << "a read left the block";

    crafted->Serve(c.Block);
    EXPECT_TRUE(DecryptOffered(named)) << "the name decides when there is no translation";
    EXPECT_EQ(crafted->GuardFaults(), 0) << "a read left the block";
  }
  EXPECT_TRUE(boxes->Calls().empty());
}
