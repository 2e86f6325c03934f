#include "support/MenuFixture.h"

#include "support/TempDir.h"
#include "support/Waits.h"

namespace menutest {

const char* const kProductKey = "Software\\Orvell\\Tessmar2002";

void MenuTest::SetUp() {
  files.reset(new testsupport::TTempDir("menu"));
  // Clean user and machine settings for every test.
  userKey.reset(new testsupport::TScopedKey(HKEY_CURRENT_USER, kProductKey, false));
  machineKey.reset(new testsupport::TScopedKey(HKEY_LOCAL_MACHINE, kProductKey, false));
  recordPath = files->Path() + "\\starts.txt";
  SetEnvironmentVariableA("VIDADAZUROVA_PRODUCT_RECORD", recordPath.c_str());
}

void MenuTest::TearDown() {
  host.reset();
  if (shellMenu) DestroyMenu(shellMenu);
  shellMenu = nullptr;
  lifted.reset();
  dll.reset();
  SetEnvironmentVariableA("VIDADAZUROVA_PRODUCT_RECORD", nullptr);
  machineKey.reset();
  userKey.reset();
  install.reset();
  files.reset();
}

void MenuTest::SetLanguage(DWORD value) {
  userKey.reset(new testsupport::TScopedKey(HKEY_CURRENT_USER, kProductKey));
  userKey->SetDword("Language", value);
}

void MenuTest::InstallProduct(const std::vector<std::string>& exeNames, const std::string& installDirValue) {
  install.reset(new testsupport::TTempDir("product"));
  for (const std::string& name : exeNames) {
    const std::string from = testsupport::BinDir() + "product\\" + name;
    ASSERT_TRUE(CopyFileA(from.c_str(), (*install / name).c_str(), FALSE)) << from;
  }
  machineKey.reset(new testsupport::TScopedKey(HKEY_LOCAL_MACHINE, kProductKey));
  machineKey->SetString("InstallDir", installDirValue.empty() ? install->Path() : installDirValue);
}

void MenuTest::LoadModule() {
  lifted.reset();
  dll.reset(new testsupport::TLoadedDll());
  ASSERT_NE(dll->Get(), nullptr);
  LiftBound(liftBound);
  host.reset(new testsupport::TShellHost(dll->Get()));
  ASSERT_TRUE(host->Create());
}

void MenuTest::UnloadModule() {
  host.reset();
  lifted.reset();
  dll.reset();
}

void MenuTest::LiftBound(bool lift) {
  liftBound = lift;
  lifted.reset();
  if (!lift || !dll) return;
  lifted.reset(new testsupport::TLiftedBound(dll->Get()));
  EXPECT_TRUE(lifted->Applied()) << "the module's wait for its file-system work was not lifted";
}

HRESULT MenuTest::Select(const std::vector<std::string>& paths) {
  if (!host) LoadModule();
  return host->Initialize(paths);
}

HRESULT MenuTest::BuildAt(UINT indexMenu, UINT idCmdFirst) {
  if (shellMenu) DestroyMenu(shellMenu);
  shellMenu = testsupport::MakeShellMenu(indexMenu > 3 ? static_cast<int>(indexMenu) + 1 : 3);
  return host->Query(shellMenu, indexMenu, idCmdFirst);
}

std::string Lower(std::string s) {
  CharLowerBuffA(&s[0], static_cast<DWORD>(s.size()));
  return s;
}

namespace {

std::vector<TStart> ParseStarts(const std::string& text) {
  std::vector<TStart> starts;
  TStart current;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("exe=", 0) == 0) current.Exe = line.substr(4);
    else if (line.rfind("cmdline=", 0) == 0) current.CommandLine = line.substr(8);
    else if (line.rfind("cwd=", 0) == 0) current.WorkingDir = line.substr(4);
    else if (line.rfind("read=", 0) == 0) current.Read.push_back(line.substr(5));
    else if (line == "end") {
      starts.push_back(current);
      current = TStart();
    }
  }
  return starts;
}

} // namespace

std::vector<TStart> MenuTest::WaitForStarts(size_t count, DWORD timeoutMs) {
  std::vector<TStart> starts;
  testsupport::WaitUntil(
      [&] {
        std::string text;
        if (testsupport::ReadFileBytes(recordPath, text)) starts = ParseStarts(text);
        return starts.size() >= count;
      },
      timeoutMs);
  return starts;
}

std::vector<TStart> MenuTest::StartsAfterSettling() {
  Sleep(500);
  std::string text;
  if (!testsupport::ReadFileBytes(recordPath, text)) return {};
  return ParseStarts(text);
}

std::string EncryptedBytes() { return std::string("\x06ZqlAbc", 7) + "payload"; }

const TDecryptCase kDecryptCases[6] = {
    {"PlainFile", selPlainFile, MFS_GRAYED},  {"EncryptedFile", selEncryptedFile, 0}, {"Directory", selDirectory, 0},
    {"MissingPath", selMissingPath, MFS_GRAYED}, {"TwoPlainFiles", selTwoPlain, 0},     {"TwoEncrypted", selTwoEncrypted, 0},
};

void PrintTo(const TDecryptCase& c, std::ostream* os) { *os << c.Name; }

std::vector<std::string> MakeDecryptSelection(const testsupport::TTempDir& files, TDecryptSelection selection) {
  switch (selection) {
    case selPlainFile: return {files.WriteFile("plain.txt", "just text")};
    case selEncryptedFile: return {files.WriteFile("secret.dat", EncryptedBytes())};
    case selDirectory: return {files.MakeDir("folder")};
    case selMissingPath: return {files / "gone.txt"};
    case selTwoPlain: return {files.WriteFile("a.txt", "a"), files.WriteFile("b.txt", "b")};
    case selTwoEncrypted: return {files.WriteFile("a.dat", EncryptedBytes()), files.WriteFile("b.dat", EncryptedBytes())};
  }
  return {};
}

std::string ParametersOf(const TStart& start) {
  const std::string& cmd = start.CommandLine;
  size_t pos;
  if (!cmd.empty() && cmd[0] == '"') pos = cmd.find('"', 1) + 1;
  else pos = cmd.find(' ');
  if (pos == std::string::npos || pos >= cmd.size()) return std::string();
  while (pos < cmd.size() && cmd[pos] == ' ') ++pos;
  return cmd.substr(pos);
}

std::string ListFileOf(const std::string& parameters, const std::string& suffix) {
  size_t start = parameters.find("/filelist=");
  if (start == std::string::npos) return std::string();
  start += 10;
  size_t end = suffix.empty() ? parameters.size() : parameters.find(suffix, start);
  return parameters.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace menutest
