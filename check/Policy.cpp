#include "check/Policy.h"

#include "check/Registration.h"
#include "check/RegistryRead.h"

namespace check {

namespace {

const char* const kGroup = "policy";
const wchar_t* const kBlockedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Blocked";
const wchar_t* const kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const wchar_t* const kExplorerPolicies = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

const char* RootName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"; }

// A value named by the class under root's Blocked key; true when listed there.
bool ReportBlocked(TReport& report, HKEY root, REGSAM view, bool decides, TReason listed) {
  const TRegValue value = ReadValue(root, kBlockedKey, kHandlerClassText, view);
  std::string item = std::string(RootName(root)) + " Shell Extensions\\Blocked";
  if (root == HKEY_LOCAL_MACHINE) item += ", " + ViewName(view);
  if (value.Status == rdFound) {
    report.Add(kGroup, item, "lists the class",
               root == HKEY_LOCAL_MACHINE
                   ? "Explorer loads no blocked handler; an administrator removes the value (tweak tools and cleaners leave it)"
                   : "Explorer loads no blocked handler; the user can remove this value",
               decides ? listed : rsNone);
    return true;
  }
  const bool unreadable = value.Status == rdDenied || value.Status == rdFailed;
  report.Add(kGroup, item, value.Status == rdAbsent ? "does not list the class" : StatusText(value.Status, value.Error), "",
             unreadable && decides ? rsCannotRead : rsNone);
  return false;
}

// A policy value: 1 when set to anything but 0.
bool PolicyOn(TReport& report, HKEY root, const wchar_t* name, REGSAM view, bool& unreadable) {
  const TRegValue value = ReadValue(root, kExplorerPolicies, name, view);
  unreadable = value.Status == rdDenied || value.Status == rdFailed;
  std::string text;
  if (value.IsNumber())
    text = std::to_string(value.Number);
  else if (value.Status == rdFound)
    text = "set, not a number";
  else
    text = value.Status == rdAbsent ? "not set" : StatusText(value.Status, value.Error);
  report.Add(kGroup, std::string(RootName(root)) + " Policies\\Explorer\\" + Utf8(name), text);
  return value.IsNumber() && value.Number != 0;
}

} // namespace

void CheckBlockingAndPolicy(TReport& report) {
  const REGSAM explorer = ExplorerView();
  ReportBlocked(report, HKEY_LOCAL_MACHINE, explorer, true, rsBlockedMachine);
  if (Is64BitWindows()) ReportBlocked(report, HKEY_LOCAL_MACHINE, OtherView(), false, rsBlockedMachine);
  ReportBlocked(report, HKEY_CURRENT_USER, explorer, true, rsBlockedUser);

  bool unreadable = false, anyUnreadable = false;
  bool enforced = PolicyOn(report, HKEY_LOCAL_MACHINE, L"EnforceShellExtensionSecurity", explorer, unreadable);
  anyUnreadable |= unreadable;
  enforced |= PolicyOn(report, HKEY_CURRENT_USER, L"EnforceShellExtensionSecurity", explorer, unreadable);
  anyUnreadable |= unreadable;
  if (enforced) {
    const TRegValue machine = ReadValue(HKEY_LOCAL_MACHINE, kApprovedKey, kHandlerClassText, explorer);
    const TRegValue user = ReadValue(HKEY_CURRENT_USER, kApprovedKey, kHandlerClassText, explorer);
    if (machine.Status == rdFound || user.Status == rdFound) {
      report.Add(kGroup, "approved list", "enforced, and the class is on it");
    } else {
      report.Add(kGroup, "approved list", "enforced, and the class is not on it",
                 "Explorer loads only approved handlers: register the DLL again as an administrator (it writes the "
                 "entry), or have the policy's owner add it",
                 machine.Status == rdAbsent ? rsNotApproved : rsCannotRead);
    }
  }
  bool off = PolicyOn(report, HKEY_LOCAL_MACHINE, L"NoViewContextMenu", explorer, unreadable);
  anyUnreadable |= unreadable;
  off |= PolicyOn(report, HKEY_CURRENT_USER, L"NoViewContextMenu", explorer, unreadable);
  anyUnreadable |= unreadable;
  if (off)
    report.Add(kGroup, "context menu", "turned off by policy (NoViewContextMenu)",
               "Explorer shows no context menu at all: the machine's administrator or a group policy set it",
               rsContextMenuOff);
  if (anyUnreadable) report.Add(kGroup, "policies", "some could not be read", "", rsCannotRead);
}

} // namespace check
