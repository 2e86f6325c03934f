#pragma once
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A fresh folder below the temporary directory, removed with everything in it.
class TTempDir {
public:
  explicit TTempDir(const std::string& hint = "vdz");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  // The folder's path without a trailing "\".
  const std::string& Path() const { return FPath; }
  // Path() + "\" + name
  std::string operator/(const std::string& name) const { return FPath + "\\" + name; }
  // Writes a file of these bytes below the folder and returns its path.
  std::string WriteFile(const std::string& name, const std::string& bytes) const;
  std::string MakeDir(const std::string& name) const;

private:
  std::string FPath;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
// A file of the given size whose only data are the given pieces (offset, bytes); the
// rest is a hole and takes no disk. False when the file system refuses.
bool WriteSparseFile(const std::string& path, LONGLONG size,
                     const std::vector<std::pair<LONGLONG, std::string>>& pieces);
bool ReadFileBytes(const std::string& path, std::string& bytes);
// The full paths of the files (not folders) directly in a folder.
std::vector<std::string> FilesIn(const std::string& folder);
void RemoveTree(const std::string& path);

// The process's TMP and TEMP, given back at the end of a test that points them elsewhere.
class TSavedTemp {
public:
  TSavedTemp();
  ~TSavedTemp();
  TSavedTemp(const TSavedTemp&) = delete;
  TSavedTemp& operator=(const TSavedTemp&) = delete;
  // Both variables name folder until the end of the object.
  void Point(const std::wstring& folder);

private:
  bool FHad[2];
  std::wstring FValue[2];
};

} // namespace testsupport
