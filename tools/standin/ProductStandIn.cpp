// Stands in for the product's executable. It writes where it was started from, its
// command line and its working directory to the file named by VIDADAZUROVA_PRODUCT_RECORD
// (appending, one record after another), so a test can see exactly what the menu started.
// Like the product, a program without a manifest that takes ANSI names, it opens its list
// file and every item the list names with the ANSI functions, and records what it read
// there: a test sees which file the product would have encrypted or wiped.
#include <windows.h>

#include <string>

namespace {

// The list file after "/filelist=", unquoted, up to the next switch.
std::string ListFileOf(const std::string& commandLine) {
  const size_t at = commandLine.find("/filelist=");
  if (at == std::string::npos) return std::string();
  const size_t start = at + 10;
  const size_t end = commandLine.find(" /", start);
  return commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Up to 64 bytes of the file, line breaks shown as "|"; "!" and the error when it does not open.
std::string FirstBytes(const std::string& path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "!" + std::to_string(GetLastError());
  char bytes[64];
  DWORD got = 0;
  std::string text;
  if ((GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0 && ReadFile(f, bytes, sizeof bytes, &got, nullptr))
    text.assign(bytes, got);
  CloseHandle(f);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = '|';
  return text;
}

std::string WhatItRead(const std::string& listFile) {
  if (listFile.empty()) return std::string();
  HANDLE f = CreateFileA(listFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "list=!" + std::to_string(GetLastError()) + "\n";
  std::string list;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) list.append(buffer, got);
  CloseHandle(f);
  std::string text;
  for (size_t at = 0; at < list.size();) {
    const size_t end = list.find("\r\n", at);
    if (end == std::string::npos) break;
    text += "read=" + FirstBytes(list.substr(at, end - at)) + "\n";
    at = end + 2;
  }
  return text;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char record[MAX_PATH * 4] = {};
  if (!GetEnvironmentVariableA("VIDADAZUROVA_PRODUCT_RECORD", record, sizeof record)) return 2;
  char self[MAX_PATH * 4] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  char cwd[MAX_PATH * 4] = {};
  GetCurrentDirectoryA(sizeof cwd, cwd);
  const std::string commandLine = GetCommandLineA();
  std::string text = std::string("exe=") + self + "\ncmdline=" + commandLine + "\ncwd=" + cwd + "\n" +
                     WhatItRead(ListFileOf(commandLine)) + "end\n";

  // Several starts may race; the record is appended under an exclusive open.
  for (int attempt = 0; attempt < 200; ++attempt) {
    HANDLE f = CreateFileA(record, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      CloseHandle(f);
      return 0;
    }
    Sleep(10);
  }
  return 1;
}
