// Benchmarks of studies.
//
// BM_Study32Points: 32 operating points of a wear study with one and with
// two worker threads. The counter points_per_second is points over wall
// time, the figure that matters for a study; cpu_seconds_per_point is the
// process CPU time (all threads) per point, which stays the same from one job
// to two when the workers do not get in each other's way, even on a machine
// too busy to show the wall-time gain.
//
// BM_RealisticStudy64: a study of 64 realistic points of the default method
// (two values of each of six inputs, drawn from the ranges of
// scripts/realistic_points.py), at several worker counts, with the points
// started in turn (by_cost:0) and as a study starts them, the costliest
// first (by_cost:1), and with its values as drawn (slow_last:0) or in the
// order that puts the slow points last (slow_last:1). Its points differ
// in cost by a factor of a hundred: those whose melt flows back cost the
// most. wall_to_last_row is the time to the last row handed over, cpu the
// process CPU time of the study, and wall_over_cpu_per_worker their ratio
// wall / (cpu / workers): 1 when the workers never wait. A point costlier
// than cpu / workers alone keeps it above 1: longest_point_bound is the
// ratio that point allows at best, max(1, longest point / (cpu / workers)).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// A fixed stream of uniform numbers in [0, 1), the same on every machine
// (splitmix64).
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  double Uniform(double a, double b) {
    state_ += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return a + (b - a) * static_cast<double>(z >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_;
};

// Two values of each of barrel diameter, clearance, screw speed, back
// pressure, melt and barrel temperature, drawn as scripts/realistic_points.py
// draws a point: the clearance between D / 2000 and D / 250 of the mean
// diameter, uniform in the logarithm; the barrel temperature within 40 degC
// of the mean melt temperature; density, specific heat and conductivity of
// the default material times 0.7 to 1.3, once for the study. The seed gives
// a study with a share of slow points like that of the 200 points of the
// script (a sixth there above 1 s): 8 points whose melt flows back well
// (EstimatedPointCost above 0.24) and 8 more near it.
//
// With `slowLast` each input's two values are in the order that puts the
// costlier points later (a larger back pressure and clearance, a hotter melt,
// a slower barrel: more of the flow driven back), so that the costliest
// point is the last: the worst order for points started in turn.
StudyPlan RealisticStudy(bool slowLast) {
  Draws draw(15);
  StudyPlan plan;
  plan.methods = {kDefaultMethod};
  std::vector<double> diameters = {draw.Uniform(3.0, 25.0), draw.Uniform(3.0, 25.0)};
  const double d = 0.5 * (diameters[0] + diameters[1]);
  const auto clearance = [&] {
    return d * std::exp(draw.Uniform(std::log(1.0 / 2000.0), std::log(1.0 / 250.0)));
  };
  std::vector<double> clearances = {clearance(), clearance()};
  std::vector<double> speeds = {draw.Uniform(10.0, 200.0), draw.Uniform(10.0, 200.0)};
  std::vector<double> pressures = {draw.Uniform(0.0, 400.0), draw.Uniform(0.0, 400.0)};
  std::vector<double> melts = {draw.Uniform(150.0, 280.0), draw.Uniform(150.0, 280.0)};
  const double melt = 0.5 * (melts[0] + melts[1]);
  const std::vector<double> barrels = {melt + draw.Uniform(-40.0, 40.0),
                                       melt + draw.Uniform(-40.0, 40.0)};
  if (slowLast) {
    std::sort(diameters.begin(), diameters.end(), std::greater<>());
    std::sort(clearances.begin(), clearances.end());
    std::sort(speeds.begin(), speeds.end(), std::greater<>());
    std::sort(pressures.begin(), pressures.end());
    std::sort(melts.begin(), melts.end());
  }
  SetStudyValues(plan, "barrel-diameter", diameters);
  SetStudyValues(plan, "clearance", clearances);
  SetStudyValues(plan, "screw-speed", speeds);
  SetStudyValues(plan, "back-pressure", pressures);
  SetStudyValues(plan, "melt-temp", melts);
  SetStudyValues(plan, "barrel-temp", barrels);
  SetStudyValues(plan, "melt-density", {0.77 * draw.Uniform(0.7, 1.3)});
  SetStudyValues(plan, "specific-heat", {0.62 * draw.Uniform(0.7, 1.3)});
  SetStudyValues(plan, "conductivity", {0.00043 * draw.Uniform(0.7, 1.3)});
  return plan;
}

void BM_RealisticStudy64(benchmark::State& state) {
  const bool slowLast = state.range(2) == 1;
  const StudyPlan plan = RealisticStudy(slowLast);
  StudyRunOptions options;
  options.jobs = static_cast<int>(state.range(0));
  const bool inTurn = state.range(1) == 0;
  if (inTurn) {
    options.pointCost = [](std::uint64_t) { return 0.0; };
  }
  state.SetLabel(std::string(inTurn ? "in turn" : "costliest first") +
                 (slowLast ? ", slow points last" : ", as drawn"));
  double wall = 0.0;
  double cpu = 0.0;
  double ratio = 0.0;
  double bound = 0.0;
  int workers = 0;
  for (auto _ : state) {
    double longest = 0.0;
    const double cpuBegan = ProcessCpuSeconds();
    const auto began = std::chrono::steady_clock::now();
    auto lastRow = began;
    const StudyRunSummary summary = RunStudy(plan, options, [&](const StudyPointResult& p) {
      benchmark::DoNotOptimize(&p);
      longest = std::max(longest, p.seconds);
      lastRow = std::chrono::steady_clock::now();
    });
    const double elapsed = std::chrono::duration<double>(lastRow - began).count();
    const double used = ProcessCpuSeconds() - cpuBegan;
    workers = summary.workers;
    state.SetIterationTime(elapsed);
    wall += elapsed;
    cpu += used;
    ratio += elapsed / (used / summary.workers);
    bound += std::max(1.0, longest / (used / summary.workers));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["wall_to_last_row"] = wall / n;
  state.counters["cpu"] = cpu / n;
  state.counters["workers"] = workers;
  state.counters["wall_over_cpu_per_worker"] = ratio / n;
  state.counters["longest_point_bound"] = bound / n;
}
BENCHMARK(BM_RealisticStudy64)
    ->ArgsProduct({{2, 4, 8, 14}, {0, 1}, {0, 1}})
    ->ArgNames({"jobs", "by_cost", "slow_last"})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
