/*
 * Hands a prepared request to SolveScrew with the cancel flag and, for more than one job, a
 * thread-backed parallelFor.
 */
#include "screw/ScrewRun.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace flightleak {

screw::ScrewResult RunScrew(const PreparedScrew& prepared, int jobs,
                            const std::atomic<bool>* cancel) {
  screw::ScrewOptions options = prepared.options;
  options.calculation.cancel = cancel;
  const int threads = std::max(1, jobs);
  if (threads > 1) {
    options.parallelFor = [threads](int count, const std::function<void(int)>& body) {
      std::atomic<int> next{0};
      // The shared counter gives each index to exactly one thread.
      const auto work = [&] {
        for (int i = next++; i < count; i = next++) body(i);
      };
      std::vector<std::thread> pool;
      // The calling thread works too: 8 threads for 3 items start only 2 more.
      const int extra = std::min(threads, count) - 1;
      for (int t = 0; t < extra; ++t) pool.emplace_back(work);
      work();
      for (std::thread& t : pool) t.join();
    };
  }
  return screw::SolveScrew(prepared.inputs, options);
}

}  // namespace flightleak
