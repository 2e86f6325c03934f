#include "cryptmenu/UviDadazUrovaCommon.h"

#include <cstddef>
#include <memory>

#include "cryptmenu/MenuGlobals.h"
#include "cryptmenu/PadlockBitmap.h"
#include "cryptmenu/ProtectedLocations.h"
#include "environment/BoundedWork.h"
#include "environment/EncryptedFileRecognition.h"
#include "environment/LongPath.h"
#include "environment/PackagedCommand.h"
#include "environment/UserTexts.h"
#include "environment/UviDadazUrovaTools.h"
#include "vcl/AutoGdi.h"

namespace cryptmenu {

namespace {

// Where each command's texts are in the table of user-visible texts. The top entry's
// caption depends on more than the language (see CaptionText).
struct TMenuText {
  UINT Offset;
  environment::TCommandTexts environment::TUserTexts::*Texts;
};

const TMenuText kTexts[] = {
    {cmdDecrypt, &environment::TUserTexts::Decrypt},
    {cmdOptions, &environment::TUserTexts::Options},
    {cmdWipe, &environment::TUserTexts::Wipe},
    {cmdMailMenu, &environment::TUserTexts::MailMenu},
    {cmdSendExe, &environment::TUserTexts::SendExe},
    {cmdSendEncrypted, &environment::TUserTexts::SendEncrypted},
    {cmdCreateMail, &environment::TUserTexts::CreateMail},
    {cmdEncrypt, &environment::TUserTexts::Encrypt},
};

// The texts of the command at offset; null for an offset without an entry of its own.
const environment::TCommandTexts* FindTexts(UINT offset, BYTE language) {
  for (const TMenuText& t : kTexts)
    if (t.Offset == offset) return &(environment::UserTexts(language).*t.Texts);
  return nullptr;
}

const char* CaptionText(UINT offset, BYTE language) {
  const environment::TUserTexts& texts = environment::UserTexts(language);
  if (offset == cmdTop) return LegacyHandlerInstalled ? texts.TopCaptionBesideLegacy : texts.TopCaption;
  const environment::TCommandTexts* t = FindTexts(offset, language);
  return t ? t->Caption : "";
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

// Reading any byte of such a file makes the system fetch it first: a download of an
// online-only cloud file, or a recall from tape.
const DWORD kContentElsewhere = 0x00400000 /* FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS */ |
                                0x00040000 /* FILE_ATTRIBUTE_RECALL_ON_OPEN */ | FILE_ATTRIBUTE_OFFLINE;

} // namespace

BYTE RefreshUiLanguage() {
  const BYTE stored = environment::GetUiLanguage();
  const BYTE language = stored <= 1 ? stored : 1;
  UiLanguage = language;
  return language;
}

std::string GetCaption(UINT offset, BYTE language) { return CaptionText(offset, language); }

std::string GetHelpText(UINT offset, BYTE language) {
  if (offset > kHighestOffset) return std::string();
  const environment::TCommandTexts* t = FindTexts(offset, language);
  return t ? t->Help : std::string();
}

std::wstring GetWideHelpText(UINT offset, BYTE language) {
  return environment::FromCodePage1252(GetHelpText(offset, language));
}

namespace {

// The file-system part of the Decrypt rule, with its own copy of the path: it may go on
// after the menu has been built without it. A name the ANSI code page carries is asked
// for by that form, any other by its UTF-16 form: no short name is looked up for a menu.
// The ANSI functions stop at MAX_PATH, and so do plain wide names in a host that is not
// long-path aware (Explorer): a name that long goes by the wide functions in its
// extended-length form, or the user's own file deep in a tree would look like no file.
class TDecryptQuery : public environment::TFileWork {
public:
  TDecryptQuery(const shellext::TSelectedName& path, bool mayReadFile)
      : FWide(path.Wide),
        FHasAnsi(path.Wide.size() < MAX_PATH && shellext::LosslessAnsiForm(path, FAnsi)),
        FMayReadFile(mayReadFile) {}
  void Run() override { FState = DecideByFileSystem(); }
  TDecryptState State() const { return FState; }

private:
  TDecryptState DecideByFileSystem() const {
    // One attribute query serves both the placeholder test and the directory test.
    const DWORD attr = FHasAnsi ? GetFileAttributesA(FAnsi.c_str())
                                : GetFileAttributesW(environment::ExtendedLengthForm(FWide).c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
      // The product tells the user if such a file is not its own; a disabled entry would
      // keep them from decrypting their own file in the cloud.
      if (attr & kContentElsewhere) return dsEnabled;
      // A directory gets the entry whatever its name.
      if (attr & FILE_ATTRIBUTE_DIRECTORY) return dsEnabled;
    }
    if (!FMayReadFile) return dsNeedsFileRead;
    const bool ours = FHasAnsi ? environment::IsEncryptedFile(FAnsi) : environment::IsEncryptedFile(FWide);
    return ours ? dsEnabled : dsDisabled;
  }

  const std::wstring FWide;
  std::string FAnsi;
  const bool FHasAnsi;
  const bool FMayReadFile;
  TDecryptState FState = dsEnabled;
};

} // namespace

TDecryptState GetDecryptState(const shellext::TSelection& files, bool mayReadFile) {
  if (files.size() != 1) return dsEnabled;
  const std::unique_ptr<TDecryptQuery> query =
      environment::RunWithinBound(std::unique_ptr<TDecryptQuery>(new TDecryptQuery(files[0], mayReadFile)));
  if (query) return query->State();
  // Storage that does not answer in time is judged as content that lives elsewhere.
  return mayReadFile ? dsEnabled : dsNeedsFileRead;
}

bool TviDadazUrovaContextMenuCommon::IsProtectedSelection() const {
  return cryptmenu::IsProtectedSelection(Files);
}

bool RangeHoldsTheMenu(UINT idCmdFirst, UINT idCmdLast) {
  return idCmdLast >= idCmdFirst && idCmdLast - idCmdFirst >= kHighestOffset;
}

UINT TviDadazUrovaContextMenuCommon::BuildMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast) {
  // An identifier beyond idCmdLast may be one of the host's own: a click on our entry would
  // run the host's command, or the other way round.
  if (!RangeHoldsTheMenu(idCmdFirst, idCmdLast)) return 0;
  if (IsProtectedSelection()) return 0;
  // Windows 11 shows the packaged command in this menu too: the product appears once.
  if (environment::ClassicMenuStepsAside()) return 0;

  // One language for the whole menu, whatever other builds write meanwhile.
  SetLanguage(RefreshUiLanguage());

  MENUITEMINFOA info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = kMenuItemInfoSize;
  info.fMask = kMaskItem;
  info.fType = MFT_STRING;
  info.fState = 0;

  // Ours until a menu holds them: the e-mail submenu once the product submenu does, the
  // product submenu once the shell's menu does. Whatever is left unattached goes with us.
  vcl::TAutoMenu product(CreatePopupMenu());
  vcl::TAutoMenu mail(CreatePopupMenu());
  if (!product.Get() || !mail.Get()) return 0;
  const HMENU productMenu = product.Get();
  const UINT decryptState = GetDecryptState(Files, true) == dsDisabled ? MFS_GRAYED : 0;

  // Where our first entry lands in the shell's menu: a position past its end appends.
  const int shellCount = GetMenuItemCount(hmenu);
  const UINT firstOfOurs = shellCount >= 0 && indexMenu > static_cast<UINT>(shellCount) ? static_cast<UINT>(shellCount)
                                                                                         : indexMenu;
  UINT insertedIntoShell = 0;
  for (const TInsertion& ins : kInsertions) {
    info.fMask = ins.Mask;
    info.fType = ins.Kind == kindSeparator ? MFT_SEPARATOR : MFT_STRING;
    info.wID = ins.Kind == kindSeparator ? 0 : idCmdFirst + ins.Offset;
    if (ins.Kind != kindSeparator) {
      info.dwTypeData = const_cast<char*>(CaptionText(ins.Offset, FLanguage));
    }
    if (ins.Mask & MIIM_STATE) info.fState = ins.Offset == cmdDecrypt ? decryptState : 0;
    if (ins.Kind == kindPopup) info.hSubMenu = ins.Offset == cmdTop ? product.Get() : mail.Get();

    HMENU into = ins.Into == inProduct ? product.Get() : ins.Into == inMail ? mail.Get() : hmenu;
    UINT position = ins.Into == inShell ? indexMenu + ins.ShellPosition : kAppend;
    if (!InsertMenuItemA(into, position, TRUE, &info)) {
      // The separator after the top entry is the only one the menu works without. A
      // submenu short of an entry, or the top entry missing, gives the shell nothing at
      // all, and no identifiers reserved for entries that are not there.
      if (ins.Into == inShell && ins.ShellPosition == 2) continue;
      while (insertedIntoShell > 0) {
        DeleteMenu(hmenu, firstOfOurs, MF_BYPOSITION);
        --insertedIntoShell;
      }
      return 0;
    }
    if (ins.Into == inShell) ++insertedIntoShell;
    if (ins.Kind == kindPopup) (ins.Offset == cmdTop ? product : mail).Release();
  }
  // After the insertions, which stay as older shells know them.
  ShowPadlock(hmenu, indexMenu + 1, productMenu);
  return kHighestOffset;
}

std::string TviDadazUrovaContextMenuCommon::GetHelpText(UINT offset) const {
  return cryptmenu::GetHelpText(offset, Language());
}

std::wstring TviDadazUrovaContextMenuCommon::GetWideHelpText(UINT offset) const {
  return cryptmenu::GetWideHelpText(offset, Language());
}

BYTE TviDadazUrovaContextMenuCommon::Language() const { return FHasLanguage ? FLanguage : UiLanguage; }

void TviDadazUrovaContextMenuCommon::SetLanguage(BYTE language) {
  FLanguage = language;
  FHasLanguage = true;
}

std::string TviDadazUrovaContextMenuCommon::GetVerb(UINT) { return "rodided"; }

} // namespace cryptmenu
