#pragma once
// What the check found, in the order it looked, and the reason it names in its exit
// status: the first finding that keeps the menu away.
#include <string>
#include <vector>

namespace check {

// The exit status of the check. Fixed: support scripts compare with these numbers, and
// docs/SUPPORT-CHECK.md lists them; a new reason gets a new number.
enum TReason {
  rsNone = 0,                  // the menu should appear
  rsUsage = 1,                 // the command line was not understood
  rsCheckFailed = 2,           // the check itself failed
  rsNotRegistered = 10,        // no view holds the class
  rsOtherViewOnly = 11,        // only the view Explorer does not read holds it
  rsFileMissing = 12,          // the registered file is not there
  rsHandlerKeysMissing = 13,   // the class is registered, the handler keys are not
  rsWrongArchitecture = 14,    // the registered DLL is not of Explorer's architecture
  rsBlockedMachine = 20,       // listed under Shell Extensions\Blocked in HKLM
  rsBlockedUser = 21,          // listed under Shell Extensions\Blocked in HKCU
  rsNotApproved = 22,          // approved list enforced, the class not on it
  rsContextMenuOff = 23,       // a policy turns Explorer's context menu off
  rsPackageElsewhere = 30,     // Windows 11's package declares the DLL of another folder
  rsStepsAsideUnderClassic = 31,  // the classic entry steps aside, but the user's tweak shows the classic menu
  rsPackageStatusNotOk = 32,   // the package for the DLL's folder is not usable for this user
  rsProductKeyMissing = 40,    // no view holds the product's install folder
  rsExecutableMissing = 41,    // the product's executable is not in its folder
  rsProtectedPath = 50,        // a given path is a protected location
  rsNoHandOverForm = 51,       // a given name cannot reach the product
  rsHandOverLate = 52,         // the file system did not give a short name in time
  rsCannotRead = 60            // a setting the verdict needs could not be read
};

// The reason's name in the JSON report and its one-line text.
const char* ReasonName(TReason reason);
const char* ReasonText(TReason reason);

struct TFinding {
  std::string Group;    // registration, policy, windows11, product, path, menu
  std::string Item;     // what was looked at
  std::string Value;    // what was found (UTF-8)
  std::string Meaning;  // what it means for the menu; may be empty
  TReason Reason = rsNone;
};

class TReport {
public:
  void Add(const std::string& group, const std::string& item, const std::string& value,
           const std::string& meaning = std::string(), TReason reason = rsNone);
  const std::vector<TFinding>& Findings() const { return FFindings; }
  // The first reason found, rsNone when there is none.
  TReason Verdict() const;
  // Lines of --menu's tree, printed after the findings.
  std::vector<std::string> MenuLines;

private:
  std::vector<TFinding> FFindings;
};

// The report as plain text, or as one JSON object; both UTF-8.
std::string WriteText(const TReport& report, const std::string& heading);
std::string WriteJson(const TReport& report, const std::string& program, const std::string& architecture);

// UTF-16 to UTF-8, for everything the report prints.
std::string Utf8(const std::wstring& text);
// A registry or Win32 error as the report prints it ("error 5").
std::string ErrorText(long error);

} // namespace check
