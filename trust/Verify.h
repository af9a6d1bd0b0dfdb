// The method against closed-form solutions, as `flightleak verify` runs it on
// the user's machine: a Newtonian melt, whose leakage flow is known exactly,
// the viscous-heating limits of a long land with constant viscosity, and the
// order at which the heating converges as the clearance is divided finer.
//
// Each check names its inputs, its closed-form expectation and a threshold on
// the relative difference that covers the method's search tolerances and
// nothing more; obtained values come from the calculation entry point.
// Units are the program's (cm, s, degC, gf.s/cm2, kgf/cm2, cal).
#pragma once

#include <string>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak {

// The search tolerances of the method, relative unless stated.
inline constexpr double kNodeStressTolerance = 1e-4;
inline constexpr double kBarrelSpeedTolerance = 2e-4;
inline constexpr double kFlowMatchTolerance = 1e-3;
inline constexpr double kExitPressureTolerance = 500.0;  // gf/cm2, absolute

// What a check reads from the calculated result.
enum class VerifyQuantity {
  LeakageFlowCase1,  // cm3/s per cm, case 1
  // The highest temperature rise above the entry temperature across the
  // clearance at the land exit, degC, case 1 or 2. Taken at each node as the
  // mean of the last two stations: the march leaves an odd-even part at the
  // flight, where the melt is at rest and nothing damps it; the mean of two
  // neighbouring stations removes it.
  MaxTemperatureRiseCase1,
  MaxTemperatureRiseCase2,
  // The observed order p = log2((R40 - R20) / (R80 - R40)) of the highest
  // temperature rise R anywhere on the land, case 1 or 2, on 20, 40 and 80
  // strips across the clearance with the standard 40 steps along the land
  // and the search tolerances tightened 1e4-fold.
  StripOrderCase1,
  StripOrderCase2,
};

// The strips of the order check, coarse to fine, and its tightening.
inline constexpr int kOrderStrips[] = {20, 40, 80};
inline constexpr double kOrderTightening = 1e4;

struct VerifyCheck {
  std::string name;
  std::string unit;
  CalculationInputs inputs;
  VerifyQuantity quantity = VerifyQuantity::LeakageFlowCase1;
  double expected = 0;   // closed form
  double threshold = 0;  // largest accepted |obtained / expected - 1|
};

struct VerifyRow {
  std::string name;
  std::string unit;
  double expected = 0;
  double obtained = 0;
  double relativeDifference = 0;  // obtained / expected - 1
  double threshold = 0;
  bool pass = false;
  std::string note;  // why nothing was obtained, when the calculation did not complete
};

// The built-in checks: the Newtonian leakage flow for several back pressures,
// the two viscous-heating limits and the observed order of the heating in the
// strips across the clearance.
std::vector<VerifyCheck> StandardVerifyChecks();

// Runs one check (march limit 100, so that slow leakage-flow iterations end).
VerifyRow RunVerifyCheck(const VerifyCheck& check);
std::vector<VerifyRow> RunVerifyChecks(const std::vector<VerifyCheck>& checks);

// The table as printed: one row per check with check, expected, obtained,
// relative difference, threshold and `pass` or `FAIL` at the end; the last line
// `all checks pass` or how many failed.
std::string VerifyTable(const std::vector<VerifyRow>& rows);
int FailedCount(const std::vector<VerifyRow>& rows);

}  // namespace flightleak
