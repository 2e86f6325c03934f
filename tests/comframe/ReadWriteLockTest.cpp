// The lock that guards the server's list of factories: many readers at once, a writer
// alone, and a waiting writer gets in once the last reader leaves.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "support/Waits.h"
#include "vcl/ComObj.h"

using vcl::TMultiReadExclusiveWriteSynchronizer;

namespace {

struct TLockedCall {
  TMultiReadExclusiveWriteSynchronizer* Lock;
  bool Write;
  HANDLE Entered;  // set once the lock is held
  HANDLE Leave;    // the thread lets go when this is set
};

DWORD WINAPI HoldLock(void* arg) {
  auto* c = static_cast<TLockedCall*>(arg);
  if (c->Write) c->Lock->BeginWrite();
  else c->Lock->BeginRead();
  SetEvent(c->Entered);
  WaitForSingleObject(c->Leave, INFINITE);
  if (c->Write) c->Lock->EndWrite();
  else c->Lock->EndRead();
  return 0;
}

// A thread that takes the lock and holds it until told to let go.
class THolder {
public:
  THolder(TMultiReadExclusiveWriteSynchronizer& lock, bool write)
      : FCall{&lock, write, CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)},
        FThread(CreateThread(nullptr, 0, &HoldLock, &FCall, 0, nullptr)) {}
  ~THolder() {
    SetEvent(FCall.Leave);
    WaitForSingleObject(FThread, INFINITE);
    CloseHandle(FThread);
    CloseHandle(FCall.Entered);
    CloseHandle(FCall.Leave);
  }
  THolder(const THolder&) = delete;
  THolder& operator=(const THolder&) = delete;

  // Whether the thread holds the lock within the time given (a short wait proves
  // nothing on its own, so the tests only use it where the answer must be "no" or
  // where the lock is known to be free).
  bool Entered(DWORD ms) const { return WaitForSingleObject(FCall.Entered, ms) == WAIT_OBJECT_0; }
  void Leave() { SetEvent(FCall.Leave); }

private:
  TLockedCall FCall;
  HANDLE FThread;
};

const DWORD kSurely = testsupport::kGenerousWaitMs;  // long enough that only a blocked thread would miss it
const DWORD kWhile = 300;     // to see that a thread stays blocked

TEST(ReadWriteLock, ReadersShareIt) {
  TMultiReadExclusiveWriteSynchronizer lock;
  THolder first(lock, false);
  ASSERT_TRUE(first.Entered(kSurely));
  THolder second(lock, false);
  EXPECT_TRUE(second.Entered(kSurely));
}

TEST(ReadWriteLock, AWriterWaitsForTheLastReader) {
  TMultiReadExclusiveWriteSynchronizer lock;
  THolder reader1(lock, false);
  THolder reader2(lock, false);
  ASSERT_TRUE(reader1.Entered(kSurely));
  ASSERT_TRUE(reader2.Entered(kSurely));
  THolder writer(lock, true);
  EXPECT_FALSE(writer.Entered(kWhile));
  reader1.Leave();
  EXPECT_FALSE(writer.Entered(kWhile));
  reader2.Leave();
  EXPECT_TRUE(writer.Entered(kSurely));
}

TEST(ReadWriteLock, AWriterKeepsEveryoneElseOut) {
  TMultiReadExclusiveWriteSynchronizer lock;
  THolder writer(lock, true);
  ASSERT_TRUE(writer.Entered(kSurely));
  THolder reader(lock, false);
  THolder other(lock, true);
  EXPECT_FALSE(reader.Entered(kWhile));
  EXPECT_FALSE(other.Entered(0));
  writer.Leave();
  // One of the two gets in first; both get in in the end.
  reader.Leave();
  other.Leave();
  EXPECT_TRUE(reader.Entered(kSurely));
  EXPECT_TRUE(other.Entered(kSurely));
}

// Many threads at once: a writer never meets a reader or another writer inside.
struct TStress {
  TMultiReadExclusiveWriteSynchronizer Lock;
  volatile LONG Readers = 0;
  volatile LONG Writers = 0;
  volatile LONG Violations = 0;
  int Rounds = 20000;
};

DWORD WINAPI StressReader(void* arg) {
  auto* s = static_cast<TStress*>(arg);
  for (int i = 0; i < s->Rounds; ++i) {
    vcl::TReadLock hold(s->Lock);
    InterlockedIncrement(&s->Readers);
    if (s->Writers != 0) InterlockedIncrement(&s->Violations);
    InterlockedDecrement(&s->Readers);
  }
  return 0;
}

DWORD WINAPI StressWriter(void* arg) {
  auto* s = static_cast<TStress*>(arg);
  for (int i = 0; i < s->Rounds / 10; ++i) {
    vcl::TWriteLock hold(s->Lock);
    if (InterlockedIncrement(&s->Writers) != 1 || s->Readers != 0) InterlockedIncrement(&s->Violations);
    YieldProcessor();
    InterlockedDecrement(&s->Writers);
  }
  return 0;
}

TEST(ReadWriteLock, HoldsUnderLoad) {
  TStress stress;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 6; ++i) threads.push_back(CreateThread(nullptr, 0, &StressReader, &stress, 0, nullptr));
  for (int i = 0; i < 3; ++i) threads.push_back(CreateThread(nullptr, 0, &StressWriter, &stress, 0, nullptr));
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (HANDLE h : threads) CloseHandle(h);
  EXPECT_EQ(stress.Violations, 0);
}

} // namespace
