#pragma once
// How long the tests wait for what must happen. A wait ends as soon as its condition
// holds, so a generous limit costs time only where a test fails anyway; it must hold on a
// busy machine and under the emulator of the ARM64 suite, which runs everything several
// times slower.
#include <windows.h>

#include <functional>

namespace testsupport {

// Something of this process or the module, that a quiet machine does in milliseconds.
const DWORD kGenerousWaitMs = 120000;
// A program started and ended: a child run of the test program, regsvr32, a helper.
const DWORD kGenerousProcessMs = 240000;

// Polls condition until it holds or timeoutMs have passed; the condition's last answer.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kGenerousWaitMs);

} // namespace testsupport
