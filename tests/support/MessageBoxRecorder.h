#pragma once
// Stands in for MessageBoxA in one module while it lives: records every box the
// module asks for (owner, text bytes, caption bytes, style) and answers as told.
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
};

class TMessageBoxRecorder {
public:
  explicit TMessageBoxRecorder(HMODULE module, int answer = IDOK);
  ~TMessageBoxRecorder();
  TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
  TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

  bool Applied() const { return FPatch->Applied(); }
  void SetAnswer(int answer) { FAnswer = answer; }
  const std::vector<TMessageBoxCall>& Calls() const { return FCalls; }
  void Clear() { FCalls.clear(); }

private:
  static int WINAPI Stand(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
  static TMessageBoxRecorder* Active;

  std::unique_ptr<TImportPatch> FPatch;
  int FAnswer;
  std::vector<TMessageBoxCall> FCalls;
};

} // namespace testsupport
