// Times reading a wide file list of 1 000, 10 000 and 100 000 paths in one pass against
// DragQueryFileA called once per index, as the shell's list used to be read.
//   selection_timing [--no-dragquery]
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shellext/DropFiles.h"
#include "support/DataObject.h"

namespace {

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

size_t DragQueryEach(HGLOBAL block) {
  HDROP drop = static_cast<HDROP>(block);
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  size_t total = 0;
  std::vector<char> buffer;
  for (UINT i = 0; i < count; ++i) {
    UINT length = DragQueryFileA(drop, i, nullptr, 0);
    buffer.resize(length + 1);
    total += DragQueryFileA(drop, i, buffer.data(), length + 1);
  }
  return total;
}

} // namespace

int main(int argc, char** argv) {
  const bool dragQuery = !(argc > 1 && std::strcmp(argv[1], "--no-dragquery") == 0);
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  std::printf("%10s %14s %14s %18s\n", "paths", "one pass (s)", "per path (us)", "DragQueryFileA (s)");
  for (size_t n : {1000u, 10000u, 100000u}) {
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < n; ++i)
      paths.push_back(L"C:\\Users\\J\u00FCrgen M\u00FCller\\Documents\\Project files\\report " + std::to_wstring(i) + L".docx");
    HGLOBAL block = testsupport::MakeDropFilesW(paths);
    LARGE_INTEGER a, b;
    shellext::TSelection read;
    std::string ansi;
    QueryPerformanceCounter(&a);
    // The read at Initialize and the ANSI forms that a picked command makes.
    shellext::ReadDropFiles(block, read);
    for (const shellext::TSelectedName& name : read) shellext::LosslessAnsiForm(name, ansi);
    QueryPerformanceCounter(&b);
    const double onePass = Seconds(a, b, freq);
    double each = -1;
    if (dragQuery) {
      QueryPerformanceCounter(&a);
      DragQueryEach(block);
      QueryPerformanceCounter(&b);
      each = Seconds(a, b, freq);
    }
    std::printf("%10u %14.4f %14.3f %18.2f\n", static_cast<unsigned>(n), onePass, onePass * 1e6 / n, each);
    std::fflush(stdout);
    GlobalFree(block);
  }
  return 0;
}
