// The module's padlock icon as Explorer reads it: by its resource number from the DLL's
// path ("<path>,-101"), at each size the menus and dialogs ask for, drawn with its
// transparency.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <set>
#include <string>

#include "resources/ResourceIds.h"
#include "vcl/AutoGdi.h"
#include "support/ModulePaths.h"

namespace servertest {

namespace {

const int kIconSizes[] = {16, 20, 24, 32, 48, 256};

#pragma pack(push, 2)
struct TGroupIconEntry {
  BYTE Width;   // 0 stands for 256
  BYTE Height;
  BYTE ColorCount;
  BYTE Reserved;
  WORD Planes;
  WORD BitCount;
  DWORD BytesInRes;
  WORD Id;
};
struct TGroupIconHeader {
  WORD Reserved;
  WORD Type;  // 1: icon
  WORD Count;
};
#pragma pack(pop)

// The width and height of an icon's colour image; {0, 0} when it has none.
SIZE IconSize(HICON icon) {
  SIZE size = {0, 0};
  ICONINFO info = {};
  if (!GetIconInfo(icon, &info)) return size;
  BITMAP bitmap = {};
  if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bitmap, &bitmap)) {
    size.cx = bitmap.bmWidth;
    size.cy = bitmap.bmHeight;
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return size;
}

const COLORREF kBackground = RGB(255, 0, 255);

// Draws the icon at its size onto a 32-bit surface filled with kBackground and reads back
// the pixels at (x, y), given as shares of the size.
class TDrawnIcon {
public:
  TDrawnIcon(HICON icon, int size) : FSize(size) {
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    FDc = CreateCompatibleDC(nullptr);
    FBitmap = CreateDIBSection(FDc, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&FBits), nullptr, 0);
    if (!FDc || !FBitmap) return;
    FOld = SelectObject(FDc, FBitmap);
    for (int i = 0; i < size * size; ++i)
      FBits[i] = (GetRValue(kBackground) << 16) | (GetGValue(kBackground) << 8) | GetBValue(kBackground);
    FDrawn = DrawIconEx(FDc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL) != FALSE;
    GdiFlush();
  }
  ~TDrawnIcon() {
    if (FOld) SelectObject(FDc, FOld);
    if (FBitmap) DeleteObject(FBitmap);
    if (FDc) DeleteDC(FDc);
  }
  TDrawnIcon(const TDrawnIcon&) = delete;
  TDrawnIcon& operator=(const TDrawnIcon&) = delete;

  bool Drawn() const { return FDrawn; }
  COLORREF At(double x, double y) const {
    int px = static_cast<int>(x * FSize), py = static_cast<int>(y * FSize);
    DWORD v = FBits[py * FSize + px];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }

private:
  int FSize;
  HDC FDc = nullptr;
  HBITMAP FBitmap = nullptr;
  HGDIOBJ FOld = nullptr;
  DWORD* FBits = nullptr;
  bool FDrawn = false;
};

class IconResource : public ::testing::Test {
protected:
  testsupport::TLoadedDll Dll;
};

} // namespace

TEST_F(IconResource, GroupHoldsAnImageOfEachSize) {
  ASSERT_NE(Dll.Get(), nullptr);
  HRSRC found = FindResourceA(Dll.Get(), MAKEINTRESOURCEA(IDI_PADLOCK), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
  ASSERT_NE(found, nullptr) << "no icon group " << IDI_PADLOCK;
  DWORD bytes = SizeofResource(Dll.Get(), found);
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(Dll.Get(), found)));
  ASSERT_NE(data, nullptr);
  ASSERT_GE(bytes, sizeof(TGroupIconHeader));
  const TGroupIconHeader* header = reinterpret_cast<const TGroupIconHeader*>(data);
  EXPECT_EQ(header->Type, 1);
  ASSERT_EQ(bytes, sizeof(TGroupIconHeader) + header->Count * sizeof(TGroupIconEntry));
  const TGroupIconEntry* entries = reinterpret_cast<const TGroupIconEntry*>(data + sizeof(TGroupIconHeader));

  std::set<int> sizes;
  for (WORD i = 0; i < header->Count; ++i) {
    int width = entries[i].Width ? entries[i].Width : 256;
    int height = entries[i].Height ? entries[i].Height : 256;
    EXPECT_EQ(width, height);
    EXPECT_EQ(entries[i].BitCount, 32) << width << " px: colours with alpha";
    HRSRC image = FindResourceA(Dll.Get(), MAKEINTRESOURCEA(entries[i].Id), MAKEINTRESOURCEA(3) /* RT_ICON */);
    ASSERT_NE(image, nullptr) << width << " px";
    // A copy: the packed entry's DWORD is not aligned, and EXPECT_EQ binds a reference to it.
    const DWORD bytesInRes = entries[i].BytesInRes;
    EXPECT_EQ(SizeofResource(Dll.Get(), image), bytesInRes) << width << " px";
    sizes.insert(width);
  }
  EXPECT_EQ(sizes, std::set<int>(std::begin(kIconSizes), std::end(kIconSizes)));
}

TEST_F(IconResource, LoadsAtEachSizeWithItsTransparency) {
  ASSERT_NE(Dll.Get(), nullptr);
  for (int size : kIconSizes) {
    SCOPED_TRACE(testing::Message() << size << " px");
    vcl::TAutoIcon icon(static_cast<HICON>(LoadImageA(Dll.Get(), MAKEINTRESOURCEA(IDI_PADLOCK), IMAGE_ICON, size, size, 0)));
    ASSERT_NE(icon.Get(), nullptr) << GetLastError();
    SIZE loaded = IconSize(icon.Get());
    EXPECT_EQ(loaded.cx, size);
    EXPECT_EQ(loaded.cy, size);

    TDrawnIcon drawn(icon.Get(), size);
    ASSERT_TRUE(drawn.Drawn());
    // The corners lie outside the lock: the background shows through.
    EXPECT_EQ(drawn.At(0.0, 0.0), kBackground);
    EXPECT_EQ(drawn.At(0.97, 0.0), kBackground);
    // The body, left of the keyhole, is opaque gold: red over green over blue.
    COLORREF body = drawn.At(0.28, 0.72);
    EXPECT_NE(body, kBackground);
    EXPECT_GT(GetRValue(body), 150);
    EXPECT_GT(GetRValue(body), GetGValue(body));
    EXPECT_GT(GetGValue(body), GetBValue(body));
  }
}

// "<path>,-101": a negative index names the resource number, as the shell reads it.
TEST_F(IconResource, ShellExtractsItByItsResourceNumber) {
  vcl::TAutoIcon large, small;
  UINT count = ExtractIconExA(testsupport::DllPath().c_str(), -IDI_PADLOCK, large.Out(), small.Out(), 1);
  EXPECT_GT(count, 0u);
  ASSERT_NE(large.Get(), nullptr);
  ASSERT_NE(small.Get(), nullptr);
  EXPECT_EQ(IconSize(large.Get()).cx, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(IconSize(small.Get()).cx, GetSystemMetrics(SM_CXSMICON));
  // A number the module does not have gives nothing.
  vcl::TAutoIcon none;
  EXPECT_EQ(ExtractIconExA(testsupport::DllPath().c_str(), -(IDI_PADLOCK + 1), none.Out(), nullptr, 1), 0u);
  EXPECT_EQ(none.Get(), nullptr);
}

} // namespace servertest
