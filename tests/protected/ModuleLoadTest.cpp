// The real module loaded into a process the way a shell host loads it, with the user's
// Shell Folders in different states: the load-time step must neither fail the load nor
// leave anything behind when the module is unloaded.
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <memory>
#include <string>

#include "support/ModulePaths.h"
#include "support/TestRegistry.h"

using testsupport::TLoadedDll;
using testsupport::TScopedValue;

namespace {

const char* const kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

typedef LONG(NTAPI* TNtQueryObject)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

// Registry keys this process has open, found by asking for each possible handle value
// (Wine's GetProcessHandleCount answers 0). Only keys count: the module's static thread
// runtime keeps a thread handle and an event per load that are not the load step's.
DWORD OpenKeyHandles() {
  static const TNtQueryObject query = reinterpret_cast<TNtQueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  DWORD count = 0, flags = 0;
  for (ULONG_PTR value = 4; value < 0x2000; value += 4) {
    HANDLE h = reinterpret_cast<HANDLE>(value);
    if (!GetHandleInformation(h, &flags)) continue;
    union {
      PUBLIC_OBJECT_TYPE_INFORMATION info;
      BYTE space[512];
    } type;
    ULONG length = 0;
    if (query(h, ObjectTypeInformation, &type, sizeof type, &length) == 0 &&
        std::wstring(type.info.TypeName.Buffer, type.info.TypeName.Length / sizeof(WCHAR)) == L"Key")
      ++count;
  }
  return count;
}

} // namespace

TEST(ModuleLoad, LoadsAndUnloadsCleanlyWhateverTheShellFolders) {
  struct Case {
    const char* what;
    DWORD type;  // REG_NONE: no value
    std::string data;
    bool readOnlyKey;
  };
  const Case cases[] = {
      {"a Desktop folder", REG_SZ, std::string("C:\\users\\Tester\\Desktop\0", 24), false},
      {"a Desktop value that is no string", REG_DWORD, std::string("\x01\x00\x00\x00", 4), false},
      {"no Desktop value", REG_NONE, "", false},
      {"a key that cannot be opened for writing", REG_SZ, std::string("C:\\users\\Tester\\Desktop\0", 24), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScopedValue desktop(HKEY_CURRENT_USER, kShellFolders, "Desktop");
    if (c.type == REG_NONE) desktop.Remove();
    else desktop.SetRaw(c.type, c.data);
    std::unique_ptr<testsupport::TReadOnlyKey> readOnly;
    if (c.readOnlyKey) {
      readOnly.reset(new testsupport::TReadOnlyKey(HKEY_CURRENT_USER, kShellFolders));
      ASSERT_TRUE(readOnly->Applied());
    }
    {
      // The first load brings in what the system loads once per process.
      TLoadedDll first;
      ASSERT_NE(first.Get(), nullptr);
    }
    const DWORD keys = OpenKeyHandles();
    for (int i = 0; i < 20; ++i) {
      TLoadedDll dll;
      ASSERT_NE(dll.Get(), nullptr);
    }
    EXPECT_EQ(GetModuleHandleA(testsupport::DllName()), nullptr) << "still loaded";
    EXPECT_EQ(OpenKeyHandles(), keys) << "registry keys left open";
  }
}
