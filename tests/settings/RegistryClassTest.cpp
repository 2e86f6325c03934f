// The class library's registry class, in what the settings queries rely on: the path
// rules of opening and probing, opening without creating, the instance's access mask,
// and typed reads that raise on the wrong type.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/TestRegistry.h"
#include "vcl/Registry.h"

using testsupport::TScopedKey;
using vcl::TRegistry;

namespace {

// Each key path in this file is built from this one, so the tests stay inside a subtree of their
// own under HKEY_CURRENT_USER.
const char* const kBase = "Software\\VidadazurovaRegistryClassTest";

// Members are built in declaration order and destroyed in reverse, so child's scope lies inside
// base's. Keep base first.
class RegistryClass : public ::testing::Test {
protected:
  // Runs after both members are built. The value marks Grandchild, so a test that reads "child"
  // knows which key it reached.
  RegistryClass() { child.SetString("Name", "child"); }
  TScopedKey base{HKEY_CURRENT_USER, kBase};
  TScopedKey child{HKEY_CURRENT_USER, std::string(kBase) + "\\Child\\Grandchild"};
};

TEST_F(RegistryClass, OpensRelativeToTheOpenKeyAndFromTheRootWithABackslash) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kBase, false));  // no key open yet: from the root
  ASSERT_TRUE(reg.OpenKey("Child", false));  // below the open key
  EXPECT_FALSE(reg.OpenKey(kBase, false));   // would be below Child: not there
  EXPECT_EQ(reg.CurrentPath(), std::string(kBase) + "\\Child");  // a failed open keeps the key
  // The leading backslash restarts from the root although Child is open, and the value read next
  // confirms that the right key was opened.
  ASSERT_TRUE(reg.OpenKey(std::string("\\") + kBase + "\\Child\\Grandchild", false));
  EXPECT_EQ(reg.ReadString("Name"), "child");
}

TEST_F(RegistryClass, ProbesKeysByTheSameRules) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_TRUE(reg.KeyExists(kBase));
  EXPECT_TRUE(reg.KeyExists(std::string("\\") + kBase));
  EXPECT_FALSE(reg.KeyExists("Child"));
  ASSERT_TRUE(reg.OpenKey(kBase, false));
  EXPECT_TRUE(reg.KeyExists("Child"));
  EXPECT_TRUE(reg.KeyExists(std::string("\\") + kBase + "\\Child"));
  // The same string was found above while no key was open. Now it is looked up below kBase itself,
  // where no such path exists.
  EXPECT_FALSE(reg.KeyExists(kBase));
  EXPECT_FALSE(reg.KeyExists("Missing"));
  EXPECT_EQ(reg.CurrentPath(), kBase);  // probing leaves the open key as it was
}

TEST_F(RegistryClass, OpeningNeverCreates) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.OpenKey(std::string(kBase) + "\\Missing", false));
  // Asked through the test support and not through reg, so a key created by the failed open would
  // show up here.
  EXPECT_FALSE(testsupport::KeyExists(HKEY_CURRENT_USER, std::string(kBase) + "\\Missing"));
  EXPECT_EQ(reg.CurrentKey(), nullptr);
}

TEST_F(RegistryClass, OpensAndProbesWithTheInstancesAccess) {
  // As a local it is destroyed before the fixture's keys. Without its effect the refusals expected
  // below would not occur.
  testsupport::TReadOnlyKey readOnly(HKEY_CURRENT_USER, std::string(kBase) + "\\Child");
  ASSERT_TRUE(readOnly.Applied());
  const std::string path = std::string(kBase) + "\\Child";
  TRegistry reading(KEY_READ);
  reading.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_TRUE(reading.KeyExists(path));
  EXPECT_TRUE(reading.OpenKey(path, false));
  TRegistry writing;  // the class's default: all access
  writing.SetRootKey(HKEY_CURRENT_USER);
  // The key is there, yet it is reported as missing: the probe asks for the instance's access, and
  // a refusal counts as absence.
  EXPECT_FALSE(writing.KeyExists(path));
  EXPECT_FALSE(writing.OpenKey(path, false));
}

// One stored value and what reading it must give. Integer and String are compared only where the
// matching Raises flag is false.
struct TTypedValue {
  const char* Name;
  DWORD Type;
  std::string Bytes;
  bool IntegerRaises;
  int Integer;
  bool StringRaises;
  std::string String;
};

// The bytes in memory order: 0x12345678 becomes 78 56 34 12. The explicit length keeps zero bytes,
// as in Dword(7), which is 07 00 00 00.
std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

TEST_F(RegistryClass, ReadsTypedValuesAndRaisesOnTheWrongType) {
  // Lengths are given wherever a NUL belongs to the data: "C:\Dir" has six characters, and 7
  // includes its terminator. A short REG_DWORD is widened, so 34 12 reads as 0x1234, while one of
  // eight bytes raises.
  const TTypedValue cases[] = {
      {"Dword", REG_DWORD, Dword(0x12345678), false, 0x12345678, true, ""},
      {"DwordOfTwoBytes", REG_DWORD, std::string("\x34\x12", 2), false, 0x1234, true, ""},
      {"DwordOfEightBytes", REG_DWORD, std::string(8, '\1'), true, 0, true, ""},
      {"String", REG_SZ, std::string("C:\\Dir\0", 7), true, 0, false, "C:\\Dir"},
      {"ExpandString", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9), true, 0, false, "%TEMP%\\x"},
      {"StringWithInnerNul", REG_SZ, std::string("ab\0cd\0", 6), true, 0, false, "ab"},
      {"StringOfNoBytes", REG_SZ, "", true, 0, false, ""},
      {"MultiString", REG_MULTI_SZ, std::string("a\0b\0\0", 5), true, 0, true, ""},
      {"Binary", REG_BINARY, Dword(7), true, 0, true, ""},
      {"BinaryOfNoBytes", REG_BINARY, "", true, 0, false, ""},  // nothing to read: the empty string
      {"Qword", REG_QWORD, std::string(8, '\0'), true, 0, true, ""},
  };
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_CURRENT_USER);
  for (const TTypedValue& c : cases) {
    SCOPED_TRACE(c.Name);
    base.SetRaw("Value", c.Type, c.Bytes);
    // From the second row on kBase is already open. Without the backslash the path would be sought
    // below it and the open would fail.
    ASSERT_TRUE(reg.OpenKey(std::string("\\") + kBase, false));
    EXPECT_TRUE(reg.ValueExists("Value"));
    if (c.IntegerRaises) {
      EXPECT_THROW(reg.ReadInteger("Value"), vcl::ERegistryException);
    } else {
      EXPECT_EQ(reg.ReadInteger("Value"), c.Integer);
    }
    if (c.StringRaises) {
      EXPECT_THROW(reg.ReadString("Value"), vcl::ERegistryException);
    } else {
      EXPECT_EQ(reg.ReadString("Value"), c.String);
    }
  }
}

TEST_F(RegistryClass, AMissingValueExistsNotReadsEmptyAndRaisesAsInteger) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kBase, false));
  EXPECT_FALSE(reg.ValueExists("Missing"));
  // A string read cannot tell a missing value from an empty one; ValueExists can. An integer read
  // has no such neutral answer and raises.
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_THROW(reg.ReadInteger("Missing"), vcl::ERegistryException);
}

TEST_F(RegistryClass, ChangingTheRootClosesTheOpenKey) {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kBase, false));
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg.CurrentKey(), nullptr);
  // Child exists below kBase in the old root, so success here would mean that the earlier key was
  // still in use.
  EXPECT_FALSE(reg.OpenKey("Child", false));  // from the new root now
}

} // namespace
