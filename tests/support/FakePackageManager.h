#pragma once
// Windows' WinRT package manager, as code that looks RoActivateInstance up at run time
// reaches it (Wine has none that knows a package): the test's GetProcAddress stand-in
// hands out FakeRoActivateInstance, whose package manager finds the packages the test
// says are installed for the current user (FindPackageByUserSecurityIdPackageFullName),
// each with a status (IPackage3's Status) that answers VerifyIsOK as the test says. The
// objects are vtables of the interfaces' ABI slots; a call of any other slot is counted.
// One per process: the state is static, so that a worker still on its way into a stand-in
// when a test ends finds nothing freed.
#include <windows.h>

#include <string>

namespace testsupport {

struct TFakePackageManager {
  bool Present = true;   // false: the class is not registered (no package manager)
  bool StatusOk = true;  // what VerifyIsOK answers for every package found
  // Whether FindPackageForUser finds the package for the current user; asked at each call.
  bool (*Installed)(const std::wstring& fullName) = nullptr;
  volatile LONG StatusQueries = 0;  // FindPackageForUser's calls
  volatile LONG WrongSlots = 0;     // calls of a slot of another method
  std::wstring StatusAskedFor;      // the full name of the last FindPackageForUser
};

// The process's fake, back to its defaults, with the given answer for installed packages.
TFakePackageManager& ResetFakePackageManager(bool (*installed)(const std::wstring& fullName));
TFakePackageManager& FakePackageManager();

// combase's RoActivateInstance as the fake answers it, to hand out for that name.
void* FakeRoActivateInstance();

} // namespace testsupport
