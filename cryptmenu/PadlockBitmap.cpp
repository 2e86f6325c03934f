#include "cryptmenu/PadlockBitmap.h"

#include <algorithm>
#include <cstddef>

#include "environment/UviDadazUrovaTools.h"
#include "resources/ResourceIds.h"
#include "vcl/AutoGdi.h"
#include "vcl/AutoHandle.h"

// The image this code is linked into, whose resources hold the icon.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace cryptmenu {

namespace {

// A 32-bit top-down DIB section, every pixel 0 (transparent black); pixels its bits.
HBITMAP CreateCanvas(int width, int height, DWORD*& pixels) {
  BITMAPINFO info;
  ZeroMemory(&info, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  pixels = bitmap ? static_cast<DWORD*>(bits) : nullptr;
  return bitmap;
}

bool DrawIconOn(HDC dc, HGDIOBJ canvas, HICON icon, int width, int height) {
  vcl::TSelectedObject selected(dc, canvas);
  return selected.Selected() && DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
}

int Channel(DWORD pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// One pixel of the icon drawn over black and over white. A pixel of colour c and coverage
// a shows as c*a over black and as c*a + 255*(1 - a) over white, whatever kind of image
// the icon has (an alpha channel, or only a mask): the difference gives a, and the
// drawing over black is already the premultiplied colour.
DWORD Premultiplied(DWORD overBlack, DWORD overWhite) {
  int alpha = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    alpha = std::max(alpha, 255 - (Channel(overWhite, shift) - Channel(overBlack, shift)));
  // A mask icon's inverting pixels come out lighter over black than over white.
  alpha = std::min(alpha, 255);
  DWORD result = static_cast<DWORD>(alpha) << 24;
  // Rounding may leave a channel a step above its alpha, which no premultiplied colour is.
  for (int shift = 0; shift <= 16; shift += 8)
    result |= static_cast<DWORD>(std::min(Channel(overBlack, shift), alpha)) << shift;
  return result;
}

HBITMAP DrawPadlock(int width, int height) {
  // The system takes the icon's image nearest the size, and scales it where none fits.
  vcl::TAutoIcon icon(static_cast<HICON>(LoadImageW(reinterpret_cast<HINSTANCE>(&__ImageBase),
                                                    MAKEINTRESOURCEW(IDI_PADLOCK), IMAGE_ICON, width, height,
                                                    LR_DEFAULTCOLOR)));
  if (!icon.Get()) return nullptr;
  vcl::TAutoMemoryDC dc(CreateCompatibleDC(nullptr));
  if (!dc.Get()) return nullptr;
  DWORD* overBlack = nullptr;
  DWORD* overWhite = nullptr;
  vcl::TAutoGdiObject padlock(CreateCanvas(width, height, overBlack));
  vcl::TAutoGdiObject white(CreateCanvas(width, height, overWhite));
  if (!overBlack || !overWhite) return nullptr;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::fill(overWhite, overWhite + count, 0xFFFFFFFFu);
  if (!DrawIconOn(dc.Get(), padlock.Get(), icon.Get(), width, height) ||
      !DrawIconOn(dc.Get(), white.Get(), icon.Get(), width, height))
    return nullptr;
  // The drawing must have reached the bits before they are read.
  GdiFlush();
  for (size_t i = 0; i < count; ++i) overBlack[i] = Premultiplied(overBlack[i], overWhite[i]);
  return static_cast<HBITMAP>(padlock.Release());
}

// One bitmap for each size in use. A process seldom sees more than one small-icon size
// (threads of other DPI awareness may see another); past a few sizes a new one gets no
// padlock rather than one bitmap per menu.
class TPadlockCache {
public:
  TPadlockCache() { InitializeCriticalSection(&FLock); }
  ~TPadlockCache() { DeleteCriticalSection(&FLock); }
  TPadlockCache(const TPadlockCache&) = delete;
  TPadlockCache& operator=(const TPadlockCache&) = delete;

  HBITMAP Get(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    vcl::TLocked locked(FLock);
    for (int i = 0; i < FCount; ++i)
      if (FKept[i].Width == width && FKept[i].Height == height) return FKept[i].Bitmap;
    if (FCount == kSizesKept) return nullptr;
    // A failure is kept as well: it is not tried again at every menu.
    TSized& made = FKept[FCount++];
    made.Width = width;
    made.Height = height;
    made.Bitmap = DrawPadlock(width, height);
    return made.Bitmap;
  }

  void Release() {
    vcl::TLocked locked(FLock);
    for (int i = 0; i < FCount; ++i)
      if (FKept[i].Bitmap) DeleteObject(FKept[i].Bitmap);
    FCount = 0;
  }

private:
  static const int kSizesKept = 8;
  struct TSized {
    int Width;
    int Height;
    HBITMAP Bitmap;
  };
  CRITICAL_SECTION FLock;
  TSized FKept[kSizesKept] = {};
  int FCount = 0;
};

TPadlockCache Padlocks;

} // namespace

HBITMAP PadlockMenuBitmap() {
  if (!environment::IsVistaOrLater()) return nullptr;
  return Padlocks.Get(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
}

void ShowPadlock(HMENU menu, UINT position, HMENU submenu) {
  if (!menu || !submenu) return;
  HBITMAP padlock = PadlockMenuBitmap();
  if (!padlock) return;
  if (GetSubMenu(menu, static_cast<int>(position)) != submenu) {
    // A position beyond the end of the menu appended the entries.
    const int count = GetMenuItemCount(menu);
    position = 0xFFFFFFFF;
    for (int i = count - 1; i >= 0 && position == 0xFFFFFFFF; --i)
      if (GetSubMenu(menu, i) == submenu) position = static_cast<UINT>(i);
    if (position == 0xFFFFFFFF) return;
  }
  MENUITEMINFOA info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = MIIM_BITMAP;
  info.hbmpItem = padlock;
  SetMenuItemInfoA(menu, position, TRUE, &info);
}

void ReleasePadlockBitmaps() { Padlocks.Release(); }

} // namespace cryptmenu
