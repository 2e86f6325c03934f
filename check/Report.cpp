#include "check/Report.h"

#include <windows.h>

#include <cstdio>

namespace check {

namespace {

struct TReasonEntry {
  TReason Reason;
  const char* Name;
  const char* Text;
};

const TReasonEntry kReasons[] = {
    {rsNone, "ok", "the menu should appear"},
    {rsUsage, "usage", "the command line was not understood"},
    {rsCheckFailed, "check-failed", "the check itself failed"},
    {rsNotRegistered, "not-registered", "the handler class is registered in no registry view"},
    {rsOtherViewOnly, "other-view-only", "the handler class is registered only in the view Explorer does not read"},
    {rsFileMissing, "file-missing", "the registered DLL is not there"},
    {rsHandlerKeysMissing, "handler-keys-missing", "the context-menu handler keys are missing"},
    {rsWrongArchitecture, "wrong-architecture", "the DLL that Explorer's view names is not of Explorer's architecture"},
    {rsBlockedMachine, "blocked-machine", "the handler is blocked for the whole machine (HKLM Blocked)"},
    {rsBlockedUser, "blocked-user", "the handler is blocked for this user (HKCU Blocked)"},
    {rsNotApproved, "not-approved", "the approved list is enforced and the handler is not on it"},
    {rsContextMenuOff, "context-menu-off", "a policy turns Explorer's context menu off"},
    {rsPackageElsewhere, "package-elsewhere", "Windows 11's package is registered for another folder"},
    {rsStepsAsideUnderClassic, "steps-aside-under-classic-menu",
     "the classic entry steps aside for Windows 11's package, but the classic menu is shown"},
    {rsPackageStatusNotOk, "package-status-not-ok",
     "Windows 11's package for the DLL's folder is not usable for this user (its status is not ok)"},
    {rsProductKeyMissing, "product-key-missing", "the product's install folder is not in the registry"},
    {rsExecutableMissing, "executable-missing", "the product's executable is missing"},
    {rsProtectedPath, "protected-path", "a given path is a protected location: no menu there by design"},
    {rsNoHandOverForm, "no-hand-over-form", "a given name cannot be handed over to the product"},
    {rsHandOverLate, "hand-over-late", "the file system did not give a short name in time"},
    {rsCannotRead, "cannot-read", "a setting could not be read (no right to read it)"},
};

const TReasonEntry& EntryOf(TReason reason) {
  for (const TReasonEntry& e : kReasons)
    if (e.Reason == reason) return e;
  return kReasons[2];
}

void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendMember(std::string& out, const char* name, const std::string& value, bool comma = true) {
  AppendJsonString(out, name);
  out += ':';
  AppendJsonString(out, value);
  if (comma) out += ',';
}

} // namespace

const char* ReasonName(TReason reason) { return EntryOf(reason).Name; }
const char* ReasonText(TReason reason) { return EntryOf(reason).Text; }

void TReport::Add(const std::string& group, const std::string& item, const std::string& value,
                  const std::string& meaning, TReason reason) {
  TFinding f;
  f.Group = group;
  f.Item = item;
  f.Value = value;
  f.Meaning = meaning;
  f.Reason = reason;
  FFindings.push_back(f);
}

TReason TReport::Verdict() const {
  for (const TFinding& f : FFindings)
    if (f.Reason != rsNone) return f.Reason;
  return rsNone;
}

std::string WriteText(const TReport& report, const std::string& heading) {
  std::string out = heading + "\n";
  std::string group;
  for (const TFinding& f : report.Findings()) {
    if (f.Group != group) {
      group = f.Group;
      out += "\n[" + group + "]\n";
    }
    out += "  " + f.Item + ": " + f.Value + "\n";
    if (!f.Meaning.empty()) out += "      " + f.Meaning + "\n";
    if (f.Reason != rsNone) out += "      >> reason " + std::to_string(f.Reason) + " (" + ReasonName(f.Reason) + ")\n";
  }
  if (!report.MenuLines.empty()) {
    out += "\n[menu tree]\n";
    for (const std::string& line : report.MenuLines) out += "  " + line + "\n";
  }
  const TReason verdict = report.Verdict();
  out += "\nResult: " + std::to_string(verdict) + " " + ReasonName(verdict) + ": " + ReasonText(verdict) + "\n";
  return out;
}

std::string WriteJson(const TReport& report, const std::string& program, const std::string& architecture) {
  std::string out = "{";
  AppendMember(out, "program", program);
  AppendMember(out, "architecture", architecture);
  out += "\"findings\":[";
  bool first = true;
  for (const TFinding& f : report.Findings()) {
    if (!first) out += ',';
    first = false;
    out += '{';
    AppendMember(out, "group", f.Group);
    AppendMember(out, "item", f.Item);
    AppendMember(out, "value", f.Value);
    AppendMember(out, "meaning", f.Meaning);
    out += "\"reason\":";
    if (f.Reason == rsNone) {
      out += "null";
    } else {
      AppendJsonString(out, ReasonName(f.Reason));
    }
    out += '}';
  }
  out += "],\"menu\":[";
  for (size_t i = 0; i < report.MenuLines.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, report.MenuLines[i]);
  }
  const TReason verdict = report.Verdict();
  out += "],\"result\":{\"code\":" + std::to_string(verdict) + ',';
  AppendMember(out, "reason", ReasonName(verdict));
  AppendMember(out, "text", ReasonText(verdict), false);
  out += "}}\n";
  return out;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, &out[0], n, nullptr, nullptr);
  return out;
}

std::string ErrorText(long error) { return "error " + std::to_string(error); }

} // namespace check
