// The record of one calculation run: inputs, grid, working profiles across the
// clearance, per-station tables, energy equation systems, root-search
// bookkeeping and the flags through which the steps report.
//
// Every array is indexed from 1, as in the equations: node 1 is the flight
// surface, node NodeCount (21 on the standard grid) the barrel surface;
// station 1 is the land entry, station StationCount (41) the land exit.
//
// Capacities are template parameters, so a run allocates nothing once its
// state exists. CalculationState is the state of the standard 20 x 40 grid,
// the one the results file, the window and the JSON tables are made for.
// Finer grids run on the larger capacities of FLIGHTLEAK_FOR_EACH_CAPACITY
// (always on the heap: the largest is about 10 MB); a grid runs on the
// smallest capacity that holds it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "solver/Grid.h"

namespace flightleak {

class ManufacturedSource;  // see Calculation.h

inline constexpr int kMaxNodes = 21;     // GapDivisions + 1 of the standard grid
inline constexpr int kMaxStations = 41;  // LandSteps + 1 of the standard grid

// X(nodes, stations) for every capacity the solver is built for, smallest
// first; the last holds kMaxStrips x kMaxSteps.
#define FLIGHTLEAK_FOR_EACH_CAPACITY(X) \
  X(21, 41)                             \
  X(41, 81)                             \
  X(81, 161)                            \
  X(161, 321)                           \
  X(321, 641)

// A fixed-capacity vector indexed 1..N.
template <int N>
struct OneBasedVector {
  std::array<double, N> data{};

  double& operator[](int i) { return data[static_cast<std::size_t>(i - 1)]; }
  const double& operator[](int i) const { return data[static_cast<std::size_t>(i - 1)]; }
  friend bool operator==(const OneBasedVector&, const OneBasedVector&) = default;
};

// A fixed-capacity matrix indexed (1..Rows, 1..Cols), stored row by row.
template <int Rows, int Cols>
struct OneBasedMatrix {
  std::array<double, static_cast<std::size_t>(Rows) * Cols> data{};

  double& operator()(int row, int col) {
    return data[static_cast<std::size_t>(row - 1) * Cols + static_cast<std::size_t>(col - 1)];
  }
  const double& operator()(int row, int col) const {
    return data[static_cast<std::size_t>(row - 1) * Cols + static_cast<std::size_t>(col - 1)];
  }
  friend bool operator==(const OneBasedMatrix&, const OneBasedMatrix&) = default;
};

using Flag = std::uint8_t;

template <int Nodes, int Stations>
struct BasicCalculationState {
  static constexpr int kNodeCapacity = Nodes;
  static constexpr int kStationCapacity = Stations;
  using NodeVector = OneBasedVector<Nodes>;              // one value per node
  using NodeMatrix = OneBasedMatrix<Nodes, Nodes>;       // [row][column]
  using StationVector = OneBasedVector<Stations>;        // one value per station
  using StationTable = OneBasedMatrix<Nodes, Stations>;  // [node][station]

  // Whether `grid` fits this capacity.
  static constexpr bool Holds(const GridSize& grid) {
    return grid.nodes() <= Nodes && grid.stations() <= Stations;
  }

  // Inputs (lengths cm, speed rpm, pressure kgf/cm2, temperatures degC).
  double BarrelDiameter;
  double Clearance;
  double FlightWidth;
  double ScrewSpeed;
  double BackPressure;
  double MeltTemp;
  double BarrelTemp;
  double MeltDensity;                // g/cm3
  double SpecificHeat;               // cal/(g.degC)
  double Conductivity;               // cal/(cm.s.degC)
  double A0, A1, A11, A2, A22, A12;  // viscosity coefficients

  Flag InputOk;
  Flag FileOk;

  // Grid and derived constants.
  double FlightTemp;
  std::int32_t GapDivisions;
  std::int32_t LandSteps;
  std::int32_t StationCount;
  double LandLength;
  double BackPressureGf;
  double GapConductivity;
  double StepX;
  double LeakageFlow;
  double FlowStep;
  std::int32_t InteriorNodeCount;
  std::int32_t NodeCount;
  std::int32_t NodeQuarter, NodeMid, NodeThreeQuarter;
  double StepY;

  // Start values of a march.
  double NominalShearRate;
  double NominalViscosity;
  double WallStress;
  double StressStep;
  double InitialGradient;
  double BarrelSpeed;
  NodeVector InitialVelocity;
  NodeVector InitialShearRate;
  double ShearRateStep;
  double GradientStep;
  double PressureGradient;

  // Working profiles of the current station.
  NodeVector Temperature;
  NodeVector PrevTemperature;
  NodeVector ShearRate;
  NodeVector Velocity;
  NodeVector Viscosity;
  // The arguments Viscosity[j] was last evaluated with, and the logarithm of
  // that shear rate, so that a node search can reuse a value already at hand
  // (the model is a pure function of them). Set from InitialiseStation on.
  NodeVector ViscosityShearRate;  // |shear rate|, 1/s; 0 while nothing is evaluated
  NodeVector ViscosityTemp;
  std::array<long double, Nodes> ViscosityLogRate{};
  StationVector StationPressure;
  StationVector StationPressureGf;
  NodeVector ShearStress;

  // Wall-stress search.
  std::int32_t StressBracketAge;
  double StressResidualPos, StressResidualNeg;
  double StressAtPos, StressAtNeg;
  Flag ProfileConverged;

  double CurrentX;
  StationVector StationX;
  std::int32_t StationIndex;
  StationTable VelocityTable;
  StationTable ShearRateTable;
  StationTable ViscosityTable;

  // Pressure-gradient search.
  std::int32_t GradientBracketAge;
  double GradientResidualPos, GradientResidualNeg;
  double GradientAtPos;
  double GradientTrial;
  double GradientAtNeg;
  Flag FlowMatched;

  // Energy equations.
  NodeVector EnergySolution;
  NodeMatrix EnergyMatrix;
  NodeVector EnergyRhs;
  std::int32_t NextStationIndex;
  NodeMatrix ReducedMatrix;
  NodeVector ReducedRhs;

  // Leakage-flow search.
  std::int32_t FlowIterations;
  std::int32_t FlowBracketAge;
  double FlowResidualPos, FlowResidualNeg;
  double FlowAtPos, FlowAtNeg;
  Flag FlowConverged;
  Flag FlowDone;

  StationTable TempTable;
  StationVector MixingCupTemp;
  Flag AdiabaticCase;

  // The velocity solves of the first station of the latest march, one per
  // pressure-gradient trial, in order: what each left behind and the work it
  // took. Every march starts the first station from the same state and walks
  // the pressure gradient from zero by fixed steps, so the next march can take
  // these solves over for as long as its gradient trials are the same (see
  // March). Emptied by SetUpGrid.
  struct VelocitySolveRecord {
    double pressureGradient;  // the trial it was solved for
    double wallStress;
    double stressResidualPos, stressResidualNeg, stressAtPos, stressAtNeg;
    std::int32_t stressBracketAge;
    NodeVector shearStress, shearRate, viscosity, velocity;
    NodeVector viscosityShearRate, viscosityTemp;
    std::array<long double, Nodes> viscosityLogRate;
    long long viscosityEvaluations;
    int maxNodeShearRateTrials, maxWallStressPasses;
  };
  static constexpr int kRecordedSolves = 24;
  std::array<VelocitySolveRecord, kRecordedSolves> FirstStationSolves;
  std::int32_t FirstStationSolveCount;
  // What the recorded march started from.
  double FirstStationWallStress, FirstStationViscosity;
  SearchTolerances FirstStationTolerances;

  // Where the searches stop (set by the case procedure from its options).
  SearchTolerances Tolerances;
  // The manufactured heat source of a verification run, null in every other
  // (set by the case procedure from its options; see Calculation.h).
  const ManufacturedSource* Manufactured = nullptr;
  // Working copy of the energy system for the elimination on the larger
  // capacities (the standard capacity keeps its copy on the stack).
  NodeMatrix EliminationWork;
};

using CalculationState = BasicCalculationState<kMaxNodes, kMaxStations>;
using NodeVector = CalculationState::NodeVector;
using NodeMatrix = CalculationState::NodeMatrix;
using StationVector = CalculationState::StationVector;
using StationTable = CalculationState::StationTable;

}  // namespace flightleak
