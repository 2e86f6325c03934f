// What a file system can hand the recognition: empty and tiny files, files locked by
// someone else, files of 2 GiB and more, and executables whose version resource is cut
// short or garbage. Each has a stated verdict and none may crash the menu build.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "environment/EncryptedFileRecognition.h"
#include "support/ModulePaths.h"
#include "support/TempDir.h"
#include "vcl/AutoHandle.h"

using environment::IsEncryptedFile;
using testsupport::TTempDir;

namespace {

const std::string kHeader("\x06Zql", 4);
const std::string kMarker = "Tessmar99";

struct TTinyCase {
  std::string Name;
  std::string Bytes;
  bool Recognised;
};

// For every length from 0 to 20: zeros, a cut header, a cut executable signature, and a
// legacy archive wherever one fits.
std::vector<TTinyCase> TinyFiles() {
  std::vector<TTinyCase> cases;
  for (size_t n = 0; n <= 20; ++n) {
    const std::string len = std::to_string(n);
    cases.push_back({"zeros " + len, std::string(n, '\0'), false});
    cases.push_back({"0xFF " + len, std::string(n, '\xFF'), false});
    std::string header = kHeader + "abc" + std::string(20, '\0');
    cases.push_back({"header cut to " + len, header.substr(0, n), n >= kHeader.size()});
    std::string exe = "MZ" + std::string(20, '\x90');
    cases.push_back({"MZ cut to " + len, exe.substr(0, n), false});
    if (n >= 2 + kMarker.size()) cases.push_back({"legacy " + len, "PK" + std::string(n - 11, 'z') + kMarker, true});
  }
  return cases;
}

// The offset of the first UTF-16 occurrence of text in bytes.
size_t FindWide(const std::string& bytes, const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string(1, c) + '\0';
  return bytes.find(wide);
}

std::string ProbeBytes() {
  std::string bytes;
  testsupport::ReadFileBytes(testsupport::BinDir() + "probe_exact.exe", bytes);
  return bytes;
}

struct TDamage {
  const char* Name;
  // Damages the probe's bytes; root is the offset of the "VS_VERSION_INFO" key.
  void (*Apply)(std::string& bytes, size_t root);
};

void WriteWord(std::string& bytes, size_t at, WORD value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// A VS_VERSIONINFO block begins with its length, its value's length and its type, then
// the key: the length lies six bytes before the key.
const TDamage kDamages[] = {
    {"cut in the middle of the version resource", [](std::string& b, size_t root) { b.resize(root + 40); }},
    {"cut right after the resource's key", [](std::string& b, size_t root) { b.resize(root + 32); }},
    {"root length 0", [](std::string& b, size_t root) { WriteWord(b, root - 6, 0); }},
    {"root length 1", [](std::string& b, size_t root) { WriteWord(b, root - 6, 1); }},
    {"root length 0xFFFF", [](std::string& b, size_t root) { WriteWord(b, root - 6, 0xFFFF); }},
    {"value length 0xFFFF", [](std::string& b, size_t root) { WriteWord(b, root - 4, 0xFFFF); }},
    {"0xFF over everything after the key",
     [](std::string& b, size_t root) {
       for (size_t i = root + 32; i < b.size() && i < root + 2048; ++i) b[i] = '\xFF';
     }},
    {"no string table", [](std::string& b, size_t) { b[FindWide(b, "StringFileInfo")] = 'X'; }},
    {"no translation list", [](std::string& b, size_t) { b[FindWide(b, "Translation")] = 'X'; }},
    {"no description", [](std::string& b, size_t) { b[FindWide(b, "FileDescription")] = 'X'; }},
};

} // namespace

TEST(BadFiles, EmptyAndTinyFilesAreJudgedByTheirBytes) {
  TTempDir dir("tiny");
  for (const TTinyCase& c : TinyFiles()) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.WriteFile("tiny.bin", c.Bytes);
    EXPECT_EQ(IsEncryptedFile(path), c.Recognised);
  }
}

// A file nobody may open alongside: the byte tests cannot run, and the version test has
// only the name to go by.
TEST(BadFiles, ALockedFileIsJudgedByItsNameAlone) {
  TTempDir dir("locked");
  struct TLocked {
    std::string Name;
    bool Recognised;
  };
  const TLocked cases[] = {{"encrypted.bin", false}, {"Vanterholm SFX.exe", true}, {"Vanterholm SFX", true}};
  for (const TLocked& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.WriteFile(c.Name, kHeader + "abc");
    vcl::TAutoHandle lock(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock.Valid());
    EXPECT_EQ(IsEncryptedFile(path), c.Recognised);
  }
}

TEST(BadFiles, FilesOfTwoGibibytesAndMoreAreJudgedByTheirTrueSize) {
  const LONGLONG k2GiB = 2LL << 30, k4GiB = 4LL << 30;
  struct TLarge {
    const char* Name;
    LONGLONG Size;
    std::vector<std::pair<LONGLONG, std::string>> Pieces;
    bool Recognised;
  };
  const std::vector<TLarge> cases = {
      {"2 GiB of nothing", k2GiB, {}, false},
      {"2 GiB - 1 legacy archive", k2GiB - 1, {{0, "PK"}, {k2GiB - 10, kMarker}}, true},
      {"2 GiB legacy archive", k2GiB, {{0, "PK"}, {k2GiB - 9, kMarker}}, true},
      {"4 GiB + 9 legacy archive", k4GiB + 9, {{0, "PK"}, {k4GiB, kMarker}}, true},
      {"4 GiB with its header", k4GiB, {{0, kHeader}}, true},
      {"4 GiB executable signature only", k4GiB, {{0, "MZ"}}, false},
  };
  TTempDir dir("large");
  for (const TLarge& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir / "large.bin";
    ASSERT_TRUE(testsupport::WriteSparseFile(path, c.Size, c.Pieces));
    EXPECT_EQ(IsEncryptedFile(path), c.Recognised);
    DeleteFileA(path.c_str());
  }
}

// A self-decrypting executable whose version resource is damaged is no longer told by
// its description; only a name that is the description itself still counts.
TEST(BadFiles, DamagedVersionResourcesFallBackToTheName) {
  const std::string probe = ProbeBytes();
  ASSERT_FALSE(probe.empty());
  const size_t root = FindWide(probe, "VS_VERSION_INFO");
  ASSERT_NE(root, std::string::npos);
  TTempDir dir("damaged");
  {
    const std::string intact = dir.WriteFile("intact.exe", probe);
    ASSERT_TRUE(IsEncryptedFile(intact)) << "the undamaged probe is recognised";
  }
  for (const TDamage& damage : kDamages) {
    SCOPED_TRACE(damage.Name);
    std::string bytes = probe;
    damage.Apply(bytes, root);
    EXPECT_FALSE(IsEncryptedFile(dir.WriteFile("damaged.exe", bytes)));
    EXPECT_TRUE(IsEncryptedFile(dir.WriteFile("Vanterholm SFX.exe", bytes)));
    DeleteFileA((dir / "Vanterholm SFX.exe").c_str());
  }
}
