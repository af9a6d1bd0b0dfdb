#include <algorithm>
#include <cmath>

#include "BracketedSecantSearch.h"
#include "FloatingPointFault.h"
#include "Solver.h"
#include "ViscosityModel.h"

namespace flightleak {

namespace {

using ld = long double;

constexpr double kNodeTolerance = 1e-4;    // relative, on the node's shear stress
constexpr double kBarrelTolerance = 2e-4;  // relative, on the barrel speed

// Finds the shear rate of node j whose viscous stress equals the node's shear
// stress, starting from the node's present shear rate. Leaves the accepted
// shear rate and the viscosity evaluated with it.
void SearchNodeShearRate(CalculationState& s, int j, const SearchBounds& bounds,
                         WorkCounters* counters) {
  double residualPos = kResidualPosReset;
  double residualNeg = kResidualNegReset;
  double atPos = 0.0;
  double atNeg = 0.0;
  const SecantBookkeeping book{residualPos, atPos, residualNeg, atNeg, nullptr};

  for (int trial = 1;; ++trial) {
    s.Viscosity[j] = ViscosityModel(s.A0, s.A1, s.A11, s.A2, s.A22, s.A12,
                                    std::fabs(s.ShearRate[j]), s.Temperature[j]);
    const double stress = static_cast<double>(static_cast<ld>(s.Viscosity[j]) * s.ShearRate[j]);
    const double r = static_cast<double>(static_cast<ld>(stress) - s.ShearStress[j]);
    const bool converged = std::fabs(static_cast<ld>(r) / s.ShearStress[j]) <= kNodeTolerance;
    CheckFloatingPoint("ComputeVelocityProfile (node shear rate)", r);
    if (converged) {
      if (counters != nullptr) {
        counters->viscosityEvaluations += trial;
        counters->maxNodeShearRateTrials = std::max(counters->maxNodeShearRateTrials, trial);
        if (counters->viscosityEvaluations > bounds.viscosityEvaluations) {
          throw SearchBoundReached("the run used up its budget of viscosity evaluations");
        }
      }
      return;
    }
    if (trial >= bounds.nodeShearRateTrials) {
      throw SearchBoundReached("the node shear-rate search did not settle within its bound");
    }
    s.ShearRate[j] =
        BracketedSecantSearch(kNodeShearRateSearch, book, s.ShearRate[j], r, s.ShearRateStep).next;
  }
}

}  // namespace

void ComputeVelocityProfile(CalculationState& s, const SearchBounds& bounds,
                            WorkCounters* counters) {
  const SecantBookkeeping wallBook{s.StressResidualPos, s.StressAtPos, s.StressResidualNeg,
                                   s.StressAtNeg, &s.StressBracketAge};

  for (int pass = 1;; ++pass) {
    // The momentum balance makes the shear stress linear across the gap.
    double nodeY = 0.0;
    for (int j = 1; j <= s.NodeCount; ++j) {
      s.ShearStress[j] =
          static_cast<double>(static_cast<ld>(s.PressureGradient) * nodeY + s.WallStress);
      nodeY = static_cast<double>(static_cast<ld>(nodeY) + s.StepY);
    }

    for (int j = 1; j <= s.NodeCount; ++j) {
      SearchNodeShearRate(s, j, bounds, counters);
    }

    // Integrate du/dy = tau / eta across each strip, from the flight at rest.
    s.Velocity[1] = 0.0;
    for (int i = 1; i <= s.GapDivisions; ++i) {
      s.Velocity[i + 1] =
          static_cast<double>(((static_cast<ld>(s.ShearStress[i]) + s.ShearStress[i + 1]) /
                               (static_cast<ld>(s.Viscosity[i]) + s.Viscosity[i + 1])) *
                                  s.StepY +
                              s.Velocity[i]);
    }

    const double d = static_cast<double>(static_cast<ld>(s.Velocity[s.NodeCount]) - s.BarrelSpeed);
    const bool matched = std::fabs(static_cast<ld>(d) / s.BarrelSpeed) <= kBarrelTolerance;
    CheckFloatingPoint("ComputeVelocityProfile (wall stress)");
    if (matched) {
      s.ProfileConverged = 1;
      if (counters != nullptr) {
        counters->maxWallStressPasses = std::max(counters->maxWallStressPasses, pass);
      }
      return;
    }
    if (pass >= bounds.wallStressPasses) {
      throw SearchBoundReached("the wall-stress search did not settle within its bound");
    }
    // Too fast at the barrel lowers the wall stress, too slow raises it.
    s.WallStress =
        BracketedSecantSearch(kWallStressSearch, wallBook, s.WallStress, d, s.StressStep).next;
    s.ProfileConverged = 0;
  }
}

}  // namespace flightleak
