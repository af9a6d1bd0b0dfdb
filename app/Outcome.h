// The names of outcomes in every machine-readable output: the single run's
// JSON, the study's CSV and JSON lines, and the Python module. One table, so
// that a name means the same thing wherever it appears.
#pragma once

#include <optional>
#include <string_view>

#include "app/RunCommand.h"
#include "solver/Calculation.h"

namespace flightleak {

enum class OutcomeCode {
  Completed,      // "completed": everything asked for was calculated (and written)
  InputRejected,  // "input_rejected": an input text is not a number
  FileNotOpened,  // "file_not_opened": the results file could not be opened
  WriteFailed,    // "write_failed": writing or closing an opened file failed
  NotConverged,   // "not_converged": a case was given up (march limit or search bound)
  Fault,          // "fault": a floating-point fault ended the calculation
  Interrupted,    // "interrupted": cancelled by the user
  NotRun,         // "not_run": not calculated, because the case before it failed
  OutsideModel,   // "outside_model": the model does not hold at this point
};

inline constexpr int kOutcomeCodeCount = 9;

// The snake_case name of an outcome.
const char* OutcomeName(OutcomeCode code);
// The code of a name, nothing for a name that is not one of the above.
std::optional<OutcomeCode> OutcomeFromName(std::string_view name);

OutcomeCode OutcomeCodeOf(RunOutcome outcome);
OutcomeCode OutcomeCodeOf(CaseOutcome outcome);
inline const char* OutcomeName(RunOutcome outcome) {
  return OutcomeName(OutcomeCodeOf(outcome));
}
inline const char* OutcomeName(CaseOutcome outcome) {
  return OutcomeName(OutcomeCodeOf(outcome));
}

}  // namespace flightleak
