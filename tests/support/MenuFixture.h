#pragma once
// Shared set-up of the menu tests: the real module loaded as the shell loads it, the
// product's language setting, an installed stand-in of the product, a folder of files.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/LiftedBound.h"
#include "support/ModulePaths.h"
#include "support/ShellHost.h"
#include "support/TempDir.h"
#include "support/TestRegistry.h"
#include "support/Waits.h"

namespace menutest {

extern const char* const kProductKey;  // Software\Orvell\Tessmar2002

// What one start of the stand-in product recorded.
struct TStart {
  std::string Exe;
  std::string CommandLine;
  std::string WorkingDir;
  // What the stand-in read, as the product would, from each item its list file names:
  // the item's first bytes, or "!" and the error of its open (see tools/standin).
  std::vector<std::string> Read;
};

class MenuTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The user's "Language" value; without a call the key is absent.
  void SetLanguage(DWORD value);
  // Copies the stand-in under the given names into a fresh install folder and names
  // that folder as "InstallDir".
  void InstallProduct(const std::vector<std::string>& exeNames, const std::string& installDirValue = "");
  // Loads the module (the load-time steps run now), makes a handler and initializes it.
  // Its bound on file-system work is lifted unless the test keeps it (liftBound).
  void LoadModule();
  // Drops the handler and unloads the module, as the shell does.
  void UnloadModule();
  // Lifts the loaded module's bound on file-system work, or gives it back.
  void LiftBound(bool lift);
  HRESULT Select(const std::vector<std::string>& paths);
  // Builds into a fresh shell menu with three items of its own.
  HRESULT BuildAt(UINT indexMenu, UINT idCmdFirst = 100);
  std::vector<testsupport::TMenuEntry> Entries() const { return testsupport::ReadMenu(shellMenu); }

  // Waits for the stand-in product to record `count` starts.
  std::vector<TStart> WaitForStarts(size_t count, DWORD timeoutMs = testsupport::kGenerousWaitMs);
  // Reads the starts recorded so far, after a short settle time for stray starts.
  std::vector<TStart> StartsAfterSettling();

  std::unique_ptr<testsupport::TTempDir> files;
  std::unique_ptr<testsupport::TTempDir> install;
  std::unique_ptr<testsupport::TScopedKey> userKey;
  std::unique_ptr<testsupport::TScopedKey> machineKey;
  std::unique_ptr<testsupport::TLoadedDll> dll;
  // What the rules decide must not depend on how fast the machine answers: only the
  // tests of the bound itself set this to false.
  bool liftBound = true;
  std::unique_ptr<testsupport::TLiftedBound> lifted;
  std::unique_ptr<testsupport::TShellHost> host;
  HMENU shellMenu = nullptr;
  std::string recordPath;
};

// An encrypted file as the product writes it: a counted header whose text starts with "Zql".
std::string EncryptedBytes();

// The Decrypt entry's state by selection, one table for the classic menu and Windows 11's
// command: grayed only for a single path that is neither the product's file nor a directory.
enum TDecryptSelection { selPlainFile, selEncryptedFile, selDirectory, selMissingPath, selTwoPlain, selTwoEncrypted };
struct TDecryptCase {
  const char* Name;
  TDecryptSelection Selection;
  UINT State;  // of the classic entry: MFS_GRAYED or 0
};
extern const TDecryptCase kDecryptCases[6];
void PrintTo(const TDecryptCase& c, std::ostream* os);
// Makes the selection's files below files.
std::vector<std::string> MakeDecryptSelection(const testsupport::TTempDir& files, TDecryptSelection selection);

// Paths compared as the file system compares them.
std::string Lower(std::string s);
// The parameters after the executable in a recorded command line.
std::string ParametersOf(const TStart& start);
// The list file named after "/filelist=", up to the first of the suffix switches.
std::string ListFileOf(const std::string& parameters, const std::string& suffix);

} // namespace menutest
