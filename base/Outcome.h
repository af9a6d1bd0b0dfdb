// What became of a run or of one case, and the names of outcomes in every
// machine-readable output: the single run's JSON, the study's CSV and JSON
// lines, and the Python module. One vocabulary, so that a name means the same
// thing wherever it appears; the solver's CaseOutcome maps into it.
#pragma once

#include <optional>
#include <string_view>

#include "solver/Calculation.h"

namespace flightleak {

enum class Outcome {
  Completed,      // "completed": everything asked for was calculated (and written)
  InputRejected,  // "input_rejected": an input text is not a number; nothing written
  FileNotOpened,  // "file_not_opened": the results file could not be opened (to create
                  // it or to append a case)
  WriteFailed,    // "write_failed": writing or closing an opened file failed
  NotConverged,   // "not_converged": a case was given up (march limit or search bound)
  Fault,          // "fault": a floating-point fault ended the calculation
  Interrupted,    // "interrupted": cancelled by the user; the results file holds what
                  // was written before
  NotRun,         // "not_run": not calculated, because the case before it failed
  OutsideModel,   // "outside_model": the model does not hold at this point (the
                  // detail says why); no numbers
};

inline constexpr int kOutcomeCount = 9;

// The snake_case name of an outcome.
const char* OutcomeName(Outcome outcome);
// The outcome of a name, nothing for a name that is not one of the above.
std::optional<Outcome> OutcomeFromName(std::string_view name);

Outcome OutcomeOf(CaseOutcome outcome);
inline const char* OutcomeName(CaseOutcome outcome) {
  return OutcomeName(OutcomeOf(outcome));
}

// Exit status of the command line for an outcome: 0 complete, 2 bad input,
// 3 results file not opened or written, 4 a case not converged or outside
// the model, 5 a
// floating-point fault, 130 interrupted (the command line makes that 128 +
// the signal number).
int ExitStatus(Outcome outcome);

}  // namespace flightleak
