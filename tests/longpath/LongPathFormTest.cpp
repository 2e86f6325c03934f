// The extended-length forms of a user's paths: string rules only, the file system is not asked.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "environment/LongPath.h"

using environment::ExtendedLengthForm;
using environment::WithoutExtendedPrefix;

namespace {

// A name of n characters, so that a path reaches the length a case needs.
std::wstring Name(size_t n) { return std::wstring(n, L'n'); }

// "C:\" + names up to exactly length characters.
std::wstring DrivePath(size_t length) { return L"C:\\" + Name(100) + L"\\" + Name(length - 3 - 101); }

struct TFormCase {
  const char* Name;
  std::wstring Path;
  std::wstring Expected;
};

TEST(ExtendedLengthForm, PrefixesFullPathsFromMaxPathOn) {
  const std::wstring deep = DrivePath(333);
  const std::wstring share = L"\\\\server\\share\\" + Name(120) + L"\\" + Name(150) + L".txt";
  const std::wstring tail = Name(120) + L"\\" + Name(150);
  const TFormCase cases[] = {
      {"short drive path", L"C:\\Users\\anna\\notes.txt", L"C:\\Users\\anna\\notes.txt"},
      {"one below MAX_PATH", DrivePath(MAX_PATH - 1), DrivePath(MAX_PATH - 1)},
      {"exactly MAX_PATH", DrivePath(MAX_PATH), L"\\\\?\\" + DrivePath(MAX_PATH)},
      {"deep drive path", deep, L"\\\\?\\" + deep},
      {"lower-case drive", L"d" + deep.substr(1), L"\\\\?\\d" + deep.substr(1)},
      {"share path", share, L"\\\\?\\UNC\\server\\share\\" + Name(120) + L"\\" + Name(150) + L".txt"},
      {"short share path", L"\\\\server\\share\\a.txt", L"\\\\server\\share\\a.txt"},
      {"already extended", L"\\\\?\\" + deep, L"\\\\?\\" + deep},
      {"already extended share", L"\\\\?\\UNC\\server\\share\\" + tail, L"\\\\?\\UNC\\server\\share\\" + tail},
      // The extended form takes "/" and "." literally: they are made plain first.
      {"forward slashes", L"C:/" + Name(120) + L"/" + Name(150), L"\\\\?\\C:\\" + Name(120) + L"\\" + Name(150)},
      {"dot components", L"C:\\" + Name(120) + L"\\.\\x\\..\\" + Name(150),
       L"\\\\?\\C:\\" + Name(120) + L"\\" + Name(150)},
      {"share with forward slashes", L"//server/share/" + tail, L"\\\\?\\UNC\\server\\share\\" + tail},
      // Nothing the shell hands over: left as it is, not resolved against a current folder.
      {"relative", Name(120) + L"\\" + Name(150), Name(120) + L"\\" + Name(150)},
      {"drive-relative", L"C:" + Name(120) + L"\\" + Name(150), L"C:" + Name(120) + L"\\" + Name(150)},
      {"device path", L"\\\\.\\" + tail, L"\\\\.\\" + tail},
      {"empty", L"", L""},
  };
  for (const TFormCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ExtendedLengthForm(c.Path), c.Expected);
  }
}

TEST(WithoutExtendedPrefix, GivesThePlainFormBack) {
  const TFormCase cases[] = {
      {"drive", L"\\\\?\\C:\\a\\b.txt", L"C:\\a\\b.txt"},
      {"share", L"\\\\?\\UNC\\server\\share\\a.txt", L"\\\\server\\share\\a.txt"},
      {"share, lower case", L"\\\\?\\unc\\server\\share\\a.txt", L"\\\\server\\share\\a.txt"},
      {"plain drive path", L"C:\\a\\b.txt", L"C:\\a\\b.txt"},
      {"plain share path", L"\\\\server\\share\\a.txt", L"\\\\server\\share\\a.txt"},
      // A volume's name has no plain form the product could take.
      {"volume", L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\a.txt",
       L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\a.txt"},
      {"prefix alone", L"\\\\?\\", L"\\\\?\\"},
      {"empty", L"", L""},
  };
  for (const TFormCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WithoutExtendedPrefix(c.Path), c.Expected);
  }
}

TEST(WithoutExtendedPrefix, UndoesExtendedLengthForm) {
  const std::wstring tail = Name(120) + L"\\" + Name(150) + L".txt";
  for (const std::wstring& path :
       {DrivePath(MAX_PATH), DrivePath(333), L"\\\\server\\share\\" + tail, std::wstring(L"C:\\short.txt")}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()).substr(0, 40));
    EXPECT_EQ(WithoutExtendedPrefix(ExtendedLengthForm(path)), path);
  }
}

} // namespace
