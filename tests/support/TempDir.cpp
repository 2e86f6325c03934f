#include "support/TempDir.h"

#include <winioctl.h>

#include "vcl/AutoHandle.h"

namespace testsupport {

TTempDir::TTempDir(const std::string& hint) {
  char tmp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tmp);
  static LONG counter = 0;
  for (;;) {
    char name[MAX_PATH * 2];
    wsprintfA(name, "%s%s%lu_%ld", tmp, hint.c_str(), GetCurrentProcessId(), InterlockedIncrement(&counter));
    if (CreateDirectoryA(name, nullptr)) {
      FPath = name;
      return;
    }
  }
}

TTempDir::~TTempDir() { RemoveTree(FPath); }

std::string TTempDir::WriteFile(const std::string& name, const std::string& bytes) const {
  std::string path = *this / name;
  WriteFileBytes(path, bytes);
  return path;
}

std::string TTempDir::MakeDir(const std::string& name) const {
  std::string path = *this / name;
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  vcl::TAutoHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (f.Valid() && !bytes.empty()) ::WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool WriteSparseFile(const std::string& path, LONGLONG size,
                     const std::vector<std::pair<LONGLONG, std::string>>& pieces) {
  vcl::TAutoHandle f(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.Valid()) return false;
  DWORD returned = 0;
  if (!DeviceIoControl(f.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr)) return false;
  LARGE_INTEGER end;
  end.QuadPart = size;
  if (!SetFilePointerEx(f.Get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(f.Get())) return false;
  for (const auto& piece : pieces) {
    LARGE_INTEGER at;
    at.QuadPart = piece.first;
    DWORD written = 0;
    if (!SetFilePointerEx(f.Get(), at, nullptr, FILE_BEGIN) ||
        !::WriteFile(f.Get(), piece.second.data(), static_cast<DWORD>(piece.second.size()), &written, nullptr) ||
        written != piece.second.size())
      return false;
  }
  return true;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  vcl::TAutoHandle f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.Valid()) return false;
  bytes.clear();
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(f.Get(), buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  return true;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(folder + "\\" + fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return names;
}

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fd.cFileName;
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
      else {
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(path.c_str());
}

namespace {
const wchar_t* const kTempNames[2] = {L"TMP", L"TEMP"};
}

TSavedTemp::TSavedTemp() {
  for (int i = 0; i < 2; ++i) {
    wchar_t value[32768];
    const DWORD n = GetEnvironmentVariableW(kTempNames[i], value, 32768);
    FHad[i] = n != 0;
    FValue[i].assign(value, n);
  }
}

TSavedTemp::~TSavedTemp() {
  for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(kTempNames[i], FHad[i] ? FValue[i].c_str() : nullptr);
}

void TSavedTemp::Point(const std::wstring& folder) {
  for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(kTempNames[i], folder.c_str());
}

} // namespace testsupport
