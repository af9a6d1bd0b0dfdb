// Benchmarks of the screw: a wear curve of 10 clearances (0.01 to 0.03 cm)
// of a 60 mm screw at 80 rpm building 150 bar, on the default material, on
// one thread, eccentricity 0 and 0.5; the curve alone (the zone at each
// clearance) and as the command runs it by default (with the restoring speed
// and a characteristic of 5 points). The counter land_solves counts the
// solves of the land per curve; cpu_seconds the process CPU time per curve.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>

#include "base/InputReading.h"
#include "solver/Method.h"
#include "solver/screw/Screw.h"

namespace {

using namespace flightleak;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

screw::ScrewInputs WearCurve(double eccentricity) {
  screw::ScrewInputs in;
  in.land = DefaultCalculationInputs();
  in.land.barrelDiameter = 6.0;
  in.land.flightWidth = 0.6;
  in.land.screwSpeed = 80.0;
  in.channelDepth = 0.3;
  in.zoneLength = 48.0;
  in.pressureRise = 150.0 / 0.980665;
  in.eccentricity = eccentricity;
  for (int k = 0; k < 10; ++k) in.clearances.push_back(0.01 + 0.02 * k / 9.0);
  return in;
}

// The helical model where the default method solves it, else the
// circumferential one.
screw::ScrewOptions Options(bool full) {
  screw::ScrewOptions o;
  const MethodTraits& traits = TraitsOf(kDefaultMethod);
  o.calculation.model = std::find(traits.models.begin(), traits.models.end(),
                                  ClearanceModel::Helical) != traits.models.end()
                            ? ClearanceModel::Helical
                            : ClearanceModel::Circumferential;
  if (!full) {
    o.restoringSpeed = false;
    o.characteristicPoints = 0;
  }
  return o;
}

void BM_ScrewWearCurve(benchmark::State& state) {
  const screw::ScrewInputs in = WearCurve(static_cast<double>(state.range(0)) / 10.0);
  const screw::ScrewOptions o = Options(state.range(1) != 0);
  double cpu = 0.0;
  long long solves = 0;
  long long curves = 0;
  for (auto _ : state) {
    const double start = ProcessCpuSeconds();
    const screw::ScrewResult r = screw::SolveScrew(in, o);
    cpu += ProcessCpuSeconds() - start;
    for (const screw::ClearanceResult& c : r.clearances) solves += c.zone.landSolves;
    ++curves;
    benchmark::DoNotOptimize(r.clearances.back().zone.output);
    if (!r.completed()) state.SkipWithError("a clearance did not complete");
  }
  state.counters["cpu_seconds"] = cpu / static_cast<double>(curves);
  state.counters["land_solves"] = static_cast<double>(solves) / static_cast<double>(curves);
  state.SetLabel(o.calculation.model == ClearanceModel::Helical ? "helical" : "circumferential");
}
// Arguments: eccentricity in tenths, and 1 for the command's default extras.
BENCHMARK(BM_ScrewWearCurve)
    ->Args({0, 0})
    ->Args({5, 0})
    ->Args({0, 1})
    ->Args({5, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
