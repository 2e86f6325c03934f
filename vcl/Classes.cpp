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

void TStringList::SaveToFile(const std::string& fileName) const {
  TAutoHandle file(CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) throw EFCreateError("Datei " + fileName + " kann nicht erstellt werden");
  const std::string text = Text();
  if (text.size() > MAXDWORD) throw EWriteError("Stream write error");
  DWORD written = 0;
  if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size())
    throw EWriteError("Stream write error");
}

} // namespace vcl
