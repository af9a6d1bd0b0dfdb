// Realistic points, as scripts/realistic_points.py draws them: barrel 3-25
// cm, clearance D/2000 to D/250 (log-uniform), 10-200 rpm, back pressure
// 0-400 kgf/cm2, melt 150-280 degC, barrel within 40 degC of it, density,
// specific heat and conductivity within 30% of the base material's. One
// generator for the solver's suites and the benchmarks, so that both draw
// the same points from the same seed.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak::solver_tests {

// The values a realistic point is drawn with (cm, rpm, kgf/cm2, degC and
// the material's units), as scripts/realistic_points.py prints them.
struct DrawnPoint {
  double barrelDiameter, clearance, screwSpeed, backPressure, meltTemp, barrelTemp;
  double meltDensity, specificHeat, conductivity;
};

// `base` at a drawn point.
inline CalculationInputs AtPoint(CalculationInputs base, const DrawnPoint& d) {
  base.barrelDiameter = d.barrelDiameter;
  base.clearance = d.clearance;
  base.screwSpeed = d.screwSpeed;
  base.backPressure = d.backPressure;
  base.meltTemp = d.meltTemp;
  base.barrelTemp = d.barrelTemp;
  base.meltDensity = d.meltDensity;
  base.specificHeat = d.specificHeat;
  base.conductivity = d.conductivity;
  return base;
}

inline std::vector<CalculationInputs> RealisticPoints(const CalculationInputs& base, int count,
                                                      unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto in = [&](double a, double b) { return a + (b - a) * unit(rng); };
  std::vector<CalculationInputs> points;
  for (int k = 0; k < count; ++k) {
    CalculationInputs p = base;
    p.barrelDiameter = in(3.0, 25.0);
    p.clearance = p.barrelDiameter / std::exp(in(std::log(250.0), std::log(2000.0)));
    p.screwSpeed = in(10.0, 200.0);
    p.backPressure = in(0.0, 400.0);
    p.meltTemp = in(150.0, 280.0);
    p.barrelTemp = p.meltTemp + in(-40.0, 40.0);
    p.meltDensity *= in(0.7, 1.3);
    p.specificHeat *= in(0.7, 1.3);
    p.conductivity *= in(0.7, 1.3);
    points.push_back(p);
  }
  return points;
}

}  // namespace flightleak::solver_tests
