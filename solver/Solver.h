// The steps of the clearance-flow solver. Each works on the calculation state
// alone and reports through the state's flags; a floating-point fault throws
// FloatingPointFault and a search that runs past its safety bound throws
// SearchBoundReached.
#pragma once

#include "solver/CalculationState.h"

namespace flightleak {

// Safety bounds of the searches that the equations leave unbounded. Real
// inputs stay far below them (see bench/ and the tests for measured counts);
// they only make sure that a calculation always ends.
struct SearchBounds {
  int nodeShearRateTrials = 5000;  // trials of one node's shear-rate search
  int wallStressPasses = 2000;     // passes over the nodes in one velocity solve
  int gradientUpdates = 2000;      // pressure-gradient updates at one station
  // Viscosity evaluations of a whole run: caps the product of the bounds
  // above, so that no input keeps a run going for more than several seconds.
  long long viscosityEvaluations = 100'000'000;
};

// Counts of the expensive operations, and the longest searches seen, for
// benchmarks, sweeps and the choice of the bounds above. The accurate method
// counts the points of its flow curve it evaluates as viscosityEvaluations
// and its energy balances' tridiagonal solves as linearSolves, over every
// grid it solves; the other fields are the standard method's.
struct WorkCounters {
  // Viscosities asked for: one per trial of a node search and per node at the
  // start of a march (the budget of SearchBounds counts these). Of the
  // trials, viscosityReuses found the viscosity already at hand and
  // logarithmReuses the logarithm of the shear rate; the rest evaluated the
  // model in full.
  long long viscosityEvaluations = 0;
  long long viscosityReuses = 0;
  long long logarithmReuses = 0;
  // Velocity solves at the first station taken over from the march before,
  // and the viscosities they had asked for (counted above as if asked again).
  long long velocitySolvesTakenOver = 0;
  long long viscosityTakenOver = 0;
  long long linearSolves = 0;
  int maxNodeShearRateTrials = 0;
  int maxWallStressPasses = 0;
  int maxGradientUpdates = 0;
};

// Every step works on a state of any capacity (see CalculationState.h); the
// solver is built for the capacities of FLIGHTLEAK_FOR_EACH_CAPACITY.

// Derives the grid constants for `grid` (which must fit the state's capacity
// and pass GridSizeProblem) and the start leakage flow.
template <int N, int M>
void SetUpGrid(BasicCalculationState<N, M>& s, const GridSize& grid = {});
template <int N, int M>
void InitialiseStation(BasicCalculationState<N, M>& s);
template <int N, int M>
void ComputeVelocityProfile(BasicCalculationState<N, M>& s, const SearchBounds& bounds = {},
                            WorkCounters* counters = nullptr);
template <int N, int M>
void MatchFlowRate(BasicCalculationState<N, M>& s);
// Copies the present position and velocity, shear-rate and viscosity profiles
// into column `station` of the station tables.
template <int N, int M>
void RecordStationProfiles(BasicCalculationState<N, M>& s, int station);
template <int N, int M>
void TemperatureStepAdiabatic(BasicCalculationState<N, M>& s);
template <int N, int M>
void TemperatureStepIsothermal(BasicCalculationState<N, M>& s);
inline constexpr int kFlowIterationLimit = 21;  // marches of the standard method

// One leakage-flow iteration after a march; gives the case up once
// `marchLimit` marches have been made.
template <int N, int M>
void IterateLeakageFlow(BasicCalculationState<N, M>& s, int marchLimit = kFlowIterationLimit);

// Dense Gauss-Jordan elimination with partial pivoting on private copies of
// `matrix` and `rhs`; writes solution[1..n], 1 <= n <= N - 1. A zero pivot
// throws FloatingPointFault before anything is divided by it.
template <int N>
void SolveLinearSystem(const OneBasedMatrix<N, N>& matrix, const OneBasedVector<N>& rhs,
                       OneBasedVector<N>& solution, int n);

// The same elimination on `work`, which holds the matrix on entry and is
// overwritten. Entries that are exactly zero in the pivot row, and rows whose
// entry in the pivot column is exactly zero, are skipped: subtracting a zero
// product leaves every number as it is, so the solution has the same bits as
// the dense elimination, in time proportional to n^2 for the banded systems of
// the energy steps instead of n^3.
template <int N>
void SolveLinearSystemInPlace(OneBasedMatrix<N, N>& work, const OneBasedVector<N>& rhs,
                              OneBasedVector<N>& solution, int n);

}  // namespace flightleak
