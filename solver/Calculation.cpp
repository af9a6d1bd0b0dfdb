#include "solver/Calculation.h"

#include <algorithm>
#include <memory>

#include "solver/BracketedSecantSearch.h"
#include "solver/FloatingPointFault.h"
#include "solver/MixingCup.h"

namespace flightleak {

namespace {

void ClearEnergyBlock(NodeMatrix& m, int n) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      m(i, j) = 0.0;
    }
  }
}

void ThrowIfCancelled(const CalculationOptions& options) {
  if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
    throw CalculationInterrupted();
  }
}

// One march along the land at the current LeakageFlow.
void March(CalculationState& s, const SearchBounds& bounds, const CalculationOptions& options,
           WorkCounters& work) {
  InitialiseStation(s);
  work.viscosityEvaluations += 1 + s.NodeCount;
  s.CurrentX = 0.0;
  for (s.StationIndex = 1; s.StationIndex <= s.LandSteps; ++s.StationIndex) {
    ThrowIfCancelled(options);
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
      ResetSecantSlots(s.StressResidualPos, s.StressResidualNeg);
      s.StressBracketAge = 0;
      do {
        ComputeVelocityProfile(s, bounds, &work);
      } while (s.ProfileConverged != 1);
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
void RecordExitColumn(CalculationState& s) {
  const int last = s.StationCount;
  RecordStationProfiles(s, last);
  for (int j = 1; j <= s.NodeCount; ++j) {
    s.TempTable(j, last) = s.Temperature[j];
  }
}

CaseResult Summarise(const CalculationState& s, CaseOutcome outcome, const std::string& reason) {
  CaseResult c;
  c.adiabatic = s.AdiabaticCase == 1;
  c.outcome = outcome;
  c.converged = outcome == CaseOutcome::Completed;
  c.marches = s.FlowIterations;
  c.leakageFlow = s.LeakageFlow;
  if (outcome == CaseOutcome::NotConverged) {
    c.notConvergedReason = reason;
  }
  c.detail = reason;
  if (c.converged) {
    c.stationX = s.StationX;
    c.stationPressure = s.StationPressure;
    c.mixingCupTemp = s.MixingCupTemp;
    c.temperature = s.TempTable;
    c.velocity = s.VelocityTable;
    c.shearRate = s.ShearRateTable;
    c.viscosity = s.ViscosityTable;
  }
  return c;
}

}  // namespace

bool CalculationResult::completed() const {
  return cases.size() == 2 && cases[0].converged && cases[1].converged;
}

void LoadInputs(CalculationState& s, const CalculationInputs& in) {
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

CaseResult SolveCase(CalculationState& s, const CalculationOptions& options, WorkCounters& work) {
  ResetSecantSlots(s.FlowResidualPos, s.FlowResidualNeg);
  s.FlowBracketAge = 0;
  s.FlowIterations = 0;
  const int limit = std::clamp(options.maxMarches, kMinMarchLimit, kMaxMarchLimit);
  // The run's budget of viscosity evaluations grows with the march limit, so
  // that it never cuts short a case that the limit allows.
  SearchBounds bounds = options.bounds;
  // Multiplied before it is divided, so that a small budget is not rounded
  // to nothing; 500 times the default budget is far inside a long long.
  if (limit > kFlowIterationLimit) {
    bounds.viscosityEvaluations = bounds.viscosityEvaluations * limit / kFlowIterationLimit;
  }
  try {
    do {
      March(s, bounds, options, work);
      IterateLeakageFlow(s, limit);
    } while (s.FlowDone != 1);
  } catch (const SearchBoundReached& bound) {
    s.FlowConverged = 0;
    s.FlowDone = 1;
    return Summarise(s, CaseOutcome::NotConverged, bound.what());
  }
  if (s.FlowConverged != 1) {
    return Summarise(s, CaseOutcome::NotConverged,
                     "the leakage flow did not meet the back pressure within " +
                         std::to_string(limit) + " marches");
  }
  RecordExitColumn(s);
  ComputeMixingCupTemp(s);
  CheckFloatingPoint("ComputeMixingCupTemp");
  return Summarise(s, CaseOutcome::Completed, {});
}

CalculationResult Calculate(const CalculationInputs& inputs, const CalculationOptions& options) {
  CalculationResult result;
  result.cases.reserve(2);
  auto state = std::make_unique<CalculationState>();
  CalculationState& s = *state;
  LoadInputs(s, inputs);

  bool previousFailed = false;
  for (const Flag adiabatic : {Flag{1}, Flag{0}}) {
    s.AdiabaticCase = adiabatic;
    if (previousFailed) {
      CaseResult skipped;
      skipped.adiabatic = adiabatic == 1;
      skipped.outcome = CaseOutcome::NotRun;
      skipped.detail = "not calculated: case 1 did not complete";
      result.cases.push_back(std::move(skipped));
      continue;
    }
    try {
      if (adiabatic == 1) {
        ClearFloatingPointFaults();
        SetUpGrid(s);
      }
      result.cases.push_back(SolveCase(s, options, result.work));
    } catch (const FloatingPointFault& fault) {
      ClearFloatingPointFaults();
      result.cases.push_back(Summarise(s, CaseOutcome::Fault, fault.what()));
    } catch (const CalculationInterrupted& interrupted) {
      result.cases.push_back(Summarise(s, CaseOutcome::Interrupted, interrupted.what()));
    }
    previousFailed = !result.cases.back().converged;
  }
  return result;
}

}  // namespace flightleak
