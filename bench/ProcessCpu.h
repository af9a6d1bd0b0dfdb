// The CPU time of the whole process, every thread's, for benchmarks whose
// work runs on threads of its own.
#pragma once

#include <time.h>

inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
