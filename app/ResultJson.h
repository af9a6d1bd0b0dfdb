// The run result as JSON, for scripts and plotting: every case's station
// tables with their units, the iteration counts and the outcome.
#pragma once

#include <nlohmann/json.hpp>

#include "app/RunCommand.h"

namespace flightleak {

const char* OutcomeName(RunOutcome outcome);
nlohmann::json RunResultJson(const RunResult& result);

}  // namespace flightleak
