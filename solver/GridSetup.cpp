/*
 * Turns a run's inputs and chosen grid into the step sizes, node numbers and starting leakage flow
 * kept in the state, so the inputs must be set first and the grid must fit the state's capacity.
 */
#include <cmath>

#include "solver/FloatingPointFault.h"
#include "solver/Geometry.h"
#include "solver/Solver.h"

namespace flightleak {

template <int N, int M>
void SetUpGrid(BasicCalculationState<N, M>& s, const GridSize& grid) {
  using ld = long double;
  // Products and quotients are formed in long double and rounded to double when stored.
  constexpr ld pi = 3.141592653589793238462643383279502884L;

  s.FlightTemp = s.BarrelTemp;
  s.GapDivisions = grid.strips;
  s.LandSteps = grid.steps;
  s.StationCount = s.LandSteps + 1;
  // Path across the land in the direction of the barrel's motion.
  s.LandLength = static_cast<double>(s.FlightWidth / std::sin(static_cast<ld>(kHelixAngle)));
  s.BackPressureGf = static_cast<double>(static_cast<ld>(s.BackPressure) * 1000.0);
  s.GapConductivity = s.Conductivity;
  s.StepX = static_cast<double>(static_cast<ld>(s.LandLength) / s.LandSteps);
  // Half the drag flow: barrel speed pi N D / 60 times clearance over two.
  s.LeakageFlow =
      static_cast<double>(((pi * s.ScrewSpeed) * s.BarrelDiameter) * s.Clearance / 120.0);
  s.FlowStep = static_cast<double>(0.01 * static_cast<ld>(s.LeakageFlow));
  s.InteriorNodeCount = s.GapDivisions - 1;
  s.NodeCount = s.GapDivisions + 1;
  // Integer division picks the nodes: 20 strips give 6, 11 and 16, while 6 strips give 2, 4 and 5,
  // only near the quarters.
  s.NodeQuarter = s.GapDivisions / 4 + 1;
  s.NodeMid = s.GapDivisions / 2 + 1;
  s.NodeThreeQuarter = (3 * s.GapDivisions) / 4 + 1;
  s.StepY = static_cast<double>(static_cast<ld>(s.Clearance) / s.GapDivisions);
  // Velocity solves recorded by an earlier march must not be reused after the grid or inputs
  // change.
  s.FirstStationSolveCount = 0;
  CheckFloatingPoint("SetUpGrid");
}

// The template body is visible only here, so each capacity needs its instantiation for other
// sources to link.
#define FLIGHTLEAK_INSTANTIATE(N, M) \
  template void SetUpGrid(BasicCalculationState<N, M>&, const GridSize&);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

}  // namespace flightleak
