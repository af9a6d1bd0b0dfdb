/*
 * Tests one trial pressure gradient at a station. The velocity profile is stored in the station
 * tables, integrated across the gap and compared with the leakage flow. A match sets FlowMatched;
 * otherwise one secant update changes PressureGradient, and the velocity profile has to be solved
 * again before another call can judge it.
 */
#include <cmath>

#include "solver/BracketedSecantSearch.h"
#include "solver/FloatingPointFault.h"
#include "solver/Solver.h"

namespace flightleak {

template <int N, int M>
void RecordStationProfiles(BasicCalculationState<N, M>& s, int station) {
  s.StationX[station] = s.CurrentX;
  for (int j = 1; j <= s.NodeCount; ++j) {
    s.VelocityTable(j, station) = s.Velocity[j];
    s.ShearRateTable(j, station) = s.ShearRate[j];
    s.ViscosityTable(j, station) = s.Viscosity[j];
  }
}

template <int N, int M>
void MatchFlowRate(BasicCalculationState<N, M>& s) {
  using ld = long double;

  RecordStationProfiles(s, s.StationIndex);

  // Composite Simpson's rule over the equal strips across the gap.
  double s4 = 0.0;
  // Nodes count from 1, so even ones weigh 4 and odd interior ones 2: 20 strips give 10*4 + 9*2 +
  // 2 = 60, which times StepY / 3 spans the full gap.
  for (int i = 2; i <= s.GapDivisions; i += 2) {
    s4 = static_cast<double>(static_cast<ld>(s.Velocity[i]) * 4.0 + s4);
  }
  double s2 = 0.0;
  for (int i = 3; i <= s.InteriorNodeCount; i += 2) {
    s2 = static_cast<double>(static_cast<ld>(s.Velocity[i]) * 2.0 + s2);
  }
  const double computedFlow =
      static_cast<double>((((static_cast<ld>(s.Velocity[1]) + s4) + s2) + s.Velocity[s.NodeCount]) *
                          (static_cast<ld>(s.StepY) / 3.0));

  const double d = static_cast<double>(static_cast<ld>(computedFlow) - s.LeakageFlow);
  const bool matched = std::fabs(static_cast<ld>(d) / s.LeakageFlow) <= s.Tolerances.flowRate;
  // Checked before matched is used, so a faulted quotient, as from a zero LeakageFlow, throws
  // instead of steering the search.
  CheckFloatingPoint("MatchFlowRate");
  if (matched) {
    s.FlowMatched = 1;
    return;
  }

  // Too much flow raises the pressure gradient, too little lowers it.
  const SecantBookkeeping book{s.GradientResidualPos, s.GradientAtPos, s.GradientResidualNeg,
                               s.GradientAtNeg, &s.GradientBracketAge};
  const SecantUpdate update =
      BracketedSecantSearch(kPressureGradientSearch, book, s.PressureGradient, d, s.GradientStep);
  s.GradientTrial = update.stepped;
  s.PressureGradient = update.next;
  s.FlowMatched = 0;
  CheckFloatingPoint("MatchFlowRate");
}

#define FLIGHTLEAK_INSTANTIATE(N, M)                                      \
  template void RecordStationProfiles(BasicCalculationState<N, M>&, int); \
  template void MatchFlowRate(BasicCalculationState<N, M>&);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

}  // namespace flightleak
