/*
 * Seeds a calculation state with drag flow at the melt temperature: one nominal shear rate yields
 * the viscosity, wall stress and search steps, then every node's starting profile, which the
 * velocity and temperature steps go on to refine.
 */
#include <cmath>

#include "solver/FloatingPointFault.h"
#include "solver/Solver.h"
#include "solver/ViscosityModel.h"

namespace flightleak {

template <int N, int M>
void InitialiseStation(BasicCalculationState<N, M>& s) {
  using ld = long double;
  constexpr ld pi = 3.141592653589793238462643383279502884L;

  // Pure drag flow: the barrel surface moves, the flight surface is at rest.
  const ld divisor = 60.0L * s.Clearance;
  s.NominalShearRate = static_cast<double>((pi * s.ScrewSpeed * s.BarrelDiameter) / divisor);
  // Needs a shear rate above zero, since the model takes its logarithm.
  s.NominalViscosity =
      ViscosityModel(s.A0, s.A1, s.A11, s.A2, s.A22, s.A12, s.NominalShearRate, s.MeltTemp);
  s.WallStress = static_cast<double>(static_cast<ld>(s.NominalViscosity) * s.NominalShearRate);
  s.StressStep = static_cast<double>(0.1 * static_cast<ld>(s.WallStress));
  s.InitialGradient = 0.0;
  s.BarrelSpeed = static_cast<double>((pi * s.ScrewSpeed * s.BarrelDiameter) / 60.0);
  for (int j = 1; j <= s.NodeCount; ++j) {
    // Linear from rest at node 1: with 20 divisions, node 11 gets 10/20 of the barrel speed.
    s.InitialVelocity[j] =
        static_cast<double>(((j - 1) * static_cast<ld>(s.BarrelSpeed)) / s.GapDivisions);
    s.InitialShearRate[j] = s.NominalShearRate;
  }
  s.ShearRateStep = static_cast<double>(0.05 * static_cast<ld>(s.NominalShearRate));
  s.GradientStep = 2000.0;
  s.PressureGradient = s.InitialGradient;
  for (int j = 1; j <= s.NodeCount; ++j) {
    s.Temperature[j] = s.MeltTemp;
    // The first temperature step reads this as its old level.
    s.PrevTemperature[j] = s.MeltTemp;
    s.ShearRate[j] = s.InitialShearRate[j];
    s.Velocity[j] = s.InitialVelocity[j];
    s.Viscosity[j] = ViscosityModel(s.A0, s.A1, s.A11, s.A2, s.A22, s.A12,
                                    std::fabs(s.ShearRate[j]), s.Temperature[j]);
  }
  // Later stations add their pressure rise to this zero.
  s.StationPressure[1] = 0.0;
  s.StationPressureGf[1] = 0.0;
  // One check covers all the arithmetic above.
  CheckFloatingPoint("InitialiseStation");
}

#define FLIGHTLEAK_INSTANTIATE(N, M) template void InitialiseStation(BasicCalculationState<N, M>&);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

}  // namespace flightleak
