#include "check/Product.h"

#include <windows.h>

#include "check/FileFacts.h"
#include "check/RegistryRead.h"
#include "environment/UviDadazUrovaTools.h"

namespace check {

namespace {

const char* const kGroup = "product";
const wchar_t* const kProductKey = L"Software\\Orvell\\Tessmar2002";

std::string AnsiToUtf8(const std::string& ansi) {
  if (ansi.empty()) return std::string();
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), static_cast<int>(ansi.size()), nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), static_cast<int>(ansi.size()), &wide[0], n);
  return Utf8(wide);
}

// The install folder as one view holds it; true when it names one.
bool ReportInstallDir(TReport& report, REGSAM view) {
  const TRegValue dir = ReadValue(HKEY_LOCAL_MACHINE, kProductKey, L"InstallDir", view);
  std::string text;
  if (dir.IsText())
    text = Utf8(dir.Text);
  else if (dir.Status == rdFound)
    text = "not a string";
  else
    text = StatusText(dir.Status, dir.Error);
  report.Add(kGroup, ViewName(view) + ", HKLM\\Software\\Orvell\\Tessmar2002 InstallDir", text);
  return dir.IsText();
}

} // namespace

void CheckProduct(TReport& report) {
  const bool twoViews = Is64BitWindows();
  // The product is a 32-bit program: its setup writes the 32-bit view. The 64-bit DLLs
  // look in both views, the 32-bit one in its own.
  const bool in32 = ReportInstallDir(report, KEY_WOW64_32KEY);
  const bool in64 = twoViews && ReportInstallDir(report, KEY_WOW64_64KEY);

  const TRegValue setting = ReadValue(HKEY_CURRENT_USER, kProductKey, L"Language", 0);
  std::string stored;
  if (setting.IsNumber())
    stored = std::to_string(setting.Number);
  else if (setting.Status == rdFound)
    stored = "set, not a number (counts as English)";
  else
    stored = setting.Status == rdAbsent ? "not set" : StatusText(setting.Status, setting.Error);
  const BYTE language = environment::GetUiLanguage();
  report.Add(kGroup, "HKCU\\Software\\Orvell\\Tessmar2002 Language", stored,
             language == 0 ? "the menu is German and prefers Tessmar.exe" : "the menu is English and prefers Vanterholm.exe");

  if (!in32 && !in64) {
    report.Add(kGroup, "install folder", "in no view",
               "every command shows \"Error #02\": install the product again (or repair it)", rsProductKeyMissing);
    return;
  }
#ifdef _WIN64
  const bool moduleFindsIt = true;
#else
  const bool moduleFindsIt = in32;
#endif
  if (!moduleFindsIt) {
    report.Add(kGroup, "install folder", "only in the 64-bit view",
               "the 32-bit DLL (32-bit programs' dialogs) does not find the product there");
    return;
  }
  // The module's own lookup, in the language it would choose; the product key was found
  // above, so it finds it too (it would show "Error #02" otherwise).
  const std::string exe = environment::GetProductExePath(language);
  DWORD error = 0;
  std::wstring wide;
  {
    const int n = MultiByteToWideChar(CP_ACP, 0, exe.c_str(), static_cast<int>(exe.size()), nullptr, 0);
    wide.assign(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, exe.c_str(), static_cast<int>(exe.size()), &wide[0], n);
  }
  const TFileKind exeKind = exe.empty() ? fkMissing : KindOf(wide, &error);
  report.Add(kGroup, "executable", exe.empty() ? "none" : AnsiToUtf8(exe) + " (" + KindText(exeKind, error) + ")",
             exeKind == fkFile ? "" : "the commands cannot start the product: install it again",
             exeKind == fkFile ? rsNone : exeKind == fkMissing ? rsExecutableMissing : rsCannotRead);
}

} // namespace check
