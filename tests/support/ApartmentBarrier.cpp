#include "support/ApartmentBarrier.h"

#include "support/Waits.h"

namespace testsupport {

TApartmentBarrier::TApartmentBarrier(int threads)
    : FMissing(threads), FAllArrived(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

TApartmentBarrier::~TApartmentBarrier() {
  if (FAllArrived) CloseHandle(FAllArrived);
}

void TApartmentBarrier::ArriveAndWait() {
  if (InterlockedDecrement(&FMissing) == 0) SetEvent(FAllArrived);
  // A thread that never comes fails its test by its own count; the others still end.
  WaitForSingleObject(FAllArrived, kGenerousWaitMs);
}

} // namespace testsupport
