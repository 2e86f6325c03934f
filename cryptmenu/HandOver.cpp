#include "cryptmenu/HandOver.h"

#include <map>
#include <memory>

#include "environment/BoundedWork.h"
#include "environment/LongPath.h"
#include "environment/UviDadazUrovaTools.h"
#include "shellext/DropFiles.h"
#include "vcl/AutoHandle.h"

namespace cryptmenu {

namespace {

// Late picks left running at once, at most: counted apart from the menu's rules, so that
// picks on a dead share leave the Decrypt rule and the step-aside check their bound.
environment::TLateWorkCap g_LatePicks = {environment::kMaxLateWork, 0};

// The short names that late picks found after their pick had given up, for the user's
// retry of the same selection. A pick that got its own answer in time takes its names out
// again: a short name belongs to the file that holds it now, and a file deleted and
// another made under the same long name may get another one, so an answer is kept only
// as long as a retry is likely (kKeptMs) and for as many names as a few such picks need.
const size_t kKeptNames = 1024;
const DWORD kKeptMs = 60 * 1000;

class TLateAnswers {
public:
  TLateAnswers() { InitializeCriticalSection(&FLock); }
  ~TLateAnswers() { DeleteCriticalSection(&FLock); }
  TLateAnswers(const TLateAnswers&) = delete;
  TLateAnswers& operator=(const TLateAnswers&) = delete;

  bool Find(const std::wstring& key, std::wstring& shortName) {
    vcl::TLocked locked(FLock);
    std::map<std::wstring, TKept>::iterator found = FNames.find(key);
    if (found == FNames.end()) return false;
    if (GetTickCount() - found->second.At >= kKeptMs) {
      FNames.erase(found);
      return false;
    }
    shortName = found->second.Short;
    return true;
  }
  void Keep(const std::wstring& key, const std::wstring& shortName) {
    vcl::TLocked locked(FLock);
    const DWORD now = GetTickCount();
    if (FNames.size() >= kKeptNames) {
      for (std::map<std::wstring, TKept>::iterator i = FNames.begin(); i != FNames.end();)
        if (now - i->second.At >= kKeptMs) i = FNames.erase(i);
        else ++i;
      if (FNames.size() >= kKeptNames) FNames.clear();
    }
    TKept& kept = FNames[key];
    kept.Short = shortName;
    kept.At = now;
  }
  void Drop(const std::wstring& key) {
    vcl::TLocked locked(FLock);
    FNames.erase(key);
  }
  void Clear() {
    vcl::TLocked locked(FLock);
    FNames.clear();
  }

private:
  struct TKept {
    std::wstring Short;
    DWORD At = 0;
  };
  CRITICAL_SECTION FLock;
  std::map<std::wstring, TKept> FNames;
};

TLateAnswers g_LateAnswers;

// One folder's entries whose short names a pick needs, and what its listing found.
struct TFolder {
  std::wstring Dir;  // without a closing backslash ("C:" for a drive's root)
  std::vector<std::wstring> Names;
  std::vector<std::wstring> Shorts;  // empty: not found, or no short name
  std::vector<bool> Exact;
};

std::wstring KeyOf(const std::wstring& dir, const std::wstring& name) { return dir + L"\\" + name; }

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// One listing of the folder (the entry itself where only one is needed), which gives the
// short name of every entry with the long one. A component of MAX_PATH or more goes by
// its extended-length form, which plain paths do not reach.
void ListFolder(TFolder& folder) {
  folder.Shorts.assign(folder.Names.size(), std::wstring());
  folder.Exact.assign(folder.Names.size(), false);
  if (folder.Names.empty()) return;
  const bool one = folder.Names.size() == 1;
  const std::wstring pattern = environment::ExtendedLengthForm(folder.Dir + L"\\" + (one ? folder.Names[0] : L"*"));
  WIN32_FIND_DATAW data;
  // A larger buffer per round trip where the system has it (Windows 7 and later).
  HANDLE search = INVALID_HANDLE_VALUE;
  if (!one)
    search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE && (one || GetLastError() == ERROR_INVALID_PARAMETER))
    search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> upper;
  for (const std::wstring& name : folder.Names) upper.push_back(Upper(name));
  size_t open = folder.Names.size();
  do {
    const std::wstring found(data.cFileName);
    const std::wstring foundUpper = Upper(found);
    for (size_t k = 0; k < folder.Names.size(); ++k) {
      if (folder.Exact[k]) continue;
      const bool exact = found == folder.Names[k];
      // The file system compares names without case; an entry that differs only in case
      // is the one asked for unless the folder holds the exact name too.
      if (!exact && !(folder.Shorts[k].empty() && foundUpper == upper[k])) continue;
      folder.Shorts[k] = data.cAlternateFileName;
      if (exact) {
        folder.Exact[k] = true;
        --open;
      }
    }
  } while (open > 0 && FindNextFileW(search, &data));
  FindClose(search);
}

// The listings of one pick, with their own copies of the folders: they may go on after
// the pick has given up on them, and then leave what they found for the user's retry.
class TShortNames : public environment::TFileWork {
public:
  explicit TShortNames(std::vector<TFolder> folders) : FFolders(std::move(folders)) {}
  void Run() override {
    for (TFolder& folder : FFolders) {
      ListFolder(folder);
      for (size_t k = 0; k < folder.Names.size(); ++k)
        if (!folder.Shorts[k].empty()) g_LateAnswers.Keep(KeyOf(folder.Dir, folder.Names[k]), folder.Shorts[k]);
    }
  }
  const std::vector<TFolder>& Folders() const { return FFolders; }

private:
  std::vector<TFolder> FFolders;
};

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A path split where the file system's own names begin: the head that has no short name
// of its own ("C:", "\\server\share") and the components below it.
struct TSplitPath {
  std::wstring Head;
  std::vector<std::wstring> Parts;
  bool HasTail = false;  // a backslash follows the head (a drive's root: no part but one empty)
};

void SplitParts(const std::wstring& tail, std::vector<std::wstring>& parts) {
  size_t at = 0;
  for (;;) {
    const size_t slash = tail.find(L'\\', at);
    parts.push_back(tail.substr(at, slash == std::wstring::npos ? std::wstring::npos : slash - at));
    if (slash == std::wstring::npos) return;
    at = slash + 1;
  }
}

bool SplitPath(const std::wstring& path, size_t headLength, TSplitPath& split) {
  split.Head = path.substr(0, headLength);
  split.Parts.clear();
  split.HasTail = path.size() > headLength;
  if (!split.HasTail) return true;
  if (path[headLength] != L'\\') return false;
  SplitParts(path.substr(headLength + 1), split.Parts);
  return true;
}

// The length of the head of a drive or share path; 0 for any other form.
size_t HeadLength(const std::wstring& path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') return 2;
  if (path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?' && path[2] != L'.') {
    const size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2) return 0;
    const size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share;
  }
  return 0;
}

// path is folder itself or lies below it; the file system compares without case.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (path.size() > folder.size() && path[folder.size()] != L'\\') return false;
  return Upper(path.substr(0, folder.size())) == Upper(folder);
}

// One item on its way: the head the product gets, the head the file system is asked
// by here (they differ for the redirected folder), and the components below.
struct TItemPlan {
  size_t Index = 0;
  std::wstring OutHead;
  std::wstring RealHead;
  TSplitPath Split;
  std::vector<std::wstring> Shorts;  // for each part that needs one
};

bool Carried(const std::wstring& text, UINT codePage, std::string& ansi) {
  return shellext::WideToAnsiLossless(text.c_str(), text.size(), codePage, ansi);
}

std::wstring Joined(const std::wstring& head, const TSplitPath& split, const std::vector<std::wstring>* shorts) {
  std::wstring out = head;
  if (!split.HasTail) return out;
  for (size_t k = 0; k < split.Parts.size(); ++k) {
    out += L'\\';
    out += shorts && !(*shorts)[k].empty() ? (*shorts)[k] : split.Parts[k];
  }
  return out;
}

std::wstring DirOf(const TItemPlan& plan, size_t part) {
  std::wstring dir = plan.RealHead;
  for (size_t k = 0; k < part; ++k) dir += L"\\" + plan.Split.Parts[k];
  return dir;
}

} // namespace

THandOverRules ProductSideRules(BYTE language) {
  THandOverRules rules;
  rules.CodePage = environment::ProductCodePage();
#ifdef _WIN64
  // A 32-bit product opens the 64-bit system folder's names in SysWOW64: its own namesakes.
  if (!environment::IsProductImage64Bit(language)) {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) rules.RedirectedFolder.assign(folder, n);
    // The alias exists from Windows Vista on (Windows XP x64 and Server 2003 have it only
    // with an update, which the module cannot see).
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT w = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    if (environment::SystemMajorVersion() >= 6 && w > 0 && w <= MAX_PATH) {
      rules.RedirectedFolderAlias.assign(windows, w);
      if (rules.RedirectedFolderAlias[rules.RedirectedFolderAlias.size() - 1] != L'\\') rules.RedirectedFolderAlias += L'\\';
      rules.RedirectedFolderAlias += L"Sysnative";
    }
  }
#else
  static_cast<void>(language);
#endif
  return rules;
}

void ForgetShortNames() { g_LateAnswers.Clear(); }

THandOver FindHandOverForms(const shellext::TSelection& files, const THandOverRules& rules) {
  THandOver result;
  result.Names.resize(files.size());
  std::vector<TItemPlan> plans;
  std::vector<std::wstring> redirected;
  std::vector<bool> missing(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::wstring path = environment::WithoutExtendedPrefix(files[i].Wide);
    TItemPlan plan;
    plan.Index = i;
    if (IsAtOrBelow(path, rules.RedirectedFolder)) {
      if (rules.RedirectedFolderAlias.empty()) {
        redirected.push_back(files[i].Wide);
        continue;
      }
      plan.OutHead = rules.RedirectedFolderAlias;
      plan.RealHead = path.substr(0, rules.RedirectedFolder.size());
      SplitPath(path, rules.RedirectedFolder.size(), plan.Split);
      if (Carried(Joined(plan.OutHead, plan.Split, nullptr), rules.CodePage, result.Names[i])) continue;
    } else {
      if (shellext::ProductAnsiForm(files[i], rules.CodePage, result.Names[i])) continue;
      const size_t head = HeadLength(path);
      plan.OutHead = plan.RealHead = path.substr(0, head);
      if (head == 0 || !SplitPath(path, head, plan.Split)) {
        missing[i] = true;
        continue;
      }
    }
    std::string unused;
    if (!Carried(plan.OutHead, rules.CodePage, unused)) {
      missing[i] = true;
      continue;
    }
    plan.Shorts.assign(plan.Split.Parts.size(), std::wstring());
    plans.push_back(plan);
  }
  if (!redirected.empty()) {
    // A product that opened the namesake in SysWOW64 would encrypt or wipe another file.
    result.SystemFolder = true;
    result.Missing.swap(redirected);
    return result;
  }

  // The components that need a short name, by folder; answers of late picks first.
  std::map<std::wstring, size_t> folderAt;
  std::vector<TFolder> folders;
  std::vector<std::vector<size_t>> needs(plans.size());  // parts of each plan still open
  for (size_t p = 0; p < plans.size(); ++p) {
    TItemPlan& plan = plans[p];
    for (size_t k = 0; k < plan.Split.Parts.size(); ++k) {
      std::string unused;
      if (Carried(plan.Split.Parts[k], rules.CodePage, unused)) continue;
      const std::wstring dir = DirOf(plan, k);
      if (g_LateAnswers.Find(KeyOf(dir, plan.Split.Parts[k]), plan.Shorts[k])) continue;
      needs[p].push_back(k);
      std::map<std::wstring, size_t>::iterator at = folderAt.find(dir);
      if (at == folderAt.end()) {
        at = folderAt.insert(std::make_pair(dir, folders.size())).first;
        folders.push_back(TFolder());
        folders.back().Dir = dir;
      }
      std::vector<std::wstring>& names = folders[at->second].Names;
      bool listed = false;
      for (const std::wstring& name : names) listed = listed || name == plan.Split.Parts[k];
      if (!listed) names.push_back(plan.Split.Parts[k]);
    }
  }

  if (!folders.empty()) {
    const std::unique_ptr<TShortNames> listings = environment::RunWithinBound(
        std::unique_ptr<TShortNames>(new TShortNames(folders)), environment::kHandOverBoundMs, g_LatePicks);
    if (!listings) {
      result.Late = true;
      for (size_t p = 0; p < plans.size(); ++p)
        if (!needs[p].empty()) missing[plans[p].Index] = true;
    } else {
      std::map<std::wstring, std::wstring> found;
      for (const TFolder& folder : listings->Folders())
        for (size_t k = 0; k < folder.Names.size(); ++k) {
          const std::wstring key = KeyOf(folder.Dir, folder.Names[k]);
          found[key] = folder.Shorts[k];
          // Answered in time: nothing for a retry to reuse.
          g_LateAnswers.Drop(key);
        }
      for (size_t p = 0; p < plans.size(); ++p)
        for (size_t k : needs[p]) plans[p].Shorts[k] = found[KeyOf(DirOf(plans[p], k), plans[p].Split.Parts[k])];
    }
  }

  for (size_t p = 0; p < plans.size(); ++p) {
    const TItemPlan& plan = plans[p];
    if (missing[plan.Index]) continue;
    bool complete = true;
    for (size_t k : needs[p]) complete = complete && !plan.Shorts[k].empty();
    // A volume without short names gives none (or the long one back), which the code
    // page does not carry either; the conversion refuses it.
    if (!complete || !Carried(Joined(plan.OutHead, plan.Split, &plan.Shorts), rules.CodePage, result.Names[plan.Index]))
      missing[plan.Index] = true;
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (missing[i]) result.Missing.push_back(files[i].Wide);
  return result;
}

} // namespace cryptmenu
