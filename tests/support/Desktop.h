#pragma once
// Tests that need real windows (a message box a second thread answers, a dialog's owner)
// say so at once when the display or Wine's desktop cannot show any, instead of failing
// their own checks with results that point elsewhere.
#include <gtest/gtest.h>

namespace testsupport {

// Success when this process can show a real top-level window: the desktop window exists,
// and a window made and shown becomes visible and is found among the top-level windows,
// within a generous wait. Otherwise "no usable display: " and what failed; once that
// happened in a process, every later call fails at once.
//   ASSERT_TRUE(testsupport::DesktopReady());
::testing::AssertionResult DesktopReady();

} // namespace testsupport
