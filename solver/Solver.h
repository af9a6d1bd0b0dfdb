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
// benchmarks, sweeps and the choice of the bounds above.
struct WorkCounters {
  long long viscosityEvaluations = 0;
  long long linearSolves = 0;
  int maxNodeShearRateTrials = 0;
  int maxWallStressPasses = 0;
  int maxGradientUpdates = 0;
};

void SetUpGrid(CalculationState& s);
void InitialiseStation(CalculationState& s);
void ComputeVelocityProfile(CalculationState& s, const SearchBounds& bounds = {},
                            WorkCounters* counters = nullptr);
void MatchFlowRate(CalculationState& s);
// Copies the present position and velocity, shear-rate and viscosity profiles
// into column `station` of the station tables.
void RecordStationProfiles(CalculationState& s, int station);
void TemperatureStepAdiabatic(CalculationState& s);
void TemperatureStepIsothermal(CalculationState& s);
inline constexpr int kFlowIterationLimit = 21;  // marches of the specified method

// One leakage-flow iteration after a march; gives the case up once
// `marchLimit` marches have been made.
void IterateLeakageFlow(CalculationState& s, int marchLimit = kFlowIterationLimit);

// Dense Gauss-Jordan elimination with partial pivoting on private copies of
// `matrix` and `rhs`; writes solution[1..n], 1 <= n <= 20. A zero pivot throws
// FloatingPointFault before anything is divided by it.
void SolveLinearSystem(const NodeMatrix& matrix, const NodeVector& rhs, NodeVector& solution,
                       int n);

}  // namespace flightleak
