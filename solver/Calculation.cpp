#include "solver/Calculation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "solver/BracketedSecantSearch.h"
#include "solver/FloatingPointFault.h"
#include "solver/Method.h"
#include "solver/MixingCup.h"

namespace flightleak {

namespace {

template <int N>
void ClearEnergyBlock(OneBasedMatrix<N, N>& m, int n) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      m(i, j) = 0.0;
    }
  }
}

void ThrowIfCancelled(const CalculationOptions& options, const GridSize& grid) {
  if (options.beforeStation) {
    options.beforeStation(grid);
  }
  if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
    throw CalculationInterrupted();
  }
}

// The velocity solve of one pressure-gradient trial.
template <int N, int M>
void SolveVelocity(BasicCalculationState<N, M>& s, const SearchBounds& bounds, WorkCounters& work) {
  ResetSecantSlots(s.StressResidualPos, s.StressResidualNeg);
  s.StressBracketAge = 0;
  do {
    ComputeVelocityProfile(s, bounds, &work);
  } while (s.ProfileConverged != 1);
}

// The velocity solve of gradient trial `k` at the first station. While every
// earlier trial of this march was taken over from the recorded march, the
// state before this one is the state the recorded one started from; when the
// gradient is also the same, its outcome is taken over too, with its work
// counted, unless the bounds would have stopped it. Otherwise it is solved
// and recorded.
template <int N, int M>
void SolveFirstStationVelocity(BasicCalculationState<N, M>& s, const SearchBounds& bounds,
                               WorkCounters& work, int k, bool& takenOver) {
  using Record = typename BasicCalculationState<N, M>::VelocitySolveRecord;
  const std::size_t at = static_cast<std::size_t>(k);
  if (takenOver && k < s.FirstStationSolveCount) {
    const Record& r = s.FirstStationSolves[at];
    if (std::bit_cast<std::uint64_t>(r.pressureGradient) ==
            std::bit_cast<std::uint64_t>(s.PressureGradient) &&
        work.viscosityEvaluations + r.viscosityEvaluations <= bounds.viscosityEvaluations &&
        r.maxNodeShearRateTrials <= bounds.nodeShearRateTrials &&
        r.maxWallStressPasses <= bounds.wallStressPasses) {
      s.WallStress = r.wallStress;
      s.StressResidualPos = r.stressResidualPos;
      s.StressResidualNeg = r.stressResidualNeg;
      s.StressAtPos = r.stressAtPos;
      s.StressAtNeg = r.stressAtNeg;
      s.StressBracketAge = r.stressBracketAge;
      s.ShearStress = r.shearStress;
      s.ShearRate = r.shearRate;
      s.Viscosity = r.viscosity;
      s.Velocity = r.velocity;
      s.ViscosityShearRate = r.viscosityShearRate;
      s.ViscosityTemp = r.viscosityTemp;
      s.ViscosityLogRate = r.viscosityLogRate;
      s.ProfileConverged = 1;
      work.viscosityEvaluations += r.viscosityEvaluations;
      work.viscosityTakenOver += r.viscosityEvaluations;
      work.maxNodeShearRateTrials = std::max(work.maxNodeShearRateTrials, r.maxNodeShearRateTrials);
      work.maxWallStressPasses = std::max(work.maxWallStressPasses, r.maxWallStressPasses);
      ++work.velocitySolvesTakenOver;
      return;
    }
  }
  takenOver = false;
  const double gradient = s.PressureGradient;
  WorkCounters solve = work;
  solve.maxNodeShearRateTrials = 0;
  solve.maxWallStressPasses = 0;
  SolveVelocity(s, bounds, solve);
  if (k < BasicCalculationState<N, M>::kRecordedSolves) {
    s.FirstStationSolves[at] = Record{
        gradient,
        s.WallStress,
        s.StressResidualPos,
        s.StressResidualNeg,
        s.StressAtPos,
        s.StressAtNeg,
        s.StressBracketAge,
        s.ShearStress,
        s.ShearRate,
        s.Viscosity,
        s.Velocity,
        s.ViscosityShearRate,
        s.ViscosityTemp,
        s.ViscosityLogRate,
        solve.viscosityEvaluations - work.viscosityEvaluations,
        solve.maxNodeShearRateTrials,
        solve.maxWallStressPasses,
    };
    s.FirstStationSolveCount = k + 1;
  }
  work.viscosityEvaluations = solve.viscosityEvaluations;
  work.viscosityReuses = solve.viscosityReuses;
  work.logarithmReuses = solve.logarithmReuses;
  work.maxNodeShearRateTrials = std::max(work.maxNodeShearRateTrials, solve.maxNodeShearRateTrials);
  work.maxWallStressPasses = std::max(work.maxWallStressPasses, solve.maxWallStressPasses);
}

// One march along the land at the current LeakageFlow.
template <int N, int M>
void March(BasicCalculationState<N, M>& s, const SearchBounds& bounds,
           const CalculationOptions& options, WorkCounters& work) {
  InitialiseStation(s);
  work.viscosityEvaluations += 1 + s.NodeCount;
  s.CurrentX = 0.0;
  // The recorded first station serves only a march that starts where it did.
  bool takenOver = s.FirstStationSolveCount > 0 && s.FirstStationWallStress == s.WallStress &&
                   s.FirstStationViscosity == s.NominalViscosity &&
                   s.FirstStationTolerances == s.Tolerances;
  if (!takenOver) {
    s.FirstStationSolveCount = 0;
    s.FirstStationWallStress = s.WallStress;
    s.FirstStationViscosity = s.NominalViscosity;
    s.FirstStationTolerances = s.Tolerances;
  }
  for (s.StationIndex = 1; s.StationIndex <= s.LandSteps; ++s.StationIndex) {
    ThrowIfCancelled(options, {s.GapDivisions, s.LandSteps});
    s.NextStationIndex = s.StationIndex + 1;
    for (int j = 1; j <= s.NodeCount; ++j) {
      s.TempTable(j, s.StationIndex) = s.Temperature[j];
    }
    ResetSecantSlots(s.GradientResidualPos, s.GradientResidualNeg);
    s.GradientBracketAge = 0;
    ClearEnergyBlock(s.EnergyMatrix, s.GapDivisions);
    if (s.AdiabaticCase == 0) {
      ClearEnergyBlock(s.ReducedMatrix, s.GapDivisions);
    }
    int updates = 0;
    do {
      if (updates++ >= bounds.gradientUpdates) {
        throw SearchBoundReached("the pressure-gradient search did not settle within its bound");
      }
      if (s.StationIndex == 1) {
        SolveFirstStationVelocity(s, bounds, work, updates - 1, takenOver);
      } else {
        SolveVelocity(s, bounds, work);
      }
      MatchFlowRate(s);
    } while (s.FlowMatched != 1);
    work.maxGradientUpdates = std::max(work.maxGradientUpdates, updates - 1);
    if (s.AdiabaticCase == 1) {
      TemperatureStepAdiabatic(s);
    } else {
      TemperatureStepIsothermal(s);
    }
    ++work.linearSolves;
  }
}

// Fills the land-exit column from the profiles as they stand after the last
// march: the temperatures the last step produced, the velocity profile solved
// at the last station before the exit.
template <int N, int M>
void RecordExitColumn(BasicCalculationState<N, M>& s) {
  const int last = s.StationCount;
  RecordStationProfiles(s, last);
  for (int j = 1; j <= s.NodeCount; ++j) {
    s.TempTable(j, last) = s.Temperature[j];
  }
}

template <int N, int M>
CaseResult Summarise(const BasicCalculationState<N, M>& s, CaseOutcome outcome,
                     const std::string& reason) {
  CaseResult c;
  c.grid = {s.GapDivisions, s.LandSteps};
  c.adiabatic = s.AdiabaticCase == 1;
  c.outcome = outcome;
  c.converged = outcome == CaseOutcome::Completed;
  c.marches = s.FlowIterations;
  c.leakageFlow = s.LeakageFlow;
  if (outcome == CaseOutcome::NotConverged) {
    c.notConvergedReason = reason;
  }
  c.detail = reason;
  if (!c.converged) {
    return c;
  }
  // The fields are kept on the standard capacity only: the finer grids serve
  // the estimates of accuracy, which read the summary.
  if constexpr (N == kMaxNodes && M == kMaxStations) {
    GridFields& f = c.fields.emplace(s.NodeCount, s.StationCount, true, s.Clearance);
    for (int j = 1; j <= s.NodeCount; ++j) {
      f.y[static_cast<std::size_t>(j - 1)] =
          static_cast<double>(static_cast<long double>(j - 1) * s.StepY);
    }
    for (int i = 1; i <= s.StationCount; ++i) {
      const std::size_t at = static_cast<std::size_t>(i - 1);
      f.x[at] = s.StationX[i];
      f.pressureGf[at] = s.StationPressureGf[i];
      f.mixingCupTemp[at] = s.MixingCupTemp[i];
      for (int j = 1; j <= s.NodeCount; ++j) {
        const std::size_t k = f.At(i - 1, j - 1);
        f.temperature[k] = s.TempTable(j, i);
        f.velocity[k] = s.VelocityTable(j, i);
        f.shearRate[k] = s.ShearRateTable(j, i);
        f.viscosity[k] = s.ViscosityTable(j, i);
      }
    }
  }
  c.exitMixingCupTemp = s.MixingCupTemp[s.StationCount];
  c.maxTemp = s.TempTable(1, 1);
  c.maxTempStation = 1;
  c.maxTempNode = 1;
  for (int i = 1; i <= s.StationCount; ++i) {
    for (int j = 1; j <= s.NodeCount; ++j) {
      if (s.TempTable(j, i) > c.maxTemp) {
        c.maxTemp = s.TempTable(j, i);
        c.maxTempStation = i;
        c.maxTempNode = j;
      }
    }
  }
  c.maxTempX = s.StationX[c.maxTempStation];
  c.maxTempY = static_cast<double>(static_cast<long double>(c.maxTempNode - 1) * s.StepY);
  return c;
}

// The exit pressure less the back pressure after a march, gf/cm2: the residual
// of the leakage-flow iteration.
template <int N, int M>
double ExitResidual(const BasicCalculationState<N, M>& s) {
  return static_cast<double>(static_cast<long double>(s.StationPressureGf[s.StationCount]) -
                             s.BackPressureGf);
}

// The tightest bracket of the leakage flow seen over the marches of a case:
// the flows with the smallest positive and the smallest negative residual.
struct FlowBracket {
  double atPos = 0.0, residualPos = INFINITY;
  double atNeg = 0.0, residualNeg = -INFINITY;

  void Record(double flow, double residual) {
    if (residual > 0.0 && residual < residualPos) {
      atPos = flow;
      residualPos = residual;
    } else if (residual < 0.0 && residual > residualNeg) {
      atNeg = flow;
      residualNeg = residual;
    }
  }
  double Width() const {
    return static_cast<double>(std::fabs(static_cast<long double>(atPos) - atNeg));
  }
  // Residuals of both signs at flows closer together than the relative
  // tolerance to which every station matches the flow: the exit pressure is
  // not resolved finer than that, and steps over the tolerance band there.
  bool Closed(double flowTolerance) const {
    return std::isfinite(residualPos) && std::isfinite(residualNeg) &&
           Width() <= flowTolerance * std::max(std::fabs(atPos), std::fabs(atNeg));
  }
  // The end with the smaller residual, and that residual.
  double Flow() const { return residualPos <= -residualNeg ? atPos : atNeg; }
  double Residual() const { return residualPos <= -residualNeg ? residualPos : residualNeg; }
};

// The run's budget of viscosity evaluations for the state's grid and the
// options' march limit and tolerances.
template <int N, int M>
long long EvaluationBudget(const BasicCalculationState<N, M>& s, const CalculationOptions& options,
                           int limit) {
  long long budget = options.standard.bounds.viscosityEvaluations;
  // It grows with the march limit, so that it never cuts short a case that
  // the limit allows.
  // Multiplied before it is divided, so that a small budget is not rounded
  // to nothing; 500 times the default budget is far inside a long long.
  if (limit > kFlowIterationLimit) {
    budget = budget * limit / kFlowIterationLimit;
  }
  const GridSize standard;
  const long long cells = static_cast<long long>(s.NodeCount) * s.LandSteps;
  const long long standardCells = static_cast<long long>(standard.nodes()) * standard.steps;
  if (cells > standardCells) {
    budget = budget * cells / standardCells;
  }
  const double tightening = options.tolerances.Tightening();
  if (tightening > 1.0) {
    budget += static_cast<long long>(static_cast<double>(budget) * std::log10(tightening) / 4.0);
  }
  return budget;
}

// The smallest capacity that holds `grid`, as a call of `f` with a state of
// that capacity on the heap.
template <class F>
auto WithStateFor(const GridSize& grid, F&& f) {
#define FLIGHTLEAK_TRY_CAPACITY(N, M)                             \
  if (BasicCalculationState<N, M>::Holds(grid)) {                 \
    auto state = std::make_unique<BasicCalculationState<N, M>>(); \
    return f(*state);                                             \
  }
  FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_TRY_CAPACITY)
#undef FLIGHTLEAK_TRY_CAPACITY
  throw std::invalid_argument("no capacity holds the grid " + grid.text());
}

// The two cases on one state: case 2 continues from what case 1 left.
template <int N, int M>
class StandardCases final : public CaseSolver {
 public:
  StandardCases(BasicCalculationState<N, M>& s, const CalculationOptions& options,
                const GridSize& grid)
      : s_(s), options_(options), grid_(grid) {}

  CaseResult Solve(bool adiabatic, WorkCounters& work) override {
    s_.AdiabaticCase = adiabatic ? Flag{1} : Flag{0};
    try {
      if (adiabatic) {
        ClearFloatingPointFaults();
        SetUpGrid(s_, grid_);
      }
      return SolveCase(s_, options_, work);
    } catch (const FloatingPointFault& fault) {
      ClearFloatingPointFaults();
      return Summarise(s_, CaseOutcome::Fault, fault.what());
    } catch (const CalculationInterrupted& interrupted) {
      return Summarise(s_, CaseOutcome::Interrupted, interrupted.what());
    }
  }

 private:
  BasicCalculationState<N, M>& s_;
  const CalculationOptions& options_;
  const GridSize grid_;
};

template <int N, int M>
CalculationResult CalculateOn(BasicCalculationState<N, M>& s, const CalculationInputs& inputs,
                              const CalculationOptions& options, const GridSize& grid) {
  LoadInputs(s, inputs);
  StandardCases<N, M> cases(s, options, grid);
  return SolveCases(cases, grid, options);
}

}  // namespace

bool CalculationResult::completed() const {
  return cases.size() == 2 && cases[0].converged && cases[1].converged;
}

template <int N, int M>
void LoadInputs(BasicCalculationState<N, M>& s, const CalculationInputs& in) {
  s.BarrelDiameter = in.barrelDiameter;
  s.Clearance = in.clearance;
  s.FlightWidth = in.flightWidth;
  s.ScrewSpeed = in.screwSpeed;
  s.BackPressure = in.backPressure;
  s.MeltTemp = in.meltTemp;
  s.BarrelTemp = in.barrelTemp;
  s.MeltDensity = in.meltDensity;
  s.SpecificHeat = in.specificHeat;
  s.Conductivity = in.conductivity;
  s.A0 = in.viscosity.a0;
  s.A1 = in.viscosity.a1;
  s.A11 = in.viscosity.a11;
  s.A2 = in.viscosity.a2;
  s.A22 = in.viscosity.a22;
  s.A12 = in.viscosity.a12;
  s.InputOk = 1;
}

#define FLIGHTLEAK_INSTANTIATE(N, M) \
  template void LoadInputs(BasicCalculationState<N, M>&, const CalculationInputs&);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

CalculationInputs InputsOf(const CalculationState& s) {
  CalculationInputs in;
  in.barrelDiameter = s.BarrelDiameter;
  in.clearance = s.Clearance;
  in.flightWidth = s.FlightWidth;
  in.screwSpeed = s.ScrewSpeed;
  in.backPressure = s.BackPressure;
  in.meltTemp = s.MeltTemp;
  in.barrelTemp = s.BarrelTemp;
  in.meltDensity = s.MeltDensity;
  in.specificHeat = s.SpecificHeat;
  in.conductivity = s.Conductivity;
  in.viscosity = {s.A0, s.A1, s.A11, s.A2, s.A22, s.A12};
  return in;
}

template <int N, int M>
CaseResult SolveCase(BasicCalculationState<N, M>& s, const CalculationOptions& options,
                     WorkCounters& work) {
  ResetSecantSlots(s.FlowResidualPos, s.FlowResidualNeg);
  s.FlowBracketAge = 0;
  s.FlowIterations = 0;
  s.Tolerances = options.tolerances;
  s.Manufactured = options.manufactured;
  const int limit = std::clamp(options.maxMarches, kMinMarchLimit, kMaxMarchLimit);
  SearchBounds bounds = options.standard.bounds;
  bounds.viscosityEvaluations = EvaluationBudget(s, options, limit);
  FlowBracket bracket;
  double resolution = 0.0;
  try {
    do {
      March(s, bounds, options, work);
      bracket.Record(s.LeakageFlow, ExitResidual(s));
      IterateLeakageFlow(s, limit);
    } while (s.FlowDone != 1);
    // Given up by the march limit with a bracket that has closed: the flow is
    // known to the bracket's width, and its better end is taken. The march is
    // a function of the flow alone, so marching there again gives that end's
    // tables and residual; anything else leaves the case not converged.
    if (s.FlowConverged != 1 && bracket.Closed(s.Tolerances.flowRate)) {
      const double recorded = bracket.Residual();
      s.LeakageFlow = bracket.Flow();
      March(s, bounds, options, work);
      ++s.FlowIterations;
      if (std::bit_cast<std::uint64_t>(ExitResidual(s)) == std::bit_cast<std::uint64_t>(recorded)) {
        s.FlowConverged = 1;
        resolution = bracket.Width();
      }
    }
  } catch (const SearchBoundReached& bound) {
    s.FlowConverged = 0;
    s.FlowDone = 1;
    CaseResult c = Summarise(s, CaseOutcome::NotConverged, bound.what());
    c.givenUpBy = GivenUpBy::SearchBound;
    return c;
  }
  if (s.FlowConverged != 1) {
    CaseResult c = Summarise(s, CaseOutcome::NotConverged,
                             "the leakage flow did not meet the back pressure within " +
                                 std::to_string(limit) + " marches");
    c.givenUpBy = GivenUpBy::MarchLimit;
    return c;
  }
  RecordExitColumn(s);
  ComputeMixingCupTemp(s);
  CheckFloatingPoint("ComputeMixingCupTemp");
  CaseResult c = Summarise(s, CaseOutcome::Completed, {});
  if (resolution > 0.0) {
    c.flowResolution = resolution;
    c.exitPressureMiss = static_cast<double>(static_cast<long double>(ExitResidual(s)) / 1000.0L);
  }
  return c;
}

#define FLIGHTLEAK_INSTANTIATE(N, M)                                                     \
  template CaseResult SolveCase(BasicCalculationState<N, M>&, const CalculationOptions&, \
                                WorkCounters&);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

CalculationResult CalculateStandard(const CalculationInputs& inputs,
                                    const CalculationOptions& options) {
  const GridSize grid = options.grid.value_or(GridSize{});
  if (const std::string problem = GridSizeProblem(grid); !problem.empty()) {
    throw std::invalid_argument(problem);
  }
  if (const std::string problem = options.tolerances.Problem(); !problem.empty()) {
    throw std::invalid_argument(problem);
  }
  return WithStateFor(grid, [&](auto& state) { return CalculateOn(state, inputs, options, grid); });
}

}  // namespace flightleak
