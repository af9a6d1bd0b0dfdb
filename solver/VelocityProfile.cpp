#include <algorithm>
#include <array>
#include <cmath>

#include "solver/BracketedSecantSearch.h"
#include "solver/FloatingPointFault.h"
#include "solver/Solver.h"
#include "solver/ViscosityModel.h"

namespace flightleak {

namespace {

using ld = long double;

// Finds, for every node, the shear rate whose viscous stress equals the node's
// shear stress, starting from the node's present shear rate; leaves the
// accepted shear rates and the viscosities evaluated with them.
//
// The nodes' searches are independent of each other. They advance together,
// one trial of every unsettled node per round, so that the logarithms and
// exponentials of different nodes can overlap in the processor; each node goes
// through exactly the trials it would go through alone.
template <int N, int M>
void SearchNodeShearRates(BasicCalculationState<N, M>& s, const SearchBounds& bounds,
                          WorkCounters* counters) {
  struct NodeSearch {
    int node;
    double residualPos;
    double atPos;
    double residualNeg;
    double atNeg;
  };
  std::array<NodeSearch, N> open{};
  const double tolerance = s.Tolerances.nodeShearStress;
  int openCount = 0;
  // The gap's largest stress: the scale of the residual a search at its
  // bound may keep (see below).
  ld largestStress = 0.0L;
  for (int j = 1; j <= s.NodeCount; ++j) {
    open[static_cast<std::size_t>(openCount++)] = {j, kResidualPosReset, 0.0, kResidualNegReset,
                                                   0.0};
    largestStress = std::max(largestStress, std::fabs(static_cast<ld>(s.ShearStress[j])));
  }

  int reusedViscosities = 0;
  int reusedLogarithms = 0;
  for (int trial = 1; openCount > 0; ++trial) {
    int stillOpen = 0;
    for (int k = 0; k < openCount; ++k) {
      NodeSearch& search = open[static_cast<std::size_t>(k)];
      const int j = search.node;
      // The first trial of a node usually asks again for the viscosity it
      // settled with in the previous pass (the same shear rate, and at the
      // same station the same temperature): take it, or at least its
      // logarithm, from what is at hand.
      const double rate = std::fabs(s.ShearRate[j]);
      const std::size_t at = static_cast<std::size_t>(j - 1);
      if (rate != s.ViscosityShearRate[j] || !(rate > 0.0)) {
        s.ViscosityLogRate[at] = LogShearRate(rate);
        s.ViscosityShearRate[j] = rate;
        s.ViscosityTemp[j] = s.Temperature[j];
        s.Viscosity[j] = ViscosityFromLog(s.A0, s.A1, s.A11, s.A2, s.A22, s.A12,
                                          s.ViscosityLogRate[at], s.Temperature[j]);
      } else if (s.Temperature[j] != s.ViscosityTemp[j]) {
        ++reusedLogarithms;
        s.ViscosityTemp[j] = s.Temperature[j];
        s.Viscosity[j] = ViscosityFromLog(s.A0, s.A1, s.A11, s.A2, s.A22, s.A12,
                                          s.ViscosityLogRate[at], s.Temperature[j]);
      } else {
        ++reusedViscosities;
      }
      const double stress = static_cast<double>(static_cast<ld>(s.Viscosity[j]) * s.ShearRate[j]);
      const double r = static_cast<double>(static_cast<ld>(stress) - s.ShearStress[j]);
      // A faulted trial (an infinite or undefined r) never passes this test, so
      // its node stays open until the fault check at the end of the round.
      const bool converged = std::fabs(static_cast<ld>(r) / s.ShearStress[j]) <= tolerance;
      if (converged) {
        if (counters != nullptr) {
          counters->maxNodeShearRateTrials = std::max(counters->maxNodeShearRateTrials, trial);
        }
        continue;
      }
      if (trial >= bounds.nodeShearRateTrials) {
        CheckFloatingPoint("ComputeVelocityProfile (node shear rate)");
        // Where the stress passes through zero the node's own stress is too
        // small for the relative test, and the search can wander on a
        // residual that is negligible for the gap: at its bound it is taken
        // when the residual is within the tolerance of the gap's largest
        // stress. A search that settles before its bound never gets here.
        if (std::fabs(static_cast<ld>(r)) <= tolerance * largestStress) {
          if (counters != nullptr) {
            counters->maxNodeShearRateTrials = std::max(counters->maxNodeShearRateTrials, trial);
          }
          continue;
        }
        throw SearchBoundReached("the node shear-rate search did not settle within its bound");
      }
      const SecantBookkeeping book{search.residualPos, search.atPos, search.residualNeg,
                                   search.atNeg, nullptr};
      s.ShearRate[j] =
          BracketedSecantSearch(kNodeShearRateSearch, book, s.ShearRate[j], r, s.ShearRateStep)
              .next;
      open[static_cast<std::size_t>(stillOpen++)] = search;
    }
    // Reading the flags waits for the pending x87 work, so it is done once per
    // round rather than once per trial.
    CheckFloatingPoint("ComputeVelocityProfile (node shear rate)", s.Viscosity[open[0].node]);
    if (counters != nullptr) {
      counters->viscosityEvaluations += openCount;
      counters->viscosityReuses += reusedViscosities;
      counters->logarithmReuses += reusedLogarithms;
      reusedViscosities = 0;
      reusedLogarithms = 0;
      if (counters->viscosityEvaluations > bounds.viscosityEvaluations) {
        throw SearchBoundReached("the run used up its budget of viscosity evaluations");
      }
    }
    openCount = stillOpen;
  }
}

}  // namespace

template <int N, int M>
void ComputeVelocityProfile(BasicCalculationState<N, M>& s, const SearchBounds& bounds,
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

    SearchNodeShearRates(s, bounds, counters);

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
    const bool matched = std::fabs(static_cast<ld>(d) / s.BarrelSpeed) <= s.Tolerances.barrelSpeed;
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

#define FLIGHTLEAK_INSTANTIATE(N, M)                                                      \
  template void ComputeVelocityProfile(BasicCalculationState<N, M>&, const SearchBounds&, \
                                       WorkCounters*);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

}  // namespace flightleak
