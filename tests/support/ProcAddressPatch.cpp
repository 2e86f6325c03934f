#include "support/ProcAddressPatch.h"

#include <cstring>

namespace testsupport {

namespace {

// Static, not the object's: a worker of the module that is still on its way into the
// stand-in when the object goes must find nothing freed.
const int kMaxAnswers = 8;
struct TAnswer {
  char Name[64];
  void* Function;
  volatile LONG Asked;
};
TAnswer g_answers[kMaxAnswers];
volatile LONG g_count = 0;
volatile LONG g_active = 0;
// The import as it was: where the patched module is this program itself, a call of
// GetProcAddress by name would come back here.
typedef FARPROC(WINAPI* TGetProcAddress)(HMODULE, LPCSTR);
TGetProcAddress volatile g_original = nullptr;

TAnswer* Find(const char* name) {
  for (LONG i = 0; i < g_count; ++i)
    if (std::strcmp(g_answers[i].Name, name) == 0) return &g_answers[i];
  return nullptr;
}

FARPROC WINAPI StandIn(HMODULE module, LPCSTR name) {
  if (g_active && HIWORD(reinterpret_cast<UINT_PTR>(name)) != 0) {
    if (TAnswer* answer = Find(name)) {
      InterlockedIncrement(&answer->Asked);
      return reinterpret_cast<FARPROC>(answer->Function);
    }
  }
  const TGetProcAddress original = g_original;
  return original ? original(module, name) : GetProcAddress(module, name);
}

} // namespace

TProcAddressPatch::TProcAddressPatch(HMODULE module)
    : FPatch(module, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&StandIn)) {
  g_count = 0;
  if (FPatch.Applied()) g_original = reinterpret_cast<TGetProcAddress>(FPatch.Original());
  InterlockedExchange(&g_active, 1);
}

TProcAddressPatch::~TProcAddressPatch() { InterlockedExchange(&g_active, 0); }

void TProcAddressPatch::Answer(const char* name, void* function) {
  TAnswer* answer = Find(name);
  if (!answer) {
    if (g_count >= kMaxAnswers || std::strlen(name) >= sizeof answer->Name) return;
    answer = &g_answers[g_count];
    std::strcpy(answer->Name, name);
    answer->Asked = 0;
    answer->Function = function;
    InterlockedIncrement(&g_count);
    return;
  }
  answer->Function = function;
}

LONG TProcAddressPatch::Asked(const char* name) const {
  const TAnswer* answer = Find(name);
  return answer ? answer->Asked : 0;
}

} // namespace testsupport
