// The CPU time the whole process has used so far (every thread), for
// benchmarks that compare work done in the background.
#pragma once

#include <ctime>

namespace benchcpu {

inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace benchcpu
