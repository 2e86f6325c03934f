#include "vcl/Classes.h"

#include <windows.h>

#include "vcl/AutoHandle.h"

namespace vcl {

std::string TStringList::Text() const {
  size_t total = 0;
  for (const std::string& s : FItems) total += s.size() + 2;
  std::string text;
  text.reserve(total);
  for (const std::string& s : FItems) {
    text += s;
    text += "\r\n";
  }
  return text;
}

namespace {

void WriteWhole(HANDLE file, const std::string& text) {
  if (text.size() > MAXDWORD) throw EWriteError("Stream write error");
  DWORD written = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size())
    throw EWriteError("Stream write error");
}

} // namespace

void TStringList::SaveToFile(const std::string& fileName) const {
  TAutoHandle file(CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) throw EFCreateError("Datei " + fileName + " kann nicht erstellt werden");
  WriteWhole(file.Get(), Text());
}

void TStringList::SaveToFile(const std::wstring& fileName, const std::string& shownName) const {
  TAutoHandle file(CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) throw EFCreateError("Datei " + shownName + " kann nicht erstellt werden");
  WriteWhole(file.Get(), Text());
}

} // namespace vcl
