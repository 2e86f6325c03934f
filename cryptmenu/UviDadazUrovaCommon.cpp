#include "cryptmenu/UviDadazUrovaCommon.h"

#include <cstddef>

#include "cryptmenu/MenuGlobals.h"
#include "cryptmenu/ProtectedLocations.h"
#include "environment/UviDadazUrovaTools.h"

namespace cryptmenu {

namespace {

struct TMenuText {
  UINT Offset;
  const char* CaptionDe;
  const char* CaptionEn;
  const char* HelpDe;
  const char* HelpEn;
};

// Captions and help texts, code page 1252. The top entry's caption depends on more
// than the language (see TopCaption).
const TMenuText kTexts[] = {
    {cmdDecrypt, "&Entschl\xFCsseln", "&Decrypt", "Markierte Objekte entschl\xFCsseln", "Decrypt selected objects"},
    {cmdOptions, "&Optionen", "&Options", "Tessmar starten...", "Launch Vanterholm..."},
    {cmdWipe, "&Vernichten", "&Wipe", "Markierte Dateien vernichten", "Wipe selected objects"},
    {cmdMailMenu, "E&Mail", "E&Mail", "", ""},
    {cmdSendExe, "Als selbstentschl\xFCsselnde &Exe-Datei senden", "Send as self-decrypting &exe-file",
     "Markierte Dateien als selbstenschl\xFCsselnde Exe-Datei per EMail versenden",
     "Send selected objects as self-decrypting exe-file via Email"},
    {cmdSendEncrypted, "Als &verschl\xFCsselte Datei senden", "&Send as encrypted file",
     "Markierte Dateien verschl\xFCsselt per EMail versenden", "Encrypt and email selected Objects"},
    {cmdCreateMail, "Verschl\xFCsselte &Nachricht erstellen", "&Create encrypted EMail",
     "Neue verschl\xFCsselte EMail erstellen (Text-Nachricht)", "Create an encrypted EMail"},
    {cmdEncrypt, "&Verschl\xFCsseln", "&Encrypt", "Markierte Objekte verschl\xFCsseln", "Encrypt selected objects"},
};

const TMenuText* FindText(UINT offset) {
  for (const TMenuText& t : kTexts)
    if (t.Offset == offset) return &t;
  return nullptr;
}

bool German() { return UiLanguage == 0; }

const char* Caption(UINT offset) {
  const TMenuText* t = FindText(offset);
  return t ? (German() ? t->CaptionDe : t->CaptionEn) : "";
}

const char* TopCaption() {
  if (German()) return "&Tessmar";
  return LegacyHandlerInstalled ? "&Vanterholm 3" : "&Vanterholm";
}

// Where an insertion goes: the product submenu, the e-mail submenu, or the shell's menu.
enum TTarget { inProduct, inMail, inShell };
enum TKind { kindItem, kindSeparator, kindPopup };

struct TInsertion {
  TTarget Into;
  UINT ShellPosition;  // added to indexMenu for the shell's menu; submenus append
  TKind Kind;
  UINT Offset;
  UINT Mask;
};

const UINT kMaskItem = MIIM_ID | MIIM_TYPE;               // 0x12
const UINT kMaskItemState = MIIM_ID | MIIM_TYPE | MIIM_STATE;  // 0x13
const UINT kMaskPopup = MIIM_SUBMENU | MIIM_ID | MIIM_TYPE;    // 0x16

// The fourteen insertions, in the order they are made. The submenus are filled before
// they are attached, the shell's menu last.
const TInsertion kInsertions[] = {
    {inProduct, 0, kindItem, cmdEncrypt, kMaskItem},
    {inProduct, 0, kindItem, cmdDecrypt, kMaskItemState},
    {inProduct, 0, kindItem, cmdWipe, kMaskItem},
    {inProduct, 0, kindSeparator, 0, kMaskItem},
    {inMail, 0, kindItem, cmdSendExe, kMaskItem},
    {inMail, 0, kindItem, cmdSendEncrypted, kMaskItem},
    {inMail, 0, kindSeparator, 0, kMaskItem},
    {inMail, 0, kindItem, cmdCreateMail, kMaskItem},
    {inProduct, 0, kindPopup, cmdMailMenu, kMaskPopup},
    {inProduct, 0, kindSeparator, 0, kMaskItem},
    {inProduct, 0, kindItem, cmdOptions, kMaskItem},
    {inShell, 0, kindSeparator, 0, kMaskItem},
    {inShell, 1, kindPopup, cmdTop, kMaskPopup},
    {inShell, 2, kindSeparator, 0, kMaskItem},
};

const UINT kAppend = 0xFFFFFFFF;

// The record as older shells know it: without the last member, hbmpItem.
const UINT kMenuItemInfoSize = offsetof(MENUITEMINFOA, hbmpItem);

// Decrypt is grayed for a single path that is neither the product's file nor a directory.
UINT DecryptState(const vcl::TStringList& files) {
  if (files.Count() != 1) return 0;
  const std::string& path = files[0];
  if (environment::IsEncryptedFile(path)) return 0;
  if (IsDirectory(path)) return 0;
  return MFS_GRAYED;
}

} // namespace

bool IsDirectory(const std::string& path) {
  DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool TviDadazUrovaContextMenuCommon::IsProtectedSelection() const {
  return cryptmenu::IsProtectedSelection(Files);
}

UINT TviDadazUrovaContextMenuCommon::BuildMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT) {
  if (IsProtectedSelection()) return 0;

  BYTE language = environment::GetUiLanguage();
  UiLanguage = language <= 1 ? language : 1;

  MENUITEMINFOA info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = kMenuItemInfoSize;
  info.fMask = kMaskItem;
  info.fType = MFT_STRING;
  info.fState = 0;

  // Created and inserted here; from then on they belong to the shell's menu.
  HMENU product = CreatePopupMenu();
  HMENU mail = CreatePopupMenu();
  const UINT decryptState = DecryptState(Files);

  for (const TInsertion& ins : kInsertions) {
    info.fMask = ins.Mask;
    info.fType = ins.Kind == kindSeparator ? MFT_SEPARATOR : MFT_STRING;
    info.wID = ins.Kind == kindSeparator ? 0 : idCmdFirst + ins.Offset;
    if (ins.Kind != kindSeparator) {
      const char* text = ins.Offset == cmdTop ? TopCaption() : Caption(ins.Offset);
      info.dwTypeData = const_cast<char*>(text);
    }
    if (ins.Mask & MIIM_STATE) info.fState = ins.Offset == cmdDecrypt ? decryptState : 0;
    if (ins.Kind == kindPopup) info.hSubMenu = ins.Offset == cmdTop ? product : mail;

    HMENU into = ins.Into == inProduct ? product : ins.Into == inMail ? mail : hmenu;
    UINT position = ins.Into == inShell ? indexMenu + ins.ShellPosition : kAppend;
    InsertMenuItemA(into, position, TRUE, &info);
  }
  return kHighestOffset;
}

std::string TviDadazUrovaContextMenuCommon::GetHelpText(UINT offset) {
  if (offset > kHighestOffset) return std::string();
  const TMenuText* t = FindText(offset);
  if (!t) return std::string();
  return German() ? t->HelpDe : t->HelpEn;
}

std::string TviDadazUrovaContextMenuCommon::GetVerb(UINT) { return "rodided"; }

} // namespace cryptmenu
