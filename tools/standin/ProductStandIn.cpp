// Stands in for the product's executable. It writes where it was started from, its
// command line and its working directory to the file named by VIDADAZUROVA_PRODUCT_RECORD
// (appending, one record after another), so a test can see exactly what the menu started.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char record[MAX_PATH * 4] = {};
  if (!GetEnvironmentVariableA("VIDADAZUROVA_PRODUCT_RECORD", record, sizeof record)) return 2;
  char self[MAX_PATH * 4] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  char cwd[MAX_PATH * 4] = {};
  GetCurrentDirectoryA(sizeof cwd, cwd);
  std::string text = std::string("exe=") + self + "\ncmdline=" + GetCommandLineA() + "\ncwd=" + cwd + "\nend\n";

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
