// Results as JSON, for scripts, notebooks and plotting. Schema version 2:
// snake_case keys, the program version, the method ("standard" or
// "accurate"), every input as the number used and its unit, the march limit
// and search bounds in force, the outcome names of base/Outcome.h, and every
// case's summary on the method's own grid and station tables with their units.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/Outcome.h"
#include "run/RunCommand.h"
#include "solver/Calculation.h"

namespace flightleak {

inline constexpr int kJsonSchemaVersion = 2;

// The single run: its request (inputs as typed, options) and its result.
nlohmann::json RunResultJson(const RunRequest& request, const RunResult& result);

// One point of a study, for its JSON lines: the same keys as the single run
// but "point" in place of the results file.
nlohmann::json StudyPointJson(std::uint64_t point, const CalculationInputs& inputs,
                              const CalculationOptions& options, const CalculationResult& result);

// The inputs: {"barrel_diameter": {"value": 15, "unit": "cm"}, ...}.
nlohmann::json InputsJson(const CalculationInputs& inputs);

// The checks of each case, added to the cases of a RunResultJson: `warnings`
// (an array of {code, message, station, node, serious}; station and node null
// when the warning is about no particular place; serious true when the result
// cannot be trusted as a whole), `brinkman` (null when the barrel and
// the melt are at the same temperature), `viscous_heating_scale` (degC) and
// `graetz` (null for a case that did not complete). Fill the cases' warnings
// with ApplyChecks first.
void AddCaseChecksJson(nlohmann::json& runJson, const RunResult& result);

}  // namespace flightleak
