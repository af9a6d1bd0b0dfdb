#include "run/RunCommand.h"

#include <algorithm>
#include <memory>

#include "materials/MeasuredUnits.h"
#include "report/ResultsFile.h"
#include "solver/FloatingPointFault.h"

namespace flightleak {

RunRequest DefaultRunRequest(char separator) {
  RunRequest request;
  request.inputTexts = DefaultInputTexts(separator);
  request.decimalSeparator = separator;
  return request;
}

namespace {

// The report tables of a case calculated elsewhere, into the state the
// results file is written from (its grid set up as the standard method's).
void LoadCaseTables(CalculationState& s, const CaseResult& c) {
  s.AdiabaticCase = c.adiabatic ? Flag{1} : Flag{0};
  s.LeakageFlow = c.leakageFlow;
  s.StationX = c.stationX;
  s.StationPressure = c.stationPressure;
  s.MixingCupTemp = c.mixingCupTemp;
  s.TempTable = c.temperature;
  s.VelocityTable = c.velocity;
  s.ShearRateTable = c.shearRate;
  s.ViscosityTable = c.viscosity;
}

// The message a case that ended without a result shows: the window's for a
// case given up, the reason for a point where the model does not hold.
std::string EndedCaseMessage(const CaseResult& c) {
  if (c.outcome == CaseOutcome::OutsideModel) {
    return "This case is outside the viscosity model: " + c.detail;
  }
  return kNotConvergedMessage;
}

// Closes the results file of a run; nothing for a run without one.
void CloseReport(ResultsFile& file) {
  if (file.is_open()) {
    file.Close();
  }
}

}  // namespace

RunResult RunCalculation(const RunRequest& request, RunView& view) {
  RunResult result;
  const ResultsFileTarget target{request.resultFileName, request.decimalSeparator};
  result.resultFileName = target.name;
  // A name longer than a file name may be is never cut to another file's
  // name: the results file is not opened and the run says so.
  const bool nameFits = ClipResultFileName(target.name) == target.name;

  auto state = std::make_unique<CalculationState>();
  CalculationState& s = *state;

  ReadInputs(s, request.inputTexts, request.decimalSeparator, request.inputValues);
  if (s.InputOk != 1) {
    view.ShowMessage(kBadInputMessage);
    result.outcome = Outcome::InputRejected;
    return result;
  }
  result.inputs = InputsOf(s);

  // One descriptor, locked from the creation of the file until its last
  // section is written: a second run on the same file is refused, never
  // interleaved.
  // Without a report nothing is opened; the file is a closed one then.
  ResultsFile file(request.writeReport && nameFits ? target.name : std::string(),
                   ResultsFile::Mode::Create);
  const ReportEncoding encoding = request.reportEncoding;
  try {
    if (request.writeReport) {
      WriteInputSection(s, file, target.separator, encoding);
      if (s.FileOk != 1) {
        result.fileFailure = nameFits ? file.OpenFailure() : "the name is longer than 255 bytes";
        view.ShowMessage(kFileOpenMessage);
        result.outcome = Outcome::FileNotOpened;
        return result;
      }
    }

    result.cases.reserve(2);
    ClearFloatingPointFaults();
    SetUpGrid(s);

    // Appends the case in the state to the results file; false, with the
    // outcome set, when the file was lost.
    const auto appendCase = [&] {
      if (!request.writeReport) {
        return true;
      }
      AppendCaseResults(s, file, target.separator, encoding);
      if (s.FileOk == 1) {
        return true;
      }
      file.Abandon();
      view.ShowMessage(kAppendOpenMessage);
      result.outcome = Outcome::FileNotOpened;
      result.detail = kAppendOpenMessage;
      return false;
    };
    CalculationOptions options;
    options.standard.bounds = request.bounds;
    options.maxMarches = request.maxMarches;
    options.cancel = request.cancel;
    options.method = request.method;
    // Each case is written as it is final, in the standard method's format
    // whatever the method; the first that does not complete, or a file lost,
    // ends the run. A case that a fault or an interruption ended is not among
    // the run's cases: the run's outcome and detail tell of it.
    bool fileLost = false;
    CaseResult last;
    options.afterCase = [&](const CaseResult& c) {
      last = c;
      if (c.outcome == CaseOutcome::Fault || c.outcome == CaseOutcome::Interrupted) {
        return false;
      }
      result.cases.push_back(c);
      if (c.outcome != CaseOutcome::Completed) {
        return false;
      }
      LoadCaseTables(s, c);
      fileLost = !appendCase();
      return !fileLost;
    };
    const CalculationResult calculated = Calculate(result.inputs, options);
    ShowMeasuredIn(result.cases, request.messageUnits);
    std::vector<CaseResult> ended{last};
    ShowMeasuredIn(ended, request.messageUnits);
    last = std::move(ended.front());
    result.work = calculated.work;
    if (fileLost) {
      return result;
    }
    switch (last.outcome) {
      case CaseOutcome::Completed:
        break;
      case CaseOutcome::Fault:
        file.Abandon();
        result.outcome = Outcome::Fault;
        result.detail = "The calculation was abandoned: " + last.detail + ".";
        view.ShowError(result.detail);
        return result;
      case CaseOutcome::Interrupted:
        throw CalculationInterrupted();
      case CaseOutcome::NotConverged:
      case CaseOutcome::OutsideModel:
      case CaseOutcome::NotRun:
        CloseReport(file);
        view.ShowMessage(EndedCaseMessage(last));
        result.outcome = OutcomeOf(last.outcome);
        result.detail = last.detail;
        return result;
    }
    CloseReport(file);
  } catch (const FloatingPointFault& fault) {
    file.Abandon();
    ClearFloatingPointFaults();
    result.outcome = Outcome::Fault;
    result.detail = std::string("The calculation was abandoned: ") + fault.what() + ".";
    view.ShowError(result.detail);
    return result;
  } catch (const CalculationInterrupted&) {
    file.Abandon();
    result.outcome = Outcome::Interrupted;
    result.detail = std::string("The calculation was interrupted.");
    return result;
  } catch (const ResultsWriteError& error) {
    file.Abandon();
    result.outcome = Outcome::WriteFailed;
    result.detail = std::string(error.what()) + ". The results file is incomplete.";
    view.ShowError(result.detail);
    return result;
  }

  result.outcome = Outcome::Completed;
  return result;
}

int RunExitStatus(const RunResult& result) {
  const int status = ExitStatus(result.outcome);
  if (status != 0) {
    return status;
  }
  for (const CaseResult& c : result.cases) {
    for (const CaseWarning& w : c.warnings) {
      if (w.serious) {
        return kUntrustedResultStatus;
      }
    }
  }
  return 0;
}

}  // namespace flightleak
