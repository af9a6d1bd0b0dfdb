/*
 * Translates outcomes between the enum, their text names and a process's exit status. One table
 * indexed by enum value serves both name lookups, so a name that is written out reads back to the
 * same outcome.
 */
#include "base/Outcome.h"

#include <array>

namespace flightleak {

namespace {
// Entry k names the enumerator with value k, so both lists must keep one order: "input_rejected"
// at index 1 is Outcome::InputRejected.
constexpr std::array<const char*, kOutcomeCount> kOutcomeNames{
    "completed",     "input_rejected", "file_not_opened", "write_failed",
    "not_converged", "fault",          "interrupted",     "not_run",
    "outside_model"};
}  // namespace

const char* OutcomeName(Outcome outcome) {
  return kOutcomeNames[static_cast<std::size_t>(outcome)];
}

std::optional<Outcome> OutcomeFromName(std::string_view name) {
  for (std::size_t k = 0; k < kOutcomeNames.size(); ++k) {
    if (name == kOutcomeNames[k]) {
      return static_cast<Outcome>(k);
    }
  }
  return std::nullopt;
}

Outcome OutcomeOf(CaseOutcome outcome) {
  switch (outcome) {
    case CaseOutcome::Completed:
      return Outcome::Completed;
    case CaseOutcome::NotConverged:
      return Outcome::NotConverged;
    case CaseOutcome::Fault:
      return Outcome::Fault;
    case CaseOutcome::Interrupted:
      return Outcome::Interrupted;
    case CaseOutcome::NotRun:
      return Outcome::NotRun;
    case CaseOutcome::OutsideModel:
      return Outcome::OutsideModel;
  }
  // Only a value outside the enumerators gets here; it counts as a fault, never as success.
  return Outcome::Fault;
}

int ExitStatus(Outcome outcome) {
  switch (outcome) {
    case Outcome::Completed:
      return 0;
    case Outcome::InputRejected:
      return 2;
    case Outcome::FileNotOpened:
    case Outcome::WriteFailed:
      return 3;
    case Outcome::NotConverged:
    case Outcome::NotRun:
    case Outcome::OutsideModel:
      return 4;
    case Outcome::Fault:
      return 5;
    case Outcome::Interrupted:
      return 130;
  }
  // Likewise for a value outside the enumerators: still a failure, with a status that no outcome
  // uses.
  return 1;
}

}  // namespace flightleak
