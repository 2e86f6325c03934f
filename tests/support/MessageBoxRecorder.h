#pragma once
// Stands in for MessageBoxA and MessageBoxW in one module while it lives: records every
// box the module asks for (owner, text bytes, caption bytes, style) and answers as told.
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

#include "support/ImportPatch.h"

namespace testsupport {

struct TMessageBoxCall {
  HWND Owner;
  std::string Text;
  std::string Caption;
  UINT Style;
  // A box asked for with MessageBoxW: the texts as given; Text and Caption then hold them
  // in code page 1252 ("?" for what it lacks), as the module's German texts are written.
  bool Wide = false;
  std::wstring TextW;
  std::wstring CaptionW;
};

class TMessageBoxRecorder {
public:
  explicit TMessageBoxRecorder(HMODULE module, int answer = IDOK);
  ~TMessageBoxRecorder();
  TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
  TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

  bool Applied() const { return FPatch->Applied(); }
  // MessageBoxW is among the module's imports and stood in for as well.
  bool AppliedW() const { return FPatchW->Applied(); }
  void SetAnswer(int answer) { FAnswer = answer; }
  const std::vector<TMessageBoxCall>& Calls() const { return FCalls; }
  void Clear() { FCalls.clear(); }

private:
  static int WINAPI Stand(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
  static int WINAPI StandW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);
  static TMessageBoxRecorder* Active;

  std::unique_ptr<TImportPatch> FPatch;
  std::unique_ptr<TImportPatch> FPatchW;
  int FAnswer;
  std::vector<TMessageBoxCall> FCalls;
};

} // namespace testsupport
