// Recognition of the product's files, judged on real files: byte patterns, files other
// processes hold open, files of 2 GiB and more, and real executables with version resources.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <string>
#include <utility>
#include <vector>

#include "environment/EncryptedFileRecognition.h"
#include "support/ImportPatch.h"
#include "support/ModulePaths.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "vcl/AutoHandle.h"

using environment::FileNameWithoutExtension;
using environment::GetVersionInfoString;
using environment::IsEncryptedFile;
using testsupport::BinDir;
using testsupport::TTempDir;
using testsupport::WriteSparseFile;

namespace {

const std::string kZipHeader("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
const std::string kZipBody = kZipHeader + std::string(40, '\x5A') + "PK\x05\x06" + std::string(18, '\0');
const std::string kMarker = "Tessmar99";
const std::string kSfx = "Vanterholm SFX";

// Whether nobody, this program included, still has the file open.
bool NobodyHoldsOpen(const std::string& path) {
  vcl::TAutoHandle f(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return f.Valid();
}

// The path of a probe executable of this build, copied into dir under the given name.
std::string CopyProbe(const TTempDir& dir, const std::string& probe, const std::string& name) {
  const std::string target = dir / name;
  CopyFileA((BinDir() + "probe_" + probe + ".exe").c_str(), target.c_str(), FALSE);
  return target;
}

// Another process that holds a file open until this object ends.
class THeldFile {
public:
  // mode: "exclusive" (shares nothing) or "writer" (writes, lets others read).
  THeldFile(const std::string& path, const char* mode) {
    static LONG counter = 0;
    const std::string tag = "vdz_holder_" + std::to_string(GetCurrentProcessId()) + "_" +
                            std::to_string(InterlockedIncrement(&counter));
    FReady.Reset(CreateEventA(nullptr, TRUE, FALSE, (tag + "_ready").c_str()));
    FRelease.Reset(CreateEventA(nullptr, TRUE, FALSE, (tag + "_release").c_str()));
    std::string cmd = "\"" + BinDir() + "file_holder.exe\" " + mode + " \"" + path + "\" " + tag + "_ready " + tag +
                      "_release";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    CloseHandle(pi.hThread);
    FProcess.Reset(pi.hProcess);
    HANDLE waits[2] = {FReady.Get(), FProcess.Get()};
    FHeld = WaitForMultipleObjects(2, waits, FALSE, testsupport::kGenerousWaitMs) == WAIT_OBJECT_0;
  }
  ~THeldFile() {
    SetEvent(FRelease.Get());
    if (FProcess.Valid()) WaitForSingleObject(FProcess.Get(), testsupport::kGenerousWaitMs);
  }
  bool Held() const { return FHeld; }

private:
  vcl::TAutoHandle FReady, FRelease, FProcess;
  bool FHeld = false;
};

// Stands in for this program's file functions while it lives: records what ReadFile is
// asked for, and makes one kind of call fail. A failing read still fills the buffer, so a
// caller that ignores the failure is caught.
class TFileCallFaults {
public:
  enum TFault { fNone, fFirstRead, fThirdRead, fSize, fSeek };

  explicit TFileCallFaults(TFault fault)
      : FFault(fault),
        FRead(GetModuleHandleA(nullptr), "kernel32.dll", "ReadFile", reinterpret_cast<void*>(&Read)),
        FSize(GetModuleHandleA(nullptr), "kernel32.dll", "GetFileSize", reinterpret_cast<void*>(&Size)),
        FSeek(GetModuleHandleA(nullptr), "kernel32.dll", "SetFilePointer", reinterpret_cast<void*>(&Seek)) {
    Active = this;
  }
  ~TFileCallFaults() { Active = nullptr; }
  bool Applied() const { return FRead.Applied() && FSize.Applied() && FSeek.Applied(); }
  const std::vector<DWORD>& ReadRequests() const { return FReadRequests; }

private:
  typedef BOOL(WINAPI* TRead)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  typedef DWORD(WINAPI* TSize)(HANDLE, LPDWORD);
  typedef DWORD(WINAPI* TSeek)(HANDLE, LONG, PLONG, DWORD);

  static BOOL WINAPI Read(HANDLE f, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    Active->FReadRequests.push_back(size);
    BOOL ok = reinterpret_cast<TRead>(Active->FRead.Original())(f, buffer, size, got, overlapped);
    const size_t n = Active->FReadRequests.size();
    if ((Active->FFault == fFirstRead && n == 1) || (Active->FFault == fThirdRead && n == 3)) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    return ok;
  }
  static DWORD WINAPI Size(HANDLE f, LPDWORD high) {
    if (Active->FFault != fSize) return reinterpret_cast<TSize>(Active->FSize.Original())(f, high);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_FILE_SIZE;
  }
  static DWORD WINAPI Seek(HANDLE f, LONG low, PLONG high, DWORD method) {
    if (Active->FFault != fSeek) return reinterpret_cast<TSeek>(Active->FSeek.Original())(f, low, high, method);
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }

  static TFileCallFaults* Active;
  TFault FFault;
  std::vector<DWORD> FReadRequests;
  testsupport::TImportPatch FRead, FSize, FSeek;
};
TFileCallFaults* TFileCallFaults::Active = nullptr;

} // namespace

TEST(ByteSignatures, AreMatchedExactly) {
  struct Case {
    const char* what;
    std::string bytes;
    bool recognised;
  };
  const Case cases[] = {
      {"empty file", "", false},
      {"header alone, 4 bytes", std::string("\x06Zql", 4), true},
      {"header with its whole text", std::string("\x06ZqlX7q", 7), true},
      {"header followed by data", std::string("\x06ZqlX7q", 7) + std::string(500, '\xA5'), true},
      {"header letters upper case", std::string("\x06\x5A\x51\x4C", 4), false},
      {"count 5", std::string("\x05Zql", 4), false},
      {"count 7", std::string("\x07ZqlX7qA", 8), false},
      {"header text without count", "ZqlX7q", false},
      {"header one byte in", std::string("\x00\x06Zql", 5), false},
      {"1 byte", std::string("\x06", 1), false},
      {"2 bytes", std::string("\x06Z", 2), false},
      {"3 bytes", std::string("\x06Zq", 3), false},
      {"zip archive with the marker at the end", kZipBody + kMarker, true},
      {"zip archive with the marker one byte before the end", kZipBody + kMarker + "x", false},
      {"ordinary zip archive", kZipBody, false},
      {"marker without zip signature", "XXXXXXXX" + kMarker, false},
      {"PK and the marker, 11 bytes", "PK" + kMarker, true},
      {"P and the marker, 10 bytes", "P" + kMarker, false},
      {"PK and a short marker, 10 bytes", "PKTessmar9", false},
      {"marker in lower case", "PKtessmar99", false},
      {"signature in lower case", "pkTessmar99", false},
      {"PK alone", "PK", false},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.WriteFile("sample.bin", c.bytes);
    EXPECT_EQ(IsEncryptedFile(path), c.recognised);
    EXPECT_TRUE(NobodyHoldsOpen(path)) << "the file was left open";
    std::string after;
    ASSERT_TRUE(testsupport::ReadFileBytes(path, after));
    EXPECT_EQ(after, c.bytes) << "the file was changed";
  }
}

TEST(ByteSignatures, FilesOf2GiBAndMoreAreJudgedByTheirTrueSize) {
  const LONGLONG k2GiB = 0x80000000LL;
  const LONGLONG k4GiB = 0x100000000LL;
  struct Case {
    const char* what;
    LONGLONG size;
    std::vector<std::pair<LONGLONG, std::string>> pieces;
    bool recognised;
  };
  const Case cases[] = {
      {"2 GiB + 20 with the marker at the end", k2GiB + 20, {{0, kZipHeader}, {k2GiB + 11, kMarker}}, true},
      {"4 GiB + 20 with the marker at the end", k4GiB + 20, {{0, kZipHeader}, {k4GiB + 11, kMarker}}, true},
      // Where a size cut to 32 bits (20) would look for the marker.
      {"4 GiB + 20 with the marker at offset 11 only", k4GiB + 20, {{0, kZipHeader + "x" + kMarker}}, false},
      {"2 GiB + 20 with the marker but no signature", k2GiB + 20, {{k2GiB + 11, kMarker}}, false},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "large.bin";
    ASSERT_TRUE(WriteSparseFile(path, c.size, c.pieces));
    EXPECT_EQ(IsEncryptedFile(path), c.recognised);
    DeleteFileA(path.c_str());
  }
}

TEST(ByteSignatures, ReadNoMoreThan18Bytes) {
  TTempDir dir;
  const std::string path = dir.WriteFile("sample.bin", kZipBody);  // passes no test: every read happens
  TFileCallFaults spy(TFileCallFaults::fNone);
  ASSERT_TRUE(spy.Applied());
  EXPECT_FALSE(IsEncryptedFile(path));
  DWORD total = 0;
  for (DWORD n : spy.ReadRequests()) total += n;
  EXPECT_LE(spy.ReadRequests().size(), 3u);
  EXPECT_LE(total, 18u);
}

TEST(ByteSignatures, AFailingCallEndsThemAndTheFileIsClosed) {
  struct Case {
    const char* what;
    TFileCallFaults::TFault fault;
    std::string bytes;
  };
  const Case cases[] = {
      {"the header read fails", TFileCallFaults::fFirstRead, std::string("\x06ZqlX7q", 7)},
      {"the marker read fails", TFileCallFaults::fThirdRead, "PK" + kMarker},
      {"the size is unknown", TFileCallFaults::fSize, "PK" + kMarker},
      {"seeking fails", TFileCallFaults::fSeek, "PK" + kMarker},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.WriteFile("sample.bin", c.bytes);
    {
      TFileCallFaults faults(c.fault);
      ASSERT_TRUE(faults.Applied());
      EXPECT_FALSE(IsEncryptedFile(path));
    }
    EXPECT_TRUE(NobodyHoldsOpen(path)) << "the file was left open";
    EXPECT_TRUE(IsEncryptedFile(path)) << "the same file without the fault";
  }
}

TEST(FilesInUse, AreJudgedByTheirVersionResourceWhenTheyCannotBeOpened) {
  TTempDir dir;
  const std::string header("\x06ZqlX7q", 7);
  const std::string locked = dir.WriteFile("locked.bin", header);
  const std::string lockedSfx = dir.WriteFile(kSfx + ".exe", header);
  const std::string lockedProbe = CopyProbe(dir, "exact", "probe.bin");

  THeldFile holdLocked(locked, "exclusive");
  THeldFile holdSfx(lockedSfx, "exclusive");
  THeldFile holdProbe(lockedProbe, "exclusive");
  ASSERT_TRUE(holdLocked.Held() && holdSfx.Held() && holdProbe.Held());
  ASSERT_FALSE(NobodyHoldsOpen(locked));

  EXPECT_FALSE(IsEncryptedFile(locked)) << "its header cannot be read";
  EXPECT_TRUE(IsEncryptedFile(lockedSfx)) << "its name still tells";
  EXPECT_FALSE(IsEncryptedFile(lockedProbe)) << "nor can its version resource be read";
}

TEST(FilesInUse, AFileAnotherProcessWritesIsStillRead) {
  TTempDir dir;
  const std::string path = dir.WriteFile("written.bin", std::string("\x06ZqlX7q", 7));
  THeldFile writer(path, "writer");
  ASSERT_TRUE(writer.Held());
  EXPECT_TRUE(IsEncryptedFile(path));
}

TEST(Directories, AreJudgedByTheirName) {
  TTempDir dir;
  EXPECT_TRUE(IsEncryptedFile(dir.MakeDir(kSfx)));
  EXPECT_FALSE(IsEncryptedFile(dir.MakeDir("Documents")));
}

TEST(VersionResource, TheFirstTranslationsFileDescriptionDecides) {
  struct Case {
    const char* probe;
    bool recognised;
  };
  const Case cases[] = {
      {"exact", true},
      {"german", true},
      {"neutral", true},
      {"one_more_character", false},
      {"other_case", false},
      {"second_translation", false},
      {"no_translation", false},
      {"long_text", false},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    // Whatever the file is called: the name must not be what recognises it.
    const std::string path = CopyProbe(dir, c.probe, "renamed.dat");
    EXPECT_EQ(IsEncryptedFile(path), c.recognised);
  }
}

TEST(VersionResource, GivesTheTextUpToItsFirst256Characters) {
  struct Case {
    const char* probe;
    bool found;
    std::string text;
  };
  std::string digits;
  for (int i = 0; i < 30; ++i) digits += "0123456789";
  const Case cases[] = {
      {"exact", true, kSfx},
      {"neutral", true, kSfx},
      {"one_more_character", true, kSfx + " "},
      {"long_text", true, digits.substr(0, 256)},
      {"second_translation", false, "untouched"},
      {"no_translation", false, "untouched"},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    std::string text = "untouched";
    EXPECT_EQ(GetVersionInfoString(CopyProbe(dir, c.probe, "probe.exe"), false, text), c.found);
    EXPECT_EQ(text, c.text);
  }
}

TEST(VersionResource, TheNameCountsOnlyWhenTheResourceGivesNoDescription) {
  struct Case {
    const char* probe;
    bool recognised;
  };
  const Case cases[] = {
      {"one_more_character", false},  // a description was read: the name is not looked at
      {"other_case", false},
      {"second_translation", true},  // no description in the first translation
      {"no_translation", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    TTempDir dir;
    EXPECT_EQ(IsEncryptedFile(CopyProbe(dir, c.probe, kSfx + ".exe")), c.recognised);
  }
}

TEST(NameFallback, FilesWithoutVersionInformationAreJudgedByTheirName) {
  struct Case {
    std::string name;
    bool recognised;
  };
  const Case cases[] = {
      {kSfx + ".exe", true},
      {kSfx, true},
      {kSfx + ".zql", true},
      {kSfx + ".exe.bak", false},
      {"vanterholm sfx.exe", false},
      {kSfx + "1.exe", false},
      {"Setup.exe", false},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.WriteFile(c.name, "MZ but no executable");
    EXPECT_EQ(IsEncryptedFile(path), c.recognised);
    EXPECT_EQ(IsEncryptedFile(dir / ("missing\\" + c.name)), c.recognised) << "a path that names nothing";
  }
}

TEST(NameFallback, IsTakenOnlyWhenAskedFor) {
  TTempDir dir;
  const std::string path = dir.WriteFile("Report.final.txt", "text");
  std::string text = "untouched";
  EXPECT_FALSE(GetVersionInfoString(path, false, text));
  EXPECT_EQ(text, "untouched");
  EXPECT_TRUE(GetVersionInfoString(path, true, text));
  EXPECT_EQ(text, "Report.final");
}

TEST(NameFallback, FindsTheNameByTheCodePagesLeadBytes) {
  struct Case {
    UINT codePage;
    std::string path;
    std::string name;
  };
  const Case cases[] = {
      {1252, "C:\\Data\\Report.txt", "Report"},
      {1252, "C:Report.txt", "Report"},
      {1252, "Report", "Report"},
      {1252, "C:\\Data.old\\Report", "Report"},
      {1252, "C:\\Data\\archive.tar.gz", "archive.tar"},
      {1252, "C:\\Data\\.profile", ""},
      {1252, "C:\\Data\\", ""},
      {1252, "\\\\SERVER\\SHARE\\J\xFCrgen.doc", "J\xFCrgen"},
      // In Shift-JIS 0x95 0x5C and 0x83 0x5C are single characters: their 0x5C is no "\".
      {932, "C:\\Data\\\x95\x5C" "abc.exe", "\x95\x5C" "abc"},
      {932, "C:\\\x83\x5C.txt", "\x83\x5C"},
      {932, "C:\\\x83\x5C\\x.txt", "x"},
      {932, "C:\\Data\\ab\x83", "ab\x83"},  // a lead byte without its trail byte
      // The same in Big5, where 0xB3 0x5C is one character.
      {950, "C:\\Data\\\xB3\x5C.exe", "\xB3\x5C"},
      // In code page 1252 the same bytes are two characters, and 0x5C is a "\".
      {1252, "C:\\Data\\\x95\x5C" "abc.exe", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileNameWithoutExtension(c.path, c.codePage), c.name) << "code page " << c.codePage;
  }
}

// The menu asks by the ANSI name where the system's code page carries it and by the
// UTF-16 name otherwise: both must give the same answer for the same file.
TEST(NameForms, TheAnsiAndTheUtf16NameOfAFileGetTheSameAnswer) {
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;  // "": a version probe; "<dir>": a directory; "<none>": nothing there
    const char* probe;
    bool recognised;
  };
  const Case cases[] = {
      {"encrypted file", "secret.dat", std::string("\x06ZqlX7q", 7), nullptr, true},
      {"legacy archive", "packed.zip", kZipBody + kMarker, nullptr, true},
      {"ordinary zip archive", "plain.zip", kZipBody, nullptr, false},
      {"empty file", "empty.bin", std::string(), nullptr, false},
      {"self-decrypting executable, renamed", "renamed.dat", "", "exact", true},
      {"description one character longer, by the product's name", kSfx + ".exe", "", "one_more_character", false},
      {"no description in the first translation, by the product's name", kSfx + ".exe", "", "second_translation",
       true},
      {"no version resource, by the product's name", kSfx + ".exe", "MZ but no executable", nullptr, true},
      {"no executable, by the product's name with two extensions", kSfx + ".exe.bak", "text", nullptr, false},
      {"no executable, by the product's name", kSfx, "text", nullptr, true},
      {"directory by the product's name", kSfx + " dir", "<dir>", nullptr, false},
      {"directory named as the product", kSfx, "<dir>", nullptr, true},
      {"nothing there, by the product's name", kSfx + ".exe", "<none>", nullptr, true},
      {"nothing there", "missing.exe", "<none>", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    std::string path;
    if (c.probe) path = CopyProbe(dir, c.probe, c.name);
    else if (c.bytes == "<dir>") path = dir.MakeDir(c.name);
    else if (c.bytes == "<none>") path = dir / c.name;
    else path = dir.WriteFile(c.name, c.bytes);
    std::wstring wide(path.size(), L'\0');  // as the shell converts it, by the ANSI code page
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                                        &wide[0], static_cast<int>(wide.size()))));
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(IsEncryptedFile(path), c.recognised) << "by the ANSI name";
    EXPECT_EQ(IsEncryptedFile(wide), c.recognised) << "by the UTF-16 name";
  }
}
