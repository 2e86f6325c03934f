// Explorer builds menus on several threads at once, one apartment per window, while the
// user may switch the product's language. Every menu must come out in one language, with
// the same entries and states a single-threaded build gives.
#include <process.h>
#include <shlobj.h>

#include <atomic>
#include <set>

#include "support/ApartmentBarrier.h"
#include "support/MenuFixture.h"

using testsupport::TMenuEntry;

namespace menutest {
namespace {

const int kApartments = 8;
const int kMenusPerApartment = 150;
// For all the builds: about a second on a quiet machine, many times that under the
// emulator of the ARM64 suite on a busy one.
const DWORD kAllBuildsMs = 5 * testsupport::kGenerousWaitMs;

// Every caption of a menu, submenus included.
void CollectCaptions(const std::vector<TMenuEntry>& entries, std::vector<std::string>& captions) {
  for (const TMenuEntry& e : entries) {
    if (!(e.Type & MFT_SEPARATOR)) captions.push_back(e.Caption);
    CollectCaptions(e.Sub, captions);
  }
}

const std::set<std::string> kGermanCaptions = {
    "&Tessmar", "&Verschl\xFCsseln", "&Entschl\xFCsseln", "&Vernichten", "E&Mail",
    "Als selbstentschl\xFCsselnde &Exe-Datei senden", "Als &verschl\xFCsselte Datei senden",
    "Verschl\xFCsselte &Nachricht erstellen", "&Optionen"};
const std::set<std::string> kEnglishCaptions = {
    "&Vanterholm", "&Encrypt", "&Decrypt", "&Wipe", "E&Mail", "Send as self-decrypting &exe-file",
    "&Send as encrypted file", "&Create encrypted EMail", "&Options"};

struct TShared {
  HMODULE Dll = nullptr;
  std::string PlainFile;
  std::string EncryptedFile;
  std::atomic<bool> Stop{false};
  std::atomic<int> MixedMenus{0};
  std::atomic<int> WrongHelpTexts{0};
  std::atomic<int> WrongAnswers{0};
  std::atomic<int> WrongDecryptStates{0};
  std::atomic<int> Menus{0};
  std::atomic<int> GermanMenus{0};
  // Each apartment lives until all are done (support/ApartmentBarrier.h).
  testsupport::TApartmentBarrier BuildersDone{kApartments};
};

unsigned __stdcall BuildMenus(void* arg) {
  TShared& shared = *static_cast<TShared*>(arg);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    testsupport::TShellHost host(shared.Dll);
    for (int i = 0; i < kMenusPerApartment; ++i) {
      if (!host.Create()) {
        ++shared.WrongAnswers;
        break;
      }
      const bool plain = i % 2 == 0;
      if (host.Initialize({plain ? shared.PlainFile : shared.EncryptedFile}) != S_OK) ++shared.WrongAnswers;
      // An empty shell menu: separator, the top entry, separator.
      HMENU menu = testsupport::MakeShellMenu(0);
      const UINT built = host.Query(menu, 0, 100);
      const std::vector<TMenuEntry> entries = testsupport::ReadMenu(menu);
      if (built != 15) ++shared.WrongAnswers;
      std::vector<std::string> captions;
      CollectCaptions(entries, captions);
      // The top entry names the language the whole menu must be in.
      const bool german = !captions.empty() && captions[0] == "&Tessmar";
      const std::set<std::string>& expected = german ? kGermanCaptions : kEnglishCaptions;
      bool mixed = captions.size() != 9;
      for (const std::string& c : captions) mixed = mixed || !expected.count(c);
      if (mixed) ++shared.MixedMenus;
      if (german) ++shared.GermanMenus;
      // The status-bar text of the menu shown belongs to that menu's language.
      const std::string help = host.HelpText(10);
      if (help != (german ? "Markierte Objekte verschl\xFCsseln" : "Encrypt selected objects")) ++shared.WrongHelpTexts;
      // Decrypt: grayed for the plain file, enabled for the encrypted one.
      if (entries.size() > 1 && entries[1].Sub.size() > 1) {
        const UINT state = entries[1].Sub[1].State & MFS_GRAYED;
        if (state != (plain ? static_cast<UINT>(MFS_GRAYED) : 0u)) ++shared.WrongDecryptStates;
      } else {
        ++shared.WrongAnswers;
      }
      DestroyMenu(menu);
      host.Release();
      ++shared.Menus;
    }
  }
  shared.BuildersDone.ArriveAndWait();
  CoUninitialize();
  return 0;
}

// Flips the stored language between German and English as fast as the registry takes it.
unsigned __stdcall FlipLanguage(void* arg) {
  TShared& shared = *static_cast<TShared*>(arg);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kProductKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return 1;
  DWORD value = 0;
  while (!shared.Stop) {
    value ^= 1;
    RegSetValueExA(key, "Language", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(key);
  return 0;
}

TEST_F(MenuTest, EveryMenuIsInOneLanguageWhileBuildsRunConcurrently) {
  SetLanguage(1);
  LoadModule();
  TShared shared;
  shared.Dll = dll->Get();
  shared.PlainFile = files->WriteFile("plain.txt", "just text");
  shared.EncryptedFile = files->WriteFile("secret.dat", std::string("\x06ZqlAbc", 7) + "payload");

  HANDLE flipper = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &FlipLanguage, &shared, 0, nullptr));
  ASSERT_NE(flipper, nullptr);
  HANDLE builders[kApartments];
  for (HANDLE& h : builders) {
    h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &BuildMenus, &shared, 0, nullptr));
    ASSERT_NE(h, nullptr);
  }
  EXPECT_EQ(WaitForMultipleObjects(kApartments, builders, TRUE, kAllBuildsMs), WAIT_OBJECT_0);
  shared.Stop = true;
  WaitForSingleObject(flipper, INFINITE);
  for (HANDLE h : builders) CloseHandle(h);
  CloseHandle(flipper);

  EXPECT_EQ(shared.Menus, kApartments * kMenusPerApartment);
  EXPECT_EQ(shared.MixedMenus, 0);
  EXPECT_EQ(shared.WrongHelpTexts, 0);
  EXPECT_EQ(shared.WrongAnswers, 0);
  EXPECT_EQ(shared.WrongDecryptStates, 0);
  // Both languages were really in play.
  EXPECT_GT(shared.GermanMenus, 0);
  EXPECT_LT(shared.GermanMenus, shared.Menus);
}

} // namespace
} // namespace menutest
