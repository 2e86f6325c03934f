// What Windows 11's command asks of the selection. The command runs in a surrogate, so
// every call on Explorer's item array or on one of its items goes to another process while
// Explorer waits; a Ctrl+A in a large folder hands over tens of thousands of items. An
// array of 10 000 items that counts every call shows what each state reads.
#include <cstring>

#include "support/ExplorerFixture.h"

using vcl::TComPtr;

namespace explorertest {
namespace {

const DWORD kLargeSelection = 10000;

struct TCalls {
  LONG Count = 0, ItemAt = 0, Names = 0, Other = 0;
};

// One item, made when the array is asked for it; its name calls are the array's.
class TCountedItem final : public IShellItem {
public:
  TCountedItem(TCalls& calls, const std::wstring& path, bool hasPath) : FCalls(calls), FPath(path), FHasPath(hasPath) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IShellItem)) return E_NOINTERFACE;
    *ppv = static_cast<IShellItem*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&FRefs)); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG n = InterlockedDecrement(&FRefs);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override { return Other(ppv); }
  STDMETHODIMP GetParent(IShellItem** parent) override { return Other(reinterpret_cast<void**>(parent)); }
  STDMETHODIMP GetDisplayName(SIGDN form, LPWSTR* name) override {
    ++FCalls.Names;
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!FHasPath || form != SIGDN_FILESYSPATH) return E_INVALIDARG;
    const size_t bytes = (FPath.size() + 1) * sizeof(wchar_t);
    *name = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*name) return E_OUTOFMEMORY;
    std::memcpy(*name, FPath.c_str(), bytes);
    return S_OK;
  }
  STDMETHODIMP GetAttributes(SFGAOF, SFGAOF* attributes) override { return Other(reinterpret_cast<void**>(attributes)); }
  STDMETHODIMP Compare(IShellItem*, SICHINTF, int*) override {
    ++FCalls.Other;
    return E_NOTIMPL;
  }

private:
  ~TCountedItem() = default;
  HRESULT Other(void** out) {
    ++FCalls.Other;
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  TCalls& FCalls;
  std::wstring FPath;
  bool FHasPath;
  LONG FRefs = 1;
};

// count items: item i is file<i>.txt in a folder, except the one the case puts at a
// protected location or without a path.
class TCountingArray final : public IShellItemArray {
public:
  TCountingArray(DWORD count, const std::wstring& folder) : FCount(count), FFolder(folder) {}

  DWORD Odd = MAXDWORD;  // the index of the item that is not a plain file
  std::wstring OddPath;  // its path; empty: it has none
  std::wstring Single;   // the path of item 0 when set
  TCalls Calls;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IShellItemArray)) return E_NOINTERFACE;
    *ppv = static_cast<IShellItemArray*>(this);
    AddRef();
    return S_OK;
  }
  // Lives on the test's stack; the module's references are counted, never freed.
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&FRefs)); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&FRefs)); }
  STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override { return Other(ppv); }
  STDMETHODIMP GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** ppv) override { return Other(ppv); }
  STDMETHODIMP GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** ppv) override { return Other(ppv); }
  STDMETHODIMP GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF* attributes) override {
    return Other(reinterpret_cast<void**>(attributes));
  }
  STDMETHODIMP GetCount(DWORD* count) override {
    ++Calls.Count;
    if (!count) return E_POINTER;
    *count = FCount;
    return S_OK;
  }
  STDMETHODIMP GetItemAt(DWORD index, IShellItem** item) override {
    ++Calls.ItemAt;
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index >= FCount) return E_INVALIDARG;
    if (index == Odd) {
      *item = new TCountedItem(Calls, OddPath, !OddPath.empty());
    } else if (index == 0 && !Single.empty()) {
      *item = new TCountedItem(Calls, Single, true);
    } else {
      *item = new TCountedItem(Calls, FFolder + L"\\file" + std::to_wstring(index) + L".txt", true);
    }
    return S_OK;
  }
  STDMETHODIMP EnumItems(IEnumShellItems** items) override { return Other(reinterpret_cast<void**>(items)); }

  LONG References() const { return FRefs - 1; }

private:
  HRESULT Other(void** out) {
    ++Calls.Other;
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  DWORD FCount;
  std::wstring FFolder;
  LONG FRefs = 1;
};

enum TCommand { cmdRoot, cmdDecrypt };
enum TOdd { oddNone, oddProtectedFirst, oddWithoutPathHalfway, oddProtectedLast };

struct TReadCase {
  const char* Name;
  TCommand Command;
  DWORD Items;
  TOdd Odd;
  EXPCMDSTATE State;
  LONG ItemAt;  // items asked for, each asked for its name once
};
void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.Name; }

class SelectionReads : public ExplorerTest, public ::testing::WithParamInterface<TReadCase> {};

} // namespace

TEST_P(SelectionReads, EachStateReadsOnlyWhatItsAnswerDependsOn) {
  const TReadCase& c = GetParam();
  SetLanguage(1);
  LoadModules();
  const std::string plain = files->WriteFile("plain.txt", "text");
  auto plainItems = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray({plain}));
  ASSERT_NE(plainItems.Get(), nullptr);
  OpenTree(plainItems.Get());

  TCountingArray items(c.Items, testsupport::WidenAnsi(files->Path()));
  if (c.Items == 1) items.Single = testsupport::WidenAnsi(plain);
  switch (c.Odd) {
    case oddNone: break;
    case oddProtectedFirst:
      items.Odd = 0;
      items.OddPath = L"C:\\";
      break;
    case oddWithoutPathHalfway: items.Odd = c.Items / 2; break;
    case oddProtectedLast:
      items.Odd = c.Items - 1;
      items.OddPath = L"\\\\fileserver\\public";
      break;
  }
  IExplorerCommand* command = c.Command == cmdRoot ? root.Get() : commands[1];
  EXPCMDSTATE state = 0xFF;
  EXPECT_EQ(command->GetState(&items, TRUE, &state), S_OK);
  EXPECT_EQ(state, c.State);
  EXPECT_EQ(items.Calls.Count, 1) << "counted once";
  EXPECT_EQ(items.Calls.ItemAt, c.ItemAt);
  EXPECT_EQ(items.Calls.Names, c.ItemAt);
  EXPECT_EQ(items.Calls.Other, 0);
  EXPECT_EQ(items.References(), 0) << "a reference on the array was kept";
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, SelectionReads,
    ::testing::Values(
        // Decrypt is grayed only for a single file: of more items it reads none.
        TReadCase{"DecryptOfManyItems", cmdDecrypt, kLargeSelection, oddNone, ECS_ENABLED, 0},
        TReadCase{"DecryptOfTwoItems", cmdDecrypt, 2, oddNone, ECS_ENABLED, 0},
        TReadCase{"DecryptOfManyWithAProtectedOne", cmdDecrypt, kLargeSelection, oddProtectedFirst, ECS_ENABLED, 0},
        TReadCase{"DecryptOfOneItem", cmdDecrypt, 1, oddNone, ECS_DISABLED, 1},
        TReadCase{"DecryptOfOneProtectedItem", cmdDecrypt, 1, oddProtectedFirst, ECS_HIDDEN, 1},
        TReadCase{"DecryptOfAnEmptyArray", cmdDecrypt, 0, oddNone, ECS_HIDDEN, 0},
        // The root hides the tree for any item without a path or at a protected location:
        // it reads every item, up to the first that decides.
        TReadCase{"RootOfManyItems", cmdRoot, kLargeSelection, oddNone, ECS_ENABLED, static_cast<LONG>(kLargeSelection)},
        TReadCase{"RootOfManyProtectedFirst", cmdRoot, kLargeSelection, oddProtectedFirst, ECS_HIDDEN, 1},
        TReadCase{"RootOfManyWithoutPathHalfway", cmdRoot, kLargeSelection, oddWithoutPathHalfway, ECS_HIDDEN,
                  static_cast<LONG>(kLargeSelection / 2 + 1)},
        TReadCase{"RootOfManyProtectedLast", cmdRoot, kLargeSelection, oddProtectedLast, ECS_HIDDEN,
                  static_cast<LONG>(kLargeSelection)},
        TReadCase{"RootOfAnEmptyArray", cmdRoot, 0, oddNone, ECS_HIDDEN, 0}),
    [](const ::testing::TestParamInfo<TReadCase>& i) { return std::string(i.param.Name); });

// The other commands' states, and every command's title, icon and tool tip, do not depend
// on the selection: not even its count is asked.
TEST_F(ExplorerTest, WhatDoesNotDependOnTheSelectionAsksNothingOfIt) {
  SetLanguage(1);
  LoadModules();
  auto plainItems = TComPtr<IShellItemArray>::Adopt(testsupport::MakeSystemItemArray({files->WriteFile("plain.txt", "text")}));
  ASSERT_NE(plainItems.Get(), nullptr);
  OpenTree(plainItems.Get());
  TCountingArray items(kLargeSelection, testsupport::WidenAnsi(files->Path()));
  for (size_t i = 0; i < commands.Size(); ++i) {
    SCOPED_TRACE(i);
    if (i != 1) {
      EXPCMDSTATE state = 0xFF;
      EXPECT_EQ(commands[i]->GetState(&items, FALSE, &state), S_OK);
      EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
    }
    LPWSTR text = nullptr;
    if (SUCCEEDED(commands[i]->GetTitle(&items, &text))) CoTaskMemFree(text);
    text = nullptr;
    if (SUCCEEDED(commands[i]->GetToolTip(&items, &text))) CoTaskMemFree(text);
  }
  LPWSTR text = nullptr;
  if (SUCCEEDED(root->GetTitle(&items, &text))) CoTaskMemFree(text);
  text = nullptr;
  if (SUCCEEDED(root->GetIcon(&items, &text))) CoTaskMemFree(text);
  EXPECT_EQ(items.Calls.Count + items.Calls.ItemAt + items.Calls.Names + items.Calls.Other, 0);
}

} // namespace explorertest
