#include "support/MessageBoxRecorder.h"

namespace testsupport {

TMessageBoxRecorder* TMessageBoxRecorder::Active = nullptr;

TMessageBoxRecorder::TMessageBoxRecorder(HMODULE module, int answer) : FAnswer(answer) {
  Active = this;
  FPatch.reset(new TImportPatch(module, "user32.dll", "MessageBoxA", reinterpret_cast<void*>(&Stand)));
}

TMessageBoxRecorder::~TMessageBoxRecorder() {
  FPatch.reset();
  Active = nullptr;
}

int WINAPI TMessageBoxRecorder::Stand(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  if (!Active) return 0;
  Active->FCalls.push_back({owner, text ? text : "", caption ? caption : "", style});
  return Active->FAnswer;
}

} // namespace testsupport
