#include "cryptmenu/HandOver.h"

#include <memory>

#include "environment/BoundedWork.h"
#include "shellext/DropFiles.h"

namespace cryptmenu {

namespace {

// The short (8.3) form of a name, when the file system has one that the ANSI code page
// carries; it opens the same file. A file-system call: false when the volume keeps no
// short names (the long form comes back), the file is not found, or the short form does
// not survive the code page either.
bool ShortFormInAnsi(const std::wstring& name, std::string& ansi) {
  ansi.clear();
  // As a rule the short form is no longer than the long one, so one call serves; a
  // component shorter than its 8.3 form ("a.b.c", "A~1.C") may make it a little longer.
  std::wstring shortName(name.size() + 16, L'\0');
  DWORD got = GetShortPathNameW(name.c_str(), &shortName[0], static_cast<DWORD>(shortName.size()));
  if (got >= shortName.size()) {
    shortName.assign(got, L'\0');
    got = GetShortPathNameW(name.c_str(), &shortName[0], static_cast<DWORD>(shortName.size()));
    if (got >= shortName.size()) return false;
  }
  if (got == 0) return false;
  shortName.resize(got);
  // A volume without short names gives the long form back, which the code page does not
  // carry either; the conversion below refuses it.
  return shellext::WideToAnsiLossless(shortName.c_str(), shortName.size(), ansi);
}

// The short-name lookups of one pick, with their own copies of the names: they may go on
// after the pick has given up on them.
class TShortNames : public environment::TFileWork {
public:
  explicit TShortNames(std::vector<std::wstring> names) : FNames(std::move(names)), FForms(FNames.size()) {}
  void Run() override {
    FFound.assign(FNames.size(), false);
    for (size_t i = 0; i < FNames.size(); ++i) FFound[i] = ShortFormInAnsi(FNames[i], FForms[i]);
  }
  bool Found(size_t i, std::string& form) const {
    if (i >= FFound.size() || !FFound[i]) return false;
    form = FForms[i];
    return true;
  }

private:
  const std::vector<std::wstring> FNames;
  std::vector<std::string> FForms;
  std::vector<bool> FFound;
};

} // namespace

THandOver FindHandOverForms(const shellext::TSelection& files) {
  THandOver result;
  result.Names.resize(files.size());
  std::vector<size_t> needShortName;
  for (size_t i = 0; i < files.size(); ++i)
    if (!shellext::LosslessAnsiForm(files[i], result.Names[i])) needShortName.push_back(i);
  if (needShortName.empty()) return result;

  std::vector<std::wstring> names;
  names.reserve(needShortName.size());
  for (size_t i : needShortName) names.push_back(files[i].Wide);
  TShortNames* lookups = new TShortNames(names);
  std::unique_ptr<environment::TFileWork> work(lookups);
  if (!environment::RunWithinBound(work, environment::kHandOverBoundMs)) {
    result.Late = true;
    result.Missing.swap(names);
    return result;
  }
  for (size_t k = 0; k < needShortName.size(); ++k)
    if (!lookups->Found(k, result.Names[needShortName[k]])) result.Missing.push_back(names[k]);
  return result;
}

} // namespace cryptmenu
