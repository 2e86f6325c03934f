#include "check/CheckProgram.h"

#include <windows.h>

#include "Version.h"
#include "check/Menu.h"
#include "check/Paths.h"
#include "check/Policy.h"
#include "check/Product.h"
#include "check/Registration.h"
#include "check/Report.h"
#include "check/Windows11.h"
#include "environment/PackagedCommand.h"

namespace check {

namespace {

const char* Architecture() {
#if defined(__aarch64__)
  return "ARM64";
#elif defined(_WIN64)
  return "x64";
#else
  return "x86";
#endif
}

const char* const kUsage =
    "usage: %s [--json] [--menu] [PATH...]\n"
    "  Reports why the product's context menu does or does not appear, for the given paths\n"
    "  (or, with none, for a plain file). Changes nothing.\n"
    "  --json  one JSON object instead of text\n"
    "  --menu  also build the menu with the registered DLL, as Explorer would (loads the DLL)\n"
    "  Exit status: 0 when the menu should appear, otherwise the first reason found\n"
    "  (see SUPPORT-CHECK.md).\n";

struct TOptions {
  bool Json = false;
  bool Menu = false;
  std::vector<std::wstring> Paths;
};

bool ReadOptions(const std::vector<std::wstring>& args, TOptions& options) {
  bool onlyPaths = false;
  for (const std::wstring& arg : args) {
    if (!onlyPaths && arg == L"--") {
      onlyPaths = true;
    } else if (!onlyPaths && arg == L"--json") {
      options.Json = true;
    } else if (!onlyPaths && arg == L"--menu") {
      options.Menu = true;
    } else if (!onlyPaths && arg.size() > 1 && arg[0] == L'-' && arg[1] == L'-') {
      return false;
    } else if (!onlyPaths && (arg == L"/?" || arg == L"-h")) {
      return false;
    } else {
      options.Paths.push_back(arg);
    }
  }
  return true;
}

} // namespace

const char* ProgramName() {
#if defined(__aarch64__)
  return "viDadazUrovaCheckARM64.exe";
#elif defined(_WIN64)
  return "viDadazUrovaCheck64.exe";
#else
  return "viDadazUrovaCheck.exe";
#endif
}

int RunCheck(const std::vector<std::wstring>& args, std::string& output) {
  TOptions options;
  if (!ReadOptions(args, options)) {
    char usage[1024];
    wsprintfA(usage, kUsage, ProgramName());
    output = usage;
    return rsUsage;
  }
  TReport report;
  try {
    environment::InitStepAside();
    const TRegistered registered = CheckRegistration(report);
    CheckBlockingAndPolicy(report);
    CheckWindows11(report, registered.ExplorerDll);
    CheckProduct(report);
    CheckPaths(report, options.Paths);
    if (options.Menu) BuildMenuReport(report, options.Paths);
    environment::ReleaseStepAside();
  } catch (...) {
    environment::ReleaseStepAside();
    report.Add("check", "the check itself", "failed", "", rsCheckFailed);
  }
  const std::string heading = std::string(ProgramName()) + " " + VIDADAZUROVA_VERSION_TEXT + " (" + Architecture() +
                              " build): why the product's context menu does or does not appear";
  output = options.Json ? WriteJson(report, ProgramName(), Architecture()) : WriteText(report, heading);
  return report.Verdict();
}

} // namespace check
