#pragma once
// Small owners for Win32 resources: each closes what it holds on every path.
#include <windows.h>
#include <ole2.h>

namespace vcl {

// Owns a kernel handle (file, process, thread, event). INVALID_HANDLE_VALUE and
// null both mean "nothing held", since CreateFile and the others disagree on which.
class TAutoHandle {
public:
  TAutoHandle() = default;
  explicit TAutoHandle(HANDLE h) : FHandle(h) {}
  ~TAutoHandle() { Reset(); }
  TAutoHandle(const TAutoHandle&) = delete;
  TAutoHandle& operator=(const TAutoHandle&) = delete;

  HANDLE Get() const { return FHandle; }
  bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h = nullptr) {
    if (Valid()) CloseHandle(FHandle);
    FHandle = h;
  }

private:
  HANDLE FHandle = nullptr;
};

// Owns an open registry key.
class TAutoRegKey {
public:
  TAutoRegKey() = default;
  explicit TAutoRegKey(HKEY key) : FKey(key) {}
  ~TAutoRegKey() { Reset(); }
  TAutoRegKey(const TAutoRegKey&) = delete;
  TAutoRegKey& operator=(const TAutoRegKey&) = delete;

  HKEY Get() const { return FKey; }
  HKEY* Receive() { Reset(); return &FKey; }
  void Reset(HKEY key = nullptr) {
    if (FKey) RegCloseKey(FKey);
    FKey = key;
  }

private:
  HKEY FKey = nullptr;
};

// Keeps a global memory block locked for as long as it lives.
class TGlobalLock {
public:
  explicit TGlobalLock(HGLOBAL block) : FBlock(block), FData(block ? GlobalLock(block) : nullptr) {}
  ~TGlobalLock() { if (FData) GlobalUnlock(FBlock); }
  TGlobalLock(const TGlobalLock&) = delete;
  TGlobalLock& operator=(const TGlobalLock&) = delete;

  const void* Data() const { return FData; }
  SIZE_T Size() const { return FData ? GlobalSize(FBlock) : 0; }

private:
  HGLOBAL FBlock;
  void* FData;
};

// Releases a storage medium that GetData filled.
class TAutoStgMedium {
public:
  TAutoStgMedium() { ZeroMemory(&FMedium, sizeof FMedium); }
  ~TAutoStgMedium() { if (FFilled) ReleaseStgMedium(&FMedium); }
  TAutoStgMedium(const TAutoStgMedium&) = delete;
  TAutoStgMedium& operator=(const TAutoStgMedium&) = delete;

  STGMEDIUM* Receive() { return &FMedium; }
  void MarkFilled() { FFilled = true; }
  const STGMEDIUM& Get() const { return FMedium; }

private:
  STGMEDIUM FMedium;
  bool FFilled = false;
};

// Holds one reference on a COM interface and releases it. A pointer gets in only through
// Adopt or AddRefTo (or Receive), so that a reader sees whose reference it holds: Adopt
// takes over one that the caller was handed, AddRefTo takes one of its own on a pointer
// that someone else holds. Moving hands the reference on; a copy is an explicit AddRefTo.
template <class I>
class TComPtr {
public:
  TComPtr() = default;
  static TComPtr Adopt(I* p) {
    TComPtr held;
    held.FPtr = p;
    return held;
  }
  static TComPtr AddRefTo(I* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  ~TComPtr() { Reset(); }
  TComPtr(TComPtr&& other) noexcept : FPtr(other.FPtr) { other.FPtr = nullptr; }
  TComPtr& operator=(TComPtr&& other) noexcept {
    // In place before the old reference goes: its release may run code that reaches
    // either owner. Moving an owner onto itself keeps its one reference.
    I* taken = other.FPtr;
    other.FPtr = nullptr;
    I* old = FPtr;
    FPtr = taken;
    if (old) old->Release();
    return *this;
  }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  I* operator->() const { return FPtr; }
  I* Get() const { return FPtr; }
  // For a call that hands out a reference through an out parameter: the owner adopts it.
  I** Receive() {
    Reset();
    return &FPtr;
  }
  // Hands the caller a reference of its own through an out parameter.
  void CopyTo(I** out) const {
    if (FPtr) FPtr->AddRef();
    *out = FPtr;
  }
  // Asks the object for another of its interfaces. False when nothing is held or it has
  // none; into then holds nothing (whatever a failed call left behind is never released).
  template <class J>
  bool QueryInto(REFIID iid, TComPtr<J>& into) const {
    void* found = nullptr;
    if (!FPtr || FAILED(FPtr->QueryInterface(iid, &found)) || !found) {
      into.Reset();
      return false;
    }
    into = TComPtr<J>::Adopt(static_cast<J*>(found));
    return true;
  }
  void Reset() {
    I* held = FPtr;
    FPtr = nullptr;
    if (held) held->Release();
  }

private:
  I* FPtr = nullptr;
};

// Owns a wide string that a COM call allocated with the task allocator.
class TCoTaskMemText {
public:
  TCoTaskMemText() = default;
  ~TCoTaskMemText() { CoTaskMemFree(FText); }
  TCoTaskMemText(const TCoTaskMemText&) = delete;
  TCoTaskMemText& operator=(const TCoTaskMemText&) = delete;
  const wchar_t* Get() const { return FText; }
  // Only after the call succeeded: a failed call may leave anything in its out parameter.
  void Adopt(LPWSTR text) {
    CoTaskMemFree(FText);
    FText = text;
  }

private:
  LPWSTR FText = nullptr;
};

// Holds a critical section for one scope, and leaves it on every path.
class TLocked {
public:
  explicit TLocked(CRITICAL_SECTION& section) : FSection(section) { EnterCriticalSection(&FSection); }
  ~TLocked() { LeaveCriticalSection(&FSection); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

private:
  CRITICAL_SECTION& FSection;
};

} // namespace vcl
