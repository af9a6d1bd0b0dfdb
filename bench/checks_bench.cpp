// Benchmarks of the checks after a run and of verify: what the warnings add
// to a default run, and what `flightleak verify` costs.
#include <benchmark/benchmark.h>

#include "run/RunCommand.h"
#include "solver/Calculation.h"
#include "trust/Verify.h"
#include "trust/Warnings.h"

namespace {

using namespace flightleak;

// The standard method's options: what these measurements were taken with.
CalculationOptions StandardOptions() {
  CalculationOptions options;
  options.method = Method::Standard;
  return options;
}

// The checks of both cases of the default inputs, on a result calculated once.
void BM_ApplyChecks(benchmark::State& state) {
  const CalculationInputs inputs = DefaultCalculationInputs();
  const CalculationResult calculated = Calculate(inputs, StandardOptions());
  CheckSettings settings;
  settings.maxMeltTemp = 210.0;
  std::size_t warnings = 0;
  for (auto _ : state) {
    CalculationResult result = calculated;
    ApplyChecks(result, inputs, settings);
    warnings = result.cases[0].warnings.size() + result.cases[1].warnings.size();
    benchmark::DoNotOptimize(result.cases.data());
  }
  state.counters["warnings"] = static_cast<double>(warnings);
}
BENCHMARK(BM_ApplyChecks)->Unit(benchmark::kMicrosecond);

// Copying the result alone, the part of BM_ApplyChecks that is not the checks.
void BM_CopyResult(benchmark::State& state) {
  const CalculationResult calculated = Calculate(DefaultCalculationInputs(), StandardOptions());
  for (auto _ : state) {
    CalculationResult result = calculated;
    benchmark::DoNotOptimize(result.cases.data());
  }
}
BENCHMARK(BM_CopyResult)->Unit(benchmark::kMicrosecond);

// The closed-form checks of `flightleak verify` (its manufactured solutions take
// about twenty seconds and are left out).
void BM_Verify(benchmark::State& state) {
  const std::vector<VerifyCheck> checks = ClosedFormChecks(Method::Standard);
  int failed = 0;
  for (auto _ : state) {
    const std::vector<VerifyRow> rows = RunVerifyChecks(checks);
    failed = FailedCount(rows);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["failed"] = failed;
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond);

}  // namespace
