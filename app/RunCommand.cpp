/*
 * Carries one calculation from the input texts to the results file and reports to the user through
 * a RunView. The texts are read into a CalculationState, the input section is written, and then
 * two cases are solved and appended one after the other. The steps share that state: its InputOk
 * and FileOk flags are checked after the step that sets them, while faults, cancellation and write
 * errors arrive as exceptions. Either way the end is recorded as a RunOutcome, which ExitStatus
 * turns into a process status.
 */
#include "app/RunCommand.h"

#include <algorithm>
#include <memory>

#include "report/ResultsFile.h"
#include "solver/FloatingPointFault.h"

namespace flightleak {

// The default texts are written with a full stop. A request with ',' as its decimalSeparator could
// not read them: "15.0" would stop at the '.' and the run would end as InputRejected.
RunRequest DefaultRunRequest() {
  RunRequest request;
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    request.inputTexts[k] = kInputFields[k].defaultText;
  }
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

  ReadInputs(s, request.inputTexts, request.decimalSeparator);
  // Checked before WriteInputSection, so that bad input ends the run before it gets to the results
  // file.
  if (s.InputOk != 1) {
    view.ShowMessage(kBadInputMessage);
    result.outcome = RunOutcome::InputRejected;
    return result;
  }
  result.inputs = InputsOf(s);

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

    CalculationOptions options;
    options.bounds = request.bounds;
    options.maxMarches = request.maxMarches;
    options.cancel = request.cancel;
    // The adiabatic case (1) runs first, the isothermal one (0) second. A case is stored before
    // its convergence is checked, so one that was given up is in result.cases too, as the last
    // entry. If the second case fails, the first has already been appended to the file.
    for (const Flag adiabatic : {Flag{1}, Flag{0}}) {
      s.AdiabaticCase = adiabatic;
      result.cases.push_back(SolveCase(s, options, result.work));
      if (!result.cases.back().converged) {
        view.ShowMessage(kNotConvergedMessage);
        view.RefreshFileList();
        result.outcome = RunOutcome::CaseNotConverged;
        result.detail = result.cases.back().notConvergedReason;
        return result;
      }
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
  } catch (const CalculationInterrupted&) {
    // The view is not told of an interruption; the caller learns of it from the outcome. The case
    // that was running is not in result.cases, because SolveCase threw before push_back.
    result.outcome = RunOutcome::Interrupted;
    result.detail = std::string("The calculation was interrupted.");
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

// Status 3 stands for three different file failures; the outcome itself is needed to tell them
// apart. Status 1 is left for a value that no case names.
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
