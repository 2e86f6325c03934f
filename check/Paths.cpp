#include "check/Paths.h"

#include <windows.h>

#include "check/FileFacts.h"
#include "check/RegistryRead.h"
#include "cryptmenu/HandOver.h"
#include "cryptmenu/MenuGlobals.h"
#include "cryptmenu/ProtectedLocations.h"
#include "cryptmenu/UviDadazUrovaCommon.h"
#include "environment/UviDadazUrovaTools.h"
#include "shellext/SelectedName.h"

namespace check {

namespace {

const char* const kGroup = "path";

const char* const kProtectedNames[cryptmenu::kProtectedPathCount] = {
    "the user's Start Menu folder", "the Fonts folder", "the user's Desktop folder",
    "the Windows folder", "the System folder", "the root of the Windows drive"};

const wchar_t* const kShellFoldersKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The module fills the protected locations when it is loaded (InitMenuGlobals), and asks
// for full access to the user's Shell Folders key to read three of them, then for reading
// alone where full access is refused; the check asks to read only, and fills the same six
// entries from the same sources.
void FillProtectedPaths(TReport& report) {
  const wchar_t* const shellFolders[] = {L"Start Menu", L"Fonts", L"Desktop"};
  const cryptmenu::TProtectedPath indexes[] = {cryptmenu::ppStartMenu, cryptmenu::ppFonts, cryptmenu::ppDesktop};
  for (int i = 0; i < 3; ++i) {
    const TRegValue value = ReadValue(HKEY_CURRENT_USER, kShellFoldersKey, shellFolders[i], 0);
    cryptmenu::ProtectedPaths[indexes[i]] = cryptmenu::UpperCaseAscii(value.IsText() ? value.Text : std::wstring());
    if (value.Status == rdDenied || value.Status == rdFailed)
      report.Add(kGroup, std::string("Shell Folders ") + Utf8(shellFolders[i]), StatusText(value.Status, value.Error),
                 "", rsCannotRead);
  }
  cryptmenu::ProtectedPaths[cryptmenu::ppWindowsDir] = cryptmenu::UpperCaseAscii(cryptmenu::GetWindowsDir());
  cryptmenu::ProtectedPaths[cryptmenu::ppSystemDir] = cryptmenu::UpperCaseAscii(cryptmenu::GetSystemDir());
  cryptmenu::ProtectedPaths[cryptmenu::ppWindowsDriveRoot] = cryptmenu::UpperCaseAscii(cryptmenu::GetWindowsDriveRoot());
  for (int i = 0; i < cryptmenu::kProtectedPathCount; ++i) {
    const std::wstring& entry = cryptmenu::ProtectedPaths[i];
    report.Add(kGroup, std::string("protected location: ") + kProtectedNames[i],
               entry.empty() ? "none (the system does not give it)" : Utf8(entry));
  }
}

shellext::TSelectedName Selected(const std::wstring& path) {
  shellext::TSelectedName name;
  name.Wide = path;
  return name;
}

// Which of the module's protected locations a path is; "" when none.
std::string ProtectedRule(const std::wstring& path) {
  const shellext::TSelection one(1, Selected(path));
  if (!cryptmenu::IsProtectedSelection(one)) return std::string();
  const std::wstring upper = cryptmenu::UpperCaseAscii(path);
  for (int i = 0; i < cryptmenu::kProtectedPathCount; ++i)
    if (!cryptmenu::ProtectedPaths[i].empty() && upper == cryptmenu::ProtectedPaths[i]) return kProtectedNames[i];
  if (cryptmenu::IsShareRoot(upper)) return "a share's root";
  return "a drive's root";
}

std::string DecryptText(const std::wstring& path, TFileKind kind) {
  const shellext::TSelection one(1, Selected(path));
  const cryptmenu::TDecryptState state = cryptmenu::GetDecryptState(one, true);
  if (state == cryptmenu::dsDisabled) return "grayed: not one of the product's files";
  if (kind == fkDirectory) return "enabled (a folder)";
  return "enabled";
}

} // namespace

std::wstring FullName(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  return full;
}

void CheckPaths(TReport& report, const std::vector<std::wstring>& paths) {
  FillProtectedPaths(report);
  shellext::TSelection selection;
  const cryptmenu::THandOverRules rules = cryptmenu::ProductSideRules(environment::GetUiLanguage());
  for (const std::wstring& given : paths) {
    const std::wstring path = FullName(given);
    const std::string item = Utf8(path);
    selection.push_back(Selected(path));
    DWORD error = 0;
    const TFileKind kind = KindOf(path, &error);
    report.Add(kGroup, item, kind == fkDirectory ? "a folder" : kind == fkFile ? "a file" : KindText(kind, error));

    const std::string rule = ProtectedRule(path);
    if (!rule.empty()) {
      report.Add(kGroup, item + ", protected", "yes: " + rule,
                 "the product's menu never appears on it, nor on a selection that holds it (by design)", rsProtectedPath);
      continue;
    }
    report.Add(kGroup, item + ", protected", "no");
    report.Add(kGroup, item + ", Decrypt (selected alone)", DecryptText(path, kind));

    // As a picked command hands it over: in the product's code page, by the alias of the
    // 64-bit system folder where a 32-bit product would be redirected, by short names.
    const cryptmenu::THandOver forms = cryptmenu::FindHandOverForms(shellext::TSelection(1, Selected(path)), rules);
    if (forms.Late) {
      report.Add(kGroup, item + ", hand-over", "unknown: the file system did not give the short name in time",
                 "slow or unreachable storage; the product cannot be started for it while it does not answer",
                 rsHandOverLate);
    } else if (!forms.Missing.empty() && forms.SystemFolder) {
      report.Add(kGroup, item + ", hand-over", "none: it lies in the 64-bit system folder, which this system gives "
                 "the 32-bit product no name for",
                 "the commands refuse this item with a message", rsNoHandOverForm);
    } else if (!forms.Missing.empty()) {
      report.Add(kGroup, item + ", hand-over", "none: the code page does not carry the name, and it has no short name",
                 "the commands refuse this item with a message: rename it with characters of the system's code page "
                 "(or turn short names on for its volume)",
                 rsNoHandOverForm);
    } else {
      const std::string form = forms.Names.empty() ? std::string() : forms.Names[0];
      std::string plain;
      if (shellext::ProductAnsiForm(Selected(path), rules.CodePage, plain) && plain == form) {
        report.Add(kGroup, item + ", hand-over", "as it is (the product's code page carries the name)");
        continue;
      }
      std::wstring wide(form.size(), L'\0');
      const int n = MultiByteToWideChar(rules.CodePage, 0, form.c_str(), static_cast<int>(form.size()), &wide[0],
                                        static_cast<int>(wide.size()));
      wide.resize(static_cast<size_t>(n > 0 ? n : 0));
      report.Add(kGroup, item + ", hand-over", "as " + Utf8(wide),
                 "the product gets another name of the same item: the short name where its code page does not carry "
                 "the long one, the Sysnative alias in the 64-bit system folder");
    }
  }
  if (selection.size() > 1) {
    report.Add(kGroup, "the selection as a whole",
               cryptmenu::IsProtectedSelection(selection) ? "holds a protected location: no menu"
                                                          : "Decrypt enabled (several items)");
  }
}

} // namespace check
