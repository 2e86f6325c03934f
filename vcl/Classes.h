#pragma once
// The class library's string list: unsorted, duplicates kept, in the order added.
#include <string>
#include <vector>

#include "vcl/SysUtils.h"

namespace vcl {

class EFCreateError : public Exception {
public:
  using Exception::Exception;
};

class EWriteError : public Exception {
public:
  using Exception::Exception;
};

class TStringList {
public:
  void Add(const std::string& s) { FItems.push_back(s); }
  void Clear() { FItems.clear(); }
  size_t Count() const { return FItems.size(); }
  const std::string& operator[](size_t i) const { return FItems[i]; }
  std::vector<std::string>::const_iterator begin() const { return FItems.begin(); }
  std::vector<std::string>::const_iterator end() const { return FItems.end(); }

  // Every entry followed by CR LF.
  std::string Text() const;
  // Replaces the file with Text() in one write. Raises EFCreateError when the file
  // cannot be created and EWriteError when the text is not written whole.
  void SaveToFile(const std::string& fileName) const;
  // The same for a file named in UTF-16 (the form the file system is asked by); the
  // messages name it as shownName.
  void SaveToFile(const std::wstring& fileName, const std::string& shownName) const;

private:
  std::vector<std::string> FItems;
};

} // namespace vcl
