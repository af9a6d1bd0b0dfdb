// The refinement of a case as a JSON object, for the `refinement` member of
// each case of the run's JSON. Units: those of the refinement given (the
// program's, cm3/s per cm and degC, unless ConvertRefinementUnits changed
// them); the run's JSON converts its refinements with the rest.
//
// `available` (false, with `detail`, when a case or a tight solve did not
// complete), `method`, `tolerance_tightening`, `grids` (the five solved,
// {strips, steps}) and `marches_by_grid` (aligned with them), and per quantity
// q (leakage_flow, exit_mixing_cup_temp, max_temp) an object `q`:
//   result, tolerance_part (result - the tight value on the run's grid),
//   along_land and across_gap, each {grids, values (tight, coarse to fine),
//     observed_order (null when none), design_order, asymptotic, reason
//     (when not), error and error_interval [lo, hi] of the coarsest value
//     (null when not asymptotic)},
//   estimate: {error_interval [lo, hi] of result - true value,
//     value_interval, refined, relative_error}, or null with `reason`.
// The summary keys of earlier versions stay beside it, null when there is no
// estimate: extrapolated_q (the refined value), q_error (result - refined),
// q_relative_error, q_tolerance_part, q_grid_part (q_error less the
// tolerance part).
#pragma once

#include <nlohmann/json.hpp>

#include "trust/Refinement.h"

namespace flightleak {

nlohmann::json RefinementJson(const Refinement& refinement, const CaseRefinement& c);

}  // namespace flightleak
