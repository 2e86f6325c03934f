#pragma once
// Every text the user sees, menus and messages, one table per language; and the one
// conversion of these texts to UTF-16 where a window or menu takes them so.
#include <windows.h>
#include <string>

namespace environment {

// A menu entry's caption (with its access key) and its status-bar help ("" for none).
struct TCommandTexts {
  const char* Caption;
  const char* Help;
};

// A message box's text and caption.
struct TMessageTexts {
  const char* Text;
  const char* Caption;
};

// The texts of one language, code page 1252 whatever the system's ANSI code page is
// (German umlauts are single bytes, "\r" a lone carriage return). A text that reads the
// same in both languages is in both tables.
struct TUserTexts {
  // The menu. The top entry is the product's name; the English one carries the legacy
  // generation's number while that generation's handler is installed.
  const char* TopCaption;
  const char* TopCaptionBesideLegacy;
  TCommandTexts Encrypt;
  TCommandTexts Decrypt;
  TCommandTexts Wipe;
  TCommandTexts MailMenu;
  TCommandTexts SendExe;
  TCommandTexts SendEncrypted;
  TCommandTexts CreateMail;
  TCommandTexts Options;

  // The product's executable or its installation is missing.
  TMessageTexts ProductNotFound;
  TMessageTexts InstallationMissing;

  // The list file could not be made or written: ListFileErrorPrefix, then
  // FileNotCreatedBefore, the file's name and FileNotCreatedAfter.
  const char* ListFileErrorCaption;
  const char* ListFileErrorPrefix;
  const char* FileNotCreatedBefore;
  const char* FileNotCreatedAfter;

  // Items that cannot be handed over to the product: one reason, the items' names,
  // "MoreBefore <n> MoreAfter" for those not named, one advice.
  const char* NotHandedOverCaption;
  const char* LateReason;
  const char* LateAdvice;
  const char* SystemFolderReason;
  const char* SystemFolderAdvice;
  const char* ListFileNamesReason;
  const char* ListFileNamesAdvice;
  const char* ItemNamesReason;
  const char* ItemNamesAdvice;
  const char* MoreBefore;
  const char* MoreAfter;

  // The setup program's question about an earlier generation, and its notice about the
  // legacy generation's handler.
  TMessageTexts PreviousInstallation;
  TMessageTexts LegacyHandlerNotice;
};

// 0 German, any other value English.
const TUserTexts& UserTexts(BYTE language);

// A text of the tables as UTF-16, by code page 1252 ("" for ""): every place that shows
// them in UTF-16 converts them here, so both menus and the messages read alike.
std::wstring FromCodePage1252(const std::string& text);

} // namespace environment
