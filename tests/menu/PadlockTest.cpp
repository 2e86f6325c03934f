// The padlock beside the product's top entry: a 32-bit bitmap with premultiplied alpha at
// the small-icon size, drawn from the icon's image for that size; one for each size, shared
// by every menu and thread of a load of the module and deleted when it is unloaded; none on
// Windows XP; and the fourteen insertions exactly as they were without it.
#include <process.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "resources/ResourceIds.h"
#include "support/ApartmentBarrier.h"
#include "support/ChildProcess.h"
#include "support/GdiProbe.h"
#include "support/ImportPatch.h"
#include "support/MenuFixture.h"

using testsupport::TImportPatch;
using testsupport::TMenuEntry;

namespace menutest {
namespace {

// --- pixels ------------------------------------------------------------------------------

// A bitmap's pixels as 0xAARRGGBB, top row first.
struct TImage {
  int Width = 0;
  int Height = 0;
  std::vector<DWORD> Pixels;
  DWORD At(int x, int y) const { return Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + x]; }
};

TImage ReadPixels(HBITMAP bitmap) {
  TImage image;
  BITMAP bm = {};
  if (!GetObjectA(bitmap, sizeof bm, &bm)) return image;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = bm.bmWidth;
  info.bmiHeader.biHeight = -bm.bmHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<DWORD> pixels(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight));
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != bm.bmHeight) return image;
  image.Width = bm.bmWidth;
  image.Height = bm.bmHeight;
  image.Pixels.swap(pixels);
  return image;
}

int Channel(DWORD pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

DWORD Premultiply(DWORD straight) {
  const int alpha = Channel(straight, 24);
  DWORD result = static_cast<DWORD>(alpha) << 24;
  for (int shift = 0; shift <= 16; shift += 8)
    result |= static_cast<DWORD>((Channel(straight, shift) * alpha + 127) / 255) << shift;
  return result;
}

int Difference(DWORD a, DWORD b) {
  int worst = 0;
  for (int shift = 0; shift <= 24; shift += 8) worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
  return worst;
}

// The icon's own image for a size, as the system decodes it from the DLL, premultiplied.
TImage IconImage(HMODULE dll, int size) {
  HICON icon = static_cast<HICON>(LoadImageA(dll, MAKEINTRESOURCEA(IDI_PADLOCK), IMAGE_ICON, size, size, 0));
  if (!icon) return TImage();
  ICONINFO parts = {};
  TImage image;
  if (GetIconInfo(icon, &parts)) {
    image = ReadPixels(parts.hbmColor);
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
  }
  DestroyIcon(icon);
  for (DWORD& p : image.Pixels) p = Premultiply(p);
  return image;
}

// --- the module's calls, patched where a test needs them -----------------------------------

int g_SmallIconSize = 0;  // 0: the system's answer

int WINAPI PatchedMetrics(int index) {
  if (g_SmallIconSize && (index == SM_CXSMICON || index == SM_CYSMICON)) return g_SmallIconSize;
  return GetSystemMetrics(index);
}

struct TLoadImageCall {
  HINSTANCE Instance;
  LPCWSTR Name;
  UINT Type;
  int Width;
  int Height;
};
std::vector<TLoadImageCall> g_LoadImageCalls;
std::atomic<int> g_LoadImageCount{0};
// When set, answers the module's icon load instead of the system.
HICON (*g_MakeIcon)(int width, int height) = nullptr;
HICON g_MadeIcon = nullptr;

HANDLE WINAPI RecordingLoadImage(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
  // Counted from any thread; the call list only by tests that build on one.
  ++g_LoadImageCount;
  if (g_MakeIcon) {
    g_LoadImageCalls.push_back({instance, name, type, width, height});
    return g_MadeIcon = g_MakeIcon(width, height);
  }
  return LoadImageW(instance, name, type, width, height, flags);
}

class PadlockTest : public MenuTest {
protected:
  void SetUp() override {
    MenuTest::SetUp();
    SetLanguage(1);
    g_SmallIconSize = 0;
    g_LoadImageCalls.clear();
    g_LoadImageCount = 0;
    g_MakeIcon = nullptr;
    g_MadeIcon = nullptr;
    plain = files->WriteFile("plain.txt", "just text");
  }
  void TearDown() override {
    loadImage.reset();
    metrics.reset();
    MenuTest::TearDown();
  }
  // Loads the module with its icon loads counted (and answered by g_MakeIcon if set) and
  // its small-icon size answered by g_SmallIconSize, and selects the plain file.
  void LoadPatched() {
    LoadModule();
    loadImage.reset(new TImportPatch(dll->Get(), "user32.dll", "LoadImageW", reinterpret_cast<void*>(&RecordingLoadImage)));
    metrics.reset(new TImportPatch(dll->Get(), "user32.dll", "GetSystemMetrics", reinterpret_cast<void*>(&PatchedMetrics)));
    ASSERT_TRUE(loadImage->Applied());
    ASSERT_TRUE(metrics->Applied());
    ASSERT_EQ(Select({plain}), S_OK);
  }
  // A fresh menu at position 1 of the shell's three items; the top entry's bitmap.
  HBITMAP BuildAndGetPadlock() {
    if (BuildAt(1) != 15) return nullptr;
    const std::vector<TMenuEntry> menu = Entries();
    return menu.size() == 6 ? menu[2].Bitmap : nullptr;
  }

  std::string plain;
  std::unique_ptr<TImportPatch> loadImage;
  std::unique_ptr<TImportPatch> metrics;
};

// Every entry of the tree but the one given has no bitmap.
void ExpectNoOtherBitmap(const std::vector<TMenuEntry>& entries, const TMenuEntry* top) {
  for (const TMenuEntry& e : entries) {
    if (&e != top) {
      EXPECT_EQ(e.Bitmap, nullptr) << "a bitmap beside \"" << e.Caption << "\"";
    }
    ExpectNoOtherBitmap(e.Sub, top);
  }
}

// --- what the bitmap is ----------------------------------------------------------------------

struct TSizeCase {
  const char* Name;
  int Size;  // the small-icon size the module is told; 0: the system's own
};

class PadlockSize : public PadlockTest, public ::testing::WithParamInterface<TSizeCase> {};

} // namespace

TEST_P(PadlockSize, TopEntryShowsTheIconsImageForTheSmallIconSize) {
  g_SmallIconSize = GetParam().Size;
  LoadPatched();
  const int size = GetParam().Size ? GetParam().Size : GetSystemMetrics(SM_CXSMICON);
  ASSERT_EQ(BuildAt(1), 15);
  const std::vector<TMenuEntry> menu = Entries();
  ASSERT_EQ(menu.size(), 6u);
  ASSERT_EQ(menu[2].Caption, "&Vanterholm");
  const HBITMAP padlock = menu[2].Bitmap;
  ASSERT_NE(padlock, nullptr);
  ExpectNoOtherBitmap(menu, &menu[2]);

  // A 32-bit top-down DIB section at the size.
  DIBSECTION dib = {};
  ASSERT_EQ(GetObjectA(padlock, sizeof dib, &dib), static_cast<int>(sizeof dib));
  EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
  EXPECT_EQ(dib.dsBm.bmWidth, size);
  EXPECT_EQ(dib.dsBm.bmHeight, size);
  EXPECT_EQ(dib.dsBm.bmWidthBytes, size * 4);
  ASSERT_NE(dib.dsBm.bmBits, nullptr);

  const TImage image = ReadPixels(padlock);
  ASSERT_EQ(image.Width, size);
  // Top-down: the first row in memory is the top of the picture (GetObject reports a
  // positive height for either kind).
  GdiFlush();
  EXPECT_EQ(std::memcmp(dib.dsBm.bmBits, image.Pixels.data(), static_cast<size_t>(size) * 4), 0) << "bottom-up";
  int opaque = 0, transparent = 0, overAlpha = 0;
  for (DWORD p : image.Pixels) {
    const int alpha = Channel(p, 24);
    if (alpha == 255) ++opaque;
    if (p == 0) ++transparent;
    for (int shift = 0; shift <= 16; shift += 8)
      if (Channel(p, shift) > alpha) ++overAlpha;
  }
  EXPECT_GT(opaque, 0);
  EXPECT_GT(transparent, 0);
  EXPECT_EQ(overAlpha, 0) << "colour channels above their alpha: not premultiplied";

  // The icon's image for that very size: another image scaled would differ in its edges.
  const TImage want = IconImage(dll->Get(), size);
  ASSERT_EQ(want.Width, size);
  int worst = 0, worstX = 0, worstY = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (Difference(image.At(x, y), want.At(x, y)) > worst) {
        worst = Difference(image.At(x, y), want.At(x, y));
        worstX = x;
        worstY = y;
      }
  EXPECT_LE(worst, 2) << "at (" << worstX << ", " << worstY << "): " << std::hex << image.At(worstX, worstY)
                      << " against " << want.At(worstX, worstY);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PadlockSize,
                         ::testing::Values(TSizeCase{"SystemSize", 0}, TSizeCase{"Size20", 20}, TSizeCase{"Size24", 24},
                                           TSizeCase{"Size32", 32}, TSizeCase{"Size48", 48}),
                         [](const ::testing::TestParamInfo<TSizeCase>& i) { return std::string(i.param.Name); });

namespace {

// Icons of other kinds than the module's, made by the test: the module's icon load is
// answered with one of them. A square in the middle is covered, the rest is transparent.
const DWORD kColour = 0xC86432;  // red 200, green 100, blue 50

bool InSquare(int x, int y, int size) { return x >= size / 4 && x < 3 * size / 4 && y >= size / 4 && y < 3 * size / 4; }

HBITMAP MakeColourBitmap(int size, int bits, bool halfCovered) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bits);
  void* data = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &data, nullptr, 0);
  if (!bitmap) return nullptr;
  BYTE* row = static_cast<BYTE*>(data);
  const int stride = ((size * bits / 8) + 3) & ~3;
  for (int y = 0; y < size; ++y, row += stride)
    for (int x = 0; x < size; ++x) {
      if (!InSquare(x, y, size)) continue;
      BYTE* p = row + x * (bits / 8);
      p[0] = kColour & 0xFF;
      p[1] = (kColour >> 8) & 0xFF;
      p[2] = (kColour >> 16) & 0xFF;
      // The left half of the square is half covered, as an anti-aliased edge is.
      if (bits == 32) p[3] = halfCovered && x < size / 2 ? 128 : 255;
    }
  return bitmap;
}

// The square as an icon of either kind: with an alpha channel (32-bit colour, the left half
// of the square half covered, an empty mask), or of the old kind (24-bit colour and a mask).
HICON MakeSquareIcon(int size, bool alpha) {
  const int stride = ((size + 15) / 16) * 2;  // a monochrome bitmap's rows are whole words
  std::vector<BYTE> mask(static_cast<size_t>(stride) * size, alpha ? 0x00 : 0xFF);
  for (int y = 0; y < size && !alpha; ++y)
    for (int x = 0; x < size; ++x)
      if (InSquare(x, y, size)) mask[static_cast<size_t>(y) * stride + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
  ICONINFO parts = {};
  parts.fIcon = TRUE;
  parts.hbmMask = CreateBitmap(size, size, 1, 1, mask.data());
  parts.hbmColor = MakeColourBitmap(size, alpha ? 32 : 24, alpha);
  HICON icon = CreateIconIndirect(&parts);
  DeleteObject(parts.hbmMask);
  DeleteObject(parts.hbmColor);
  return icon;
}

HICON MakeMaskIcon(int width, int) { return MakeSquareIcon(width, false); }
HICON MakeAlphaIcon(int width, int) { return MakeSquareIcon(width, true); }

struct TIconKindCase {
  const char* Name;
  HICON (*Make)(int width, int height);
  bool HalfCovered;
};

class PadlockIconKind : public PadlockTest, public ::testing::WithParamInterface<TIconKindCase> {};

} // namespace

TEST_P(PadlockIconKind, AlphaComesOutPremultipliedForEveryKindOfImage) {
  g_MakeIcon = GetParam().Make;
  LoadPatched();
  const HBITMAP padlock = BuildAndGetPadlock();
  ASSERT_NE(padlock, nullptr);
  const int size = GetSystemMetrics(SM_CXSMICON);

  // The module asked for its own icon at the small-icon size, and gave the icon back.
  ASSERT_EQ(g_LoadImageCalls.size(), 1u);
  const TLoadImageCall& call = g_LoadImageCalls[0];
  EXPECT_EQ(call.Instance, dll->Get());
  EXPECT_EQ(call.Name, MAKEINTRESOURCEW(IDI_PADLOCK));
  EXPECT_EQ(call.Type, static_cast<UINT>(IMAGE_ICON));
  EXPECT_EQ(call.Width, size);
  EXPECT_EQ(call.Height, size);
  ICONINFO parts = {};
  EXPECT_FALSE(GetIconInfo(g_MadeIcon, &parts)) << "the loaded icon was not destroyed";

  const TImage image = ReadPixels(padlock);
  ASSERT_EQ(image.Width, size);
  const DWORD full = 0xFF000000 | kColour;
  const DWORD half = Premultiply(0x80000000 | kColour);
  int wrong = 0;
  std::string first;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const DWORD want = !InSquare(x, y, size) ? 0 : GetParam().HalfCovered && x < size / 2 ? half : full;
      if (Difference(image.At(x, y), want) <= 1) continue;
      if (wrong++ == 0) {
        char text[96];
        wsprintfA(text, "(%d, %d): %08lX against %08lX", x, y, static_cast<unsigned long>(image.At(x, y)),
                  static_cast<unsigned long>(want));
        first = text;
      }
    }
  EXPECT_EQ(wrong, 0) << "first at " << first;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PadlockIconKind,
                         ::testing::Values(TIconKindCase{"MaskWithoutAlpha", &MakeMaskIcon, false},
                                           TIconKindCase{"AlphaHalfCovered", &MakeAlphaIcon, true}),
                         [](const ::testing::TestParamInfo<TIconKindCase>& i) { return std::string(i.param.Name); });

// Wherever the shell's position puts the entries, the bitmap goes to the top entry; a
// position beyond the end of the shell's menu appends them.
TEST_F(PadlockTest, TheTopEntryGetsItWhereverTheShellPutsTheMenu) {
  struct TPosition {
    UINT IndexMenu;
    UINT IdCmdFirst;
    size_t Top;  // where the top entry ends up among six
  };
  const TPosition positions[] = {{0, 100, 1}, {1, 100, 2}, {3, 100, 4}, {7, 100, 4}, {1, 0, 2}};
  ASSERT_EQ(Select({plain}), S_OK);
  for (const TPosition& p : positions) {
    SCOPED_TRACE("indexMenu " + std::to_string(p.IndexMenu) + ", idCmdFirst " + std::to_string(p.IdCmdFirst));
    if (shellMenu) DestroyMenu(shellMenu);
    shellMenu = testsupport::MakeShellMenu(3);
    ASSERT_TRUE(SUCCEEDED(host->Query(shellMenu, p.IndexMenu, p.IdCmdFirst)));
    const std::vector<TMenuEntry> menu = Entries();
    ASSERT_EQ(menu.size(), 6u);
    ASSERT_EQ(menu[p.Top].Sub.size(), 7u);
    EXPECT_NE(menu[p.Top].Bitmap, nullptr);
    ExpectNoOtherBitmap(menu, &menu[p.Top]);
  }
}

// --- one bitmap for every menu -----------------------------------------------------------------

TEST_F(PadlockTest, EveryBuildSharesOneBitmapOfEachSize) {
  LoadPatched();
  const HBITMAP first = BuildAndGetPadlock();
  ASSERT_NE(first, nullptr);
  const std::string encrypted = files->WriteFile("secret.dat", EncryptedBytes());
  const std::string folder = files->MakeDir("folder");
  const std::vector<std::string> selections[] = {{plain}, {encrypted}, {folder}, {plain, encrypted}};
  int other = 0;
  for (int i = 0; i < 300; ++i) {
    // A new handler for each menu, as the shell makes them, in both languages.
    ASSERT_TRUE(host->Create());
    ASSERT_EQ(host->Initialize(selections[i % 4]), S_OK);
    if (i == 150) userKey->SetDword("Language", 0);
    if (BuildAndGetPadlock() != first) ++other;
  }
  EXPECT_EQ(other, 0);
  // Another small-icon size gets a bitmap of its own, and each size keeps its one.
  g_SmallIconSize = 24;
  const HBITMAP larger = BuildAndGetPadlock();
  EXPECT_NE(larger, nullptr);
  EXPECT_NE(larger, first);
  g_SmallIconSize = 0;
  EXPECT_EQ(BuildAndGetPadlock(), first);
  g_SmallIconSize = 24;
  EXPECT_EQ(BuildAndGetPadlock(), larger);
  EXPECT_EQ(g_LoadImageCount, 2) << "the icon was loaded for more than one bitmap per size";
}

namespace {

const int kThreads = 8;
const int kMenusPerThread = 40;

struct TRace {
  HMODULE Dll = nullptr;
  std::string Path;
  HANDLE Start = nullptr;
  HBITMAP Seen[kThreads] = {};
  std::atomic<int> Mixed{0};
  std::atomic<int> Failed{0};
  std::atomic<int> Next{0};
  std::atomic<int> Ready{0};
  // Each apartment lives until all are done (support/ApartmentBarrier.h).
  testsupport::TApartmentBarrier Done{kThreads};
};

// One window's thread: its own apartment and handlers, released with the others at once;
// the apartment stays until every thread is done.
unsigned __stdcall BuildOnOwnThread(void* arg) {
  TRace& race = *static_cast<TRace*>(arg);
  const int me = race.Next++;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    testsupport::TShellHost host(race.Dll);
    ++race.Ready;
    WaitForSingleObject(race.Start, INFINITE);
    for (int i = 0; i < kMenusPerThread; ++i) {
      HMENU menu = testsupport::MakeShellMenu(0);
      const bool built = host.Create() && host.Initialize({race.Path}) == S_OK && host.Query(menu, 0, 100) == 15;
      const std::vector<TMenuEntry> entries = testsupport::ReadMenu(menu);
      if (!built) {
        ++race.Failed;
      } else {
        const HBITMAP bitmap = entries.size() == 3 ? entries[1].Bitmap : nullptr;
        if (i == 0) race.Seen[me] = bitmap;
        else if (bitmap != race.Seen[me]) ++race.Mixed;
      }
      DestroyMenu(menu);
      host.Release();
    }
  }
  race.Done.ArriveAndWait();
  CoUninitialize();
  return 0;
}

} // namespace

TEST_F(PadlockTest, MenusBuiltOnSeveralThreadsAtOnceGetTheSameBitmap) {
  LoadPatched();
  TRace race;
  race.Dll = dll->Get();
  race.Path = plain;
  race.Start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(race.Start, nullptr);
  HANDLE threads[kThreads];
  for (HANDLE& h : threads) {
    h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &BuildOnOwnThread, &race, 0, nullptr));
    ASSERT_NE(h, nullptr);
  }
  // All waiting: the first builds of the load race for the bitmap.
  EXPECT_TRUE(testsupport::WaitUntil([&race] { return race.Ready == kThreads; }));
  SetEvent(race.Start);
  EXPECT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, testsupport::kGenerousWaitMs), WAIT_OBJECT_0);
  for (HANDLE h : threads) CloseHandle(h);
  CloseHandle(race.Start);

  EXPECT_EQ(race.Failed, 0);
  EXPECT_EQ(race.Mixed, 0);
  ASSERT_NE(race.Seen[0], nullptr);
  for (HBITMAP seen : race.Seen) EXPECT_EQ(seen, race.Seen[0]);
  EXPECT_EQ(g_LoadImageCount, 1);
  // The one the builds on this thread get as well.
  EXPECT_EQ(BuildAndGetPadlock(), race.Seen[0]);
}

// --- its lifetime ------------------------------------------------------------------------------

TEST_F(PadlockTest, ThousandsOfBuildsMakeNoGdiObjects) {
  ASSERT_EQ(Select({plain}), S_OK);
  for (int i = 0; i < 100; ++i) ASSERT_NE(BuildAndGetPadlock(), nullptr);
  const ULONG_PTR before = testsupport::GdiHandleProbe();
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(host->Create());
    ASSERT_EQ(host->Initialize({plain}), S_OK);
    ASSERT_NE(BuildAndGetPadlock(), nullptr);
  }
  const ULONG_PTR after = testsupport::GdiHandleProbe();
  EXPECT_LE(after, before + 2) << "GDI objects grew over the builds";

  // The probe sees objects that stay: a few kept by the test itself move it.
  std::vector<HRGN> kept;
  for (int i = 0; i < 40; ++i) kept.push_back(CreateRectRgn(0, 0, 1, 1));
  EXPECT_GE(testsupport::GdiHandleProbe(), after + 20);
  for (HRGN r : kept) DeleteObject(r);
}

TEST_F(PadlockTest, TheBitmapIsDeletedWhenTheModuleIsUnloaded) {
  ASSERT_EQ(Select({plain}), S_OK);
  const HBITMAP padlock = BuildAndGetPadlock();
  ASSERT_NE(padlock, nullptr);
  // The shell's menu goes first; the bitmap outlives it, since menus do not own it.
  DestroyMenu(shellMenu);
  shellMenu = nullptr;
  BITMAP bm = {};
  EXPECT_NE(GetObjectA(padlock, sizeof bm, &bm), 0);
  UnloadModule();
  ASSERT_EQ(GetModuleHandleA(testsupport::DllName()), nullptr) << "the module is still loaded";
  EXPECT_EQ(GetObjectA(padlock, sizeof bm, &bm), 0) << "the bitmap outlived the module";

  // Loaded again, the module makes its bitmap again; loads and unloads leave none behind.
  const ULONG_PTR before = testsupport::GdiHandleProbe();
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(Select({plain}), S_OK);
    ASSERT_NE(BuildAndGetPadlock(), nullptr);
    DestroyMenu(shellMenu);
    shellMenu = nullptr;
    UnloadModule();
  }
  EXPECT_LE(testsupport::GdiHandleProbe(), before + 2) << "GDI objects grew over loads and unloads";
}

// --- Windows XP -------------------------------------------------------------------------------

TEST_F(PadlockTest, ChildOnWindowsXp) {
  if (!testsupport::IsChildRun()) GTEST_SKIP() << "runs in a child process as Windows XP";
  OSVERSIONINFOA v = {sizeof v};
  GetVersionExA(&v);
  ASSERT_EQ(v.dwMajorVersion, 5u);
  LoadPatched();
  ASSERT_EQ(BuildAt(1), 15);
  const std::vector<TMenuEntry> menu = Entries();
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[2].Caption, "&Vanterholm");
  EXPECT_EQ(menu[2].Sub.size(), 7u);
  ExpectNoOtherBitmap(menu, nullptr);
  EXPECT_EQ(g_LoadImageCount, 0) << "a bitmap was made that XP's menus cannot draw";
}

TEST_F(PadlockTest, NoneOnWindowsXp) {
  if (testsupport::IsChildRun()) GTEST_SKIP();
  testsupport::TChildOptions xp;
  xp.WindowsXp = true;
  EXPECT_EQ(testsupport::RunChildTest("PadlockTest.ChildOnWindowsXp", xp), 0u);
}

// --- the insertions ----------------------------------------------------------------------------

namespace {

enum TCall { callInsert, callSet };
struct TMenuCall {
  TCall Call;
  HMENU Menu;
  UINT Item;
  BOOL ByPosition;
  MENUITEMINFOA Info;  // as many bytes as the module said its record has; the rest zero
};
std::vector<TMenuCall> g_MenuCalls;

void Record(TCall call, HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  TMenuCall c = {call, menu, item, byPosition, {}};
  if (info) std::memcpy(&c.Info, info, std::min<size_t>(info->cbSize, sizeof c.Info));
  g_MenuCalls.push_back(c);
}

BOOL WINAPI RecordingInsert(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  Record(callInsert, menu, item, byPosition, info);
  return InsertMenuItemA(menu, item, byPosition, info);
}

BOOL WINAPI RecordingSet(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  Record(callSet, menu, item, byPosition, info);
  return SetMenuItemInfoA(menu, item, byPosition, info);
}

BOOL WINAPI UnexpectedSetW(HMENU, UINT, BOOL, LPCMENUITEMINFOW) {
  TMenuCall c = {callSet, nullptr, 0xDEAD, FALSE, {}};
  g_MenuCalls.push_back(c);
  return FALSE;
}

enum TInto { intoProduct, intoMail, intoShell };
const UINT kEnd = 0xFFFFFFFF;
const UINT kSeparator = 0xFFFF;

struct TInsertRow {
  TInto Into;
  UINT Item;  // for the shell's menu: added to indexMenu
  UINT Mask;
  UINT Offset;  // kSeparator for a separator
  int Sub;      // 0 none, 1 the product submenu, 2 the e-mail submenu
};

// In the order they are made; a plain file is selected, so Decrypt is grayed.
const TInsertRow kInsertions[14] = {
    {intoProduct, kEnd, 0x12, 10, 0},        {intoProduct, kEnd, 0x13, 1, 0},         {intoProduct, kEnd, 0x12, 5, 0},
    {intoProduct, kEnd, 0x12, kSeparator, 0}, {intoMail, kEnd, 0x12, 7, 0},            {intoMail, kEnd, 0x12, 8, 0},
    {intoMail, kEnd, 0x12, kSeparator, 0},    {intoMail, kEnd, 0x12, 9, 0},            {intoProduct, kEnd, 0x16, 6, 2},
    {intoProduct, kEnd, 0x12, kSeparator, 0}, {intoProduct, kEnd, 0x12, 2, 0},         {intoShell, 0, 0x12, kSeparator, 0},
    {intoShell, 1, 0x16, 0, 1},               {intoShell, 2, 0x12, kSeparator, 0},
};

} // namespace

TEST_F(PadlockTest, TheFourteenInsertionsStayAsTheyWereAndTheBitmapComesAfter) {
  ASSERT_EQ(Select({plain}), S_OK);
  TImportPatch insert(dll->Get(), "user32.dll", "InsertMenuItemA", reinterpret_cast<void*>(&RecordingInsert));
  TImportPatch set(dll->Get(), "user32.dll", "SetMenuItemInfoA", reinterpret_cast<void*>(&RecordingSet));
  TImportPatch setW(dll->Get(), "user32.dll", "SetMenuItemInfoW", reinterpret_cast<void*>(&UnexpectedSetW));
  ASSERT_TRUE(insert.Applied());
  ASSERT_TRUE(set.Applied());
  for (UINT indexMenu : {0u, 2u}) {
    SCOPED_TRACE("indexMenu " + std::to_string(indexMenu));
    g_MenuCalls.clear();
    ASSERT_EQ(BuildAt(indexMenu, 100), 15);
    ASSERT_EQ(g_MenuCalls.size(), 15u);
    const HMENU product = g_MenuCalls[12].Info.hSubMenu;
    const HMENU mail = g_MenuCalls[8].Info.hSubMenu;
    ASSERT_NE(product, nullptr);
    ASSERT_NE(mail, nullptr);
    for (size_t i = 0; i < 14; ++i) {
      SCOPED_TRACE("insertion " + std::to_string(i + 1));
      const TMenuCall& c = g_MenuCalls[i];
      const TInsertRow& want = kInsertions[i];
      ASSERT_EQ(c.Call, callInsert);
      EXPECT_EQ(c.Menu, want.Into == intoProduct ? product : want.Into == intoMail ? mail : shellMenu);
      EXPECT_EQ(c.Item, want.Into == intoShell ? indexMenu + want.Item : kEnd);
      EXPECT_TRUE(c.ByPosition);
      // The record older shells know: without hbmpItem.
      EXPECT_EQ(c.Info.cbSize, offsetof(MENUITEMINFOA, hbmpItem));
      EXPECT_EQ(c.Info.fMask, want.Mask);
      EXPECT_EQ(c.Info.fType, static_cast<UINT>(want.Offset == kSeparator ? MFT_SEPARATOR : MFT_STRING));
      EXPECT_EQ(c.Info.wID, want.Offset == kSeparator ? 0u : 100 + want.Offset);
      if (want.Mask & MIIM_STATE) {
        EXPECT_EQ(c.Info.fState, static_cast<UINT>(MFS_GRAYED));
      }
      if (want.Sub) {
        EXPECT_EQ(c.Info.hSubMenu, want.Sub == 1 ? product : mail);
      }
    }
    // Then the bitmap alone, on the top entry by its position.
    const TMenuCall& last = g_MenuCalls[14];
    ASSERT_EQ(last.Call, callSet);
    EXPECT_EQ(last.Menu, shellMenu);
    EXPECT_EQ(last.Item, indexMenu + 1);
    EXPECT_TRUE(last.ByPosition);
    EXPECT_EQ(last.Info.cbSize, sizeof(MENUITEMINFOA));
    EXPECT_EQ(last.Info.fMask, static_cast<UINT>(MIIM_BITMAP));
    const std::vector<TMenuEntry> menu = Entries();
    ASSERT_GT(menu.size(), indexMenu + 1);
    EXPECT_EQ(last.Info.hbmpItem, menu[indexMenu + 1].Bitmap);
    EXPECT_NE(last.Info.hbmpItem, nullptr);
  }
}

} // namespace menutest
