// Faults that the product's warnings must stop (tests/warnings/expect-warnings.sh): each
// PLANT_* compiles a fault that -Wall -Wextra alone let through. Without one, the file is
// clean and must compile.
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace planted {

#if defined(PLANT_FORMAT)
// A text from outside used as the format.
void Print(const char* text) { std::printf(text); }
#elif defined(PLANT_SHADOW)
// The inner count hides the outer one, which then stays 0.
size_t Count(const char* const* names, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t count = std::strlen(names[i]);
    if (count) continue;
  }
  return count;
}
#elif defined(PLANT_CONVERSION)
// A size_t length into a 16-bit count: a long path wraps around.
unsigned short Length(const char* path) { return std::strlen(path); }
#elif defined(PLANT_CAST_QUAL)
// A constant text made writable.
char* Writable(const char* text) { return (char*)text; }
#else
size_t Length(const char* path) { return std::strlen(path); }
#endif

} // namespace planted
