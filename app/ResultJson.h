// The run result as JSON, for scripts and plotting: every case's station
// tables with their units, the iteration counts and the outcome.
#pragma once

#include <nlohmann/json.hpp>

#include "app/RunCommand.h"

namespace flightleak {

const char* OutcomeName(RunOutcome outcome);
nlohmann::json RunResultJson(const RunResult& result);

// The checks of each case, added to the cases of a RunResultJson: `warnings`
// (an array of {code, message, station, node}; station and node null when the
// warning is about no particular place), `brinkman` (null when the barrel and
// the melt are at the same temperature), `viscous_heating_scale` (degC) and
// `graetz` (null for a case that did not complete). Fill the cases' warnings
// with ApplyChecks first.
void AddCaseChecksJson(nlohmann::json& runJson, const RunResult& result);

}  // namespace flightleak
