/*
 * Translates the outcomes of a run and of a single case into one shared set of codes, and those
 * codes to and from text. Both OutcomeCodeOf overloads lead to the same name table, so a run and a
 * case that end alike get the same name.
 */
#include "app/Outcome.h"

#include <array>

namespace flightleak {

namespace {
// The index is the enumerator's value, so the names must stay in the order of OutcomeCode: NotRun
// is 7 and finds "not_run" at index 7.
constexpr std::array<const char*, kOutcomeCodeCount> kOutcomeNames{
    "completed", "input_rejected", "file_not_opened", "write_failed", "not_converged",
    "fault",     "interrupted",    "not_run",         "outside_model"};
}  // namespace

const char* OutcomeName(OutcomeCode code) {
  return kOutcomeNames[static_cast<std::size_t>(code)];
}

std::optional<OutcomeCode> OutcomeFromName(std::string_view name) {
  for (std::size_t k = 0; k < kOutcomeNames.size(); ++k) {
    if (name == kOutcomeNames[k]) {
      return static_cast<OutcomeCode>(k);
    }
  }
  return std::nullopt;
}

OutcomeCode OutcomeCodeOf(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed:
      return OutcomeCode::Completed;
    case RunOutcome::InputRejected:
      return OutcomeCode::InputRejected;
    // Both failures to open share one code, so the name alone does not tell the first opening from
    // a later one for appending.
    case RunOutcome::FileNotOpened:
    case RunOutcome::AppendNotOpened:
      return OutcomeCode::FileNotOpened;
    case RunOutcome::WriteFailed:
      return OutcomeCode::WriteFailed;
    case RunOutcome::CaseNotConverged:
      return OutcomeCode::NotConverged;
    case RunOutcome::FloatingPointFault:
      return OutcomeCode::Fault;
    case RunOutcome::Interrupted:
      return OutcomeCode::Interrupted;
  }
  return OutcomeCode::Fault;
}

OutcomeCode OutcomeCodeOf(CaseOutcome outcome) {
  switch (outcome) {
    case CaseOutcome::Completed:
      return OutcomeCode::Completed;
    case CaseOutcome::NotConverged:
      return OutcomeCode::NotConverged;
    case CaseOutcome::Fault:
      return OutcomeCode::Fault;
    case CaseOutcome::Interrupted:
      return OutcomeCode::Interrupted;
    case CaseOutcome::NotRun:
      return OutcomeCode::NotRun;
    case CaseOutcome::OutsideModel:
      return OutcomeCode::OutsideModel;
  }
  return OutcomeCode::Fault;
}

}  // namespace flightleak
