// Benchmarks of studies: 32 operating points of a wear study with one and
// with two worker threads. The counter points_per_second is points over wall
// time, the figure that matters for a study; cpu_seconds_per_point is the
// process CPU time (all threads) per point, which stays the same from one job
// to two when the workers do not get in each other's way, even on a machine
// too busy to show the wall-time gain.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

#include "study/Study.h"

namespace {

using namespace flightleak;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Leakage against clearance from new to worn, at two screw speeds: 32 points
// of ordinary cost.
StudyPlan WearStudy() {
  StudyPlan plan;
  plan.methods = {Method::Standard};
  SetStudyValues(plan, "clearance", EvenlySpaced(0.015, 0.06, 16));
  SetStudyValues(plan, "screw-speed", {60.0, 100.0});
  return plan;
}

void BM_Study32Points(benchmark::State& state) {
  const StudyPlan plan = WearStudy();
  StudyRunOptions options;
  options.jobs = static_cast<int>(state.range(0));
  std::uint64_t points = 0;
  double seconds = 0.0;
  double cpuSeconds = 0.0;
  for (auto _ : state) {
    const double cpuBegan = ProcessCpuSeconds();
    const auto began = std::chrono::steady_clock::now();
    const StudyRunSummary summary =
        RunStudy(plan, options, [&](const StudyPointResult& p) { benchmark::DoNotOptimize(&p); });
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    cpuSeconds += ProcessCpuSeconds() - cpuBegan;
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    points += summary.delivered;
  }
  state.counters["points_per_second"] = static_cast<double>(points) / seconds;
  state.counters["cpu_seconds_per_point"] = cpuSeconds / static_cast<double>(points);
  state.counters["jobs"] = static_cast<double>(options.jobs);
}
BENCHMARK(BM_Study32Points)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
