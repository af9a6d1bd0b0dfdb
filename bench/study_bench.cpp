// Benchmarks of studies: 32 operating points of a wear study with one and
// with two worker threads. The counter points_per_second is points over wall
// time, the figure that matters for a study.
#include <benchmark/benchmark.h>

#include <chrono>

#include "study/Study.h"

namespace {

using namespace flightleak;

// Leakage against clearance from new to worn, at two screw speeds: 32 points
// of ordinary cost.
StudySpec WearStudy() {
  StudySpec spec;
  SetStudyValues(spec, "clearance", EvenlySpaced(0.015, 0.06, 16));
  SetStudyValues(spec, "screw-speed", {60.0, 100.0});
  return spec;
}

void BM_Study32Points(benchmark::State& state) {
  const StudySpec spec = WearStudy();
  StudyRunOptions options;
  options.jobs = static_cast<int>(state.range(0));
  std::uint64_t points = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    const StudyRunSummary summary =
        RunStudy(spec, options, [&](const StudyPointResult& p) { benchmark::DoNotOptimize(&p); });
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    points += summary.delivered;
  }
  state.counters["points_per_second"] = static_cast<double>(points) / seconds;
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
