#include "check/Registration.h"

#include "ModuleIdentifiers.h"
#include "check/FileFacts.h"
#include "check/RegistryRead.h"
#include "environment/ImageHeader.h"

namespace check {

const wchar_t* const kHandlerClassText = L"" VIDADAZUROVA_HANDLER_CLSID_TEXT;

namespace {

const char* const kGroup = "registration";
const wchar_t* const kApprovedKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const wchar_t* const kHandlerKeys[] = {
    L"*\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
    L"Directory\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
    L"Folder\\shellex\\ContextMenuHandlers\\" VIDADAZUROVA_HANDLER_NAME_TEXT,
};

std::wstring ClassKey() { return std::wstring(L"CLSID\\") + kHandlerClassText; }

struct TViewClass {
  TReadStatus Class = rdAbsent;
  LONG ClassError = ERROR_SUCCESS;
  std::wstring Dll;  // reachable name; "" when none registered
  TReadStatus Server = rdAbsent;
  TFileKind Kind = fkMissing;
  WORD Machine = 0;
};

// One view's class: its key, InprocServer32 with its file, the file's version and
// signature, ThreadingModel, the approved-list entry.
TViewClass ReportView(TReport& report, REGSAM view, bool explorers) {
  TViewClass result;
  const std::string where = ViewName(view) + (explorers ? " (Explorer's)" : "");
  result.Class = KeyStatus(HKEY_CLASSES_ROOT, ClassKey(), view, &result.ClassError);
  report.Add(kGroup, where + ", class key", StatusText(result.Class, result.ClassError));
  if (result.Class != rdFound) return result;

  const TRegValue server = ReadValue(HKEY_CLASSES_ROOT, ClassKey() + L"\\InprocServer32", nullptr, view);
  result.Server = server.Status;
  if (!server.IsText() || server.Text.empty()) {
    report.Add(kGroup, where + ", InprocServer32",
               server.Status == rdFound ? "not a file name" : StatusText(server.Status, server.Error),
               "hosts of this view find no DLL for the class");
    return result;
  }
  result.Dll = ReachableName(server.Text, server.Type == REG_EXPAND_SZ, view);
  report.Add(kGroup, where + ", InprocServer32", Utf8(server.Text));
  DWORD error = 0;
  result.Kind = KindOf(result.Dll, &error);
  report.Add(kGroup, where + ", file", KindText(result.Kind, error),
             result.Kind == fkMissing ? "the DLL was moved or deleted after it was registered" : "");
  if (result.Kind == fkFile) {
    // Explorer loads only DLLs of the machine Windows runs on; 32-bit programs' dialogs
    // only x86 ones.
    result.Machine = environment::ImageMachine(result.Dll);
    const WORD expected = explorers || !Is64BitWindows() ? NativeMachine() : IMAGE_FILE_MACHINE_I386;
    report.Add(kGroup, where + ", file architecture", MachineName(result.Machine),
               result.Machine == expected ? ""
                                          : "hosts of this view are " + MachineName(expected) +
                                                " programs: they cannot load it (register the DLL built for them)");
    const std::string version = FileVersion(result.Dll);
    report.Add(kGroup, where + ", file version", version.empty() ? "none (no version resource)" : version);
    report.Add(kGroup, where + ", signature", SignatureText(result.Dll));
  }
  const TRegValue threading = ReadValue(HKEY_CLASSES_ROOT, ClassKey() + L"\\InprocServer32", L"ThreadingModel", view);
  report.Add(kGroup, where + ", ThreadingModel",
             threading.IsText() ? Utf8(threading.Text) : StatusText(threading.Status, threading.Error),
             threading.IsText() && threading.Text == L"Apartment" ? "" : "registration writes \"Apartment\"");
  const TRegValue approved = ReadValue(HKEY_LOCAL_MACHINE, kApprovedKey, kHandlerClassText, view);
  report.Add(kGroup, where + ", approved-list entry",
             approved.IsText() ? "present (" + Utf8(approved.Text) + ")" : StatusText(approved.Status, approved.Error));
  return result;
}

// The handler keys of one view: each names the class. Only Explorer's view decides.
void ReportHandlerKeys(TReport& report, REGSAM view, bool explorers) {
  for (const wchar_t* key : kHandlerKeys) {
    const TRegValue value = ReadValue(HKEY_CLASSES_ROOT, key, nullptr, view);
    std::string found;
    TReason r = rsNone;
    if (value.IsText() && lstrcmpiW(value.Text.c_str(), kHandlerClassText) == 0) {
      found = "names the class";
    } else if (value.Status == rdDenied || value.Status == rdFailed) {
      found = StatusText(value.Status, value.Error);
      r = rsCannotRead;
    } else {
      found = value.Status == rdFound ? "names another class (" + Utf8(value.Text) + ")" : "absent";
      r = rsHandlerKeysMissing;
    }
    report.Add(kGroup, ViewName(view) + ", HKCR\\" + Utf8(key), found, "", explorers ? r : rsNone);
  }
}

} // namespace

TRegistered CheckRegistration(TReport& report) {
  TRegistered result;
  const REGSAM explorer = ExplorerView();
  const bool twoViews = Is64BitWindows();
  const TViewClass own = ReportView(report, explorer, twoViews);
  TViewClass other;
  if (twoViews) other = ReportView(report, OtherView(), false);

  // Explorer's view decides; the other one serves 32-bit programs' file dialogs.
  if (own.Class == rdFound && !own.Dll.empty()) {
    result.ExplorerDll = own.Dll;
    if (own.Kind == fkMissing)
      report.Add(kGroup, "Explorer's DLL", "missing", "register the DLL again from where it is installed", rsFileMissing);
    else if (own.Kind == fkDenied || own.Kind == fkUnknown)
      report.Add(kGroup, "Explorer's DLL", KindText(own.Kind, 0), "", rsCannotRead);
    else if (own.Machine != NativeMachine())
      report.Add(kGroup, "Explorer's DLL", MachineName(own.Machine) + ", Explorer is " + MachineName(NativeMachine()),
                 "register the DLL of Explorer's architecture in its place (x64: viDadazUrova64.dll, ARM64: "
                 "viDadazUrovaARM64.dll)",
                 rsWrongArchitecture);
  } else if (own.Class == rdFound && (own.Server == rdDenied || own.Server == rdFailed)) {
    report.Add(kGroup, "Explorer's DLL", "cannot be read", "", rsCannotRead);
  } else if (own.Class == rdFound) {
    report.Add(kGroup, "Explorer's DLL", "none: the class key names no file",
               "a registration that did not finish: register the DLL again", rsFileMissing);
  } else if (own.Class == rdDenied || own.Class == rdFailed) {
    report.Add(kGroup, "Explorer's view", "cannot be read", "", rsCannotRead);
  } else if (other.Class == rdFound) {
    report.Add(kGroup, "Explorer's view", "the class is registered only in the " + ViewName(OtherView()),
               "Explorer reads the " + ViewName(explorer) + ": register the DLL of Explorer's architecture with the "
               "regsvr32 of that bitness",
               rsOtherViewOnly);
  } else {
    report.Add(kGroup, "Explorer's view", "the class is registered in no view", "register the DLLs (setup, or regsvr32)",
               rsNotRegistered);
  }
  ReportHandlerKeys(report, explorer, true);
  if (twoViews) ReportHandlerKeys(report, OtherView(), false);
  return result;
}

} // namespace check
