// Units, material files and the fit: what a user waits for once per run or
// per fit.
#include <benchmark/benchmark.h>

#include "base/InputReading.h"
#include "materials/Material.h"
#include "materials/Units.h"
#include "materials/ViscosityFit.h"

namespace {

using namespace flightleak;

// One input text with a unit, once the unit database is loaded.
void BM_ReadInputQuantity(benchmark::State& state) {
  (void)ReadInputQuantity(1, "0.1 mm");  // loads the database
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadInputQuantity(8, "2.6 kJ/(kg.K)"));
  }
}
BENCHMARK(BM_ReadInputQuantity)->Unit(benchmark::kMicrosecond);

void BM_ReadMaterial(benchmark::State& state) {
  Material m;
  m.name = "bench";
  m.density = 0.77;
  m.viscosity = DefaultCalculationInputs().viscosity;
  m.window = ViscosityWindow{150, 250, 1, 1e4};
  const std::string text = MaterialText(m);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseMaterial(text, "bench"));
  }
}
BENCHMARK(BM_ReadMaterial)->Unit(benchmark::kMicrosecond);

// A Cross-WLF fit: 231 sampled points, the QR fit and the checks.
void BM_FitCrossWlf(benchmark::State& state) {
  const ViscosityModelKind kind = ViscosityModelKind::CrossWlf;
  const ModelParameters p = ParseModelParameters(
      "n=0.2656,tau=27237,d1=1.56e15,d2=263.15,d3=0,a1=34.6,a2=51.6", ModelParameterNames(kind));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        FitViscosityModel(SampleModel(kind, p, ViscosityWindow{200, 260, 10, 10000})));
  }
}
BENCHMARK(BM_FitCrossWlf)->Unit(benchmark::kMicrosecond);

}  // namespace
