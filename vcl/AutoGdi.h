#pragma once
// Small owners for GDI and USER drawing resources: each gives back what it holds on every
// path.
#include <windows.h>

namespace vcl {

// Owns a GDI object (bitmap, brush, region) until it is handed on with Release.
class TAutoGdiObject {
public:
  explicit TAutoGdiObject(HGDIOBJ object = nullptr) : FObject(object) {}
  ~TAutoGdiObject() {
    if (FObject) DeleteObject(FObject);
  }
  TAutoGdiObject(const TAutoGdiObject&) = delete;
  TAutoGdiObject& operator=(const TAutoGdiObject&) = delete;

  HGDIOBJ Get() const { return FObject; }
  HGDIOBJ Release() {
    HGDIOBJ object = FObject;
    FObject = nullptr;
    return object;
  }

private:
  HGDIOBJ FObject;
};

// Owns a memory device context from CreateCompatibleDC.
class TAutoMemoryDC {
public:
  explicit TAutoMemoryDC(HDC dc) : FDC(dc) {}
  ~TAutoMemoryDC() {
    if (FDC) DeleteDC(FDC);
  }
  TAutoMemoryDC(const TAutoMemoryDC&) = delete;
  TAutoMemoryDC& operator=(const TAutoMemoryDC&) = delete;
  HDC Get() const { return FDC; }

private:
  HDC FDC;
};

// Keeps an object selected into a device context and puts the previous one back, so that
// the object can be deleted and the context destroyed afterwards.
class TSelectedObject {
public:
  TSelectedObject(HDC dc, HGDIOBJ object) : FDC(dc), FPrevious(SelectObject(dc, object)) {}
  ~TSelectedObject() {
    if (FPrevious && FPrevious != HGDI_ERROR) SelectObject(FDC, FPrevious);
  }
  TSelectedObject(const TSelectedObject&) = delete;
  TSelectedObject& operator=(const TSelectedObject&) = delete;
  bool Selected() const { return FPrevious && FPrevious != HGDI_ERROR; }

private:
  HDC FDC;
  HGDIOBJ FPrevious;
};

// Owns an icon or cursor that was loaded without LR_SHARED.
class TAutoIcon {
public:
  explicit TAutoIcon(HICON icon = nullptr) : FIcon(icon) {}
  ~TAutoIcon() {
    if (FIcon) DestroyIcon(FIcon);
  }
  TAutoIcon(const TAutoIcon&) = delete;
  TAutoIcon& operator=(const TAutoIcon&) = delete;
  HICON Get() const { return FIcon; }
  // For a call that hands out an icon through a pointer (ExtractIconEx).
  HICON* Out() { return &FIcon; }

private:
  HICON FIcon;
};

// Owns a menu until a parent menu holds it (Release): a submenu attached to its parent is
// destroyed with that parent, one left unattached must be destroyed by its maker.
class TAutoMenu {
public:
  explicit TAutoMenu(HMENU menu = nullptr) : FMenu(menu) {}
  ~TAutoMenu() {
    if (FMenu) DestroyMenu(FMenu);
  }
  TAutoMenu(const TAutoMenu&) = delete;
  TAutoMenu& operator=(const TAutoMenu&) = delete;
  HMENU Get() const { return FMenu; }
  HMENU Release() {
    HMENU menu = FMenu;
    FMenu = nullptr;
    return menu;
  }

private:
  HMENU FMenu;
};

} // namespace vcl
