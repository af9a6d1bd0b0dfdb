#include "run/RunCommand.h"

#include <algorithm>
#include <memory>

#include "report/ResultsFile.h"
#include "solver/FloatingPointFault.h"

namespace flightleak {

RunRequest DefaultRunRequest(char separator) {
  RunRequest request;
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    request.inputTexts[k] = DefaultText(kInputFields[k], separator);
  }
  request.decimalSeparator = separator;
  return request;
}

CalculationInputs DefaultCalculationInputs() {
  CalculationState s{};
  ReadInputs(s, DefaultRunRequest().inputTexts, '.');
  return InputsOf(s);
}

RunResult RunCalculation(const RunRequest& request, RunView& view) {
  RunResult result;
  const ResultsFileTarget target{ClipResultFileName(request.resultFileName),
                                 request.decimalSeparator};
  result.resultFileName = target.name;

  auto state = std::make_unique<CalculationState>();
  CalculationState& s = *state;

  ReadInputs(s, request.inputTexts, request.decimalSeparator, request.inputValues);
  if (s.InputOk != 1) {
    view.ShowMessage(kBadInputMessage);
    result.outcome = RunOutcome::InputRejected;
    return result;
  }
  result.inputs = InputsOf(s);

  // One descriptor, locked from the creation of the file until its last
  // section is written: a second run on the same file is refused, never
  // interleaved.
  ResultsFile file(target.name, ResultsFile::Mode::Create);
  try {
    WriteInputSection(s, file, target.separator);
    if (s.FileOk != 1) {
      view.ShowMessage(kFileOpenMessage);
      result.outcome = RunOutcome::FileNotOpened;
      return result;
    }

    result.cases.reserve(2);  // nothing is allocated once the calculation runs
    ClearFloatingPointFaults();
    SetUpGrid(s);

    CalculationOptions options;
    options.bounds = request.bounds;
    options.maxMarches = request.maxMarches;
    options.cancel = request.cancel;
    for (const Flag adiabatic : {Flag{1}, Flag{0}}) {
      s.AdiabaticCase = adiabatic;
      result.cases.push_back(SolveCase(s, options, result.work));
      if (!result.cases.back().converged) {
        file.Close();
        view.ShowMessage(kNotConvergedMessage);
        view.RefreshFileList();
        result.outcome = RunOutcome::CaseNotConverged;
        result.detail = result.cases.back().notConvergedReason;
        return result;
      }
      AppendCaseResults(s, file, target.separator);
      if (s.FileOk != 1) {
        file.Abandon();
        view.ShowMessage(kAppendOpenMessage);
        result.outcome = RunOutcome::AppendNotOpened;
        return result;
      }
    }
    file.Close();
  } catch (const FloatingPointFault& fault) {
    file.Abandon();
    ClearFloatingPointFaults();
    result.outcome = RunOutcome::FloatingPointFault;
    result.detail = std::string("The calculation was abandoned: ") + fault.what() + ".";
    view.ShowError(result.detail);
    return result;
  } catch (const CalculationInterrupted&) {
    file.Abandon();
    result.outcome = RunOutcome::Interrupted;
    result.detail = std::string("The calculation was interrupted.");
    return result;
  } catch (const ResultsWriteError& error) {
    file.Abandon();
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
    case RunOutcome::Interrupted:
      return 130;
  }
  return 1;
}

}  // namespace flightleak
