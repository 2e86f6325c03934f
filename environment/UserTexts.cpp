#include "environment/UserTexts.h"

namespace environment {

namespace {

const TUserTexts kGerman = {
    "&Tessmar",
    "&Tessmar",
    {"&Verschl\xFCsseln", "Markierte Objekte verschl\xFCsseln"},
    {"&Entschl\xFCsseln", "Markierte Objekte entschl\xFCsseln"},
    {"&Vernichten", "Markierte Dateien vernichten"},
    {"E&Mail", ""},
    {"Als selbstentschl\xFCsselnde &Exe-Datei senden",
     "Markierte Dateien als selbstenschl\xFCsselnde Exe-Datei per EMail versenden"},
    {"Als &verschl\xFCsselte Datei senden", "Markierte Dateien verschl\xFCsselt per EMail versenden"},
    {"Verschl\xFCsselte &Nachricht erstellen", "Neue verschl\xFCsselte EMail erstellen (Text-Nachricht)"},
    {"&Optionen", "Tessmar starten..."},

    {"Die Datei Tessmar.exe wurde nicht gefunden. Bitte installieren Sie Tessmar erneut.", "Fehler"},
    {"Ein Fehler (#02) ist aufgetretten. Bitte installieren Sie Tessmar erneut", "Fehler"},

    // The list file's messages were only ever German, in both editions.
    "Vanterholm",
    "Error:\r",
    "Datei ",
    " kann nicht erstellt werden",

    "Tessmar",
    "Diese Objekte k\xF6nnen nicht an Tessmar \xFC" "bergeben werden: Der Speicher, auf dem sie liegen, hat nicht "
    "rechtzeitig geantwortet.",
    "Bitte versuchen Sie es sp\xE4ter erneut, oder benennen Sie die Objekte um.",
    "Diese Objekte k\xF6nnen nicht an Tessmar \xFC" "bergeben werden: Sie liegen im 64-Bit-Systemordner, den Tessmar "
    "auf diesem System nicht erreichen kann.",
    "Bitte kopieren Sie die Objekte in einen anderen Ordner und versuchen Sie es erneut.",
    "Die Liste der Objekte kann nicht an Tessmar \xFC" "bergeben werden: Der Name des tempor\xE4ren Ordners enth\xE4lt "
    "Zeichen, die die Codepage des Systems nicht darstellen kann, und sein Laufwerk f\xFChrt f\xFCr ihn keinen kurzen "
    "Namen (8.3).",
    "Bitte setzen Sie TMP und TEMP auf einen Ordner, dessen Namen die Codepage des Systems darstellen kann.",
    "Diese Objekte k\xF6nnen nicht an Tessmar \xFC" "bergeben werden: Ihre Namen enthalten Zeichen, die die Codepage "
    "des Systems nicht darstellen kann, und ihr Laufwerk f\xFChrt f\xFCr sie keinen kurzen Namen (8.3).",
    "Bitte benennen Sie die Objekte um und versuchen Sie es erneut.",
    "... und ",
    " weitere",

    {"Tessmar ist auf diesem System bereits installiert!\rEs wird unbedingt empfohlen Tessmar vor den "
     "Neuinstallation vollst\xE4ndig zu deinstallieren!\r\rAchtung: Diese Version ist inkompatibel zu Tessmar "
     "1.xx! Mit Tessmar 1.xx verschl\xFCsselte Daten, k\xF6nnen mit Tessmar 2.xx demnach nicht entschl\xFCsselt "
     "werden.\r\rSoll das Deinstallationsprogramm jetzt ausgef\xFChrt werden (empfohlen)?",
     "Setup"},
    {"Tessmar ist inkompatibel zu vorherigen Programm-Versionen. Verschl\xFCsselte Dateien einer "
     "Vorg\xE4ngerversion k\xF6nnen mit Tessmar nicht entschl\xFCsselt werden.\r\rNach der Entschl\xFCsselung "
     "aller Dateien, sollte die Vorg\xE4nger-Version (Tessmar2000,Tessmar2002) daher deinstalliert werden.",
     "Wichtige Information"},
};

const TUserTexts kEnglish = {
    "&Vanterholm",
    "&Vanterholm 3",
    {"&Encrypt", "Encrypt selected objects"},
    {"&Decrypt", "Decrypt selected objects"},
    {"&Wipe", "Wipe selected objects"},
    {"E&Mail", ""},
    {"Send as self-decrypting &exe-file", "Send selected objects as self-decrypting exe-file via Email"},
    {"&Send as encrypted file", "Encrypt and email selected Objects"},
    {"&Create encrypted EMail", "Create an encrypted EMail"},
    {"&Options", "Launch Vanterholm..."},

    {"Could not found Vanterholm.exe. Please reinstall Vanterholm.", "Vanterholm"},
    {"Error #02 occured. Please reinstall Vanterholm", "Vanterholm"},

    "Vanterholm",
    "Error:\r",
    "Datei ",
    " kann nicht erstellt werden",

    "Vanterholm",
    "These items cannot be handed over to Vanterholm: the storage that holds them did not answer in time.",
    "Please try again later, or rename the items.",
    "These items cannot be handed over to Vanterholm: they lie in the 64-bit system folder, which Vanterholm cannot "
    "reach on this system.",
    "Please copy the items to another folder and try again.",
    "The list of the items cannot be handed over to Vanterholm: the name of the temporary folder holds characters "
    "that the system's code page cannot show, and its drive keeps no short (8.3) name for it.",
    "Please set TMP and TEMP to a folder whose name the system's code page can show.",
    "These items cannot be handed over to Vanterholm: their names hold characters that the system's code page cannot "
    "show, and their drive keeps no short (8.3) name for them.",
    "Please rename the items and try again.",
    "... and ",
    " more",

    {"Vanterholm is already installed on this computer!\rIt is highly recommended to remove it completely "
     "before reinstalling.\r\rImportant: This version is incompatible with Vanterholm 1.xx!\r\rLaunch "
     "uninstall application now (recommended)?",
     "Setup"},
    {"Vanterholm 2.x is not compatible with earlier releases of the program. Files encrypted using a previous "
     "version cannot be decrypted with Vanterholm 2x.\r\rSo we recommend to decrypt all files created with the "
     "prior release and then uninstall the prior release of Vanterholm.",
     "Important information"},
};

const UINT kTextCodePage = 1252;

} // namespace

const TUserTexts& UserTexts(BYTE language) { return language == 0 ? kGerman : kEnglish; }

std::wstring FromCodePage1252(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

} // namespace environment
