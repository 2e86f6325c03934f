#include "support/MessageBoxRecorder.h"

namespace testsupport {

TMessageBoxRecorder* TMessageBoxRecorder::Active = nullptr;

TMessageBoxRecorder::TMessageBoxRecorder(HMODULE module, int answer) : FAnswer(answer) {
  Active = this;
  FPatch.reset(new TImportPatch(module, "user32.dll", "MessageBoxA", reinterpret_cast<void*>(&Stand)));
  FPatchW.reset(new TImportPatch(module, "user32.dll", "MessageBoxW", reinterpret_cast<void*>(&StandW)));
}

TMessageBoxRecorder::~TMessageBoxRecorder() {
  FPatch.reset();
  FPatchW.reset();
  Active = nullptr;
}

int WINAPI TMessageBoxRecorder::Stand(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  if (!Active) return 0;
  Active->FCalls.push_back({owner, text ? text : "", caption ? caption : "", style});
  return Active->FAnswer;
}

namespace {
std::string In1252(LPCWSTR text) {
  if (!text || !*text) return std::string();
  const int n = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text, -1, &bytes[0], n, nullptr, nullptr);
  bytes.resize(static_cast<size_t>(n - 1));
  return bytes;
}
} // namespace

int WINAPI TMessageBoxRecorder::StandW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  if (!Active) return 0;
  TMessageBoxCall call{owner, In1252(text), In1252(caption), style};
  call.Wide = true;
  call.TextW = text ? text : L"";
  call.CaptionW = caption ? caption : L"";
  Active->FCalls.push_back(call);
  return Active->FAnswer;
}

} // namespace testsupport
