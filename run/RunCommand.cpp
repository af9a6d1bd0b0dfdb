#include "run/RunCommand.h"

#include <algorithm>
#include <memory>

#include "report/ResultsFile.h"
#include "solver/FloatingPointFault.h"

namespace flightleak {

RunRequest DefaultRunRequest(char separator) {
  RunRequest request;
  request.inputTexts = DefaultInputTexts(separator);
  request.decimalSeparator = separator;
  return request;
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
    result.outcome = Outcome::InputRejected;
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
      result.outcome = Outcome::FileNotOpened;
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
        result.outcome = Outcome::NotConverged;
        result.detail = result.cases.back().notConvergedReason;
        return result;
      }
      AppendCaseResults(s, file, target.separator);
      if (s.FileOk != 1) {
        file.Abandon();
        view.ShowMessage(kAppendOpenMessage);
        result.outcome = Outcome::FileNotOpened;
        result.detail = kAppendOpenMessage;
        return result;
      }
    }
    file.Close();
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

}  // namespace flightleak
