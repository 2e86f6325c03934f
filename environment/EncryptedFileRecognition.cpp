// Recognition of what the product produces: its encrypted files (a counted header that
// begins "Zql"), the older generation's archives (a ZIP with a trailing marker) and its
// self-decrypting executables (told apart by their version resource).
#include "environment/EncryptedFileRecognition.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "environment/LongPath.h"
#include "environment/SystemLibrary.h"
#include "vcl/AutoHandle.h"

namespace environment {

const char* const VersionInfoKeys[10] = {
    "CompanyName",      "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LeagalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comment"};

namespace {

const int kFileDescriptionKey = 1;
const char kSfxDescription[] = "Vanterholm SFX";
const size_t kMaxVersionText = 256;

// Header of an encrypted file: the length 6 of the text that follows, which begins "Zql".
const char kHeaderLength = 0x06;
const char kHeaderText[] = "Zql";
const DWORD kHeaderTextSize = 3;
const DWORD kHeaderRead = 7;
const DWORD kMinHeaderFile = 1 + kHeaderTextSize;

const char kZipSignature[] = "PK";
const DWORD kZipSignatureSize = 2;
const char kLegacyMarker[] = "Tessmar99";
const DWORD kLegacyMarkerSize = 9;
const LONGLONG kMinLegacyFile = 10;

bool Seek(HANDLE file, LONGLONG offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
  return low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

// The true 64-bit size: archives of 2 GiB and more are judged like small ones.
bool Size(HANDLE file, LONGLONG& size) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  size = (static_cast<LONGLONG>(high) << 32) | low;
  return true;
}

bool Read(HANDLE file, char* buffer, DWORD size, DWORD& got) {
  got = 0;
  return ReadFile(file, buffer, size, &got, nullptr) != FALSE;
}

// What the byte tests found out about a file.
struct TByteVerdict {
  bool Recognised = false;
  // False only when the file's first bytes were read and are not "MZ": without that
  // signature the loader finds no version resource (and neither does version.dll), so
  // the version test can only end in the name fallback.
  bool MayHaveVersionResource = true;
};

const char kExecutableSignature[] = "MZ";
const DWORD kExecutableSignatureSize = 2;

// The byte tests on an open file. A failed read, seek or size ends them with "not ours".
TByteVerdict TestProductBytes(HANDLE file) {
  TByteVerdict verdict;
  char head[kHeaderRead];
  DWORD got = 0;
  if (!Read(file, head, kHeaderRead, got)) return verdict;
  verdict.MayHaveVersionResource =
      got >= kExecutableSignatureSize && std::memcmp(head, kExecutableSignature, kExecutableSignatureSize) == 0;
  if (got >= kMinHeaderFile && head[0] == kHeaderLength && std::memcmp(head + 1, kHeaderText, kHeaderTextSize) == 0) {
    verdict.Recognised = true;
    return verdict;
  }

  char start[kZipSignatureSize];
  if (!Seek(file, 0) || !Read(file, start, kZipSignatureSize, got)) return verdict;
  const bool zipStart = got == kZipSignatureSize && std::memcmp(start, kZipSignature, kZipSignatureSize) == 0;
  LONGLONG size = 0;
  if (!Size(file, size) || size < kMinLegacyFile) return verdict;
  char tail[kLegacyMarkerSize];
  if (!Seek(file, size - kLegacyMarkerSize) || !Read(file, tail, kLegacyMarkerSize, got)) return verdict;
  verdict.Recognised =
      zipStart && got == kLegacyMarkerSize && std::memcmp(tail, kLegacyMarker, kLegacyMarkerSize) == 0;
  return verdict;
}

// Four upper-case hexadecimal digits with leading zeros.
void AppendHex4(std::string& out, WORD value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// What VerQueryValueA found at pointer, when that lies in the block with at least size
// bytes of the block from it. A damaged or crafted resource may point anywhere, so the
// pointer is compared as an address.
const BYTE* InBlock(const std::vector<BYTE>& block, const void* pointer, size_t size) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
  const uintptr_t start = reinterpret_cast<uintptr_t>(block.data());
  const uintptr_t end = start + block.size();
  if (!pointer || at < start || at >= end || end - at < size) return nullptr;
  return block.data() + (at - start);
}

const UINT kTranslationEntrySize = 4;  // language word, code-page word

bool DescriptionInBlock(const TVersionFunctions& version, std::vector<BYTE>& block, std::string& text);

// A file's name as the file functions are given it: the caller's ANSI name while the
// ANSI functions take it, otherwise its UTF-16 form, which the wide functions take in its
// extended-length form. Every test of a file goes through one of these, whichever form
// of the name the caller had.
struct TFileName {
  bool ByAnsi = false;
  std::string Ansi;       // while ByAnsi
  std::wstring Wide;      // otherwise: as given, or converted once from the ANSI name
  std::wstring Extended;  // its extended-length form, which the wide functions are given
};

TFileName FromWide(const std::wstring& path) {
  TFileName name;
  name.Wide = path;
  // A user's file past MAX_PATH is found only by its extended-length form: Explorer is
  // not long-path aware, and a plain name that long fails as if the file were not there.
  name.Extended = ExtendedLengthForm(path);
  return name;
}

// The ANSI functions take a name only while its UTF-16 form is shorter than MAX_PATH
// (they convert it through a buffer of that size): a longer ANSI name is told by its
// UTF-16 form, converted here once.
TFileName FromAnsi(const std::string& path) {
  TFileName name;
  name.ByAnsi = true;
  name.Ansi = path;
  if (path.size() < MAX_PATH) return name;  // a byte gives at most one UTF-16 unit
  const int n = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (n < MAX_PATH) return name;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0], n) != n) return name;
  return FromWide(wide);
}

// Others may go on reading and writing the file while we look at its bytes.
HANDLE OpenForReading(const TFileName& name) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  return name.ByAnsi ? CreateFileA(name.Ansi.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                     : CreateFileW(name.Extended.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The "FileDescription" of the first translation only; false when the file has no
// version information, no translation, or no such string in the first one. Without the
// system's version.dll no file has version information. The ANSI and the wide functions
// fill the same block, which the ANSI query reads.
bool ReadFileDescription(const TFileName& name, std::string& text) {
  TVersionFunctions version;
  if (!GetVersionFunctions(version)) return false;
  DWORD ignored = 0;
  const DWORD size = name.ByAnsi ? version.GetInfoSize(name.Ansi.c_str(), &ignored)
                                 : version.GetInfoSizeW(name.Extended.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<BYTE> block(size, 0);
  const BOOL filled = name.ByAnsi ? version.GetInfo(name.Ansi.c_str(), 0, size, block.data())
                                  : version.GetInfoW(name.Extended.c_str(), 0, size, block.data());
  if (!filled) return false;
  return DescriptionInBlock(version, block, text);
}

bool ReadFileDescriptionOrNone(const TFileName& name, std::string& text) {
  try {
    return ReadFileDescription(name, text);
  } catch (...) {
    return false;  // unreadable version information counts as none
  }
}

// The file-name part of a wide path without its extension, as FileNameWithoutExtension.
std::wstring WideNameWithoutExtension(const std::wstring& path) {
  const size_t delimiter = path.find_last_of(L"\\:");
  const size_t nameStart = delimiter == std::wstring::npos ? 0 : delimiter + 1;
  const size_t dot = path.find_last_of(L'.');
  const size_t nameEnd = dot == std::wstring::npos || dot < nameStart ? path.size() : dot;
  return path.substr(nameStart, nameEnd - nameStart);
}

// Whether the name, without its folder and extension, is text (plain ASCII). The
// ANSI name is split by the code page's lead bytes, the UTF-16 one by its characters.
bool NameIs(const TFileName& name, const char* text) {
  if (name.ByAnsi) return FileNameWithoutExtension(name.Ansi) == text;
  const std::wstring wideText(text, text + std::strlen(text));
  return WideNameWithoutExtension(name.Wide) == wideText;
}

// The three tests, in their order, on the file of either form of name.
bool IsProductFile(const TFileName& name) {
  TByteVerdict verdict;
  {
    vcl::TAutoHandle file(OpenForReading(name));
    if (file.Valid()) verdict = TestProductBytes(file.Get());
  }
  if (verdict.Recognised) return true;
  // A file that cannot carry a version resource is judged by its name alone, as the
  // version test would judge it, without loading the file as an image.
  std::string description;
  const bool described = verdict.MayHaveVersionResource && ReadFileDescriptionOrNone(name, description);
  return described ? description == kSfxDescription : NameIs(name, kSfxDescription);
}

} // namespace

bool IsEncryptedFile(const std::wstring& path) {
  try {
    return IsProductFile(FromWide(path));
  } catch (...) {
    return false;  // a menu build must go on: what could not be judged is not ours
  }
}

bool IsEncryptedFile(const std::string& path) {
  try {
    return IsProductFile(FromAnsi(path));
  } catch (...) {
    return false;  // a menu build must go on: what could not be judged is not ours
  }
}

namespace {

bool DescriptionInBlock(const TVersionFunctions& version, std::vector<BYTE>& block, std::string& text) {
  // VerQueryValueA writes the ANSI form of a Unicode string into the block's second half,
  // at the offset that the root's own length gives (the size asked for is twice the
  // resource and four bytes): a crafted root longer than the resource would have it write
  // past the block. Such a root is no version information.
  const size_t size = block.size();
  if (size < sizeof(DWORD) + sizeof(WORD)) return false;
  WORD rootLength = 0;
  std::memcpy(&rootLength, block.data(), sizeof rootLength);
  if (rootLength > (size - sizeof(DWORD)) / 2) return false;

  void* value = nullptr;
  UINT length = 0;
  if (!version.QueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length) ||
      length < kTranslationEntrySize)
    return false;
  // A table that does not fit in the block is no translation.
  const BYTE* entry = InBlock(block, value, kTranslationEntrySize);
  if (!entry) return false;
  WORD translation[2];
  std::memcpy(translation, entry, sizeof translation);
  std::string name = "\\StringFileInfo\\";
  AppendHex4(name, translation[0]);
  AppendHex4(name, translation[1]);
  name += "\\";
  name += VersionInfoKeys[kFileDescriptionKey];

  value = nullptr;
  if (!version.QueryValue(block.data(), name.c_str(), &value, &length)) return false;
  // The string lies in the block; never read past its end, even without a terminator.
  const char* found = reinterpret_cast<const char*>(InBlock(block, value, 1));
  if (!found) return false;
  const char* blockEnd = reinterpret_cast<const char*>(block.data() + block.size());
  const size_t limit = std::min(kMaxVersionText, static_cast<size_t>(blockEnd - found));
  text.assign(found, static_cast<size_t>(std::find(found, found + limit, '\0') - found));
  return true;
}

} // namespace

std::string FileNameWithoutExtension(const std::string& path, UINT codePage) {
  // Only a scan from the start knows which bytes are trail bytes of a double-byte character.
  size_t nameStart = 0;
  size_t dot = std::string::npos;
  size_t i = 0;
  while (i < path.size()) {
    const BYTE c = static_cast<BYTE>(path[i]);
    if (i + 1 < path.size() && IsDBCSLeadByteEx(codePage, c)) {
      i += 2;
      continue;
    }
    if (c == '\\' || c == ':') {
      nameStart = i + 1;
      dot = std::string::npos;
    } else if (c == '.') {
      dot = i;
    }
    ++i;
  }
  const size_t nameEnd = dot == std::string::npos ? path.size() : dot;
  return path.substr(nameStart, nameEnd - nameStart);
}

bool GetVersionInfoString(const std::string& path, bool useNameFallback, std::string& text) {
  bool success = false;
  try {
    std::string found;
    if (ReadFileDescriptionOrNone(FromAnsi(path), found)) {
      text = found;
      success = true;
    }
  } catch (...) {
    success = false;  // unreadable version information counts as none
  }
  if (!success && useNameFallback) {
    text = FileNameWithoutExtension(path);
    success = true;
  }
  return success;
}

} // namespace environment
