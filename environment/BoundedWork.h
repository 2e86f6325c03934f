#pragma once
// File-system work that a menu waits for only so long. The shell waits for the handler on
// its window's thread: a share over a slow link, a server that stopped answering, a disk
// spinning up or a USB stick must not hang that window on the product's account.
#include <windows.h>

#include <memory>
#include <utility>

namespace environment {

// How long a menu waits for the file system. A local disk, even one that has to seek, and
// a share that answers serve the few calls of a decision in a few milliseconds, and a
// menu that opens within about 150 ms still opens at once to the user. What takes longer
// is storage that is waking up or gone, and there the user is better served by the menu
// than by the exact state of one entry.
const DWORD kFileSystemBoundMs = 150;

// How long a picked command waits for the short names of the items whose names the ANSI
// code page cannot carry. The user has just clicked and waits for the product to start, so
// a second or two is acceptable where a menu may not wait at all; a share that stopped
// answering must still not hang the shell's window.
const DWORD kHandOverBoundMs = 2000;

// Late work left running at once, at most; beyond that no new work starts, so that a dead
// server cannot pile up threads. Menus built at the same moment on several threads may
// each start one more before they see the others late.
const LONG kMaxLateWork = 4;

// The late work of one kind of caller, counted against a ceiling of its own: a pick that
// waits for a dead share must not take the bound away from the Decrypt rule or the
// step-aside check, nor they from a pick. Constant-initialised, so that a cap may live at
// namespace scope and outlast every work item counted in it.
struct TLateWorkCap {
  LONG Max;
  volatile LONG Late;
};

// A piece of file-system work that owns everything it touches (its own copy of a path,
// its own handles), so that it can finish after the one who waited for it has gone.
class TFileWork {
public:
  virtual ~TFileWork() {}
  // Runs on another thread; raises nothing.
  virtual void Run() = 0;
};

// Runs work on another thread and waits for it up to boundMs. Gives the work back when it
// ended in time: it has run, as if here. Gives nothing back when it did not: it was late
// (it then finishes on its own, keeping the module loaded, its answer dropped, and frees
// itself), or it never started (no thread, or kMaxLateWork late ones still run) and is gone.
// Counted against the cap that the menu's rules share (kMaxLateWork).
std::unique_ptr<TFileWork> RunWithinBound(std::unique_ptr<TFileWork> work, DWORD boundMs = kFileSystemBoundMs);
// The same, counted against the caller's own cap.
std::unique_ptr<TFileWork> RunWithinBound(std::unique_ptr<TFileWork> work, DWORD boundMs, TLateWorkCap& cap);

// The same for work of one kind, given back as that kind, so that the caller reads its
// answer from what it gets back and never from a pointer it kept.
template <class TWork>
std::unique_ptr<TWork> RunWithinBound(std::unique_ptr<TWork> work, DWORD boundMs = kFileSystemBoundMs) {
  std::unique_ptr<TFileWork> done = RunWithinBound(std::unique_ptr<TFileWork>(std::move(work)), boundMs);
  return std::unique_ptr<TWork>(static_cast<TWork*>(done.release()));
}
template <class TWork>
std::unique_ptr<TWork> RunWithinBound(std::unique_ptr<TWork> work, DWORD boundMs, TLateWorkCap& cap) {
  std::unique_ptr<TFileWork> done = RunWithinBound(std::unique_ptr<TFileWork>(std::move(work)), boundMs, cap);
  return std::unique_ptr<TWork>(static_cast<TWork*>(done.release()));
}

// Late work of every cap still running; while there is any, the module must not be unloaded.
LONG LateWorkCount();

} // namespace environment
