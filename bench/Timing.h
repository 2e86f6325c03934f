#pragma once
// Wall-clock timing with the performance counter, and the median of repeated runs.
#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

class TStopwatch {
public:
  TStopwatch() { QueryPerformanceCounter(&FStart); }
  // Microseconds since construction.
  double Micros() const {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - FStart.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
  }

private:
  LARGE_INTEGER FStart;
};

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace bench
