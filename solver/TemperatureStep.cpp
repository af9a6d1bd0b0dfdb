// Implicit marching steps of the energy equation along the land,
//   rho Cp u dT/dx = k d2T/dy2 + J eta g^2,
// with the conduction term averaged over the old (current station) and new
// (next station) levels, the convection coefficient and the viscous heating
// taken at the current station. J = 2.343e-5 cal per gf.cm. A verification
// run adds a manufactured source q(x, y) to the heating, at the same place.
#include <cmath>

#include "solver/Calculation.h"
#include "solver/FloatingPointFault.h"
#include "solver/Solver.h"

namespace flightleak {

namespace {

using ld = long double;

constexpr double kHeatEquivalent = -2.343e-5;  // viscous work to heat, sign reversed

// Per-node coefficients of one step: convection a[i] and viscous heating s[i]
// with its sign reversed, for nodes first..last.
template <int N>
struct NodeCoefficients {
  OneBasedVector<N> a;
  OneBasedVector<N> s;
};

template <int N, int M>
NodeCoefficients<N> ComputeCoefficients(const BasicCalculationState<N, M>& s, int first, int last) {
  NodeCoefficients<N> c;
  for (int i = first; i <= last; ++i) {
    c.a[i] = static_cast<double>(static_cast<ld>(s.MeltDensity) * s.SpecificHeat * s.Velocity[i]);
    c.s[i] = static_cast<double>(kHeatEquivalent * static_cast<ld>(s.Viscosity[i]) *
                                 (static_cast<ld>(s.ShearRate[i]) * s.ShearRate[i]));
  }
  // A verification run adds its manufactured source where the heating is.
  if (s.Manufactured != nullptr) {
    for (int i = first; i <= last; ++i) {
      const ld y = static_cast<ld>(i - 1) * s.StepY;
      c.s[i] = static_cast<double>(
          static_cast<ld>(c.s[i]) -
          s.Manufactured->HeatSource(s.AdiabaticCase == 1, s.CurrentX, static_cast<double>(y)));
    }
  }
  return c;
}

// k / dy^2 and c = k / (2 dy^2), in extended precision.
template <class State>
ld ConductionCoefficient(const State& s) {
  return static_cast<ld>(s.GapConductivity) / (static_cast<ld>(s.StepY) * s.StepY);
}
template <class State>
ld HalfConductionCoefficient(const State& s) {
  return static_cast<ld>(s.GapConductivity) / (2.0L * (static_cast<ld>(s.StepY) * s.StepY));
}

template <class State, class Coefficients>
double Diagonal(const State& s, const Coefficients& c, int i) {
  return static_cast<double>(-ConductionCoefficient(s) - static_cast<ld>(c.a[i]) / s.StepX);
}

// s[i] - a[i] T°[i] / dx, the part shared by every row's right-hand side.
template <class State, class Coefficients>
ld RhsSourceTerms(const State& s, const Coefficients& c, int i) {
  return static_cast<ld>(c.s[i]) - static_cast<ld>(c.a[i]) * s.PrevTemperature[i] / s.StepX;
}

// Rows lo..hi of the interior nodes, each with both neighbours in the system.
template <class State, class Coefficients>
void WriteInteriorRows(State& s, const Coefficients& c, int lo, int hi) {
  const ld half = HalfConductionCoefficient(s);
  const auto& t0 = s.PrevTemperature;
  for (int i = lo; i <= hi; ++i) {
    s.EnergyMatrix(i, i - 1) = static_cast<double>(half);
    s.EnergyMatrix(i, i) = Diagonal(s, c, i);
    s.EnergyMatrix(i, i + 1) = static_cast<double>(half);
    s.EnergyRhs[i] = static_cast<double>(
        RhsSourceTerms(s, c, i) - half * ((static_cast<ld>(t0[i + 1]) - 2.0L * t0[i]) + t0[i - 1]));
  }
}

// The row of the last interior node, next to the barrel held at BarrelTemp on
// both levels.
template <class State, class Coefficients>
void WriteBarrelRow(State& s, const Coefficients& c) {
  const int n = s.GapDivisions;
  const ld half = HalfConductionCoefficient(s);
  const auto& t0 = s.PrevTemperature;
  s.EnergyMatrix(n, n - 1) = static_cast<double>(half);
  s.EnergyMatrix(n, n) = Diagonal(s, c, n);
  s.EnergyRhs[n] = static_cast<double>(
      RhsSourceTerms(s, c, n) -
      half * ((static_cast<ld>(t0[n - 1]) - 2.0L * t0[n]) + 2.0L * s.BarrelTemp));
}

template <class State>
void AdvancePressureAndPosition(State& s) {
  const int next = s.NextStationIndex;
  s.StationPressureGf[next] =
      static_cast<double>(static_cast<ld>(s.StationPressureGf[s.StationIndex]) +
                          static_cast<ld>(s.PressureGradient) * s.StepX);
  s.StationPressure[next] =
      static_cast<double>(static_cast<ld>(s.StationPressureGf[next]) / 1000.0);
  s.CurrentX = static_cast<double>(static_cast<ld>(s.CurrentX) + s.StepX);
}

// Solves the energy system: on the standard capacity with the dense
// elimination, on larger ones with the elimination that skips exact zeros
// (the same bits, see Solver.h) on the state's working copy.
template <int N, int M>
void SolveEnergySystem(BasicCalculationState<N, M>& s, const OneBasedMatrix<N, N>& matrix,
                       const OneBasedVector<N>& rhs, int n) {
  if constexpr (N <= kMaxNodes) {
    SolveLinearSystem(matrix, rhs, s.EnergySolution, n);
  } else {
    s.EliminationWork = matrix;
    SolveLinearSystemInPlace(s.EliminationWork, rhs, s.EnergySolution, n);
  }
}

}  // namespace

template <int N, int M>
void TemperatureStepAdiabatic(BasicCalculationState<N, M>& s) {
  const int n = s.GapDivisions;
  s.Temperature[s.NodeCount] = s.BarrelTemp;
  const NodeCoefficients<N> c = ComputeCoefficients(s, 1, n);

  // Flight surface: zero gradient, a mirror node T[0] = T[2] on both levels.
  const ld full = ConductionCoefficient(s);
  s.EnergyMatrix(1, 1) = Diagonal(s, c, 1);
  s.EnergyMatrix(1, 2) = static_cast<double>(full);
  s.EnergyRhs[1] =
      static_cast<double>(RhsSourceTerms(s, c, 1) -
                          full * (static_cast<ld>(s.PrevTemperature[2]) - s.PrevTemperature[1]));
  WriteBarrelRow(s, c);
  WriteInteriorRows(s, c, 2, s.InteriorNodeCount);
  CheckFloatingPoint("TemperatureStepAdiabatic");

  SolveEnergySystem(s, s.EnergyMatrix, s.EnergyRhs, n);
  for (int i = 1; i <= n; ++i) {
    s.Temperature[i] = s.EnergySolution[i];
  }
  AdvancePressureAndPosition(s);
  for (int i = 1; i <= n; ++i) {
    s.PrevTemperature[i] = s.Temperature[i];
  }
  CheckFloatingPoint("TemperatureStepAdiabatic");
}

template <int N, int M>
void TemperatureStepIsothermal(BasicCalculationState<N, M>& s) {
  const int n = s.GapDivisions;
  s.Temperature[s.NodeCount] = s.BarrelTemp;
  s.Temperature[1] = s.FlightTemp;
  const NodeCoefficients<N> c = ComputeCoefficients(s, 2, n);

  // Flight surface held at FlightTemp on both levels: node 1 is known.
  const ld half = HalfConductionCoefficient(s);
  const auto& t0 = s.PrevTemperature;
  s.EnergyMatrix(2, 2) = Diagonal(s, c, 2);
  s.EnergyMatrix(2, 3) = static_cast<double>(half);
  s.EnergyRhs[2] = static_cast<double>(RhsSourceTerms(s, c, 2) -
                                       half * ((2.0L * s.FlightTemp - 2.0L * t0[2]) + t0[3]));
  WriteBarrelRow(s, c);
  WriteInteriorRows(s, c, 3, s.InteriorNodeCount);

  // Node i becomes unknown i - 1 of the system that is solved.
  for (int i = 3; i <= s.InteriorNodeCount; ++i) {
    s.ReducedMatrix(i - 1, i - 2) = s.EnergyMatrix(i, i - 1);
    s.ReducedMatrix(i - 1, i - 1) = s.EnergyMatrix(i, i);
    s.ReducedMatrix(i - 1, i) = s.EnergyMatrix(i, i + 1);
    s.ReducedRhs[i - 1] = s.EnergyRhs[i];
  }
  s.ReducedMatrix(1, 1) = s.EnergyMatrix(2, 2);
  s.ReducedMatrix(1, 2) = s.EnergyMatrix(2, 3);
  s.ReducedRhs[1] = s.EnergyRhs[2];
  s.ReducedMatrix(n - 1, n - 1) = s.EnergyMatrix(n, n);
  s.ReducedMatrix(n - 1, n - 2) = s.EnergyMatrix(n, n - 1);
  s.ReducedRhs[n - 1] = s.EnergyRhs[n];
  CheckFloatingPoint("TemperatureStepIsothermal");

  SolveEnergySystem(s, s.ReducedMatrix, s.ReducedRhs, n - 1);
  for (int i = 2; i <= n; ++i) {
    s.Temperature[i] = s.EnergySolution[i - 1];
  }
  AdvancePressureAndPosition(s);
  for (int i = 1; i <= s.NodeCount; ++i) {
    s.PrevTemperature[i] = s.Temperature[i];
  }
  CheckFloatingPoint("TemperatureStepIsothermal");
}

#define FLIGHTLEAK_INSTANTIATE(N, M)                                    \
  template void TemperatureStepAdiabatic(BasicCalculationState<N, M>&); \
  template void TemperatureStepIsothermal(BasicCalculationState<N, M>&);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

}  // namespace flightleak
