// The setup side's registry class against Wine's real registry: where paths lead, the
// read-only retry, the order in which keys are opened and released, and how values of
// every type read as text.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "environment/myregistry.h"
#include "support/RegistryCallLog.h"
#include "support/TestRegistry.h"

using myregistry::TRegistry;
using testsupport::TRegistryCall;
using testsupport::TRegistryCallLog;

namespace {

const char* const kTestRoot = "Software\\VidadazurovaTests\\myregistry";
const REGSAM kAllAccess = 0xF003F;
const REGSAM kRead = 0x20019;

std::string Bytes(const char* data, size_t size) { return std::string(data, size); }

// Each test works below a root of its own: a key opened on HKEY_CURRENT_USER and given
// to SelectRoot, so that "absolute" paths stay inside the test's tree.
class MyRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    FScope.reset(new testsupport::TScopedKey(HKEY_CURRENT_USER, kTestRoot));
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kTestRoot, 0, KEY_ALL_ACCESS, &Root), ERROR_SUCCESS);
  }
  void TearDown() override {
    FKeys.clear();
    if (Root) RegCloseKey(Root);
    FScope.reset();
  }
  // A key below the test root, removed with it.
  testsupport::TScopedKey& Key(const std::string& path) {
    FKeys.emplace_back(new testsupport::TScopedKey(HKEY_CURRENT_USER, std::string(kTestRoot) + "\\" + path));
    return *FKeys.back();
  }
  std::string Full(const std::string& path) const { return std::string(kTestRoot) + "\\" + path; }
  bool RootStillOpen() const {
    return RegQueryInfoKeyA(Root, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
  }

  HKEY Root = nullptr;

private:
  std::unique_ptr<testsupport::TScopedKey> FScope;
  std::vector<std::unique_ptr<testsupport::TScopedKey>> FKeys;
};

// Index of the first call of this kind on this key, or -1.
int IndexOf(const std::vector<TRegistryCall>& calls, TRegistryCall::TWhat what, HKEY key) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].What == what && (calls[i].What == TRegistryCall::Open ? calls[i].Opened : calls[i].Base) == key)
      return static_cast<int>(i);
  return -1;
}

} // namespace

TEST_F(MyRegistry, StartsAtTheCurrentUserWithAllRightsAndNoOpenKey) {
  TRegistry reg;
  EXPECT_EQ(reg.KeyHandle, nullptr);
  EXPECT_EQ(reg.RootHandle, HKEY_CURRENT_USER);
  EXPECT_TRUE(reg.LazyFlush);
  EXPECT_EQ(reg.KeyPath, "");
  EXPECT_FALSE(reg.OwnsRoot);
  EXPECT_EQ(reg.AccessMask, kAllAccess);
}

TEST_F(MyRegistry, WithNoKeyOpenAbsoluteAndRelativePathsNameTheSameKey) {
  Key("Software\\X").SetString("v", "x");
  TRegistry reg;
  reg.SelectRoot(Root);
  for (const char* path : {"\\Software\\X", "Software\\X"}) {
    ASSERT_TRUE(reg.OpenPath(path, false)) << path;
    EXPECT_EQ(reg.KeyPath, "Software\\X") << path;
    EXPECT_EQ(reg.ReadText("v"), "x") << path;
    reg.CloseCurrent();
    EXPECT_EQ(reg.KeyHandle, nullptr);
    EXPECT_EQ(reg.KeyPath, "");
  }
}

TEST_F(MyRegistry, RelativePathsGoOnFromTheOpenKeyAndTheOldKeyIsReleasedAfterTheNewOneOpened) {
  Key("A").SetString("v", "a");
  Key("A\\B").SetString("v", "a-b");
  Key("B").SetString("v", "b");
  TRegistry reg;
  reg.SelectRoot(Root);
  ASSERT_TRUE(reg.OpenPath("A", false));
  const HKEY a = reg.KeyHandle;

  TRegistryCallLog log;
  ASSERT_TRUE(log.Applied());
  ASSERT_TRUE(reg.OpenPath("B", false));
  EXPECT_EQ(reg.KeyPath, "A\\B");
  EXPECT_EQ(reg.ReadText("v"), "a-b");
  const HKEY ab = reg.KeyHandle;
  auto opens = log.CallsOf(TRegistryCall::Open);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].Base, a);  // below the open key, which therefore was still open
  EXPECT_EQ(opens[0].Path, "B");
  EXPECT_LT(IndexOf(log.Calls(), TRegistryCall::Open, ab), IndexOf(log.Calls(), TRegistryCall::Close, a));

  log.Clear();
  ASSERT_TRUE(reg.OpenPath("\\B", false));
  EXPECT_EQ(reg.KeyPath, "B");
  EXPECT_EQ(reg.ReadText("v"), "b");
  opens = log.CallsOf(TRegistryCall::Open);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].Base, Root);
  EXPECT_EQ(opens[0].Path, "B");
  const int closedAb = IndexOf(log.Calls(), TRegistryCall::Close, ab);
  ASSERT_GE(closedAb, 0);
  EXPECT_LT(IndexOf(log.Calls(), TRegistryCall::Open, reg.KeyHandle), closedAb);
}

TEST_F(MyRegistry, AKeyThatMayOnlyBeReadOpensThroughTheReadOnlyRetry) {
  Key("RO").SetString("v", "read me");
  testsupport::TReadOnlyKey readOnly(HKEY_CURRENT_USER, Full("RO"));
  ASSERT_TRUE(readOnly.Applied());
  HKEY refused = nullptr;
  ASSERT_EQ(RegOpenKeyExA(Root, "RO", 0, KEY_ALL_ACCESS, &refused), ERROR_ACCESS_DENIED);

  TRegistry reg;
  reg.SelectRoot(Root);
  ASSERT_EQ(reg.AccessMask, kAllAccess);
  {
    TRegistryCallLog log;
    ASSERT_TRUE(reg.OpenPath("RO", false));
    auto opens = log.CallsOf(TRegistryCall::Open);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].Access, kAllAccess);
    EXPECT_EQ(opens[0].Result, ERROR_ACCESS_DENIED);
    EXPECT_EQ(opens[1].Access, kRead);
    EXPECT_EQ(opens[1].Result, ERROR_SUCCESS);
  }
  EXPECT_EQ(reg.KeyPath, "RO");
  EXPECT_EQ(reg.AccessMask, kAllAccess);  // the retry does not change what is asked for next
  EXPECT_EQ(reg.ReadText("v"), "read me");
  reg.CloseCurrent();

  // The probe retries the same way, with a handle of its own that it releases at once.
  ASSERT_TRUE(reg.OpenPath("\\", false));
  const HKEY open = reg.KeyHandle;
  TRegistryCallLog log;
  EXPECT_TRUE(reg.HasKey("\\RO"));
  auto opens = log.CallsOf(TRegistryCall::Open);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].Access, kAllAccess);
  EXPECT_EQ(opens[1].Access, kRead);
  auto closes = log.CallsOf(TRegistryCall::Close);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].Base, opens[1].Opened);
  EXPECT_EQ(reg.KeyHandle, open);
  EXPECT_EQ(reg.KeyPath, "");
}

TEST_F(MyRegistry, AMissingKeyIsTriedTwiceAndLeavesTheOpenKeyAsItWas) {
  Key("A");
  struct TCase {
    REGSAM Mask;
    REGSAM Second;
  } cases[] = {{kAllAccess, kRead}, {kRead, kRead}};  // with KEY_READ the retry repeats the first call
  for (const TCase& c : cases) {
    TRegistry reg;
    reg.SelectRoot(Root);
    reg.AccessMask = c.Mask;
    ASSERT_TRUE(reg.OpenPath("A", false));
    const HKEY a = reg.KeyHandle;
    TRegistryCallLog log;
    EXPECT_FALSE(reg.OpenPath("Missing", false));
    EXPECT_FALSE(reg.HasKey("Missing"));
    EXPECT_EQ(reg.OpenProbe("\\Missing"), nullptr);
    auto opens = log.CallsOf(TRegistryCall::Open);
    ASSERT_EQ(opens.size(), 6u);
    for (size_t i = 0; i < opens.size(); i += 2) {
      EXPECT_EQ(opens[i].Access, c.Mask);
      EXPECT_EQ(opens[i + 1].Access, c.Second);
      EXPECT_EQ(opens[i].Result, ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(opens[i + 1].Result, ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(opens[0].Base, a);
    EXPECT_EQ(opens[4].Base, Root);
    EXPECT_TRUE(log.CallsOf(TRegistryCall::Close).empty());
    EXPECT_EQ(reg.KeyHandle, a);
    EXPECT_EQ(reg.KeyPath, "A");
  }
}

TEST_F(MyRegistry, CreatingAKeyHasNoReadOnlyRetry) {
  Key("RO");
  testsupport::TReadOnlyKey readOnly(HKEY_CURRENT_USER, Full("RO"));
  ASSERT_TRUE(readOnly.Applied());
  TRegistry reg;
  reg.SelectRoot(Root);
  {
    TRegistryCallLog log;
    EXPECT_FALSE(reg.OpenPath("RO", true));
    auto creates = log.CallsOf(TRegistryCall::Create);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].Access, kAllAccess);
    EXPECT_NE(creates[0].Result, ERROR_SUCCESS);
    EXPECT_TRUE(log.CallsOf(TRegistryCall::Open).empty());
  }
  EXPECT_EQ(reg.KeyHandle, nullptr);

  // A key that is not there yet is made, and becomes the open key.
  ASSERT_TRUE(reg.OpenPath("\\New\\Sub", true));
  EXPECT_EQ(reg.KeyPath, "New\\Sub");
  EXPECT_TRUE(testsupport::KeyExists(HKEY_CURRENT_USER, Full("New\\Sub")));
}

TEST_F(MyRegistry, OnlyTheFirstOfTwoLeadingBackslashesIsRemoved) {
  Key("A");
  TRegistry reg;
  reg.SelectRoot(Root);
  TRegistryCallLog log;
  reg.OpenPath("\\\\A", false);
  reg.HasKey("\\\\A");
  auto opens = log.CallsOf(TRegistryCall::Open);
  ASSERT_FALSE(opens.empty());
  for (const TRegistryCall& c : opens) {
    EXPECT_EQ(c.Path, "\\A");
    EXPECT_EQ(c.Base, Root);
  }
}

TEST_F(MyRegistry, TheSameRootKeepsTheOpenKeyAnotherRootClosesIt) {
  Key("A");
  TRegistry reg;
  reg.SelectRoot(Root);
  ASSERT_TRUE(reg.OpenPath("A", false));
  const HKEY a = reg.KeyHandle;
  TRegistryCallLog log;
  reg.SelectRoot(Root);
  EXPECT_EQ(reg.KeyHandle, a);
  EXPECT_EQ(reg.KeyPath, "A");
  EXPECT_TRUE(log.CallsOf(TRegistryCall::Close).empty());

  reg.SelectRoot(HKEY_CURRENT_USER);
  EXPECT_EQ(reg.RootHandle, HKEY_CURRENT_USER);
  EXPECT_EQ(reg.KeyHandle, nullptr);
  EXPECT_EQ(reg.KeyPath, "");
  auto closes = log.CallsOf(TRegistryCall::Close);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].Base, a);
  EXPECT_TRUE(RootStillOpen());  // the root was the caller's
}

TEST_F(MyRegistry, DestructionReleasesTheOpenKeyButNeverTheRoot) {
  Key("A");
  HKEY a = nullptr;
  TRegistryCallLog log;
  {
    TRegistry reg;
    reg.SelectRoot(Root);
    ASSERT_TRUE(reg.OpenPath("A", false));
    a = reg.KeyHandle;
    log.Clear();
  }
  auto closes = log.CallsOf(TRegistryCall::Close);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].Base, a);
  EXPECT_TRUE(log.CallsOf(TRegistryCall::Flush).empty());  // lazy: only the handle is released
  EXPECT_TRUE(RootStillOpen());
}

TEST_F(MyRegistry, WithoutLazyFlushAKeyIsFlushedBeforeItIsReleased) {
  Key("A");
  TRegistry reg;
  reg.SelectRoot(Root);
  reg.LazyFlush = false;
  ASSERT_TRUE(reg.OpenPath("A", false));
  const HKEY a = reg.KeyHandle;
  TRegistryCallLog log;
  reg.CloseCurrent();
  ASSERT_EQ(log.Calls().size(), 2u);
  EXPECT_EQ(log.Calls()[0].What, TRegistryCall::Flush);
  EXPECT_EQ(log.Calls()[1].What, TRegistryCall::Close);
  EXPECT_EQ(log.Calls()[1].Base, a);
}

// ---- values ------------------------------------------------------------------------

namespace {

struct TValueCase {
  const char* Name;
  DWORD Type;
  std::string Stored;
  myregistry::TValueKind Kind;
  DWORD Size;        // as the ANSI query reports it
  std::string Text;  // what ReadText gives
};

const DWORD kOne = 1;
const ULONGLONG kQword = 0x0102030405060708ull;

std::vector<TValueCase> ValueCases() {
  using namespace myregistry;
  return {
      {"sz", REG_SZ, Bytes("abc\0", 4), vkString, 4, "abc"},
      // The ANSI query leaves room for the terminator that the stored text lacks.
      {"sz unterminated", REG_SZ, "abc", vkString, 4, "abc"},
      {"sz inner nul", REG_SZ, Bytes("ab\0cd\0", 6), vkString, 6, "ab"},
      {"expand", REG_EXPAND_SZ, Bytes("%SystemRoot%\\x\0", 15), vkExpandable, 15, "%SystemRoot%\\x"},
      {"dword", REG_DWORD, Bytes(reinterpret_cast<const char*>(&kOne), 4), vkInteger, 4, Bytes("\x01\0\0\0", 4)},
      {"binary", REG_BINARY, Bytes("\0\x01\0\xFF", 4), vkBinary, 4, Bytes("\0\x01\0\xFF", 4)},
      {"multi", REG_MULTI_SZ, Bytes("a\0bc\0\0", 6), vkUnknown, 6, Bytes("a\0bc\0\0", 6)},
      {"none", REG_NONE, Bytes("x\0y", 3), vkUnknown, 3, Bytes("x\0y", 3)},
      {"qword", REG_QWORD, Bytes(reinterpret_cast<const char*>(&kQword), 8), vkUnknown, 8,
       Bytes(reinterpret_cast<const char*>(&kQword), 8)},
      {"empty sz", REG_SZ, "", vkString, 0, ""},
      {"empty binary", REG_BINARY, "", vkBinary, 0, ""},
  };
}

} // namespace

TEST_F(MyRegistry, ValuesOfEveryTypeReadAsText) {
  testsupport::TScopedKey& key = Key("Values");
  for (const TValueCase& c : ValueCases()) key.SetRaw(c.Name, c.Type, c.Stored);
  TRegistry reg;
  reg.SelectRoot(Root);
  reg.AccessMask = kRead;
  ASSERT_TRUE(reg.OpenPath("Values", false));
  for (const TValueCase& c : ValueCases()) {
    SCOPED_TRACE(c.Name);
    myregistry::TValueInfo info;
    ASSERT_TRUE(reg.QueryValueInfo(c.Name, info));
    EXPECT_EQ(static_cast<int>(info.Kind), static_cast<int>(c.Kind));
    EXPECT_EQ(info.Size, c.Size);
    EXPECT_TRUE(reg.HasValue(c.Name));
    EXPECT_EQ(reg.ValueSize(c.Name), static_cast<int>(c.Size));
    EXPECT_EQ(reg.ReadText(c.Name), c.Text);
  }
}

TEST_F(MyRegistry, AMissingValueOrNoOpenKeyGivesFalseMinusOneAndTheEmptyText) {
  Key("Values").SetString("sz", "abc");
  RegSetValueExA(Root, "at root", 0, REG_SZ, reinterpret_cast<const BYTE*>("root"), 5);
  TRegistry reg;
  reg.SelectRoot(Root);
  struct TCase {
    const char* Name;
    bool OpenKey;
  } cases[] = {{"missing", true}, {"at root", false}};  // values are read from the open key only
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    reg.CloseCurrent();
    if (c.OpenKey) {
      ASSERT_TRUE(reg.OpenPath("Values", false));
    }
    myregistry::TValueInfo info;
    EXPECT_FALSE(reg.QueryValueInfo(c.Name, info));
    EXPECT_FALSE(reg.HasValue(c.Name));
    EXPECT_EQ(reg.ValueSize(c.Name), -1);
    EXPECT_EQ(reg.ReadText(c.Name), "");
    myregistry::TValueKind kind = myregistry::vkBinary;
    char buffer[8];
    reg.QueryValueData(c.Name, buffer, sizeof buffer, kind);
    EXPECT_EQ(static_cast<int>(kind), static_cast<int>(myregistry::vkUnknown));
  }
}

TEST_F(MyRegistry, QueryValueDataReportsTheSizeTheRegistryReportsAndNeverFails) {
  Key("Values").SetString("sz", "abc");
  TRegistry reg;
  reg.SelectRoot(Root);
  ASSERT_TRUE(reg.OpenPath("Values", false));
  char big[16] = {};
  myregistry::TValueKind kind = myregistry::vkUnknown;
  EXPECT_EQ(reg.QueryValueData("sz", big, sizeof big, kind), 4);
  EXPECT_EQ(std::string(big, 4), Bytes("abc\0", 4));
  EXPECT_EQ(static_cast<int>(kind), static_cast<int>(myregistry::vkString));

  char small[2] = {};
  kind = myregistry::vkUnknown;
  EXPECT_EQ(reg.QueryValueData("sz", small, sizeof small, kind), 4);  // too small: the size needed
  EXPECT_EQ(static_cast<int>(kind), static_cast<int>(myregistry::vkString));
}

TEST_F(MyRegistry, AValueThatCannotBeReadAfterItWasSizedGivesTheEmptyText) {
  testsupport::TScopedKey& key = Key("Values");
  key.SetString("sz", "abc");
  key.SetDword("dword", 7);
  TRegistry reg;
  reg.SelectRoot(Root);
  ASSERT_TRUE(reg.OpenPath("Values", false));
  for (LONG error : {ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA}) {  // vanished, or grew in between
    TRegistryCallLog log;
    log.FailDataReads(error);
    EXPECT_EQ(reg.ReadText("sz"), "") << error;
    EXPECT_EQ(reg.ReadText("dword"), "") << error;
    auto queries = log.CallsOf(TRegistryCall::Query);
    ASSERT_EQ(queries.size(), 4u);
    EXPECT_FALSE(queries[0].WithData);
    EXPECT_TRUE(queries[1].WithData);
  }
}
