// Benchmarks of the calculation: a whole default run, the tight solves on
// finer grids and the accuracy estimate, the accurate method's models on the
// default inputs and on a realistic set, one march, the viscosity model and
// the linear solver, and beside them the unavoidable work
// of a default run (the same number of viscosity evaluations and 20 x 20
// eliminations in a plain loop), to see what the rest of the run costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "RealisticPoints.h"  // tests/solver: the points the suites draw
#include "run/RunCommand.h"
#include "solver/BracketedSecantSearch.h"
#include "solver/FloatingPointFault.h"
#include "solver/Geometry.h"
#include "solver/Solver.h"
#include "solver/ViscosityModel.h"
#include "solver/accurate/AccurateMethod.h"
#include "trust/Refinement.h"

namespace {

using namespace flightleak;

// The standard method's options: what these measurements were taken with.
CalculationOptions StandardOptions() {
  CalculationOptions options;
  options.method = Method::Standard;
  return options;
}

class SilentView : public RunView {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
};

RunRequest BenchRequest() {
  RunRequest request = DefaultRunRequest();
  request.method = Method::Standard;
  request.resultFileName =
      (std::filesystem::temp_directory_path() / "flightleak-bench-result.txt").string();
  return request;
}

// Counts of a default run, measured once.
const WorkCounters& DefaultRunWork() {
  static const WorkCounters work = [] {
    SilentView view;
    return RunCalculation(BenchRequest(), view).work;
  }();
  return work;
}

void BM_DefaultRun(benchmark::State& state) {
  const RunRequest request = BenchRequest();
  SilentView view;
  for (auto _ : state) {
    RunResult result = RunCalculation(request, view);
    benchmark::DoNotOptimize(result.cases.data());
  }
  const WorkCounters& work = DefaultRunWork();
  state.counters["viscosityEvaluations"] = static_cast<double>(work.viscosityEvaluations);
  // Of those, the ones that evaluated the model (an exponential, and a
  // logarithm unless logarithmReuses had it at hand).
  state.counters["modelEvaluations"] = static_cast<double>(
      work.viscosityEvaluations - work.viscosityReuses - work.viscosityTakenOver);
  state.counters["logarithmReuses"] = static_cast<double>(work.logarithmReuses);
  state.counters["linearSolves"] = static_cast<double>(work.linearSolves);
}
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kMillisecond);

// Both cases of the default inputs on a grid `factor` times as fine as the
// standard one in both directions, with the four search tolerances tightened
// 1e4-fold and a march limit of 100: the solves of an accuracy estimate.
void BM_TightRun(benchmark::State& state) {
  const CalculationInputs inputs = DefaultCalculationInputs();
  CalculationOptions options = StandardOptions();
  options.grid = GridSize::Scaled(static_cast<int>(state.range(0)));
  options.tolerances = SearchTolerances{}.Tightened(1e4);
  options.maxMarches = 100;
  WorkCounters work;
  for (auto _ : state) {
    CalculationResult result = Calculate(inputs, options);
    work = result.work;
    benchmark::DoNotOptimize(result.cases.data());
  }
  state.counters["viscosityEvaluations"] = static_cast<double>(work.viscosityEvaluations);
  state.counters["linearSolves"] = static_cast<double>(work.linearSolves);
}
BENCHMARK(BM_TightRun)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1);

// The whole accuracy estimate of the default inputs (what --refine adds to a
// run): the three tight solves and the extrapolation.
void BM_RefinedRun(benchmark::State& state) {
  const CalculationInputs inputs = DefaultCalculationInputs();
  const CalculationResult standard = Calculate(inputs, StandardOptions());
  for (auto _ : state) {
    RefinementOptions options;
    options.method = Method::Standard;
    Refinement refinement = RefineCalculation(inputs, standard.cases, options);
    benchmark::DoNotOptimize(refinement.cases.data());
  }
}
BENCHMARK(BM_RefinedRun)->Unit(benchmark::kSecond)->Iterations(1);
// The file-free calculation, as the Python module's run() makes it: the
// default inputs (0), and a clearance of 0.01 um (1), given up at the first
// station within a millisecond, where the cost around the calculation shows.
void BM_Calculate(benchmark::State& state) {
  CalculationInputs inputs = DefaultCalculationInputs();
  if (state.range(0) == 1) {
    inputs.clearance = 1e-6;
  }
  for (auto _ : state) {
    CalculationResult result = Calculate(inputs, StandardOptions());
    benchmark::DoNotOptimize(result.cases.data());
  }
}
BENCHMARK(BM_Calculate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The default inputs by the accurate method beside BM_Calculate/0 (the same
// call by the standard method): on its error-controlled default grid (0),
// and on its starting grid alone, as given (1); the counters are the marches
// of both cases and the strips and steps of the grid of the result.
void CalculateAccurate(benchmark::State& state, ClearanceModel model) {
  const CalculationInputs inputs = DefaultCalculationInputs();
  CalculationOptions options;
  options.method = Method::Accurate;
  options.model = model;
  if (state.range(0) == 1) {
    options.grid = {accurate::kStartStrips, accurate::kStartSteps};
  }
  int marches = 0;
  GridSize grid;
  for (auto _ : state) {
    CalculationResult result = Calculate(inputs, options);
    marches = result.cases[0].marches + result.cases[1].marches;
    grid = result.cases[0].grid;
    benchmark::DoNotOptimize(result.cases.data());
  }
  state.counters["marches"] = marches;
  state.counters["strips"] = grid.strips;
  state.counters["steps"] = grid.steps;
}
void BM_CalculateAccurate(benchmark::State& state) {
  CalculateAccurate(state, ClearanceModel::Circumferential);
}
BENCHMARK(BM_CalculateAccurate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The default inputs by the accurate method's helical model, as
// BM_CalculateAccurate: on the error-controlled grid (0) and on the starting
// grid as given (1).
void BM_CalculateHelical(benchmark::State& state) {
  CalculateAccurate(state, ClearanceModel::Helical);
}
BENCHMARK(BM_CalculateHelical)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A realistic set of points (the ranges of scripts/realistic_points.py, drawn
// by the suites' generator, tests/solver/RealisticPoints.h: barrel 3-25 cm,
// clearance D/2000 to D/250 log-uniform, 10-200 rpm, 0-400 kgf/cm2, melt
// 150-280 degC, barrel within 40 degC of it, density, specific heat and
// conductivity within 30% of the default material's) by the accurate method, circumferential model
// (0) or helical (1), once: the time is that of the whole set; the counters are the points, the
// share of them whose both cases completed and the CPU seconds per point.
void BM_RealisticSet(benchmark::State& state) {
  constexpr int kPoints = 40;
  const std::vector<CalculationInputs> points =
      solver_tests::RealisticPoints(DefaultCalculationInputs(), kPoints, 5);
  CalculationOptions options;
  options.method = Method::Accurate;
  options.model = state.range(0) == 1 ? ClearanceModel::Helical : ClearanceModel::Circumferential;
  int completed = 0;
  for (auto _ : state) {
    completed = 0;
    for (const CalculationInputs& p : points) {
      const CalculationResult result = Calculate(p, options);
      completed += result.completed();
      benchmark::DoNotOptimize(result.cases.data());
    }
  }
  state.counters["points"] = kPoints;
  state.counters["completed"] = static_cast<double>(completed) / kPoints;
  state.counters["cpu_per_point"] = benchmark::Counter(
      static_cast<double>(kPoints),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RealisticSet)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// A fixed set of realistic operating points, drawn as
// scripts/realistic_points.py draws them (its own generator and seed, so not
// the script's points): barrel diameter 3 to 25 cm, clearance D/2000 to
// D/250 (uniform in the logarithm), 10 to 200 rpm, 0 to 400 kgf/cm2, melt
// 150 to 280 degC, barrel within 40 degC of it, density, specific heat and
// conductivity 0.7 to 1.3 times the default material's.
std::vector<CalculationInputs> RealisticPoints(int count, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  const auto uniform = [&](double lo, double hi) {
    const double unit = static_cast<double>(generator() >> 11) * 0x1p-53;
    return lo + (hi - lo) * unit;
  };
  std::vector<CalculationInputs> points;
  for (int k = 0; k < count; ++k) {
    CalculationInputs in = DefaultCalculationInputs();
    in.barrelDiameter = uniform(3.0, 25.0);
    in.clearance = in.barrelDiameter * std::exp(uniform(std::log(1.0 / 2000), std::log(1.0 / 250)));
    in.screwSpeed = uniform(10.0, 200.0);
    in.backPressure = uniform(0.0, 400.0);
    in.meltTemp = uniform(150.0, 280.0);
    in.barrelTemp = in.meltTemp + uniform(-40.0, 40.0);
    in.meltDensity = 0.77 * uniform(0.7, 1.3);
    in.specificHeat = 0.62 * uniform(0.7, 1.3);
    in.conductivity = 0.00043 * uniform(0.7, 1.3);
    points.push_back(in);
  }
  return points;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The realistic set (200 points, as BM_RealisticSet's but each point timed)
// by the accurate method on its error-controlled grid,
// with the script's march limit (21): the CPU time of each point on its own
// thread (FLIGHTLEAK_BENCH_JOBS threads, 4 unless set), and of the set its
// total, median, 90th percentile and worst, in seconds. Arg: the seed (17,
// and a second set). With FLIGHTLEAK_BENCH_POINTS_OUT naming a file, each
// point's results are written there, one line a point (for comparing the
// results of two builds): its index, seconds, V H (cm2/s, for the
// tolerances) and by case outcome, grid, leakage flow, mixing cup and
// highest temperature.
void RealisticSetPerPoint(benchmark::State& state, ClearanceModel model) {
  const std::vector<CalculationInputs> points =
      RealisticPoints(200, static_cast<std::uint64_t>(state.range(0)));
  const char* jobsText = std::getenv("FLIGHTLEAK_BENCH_JOBS");
  const int jobs = jobsText != nullptr ? std::max(1, std::atoi(jobsText)) : 4;
  std::vector<double> seconds(points.size());
  std::vector<CalculationResult> results(points.size());
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w) {
      workers.emplace_back([&] {
        for (std::size_t k; (k = next++) < points.size();) {
          CalculationOptions options;
          options.method = Method::Accurate;
          options.model = model;
          const double before = ThreadSeconds();
          results[k] = Calculate(points[k], options);
          seconds[k] = ThreadSeconds() - before;
        }
      });
    }
    for (std::thread& w : workers) w.join();
  }
  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  double total = 0.0;
  for (double s : sorted) total += s;
  int completed = 0;
  for (const CalculationResult& r : results) completed += r.completed() ? 1 : 0;
  const auto at = [&](double share) {
    return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
  };
  state.counters["total_s"] = total;
  state.counters["median_s"] = at(0.5);
  state.counters["p90_s"] = at(0.9);
  state.counters["worst_s"] = sorted.back();
  state.counters["over_0.5s"] = static_cast<double>(
      std::count_if(sorted.begin(), sorted.end(), [](double s) { return s > 0.5; }));
  state.counters["completed"] = completed;
  if (const char* out = std::getenv("FLIGHTLEAK_BENCH_POINTS_OUT")) {
    if (std::FILE* f = std::fopen(out, "w")) {
      for (std::size_t k = 0; k < results.size(); ++k) {
        std::fprintf(f, "%zu %.6f %.17g", k, seconds[k],
                     BarrelSpeed(points[k]) * points[k].clearance);
        for (const CaseResult& c : results[k].cases) {
          std::fprintf(f, " %d %dx%d %.17g %.17g %.17g", static_cast<int>(c.outcome), c.grid.strips,
                       c.grid.steps, c.leakageFlow, c.exitMixingCupTemp, c.maxTemp);
        }
        std::fprintf(f, "\n");
      }
      std::fclose(f);
    }
  }
}
void BM_RealisticSetPerPoint(benchmark::State& state) {
  RealisticSetPerPoint(state, ClearanceModel::Circumferential);
}
BENCHMARK(BM_RealisticSetPerPoint)
    ->Arg(17)
    ->Arg(29)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The same points and counters by the helical model (its cost per point
// against the circumferential model's above).
void BM_RealisticSetPerPointHelical(benchmark::State& state) {
  RealisticSetPerPoint(state, ClearanceModel::Helical);
}
BENCHMARK(BM_RealisticSetPerPointHelical)
    ->Arg(17)
    ->Arg(29)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// A 20-unknown system of the shape the energy steps build.
void FillEnergySystem(NodeMatrix& m, NodeVector& rhs) {
  for (int i = 1; i <= 20; ++i) {
    m(i, i) = -17.2 - 0.01 * i;
    if (i > 1) m(i, i - 1) = 8.6;
    if (i < 20) m(i, i + 1) = i == 1 ? 17.2 : 8.6;
    rhs[i] = -3000.0 - i;
  }
}

// The floor: as many viscosity evaluations and eliminations as a default run
// makes, and nothing else. Plain: the evaluations are independent of each
// other (throughput of the logarithm and the exponential). Chained: every
// evaluation waits for the one before, as the trials of one search do, where
// each shear rate comes from the previous viscosity (latency).
template <bool Chained>
void BM_DefaultRunUnavoidableWork(benchmark::State& state) {
  const WorkCounters work = DefaultRunWork();
  NodeMatrix m;
  NodeVector rhs, x;
  FillEnergySystem(m, rhs);
  for (auto _ : state) {
    double sum = 0.0;
    double viscosity = 0.4;
    for (long long i = 0; i < work.viscosityEvaluations; ++i) {
      // Shear rate and temperature both vary, as they do from node to node,
      // so that no part of the model can be hoisted out of the loop.
      const double rate =
          Chained ? 523.0 + viscosity * 1e-3 : 523.0 + static_cast<double>(i) * 1e-3;
      const double temperature = 150.0 + static_cast<double>(i & 63);
      viscosity = ViscosityModel(6.83729, -0.661828, -0.0158406, -0.0149381, -0.47079E-6,
                                 0.11946E-2, rate, temperature);
      sum += viscosity;
    }
    for (long long i = 0; i < work.linearSolves; ++i) {
      SolveLinearSystem(m, rhs, x, 20);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_DefaultRunUnavoidableWork<false>)
    ->Name("BM_DefaultRunUnavoidableWork")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultRunUnavoidableWork<true>)
    ->Name("BM_DefaultRunUnavoidableWorkChained")
    ->Unit(benchmark::kMillisecond);

// One march of case 1 at the starting leakage flow of the default inputs.
void BM_March(benchmark::State& state) {
  auto s = std::make_unique<CalculationState>();
  const RunRequest request = DefaultRunRequest();
  ReadInputs(*s, request.inputTexts);
  SetUpGrid(*s);
  s->AdiabaticCase = 1;
  for (auto _ : state) {
    InitialiseStation(*s);
    s->CurrentX = 0.0;
    for (s->StationIndex = 1; s->StationIndex <= s->LandSteps; ++s->StationIndex) {
      s->NextStationIndex = s->StationIndex + 1;
      ResetSecantSlots(s->GradientResidualPos, s->GradientResidualNeg);
      s->GradientBracketAge = 0;
      s->EnergyMatrix = NodeMatrix{};
      do {
        ResetSecantSlots(s->StressResidualPos, s->StressResidualNeg);
        s->StressBracketAge = 0;
        ComputeVelocityProfile(*s);
        MatchFlowRate(*s);
      } while (s->FlowMatched != 1);
      TemperatureStepAdiabatic(*s);
    }
    benchmark::DoNotOptimize(s->StationPressureGf[41]);
  }
}
BENCHMARK(BM_March)->Unit(benchmark::kMillisecond);

void BM_ViscosityModel(benchmark::State& state) {
  double rate = 523.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ViscosityModel(6.83729, -0.661828, -0.0158406, -0.0149381, -0.47079E-6,
                                            0.11946E-2, rate, 165.0));
    rate += 1e-3;
  }
}
BENCHMARK(BM_ViscosityModel);

void BM_SolveLinearSystem(benchmark::State& state) {
  NodeMatrix m;
  NodeVector rhs, x;
  FillEnergySystem(m, rhs);
  for (auto _ : state) {
    SolveLinearSystem(m, rhs, x, 20);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_SolveLinearSystem)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
