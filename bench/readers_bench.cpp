// Benchmarks of the readers of results: a run's JSON read and made into its
// figures' data with a growing number of warnings per case (up to the
// reader's bound, each message at its longest), and a study's CSV of a
// growing number of points read and made into its figure. Both should grow
// linearly in what they read.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/InputReading.h"
#include "figures/RunFigures.h"
#include "figures/StudyFigures.h"
#include "run/ResultJson.h"
#include "run/ResultJsonReader.h"
#include "study/Study.h"

namespace {

using namespace flightleak;

// The standard method's options: what these measurements were taken with.
CalculationOptions StandardOptions() {
  CalculationOptions options;
  options.method = Method::Standard;
  return options;
}

// The default run's JSON with `warnings` warnings per case, half of them at
// a station and node.
std::string RunJsonText(std::size_t warnings) {
  RunResult run;
  run.outcome = Outcome::Completed;
  run.inputs = DefaultCalculationInputs();
  run.cases = Calculate(run.inputs, StandardOptions()).cases;
  for (CaseResult& c : run.cases) {
    for (std::size_t k = 0; k < warnings; ++k) {
      const int place = k % 2 == 0 ? static_cast<int>(k % kMaxStations) + 1 : 0;
      c.warnings.push_back({k % 3 == 0 ? "oscillation" : "back_flow",
                            std::string(kMaxJsonMessageBytes, 'm'), place,
                            place > 0 ? (place % kMaxNodes) + 1 : 0, false});
    }
  }
  RunRequest request = DefaultRunRequest();
  request.method = Method::Standard;
  nlohmann::json json = RunResultJson(request, run);
  AddCaseChecksJson(json, run);
  return json.dump();
}

void BM_RunJsonToFigureData(benchmark::State& state) {
  const std::string text = RunJsonText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<figures::Figure> figures =
        figures::RunFigures(figures::SourceFromRunJson(ReadRunJson(text)));
    benchmark::DoNotOptimize(figures.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RunJsonToFigureData)
    ->Arg(1)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(static_cast<std::int64_t>(kMaxJsonWarnings))
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A study's CSV of `points` points along the clearance, both cases.
std::string StudyCsvText(std::size_t points) {
  const StudyTableFormat format{UnitSystem::Report, false, true};
  std::string csv = StudyCsvHeader(format);
  for (std::size_t p = 0; p < points; ++p) {
    for (const int caseNumber : {1, 2}) {
      StudyRow row;
      row.point = p;
      row.inputs = DefaultCalculationInputs();
      row.inputs.clearance = 0.01 + 0.0001 * static_cast<double>(p);
      row.method = Method::Accurate;
      row.caseNumber = caseNumber;
      row.outcome = CaseOutcome::Completed;
      row.hasFigures = true;
      row.leakageFlow = row.inputs.clearance * 30.0;
      csv += StudyCsvLine(row, format);
    }
  }
  return csv;
}

void BM_StudyCsvToFigure(benchmark::State& state) {
  const std::string text = StudyCsvText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const figures::Figure f = figures::StudyFigure(figures::StudyDataFromCsv(text));
    benchmark::DoNotOptimize(f.series.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StudyCsvToFigure)
    ->RangeMultiplier(4)
    ->Range(16, 4096)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
