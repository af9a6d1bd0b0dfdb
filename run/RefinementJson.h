// The refinement of a case as a JSON object, for the `refinement` member of
// each case of the run's JSON: per quantity (leakage_flow,
// exit_mixing_cup_temp, max_temp) the tight solutions by grid, coarse to fine
// (`<q>_by_grid`), `<q>_observed_order` (null when there is none),
// `<q>_order_used` (1 unless the order was clean), `extrapolated_<q>`,
// `<q>_error` and `<q>_relative_error` (specified minus extrapolated),
// `<q>_tolerance_part` and `<q>_grid_part`. Units: cm3/s per cm, degC.
#pragma once

#include <nlohmann/json.hpp>

#include "trust/Refinement.h"

namespace flightleak {

nlohmann::json RefinementJson(const Refinement& refinement, const CaseRefinement& c);

}  // namespace flightleak
