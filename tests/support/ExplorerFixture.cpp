#include "support/ExplorerFixture.h"

namespace explorertest {

const UINT kCommandOffsets[7] = {10, 1, 5, 7, 8, 9, 2};

void ExplorerTest::SetUp() {
  FApartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  menutest::MenuTest::SetUp();
  char old[MAX_PATH * 2] = {};
  GetEnvironmentVariableA("TMP", old, sizeof old);
  FOldTmp = old;
  tempDir = files->MakeDir("temp dir");
  SetEnvironmentVariableA("TMP", (tempDir + "\\").c_str());
}

void ExplorerTest::TearDown() {
  commands.Clear();
  root.Reset();
  explorer.reset();
  SetEnvironmentVariableA("TMP", FOldTmp.empty() ? nullptr : FOldTmp.c_str());
  menutest::MenuTest::TearDown();
  if (SUCCEEDED(FApartment)) CoUninitialize();
}

std::vector<std::string> ExplorerTest::ListFiles() const { return testsupport::FilesIn(tempDir); }

void ExplorerTest::RemoveListFiles() const {
  for (const std::string& name : ListFiles()) DeleteFileA(name.c_str());
}

void ExplorerTest::LoadModules() {
  LoadModule();
  explorer.reset(new testsupport::TExplorerHost(dll->Get()));
  ASSERT_NE(explorer->Factory(), nullptr) << "the module does not serve the command's class";
}

IExplorerCommand* ExplorerTest::NewRoot() {
  if (!explorer) LoadModules();
  return explorer ? explorer->CreateRoot() : nullptr;
}

void ExplorerTest::OpenTree(IShellItemArray* items) {
  root = vcl::TComPtr<IExplorerCommand>::Adopt(NewRoot());
  ASSERT_NE(root.Get(), nullptr);
  EXPCMDSTATE state = 0;
  ASSERT_EQ(root->GetState(items, FALSE, &state), S_OK);
  ASSERT_EQ(state, static_cast<EXPCMDSTATE>(ECS_ENABLED));
  ASSERT_EQ(testsupport::EnumerateCommands(root.Get(), commands), S_OK);
  ASSERT_EQ(commands.Size(), 7u);
}

} // namespace explorertest
