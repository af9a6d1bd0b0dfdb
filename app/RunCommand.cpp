#include "app/RunCommand.h"

#include <algorithm>
#include <memory>

#include "solver/BracketedSecantSearch.h"
#include "solver/FloatingPointFault.h"
#include "solver/MixingCup.h"
#include "report/ResultsFile.h"

namespace flightleak {

namespace {

using TemperatureStep = void (*)(CalculationState&);

void ClearEnergyBlock(NodeMatrix& m, int n) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      m(i, j) = 0.0;
    }
  }
}

// One march along the land at the current LeakageFlow.
void March(CalculationState& s, TemperatureStep temperatureStep, const SearchBounds& bounds,
           WorkCounters& work) {
  InitialiseStation(s);
  work.viscosityEvaluations += 1 + s.NodeCount;
  s.CurrentX = 0.0;
  for (s.StationIndex = 1; s.StationIndex <= s.LandSteps; ++s.StationIndex) {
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
    temperatureStep(s);
    ++work.linearSolves;
  }
}

// Iterates one case to the back pressure. Returns false when it was given up.
bool SolveCase(CalculationState& s, TemperatureStep temperatureStep, const SearchBounds& bounds,
               WorkCounters& work, std::string& reason) {
  ResetSecantSlots(s.FlowResidualPos, s.FlowResidualNeg);
  s.FlowBracketAge = 0;
  s.FlowIterations = 0;
  try {
    do {
      March(s, temperatureStep, bounds, work);
      IterateLeakageFlow(s);
    } while (s.FlowDone != 1);
  } catch (const SearchBoundReached& bound) {
    s.FlowConverged = 0;
    s.FlowDone = 1;
    reason = bound.what();
    return false;
  }
  if (s.FlowConverged != 1) {
    reason = "the leakage flow did not meet the back pressure within 21 marches";
  }
  return s.FlowConverged == 1;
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

CaseResult Summarise(const CalculationState& s, bool converged, const std::string& reason) {
  CaseResult c;
  c.adiabatic = s.AdiabaticCase == 1;
  c.converged = converged;
  c.marches = s.FlowIterations;
  c.leakageFlow = s.LeakageFlow;
  c.notConvergedReason = reason;
  if (converged) {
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

RunRequest DefaultRunRequest() {
  RunRequest request;
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    request.inputTexts[k] = kInputFields[k].defaultText;
  }
  return request;
}

RunResult RunCalculation(const RunRequest& request, RunView& view) {
  RunResult result;
  const ResultsFileTarget target{ClipResultFileName(request.resultFileName),
                                 request.decimalSeparator};
  result.resultFileName = target.name;

  auto state = std::make_unique<CalculationState>();
  CalculationState& s = *state;

  ReadInputs(s, request.inputTexts, request.decimalSeparator);
  if (s.InputOk != 1) {
    view.ShowMessage(kBadInputMessage);
    result.outcome = RunOutcome::InputRejected;
    return result;
  }

  try {
    WriteInputSection(s, target);
    if (s.FileOk != 1) {
      view.ShowMessage(kFileOpenMessage);
      result.outcome = RunOutcome::FileNotOpened;
      return result;
    }

    result.cases.reserve(2);  // nothing is allocated once the calculation runs
    ClearFloatingPointFaults();
    SetUpGrid(s);

    struct CaseSetup {
      Flag adiabatic;
      TemperatureStep step;
    };
    for (const CaseSetup& setup :
         {CaseSetup{1, &TemperatureStepAdiabatic}, CaseSetup{0, &TemperatureStepIsothermal}}) {
      s.AdiabaticCase = setup.adiabatic;
      std::string reason;
      const bool converged = SolveCase(s, setup.step, request.bounds, result.work, reason);
      if (!converged) {
        result.cases.push_back(Summarise(s, false, reason));
        view.ShowMessage(kNotConvergedMessage);
        view.RefreshFileList();
        result.outcome = RunOutcome::CaseNotConverged;
        result.detail = reason;
        return result;
      }
      RecordExitColumn(s);
      ComputeMixingCupTemp(s);
      CheckFloatingPoint("ComputeMixingCupTemp");
      result.cases.push_back(Summarise(s, true, {}));
      AppendCaseResults(s, target);
      if (s.FileOk != 1) {
        view.ShowMessage(kAppendOpenMessage);
        result.outcome = RunOutcome::AppendNotOpened;
        return result;
      }
    }
  } catch (const FloatingPointFault& fault) {
    ClearFloatingPointFaults();
    result.outcome = RunOutcome::FloatingPointFault;
    result.detail = std::string("The calculation was abandoned: ") + fault.what() + ".";
    view.ShowError(result.detail);
    return result;
  } catch (const ResultsWriteError& error) {
    result.outcome = RunOutcome::WriteFailed;
    result.detail = std::string(error.what()) + ". The results file is incomplete.";
    view.ShowError(result.detail);
    return result;
  }

  result.outcome = RunOutcome::Completed;
  view.ShowFinished();
  view.RefreshFileList();
  return result;
}

int ExitStatus(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed:
      return 0;
    case RunOutcome::InputRejected:
      return 2;
    case RunOutcome::FileNotOpened:
    case RunOutcome::AppendNotOpened:
    case RunOutcome::WriteFailed:
      return 3;
    case RunOutcome::CaseNotConverged:
      return 4;
    case RunOutcome::FloatingPointFault:
      return 5;
  }
  return 1;
}

}  // namespace flightleak
