// Planted faults for the checked build: each is a fault the checked build must turn into
// a failed run, as it would in the module or its tests. Built only in that build, with
// its flags; tests/checked/expect-fault.sh runs it and says whether the run failed the
// expected way.
//
//   planted_faults.exe none | signed-overflow | index | double-free
//
// "none" does the same work without the fault and must pass. Every fault prints a line
// before it and one after it: the line after must never be seen for the first two, which
// trap; the heap faults run on, and Wine's heap checks report them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The operands come through volatile objects, so that the compiler can neither fold the
// faults away nor prove them and drop the code after them.
volatile int Largest = 0x7FFFFFFF;
volatile size_t Past = 3;

void Say(const char* what) {
  std::printf("%s\n", what);
  std::fflush(stdout);
}

int SignedOverflow(bool fault) {
  const int step = fault ? 1 : -1;
  return Largest + step;
}

int Index(bool fault) {
  std::vector<int> values(3, 7);
  const size_t at = fault ? Past : Past - 1;
  return values[at];
}

int DoubleFree(bool fault) {
  char* volatile block = static_cast<char*>(std::malloc(64));
  if (!block) return 0;
  std::memset(block, 1, 64);
  const int first = block[0];
  std::free(block);
  if (fault) std::free(block);
  return first;
}

struct TFault {
  const char* Name;
  int (*Run)(bool fault);
};
const TFault kFaults[] = {
    {"signed-overflow", SignedOverflow},
    {"index", Index},
    {"double-free", DoubleFree},
};

} // namespace

int main(int argc, char** argv) {
  const char* kind = argc > 1 ? argv[1] : "";
  if (!std::strcmp(kind, "none")) {
    // The results only keep the work from being dropped; their sum would overflow an int.
    unsigned sum = 0;
    for (const TFault& fault : kFaults) sum += static_cast<unsigned>(fault.Run(false));
    std::printf("no fault: %u\n", sum);
    return 0;
  }
  for (const TFault& fault : kFaults) {
    if (std::strcmp(kind, fault.Name)) continue;
    Say("planted fault: before");
    const int result = fault.Run(true);
    std::printf("planted fault: after (%d)\n", result);
    return 0;
  }
  std::printf("usage: planted_faults none | signed-overflow | index | double-free\n");
  return 2;
}
