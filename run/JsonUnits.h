// Output units for the JSON of a run and for its refinement: a step after
// they are made, so the export itself stays in the program's units.
#pragma once

#include <nlohmann/json.hpp>

#include "materials/Material.h"
#include "materials/Units.h"
#include "trust/Refinement.h"

namespace flightleak {

// The quantity a key of a case object in the run's JSON carries (leakage
// flow, x, pressure, temperatures, velocity, shear rate, viscosity; camelCase
// or snake_case), or none.
std::optional<Quantity> JsonKeyQuantity(std::string_view key);

// Converts every number of the known keys of each element of run["cases"]
// (single numbers and nested arrays) from the program's units to `system`,
// rewrites the labels of each case's "units" object to match, and records the
// system as run["unit_system"]. For any system but report, also each input of
// run["inputs"] ({"value", "unit"}, the coefficients excepted) and each
// case's "viscous_heating_scale" (a temperature difference: the slope of the
// temperature's unit, no offset). Anything else is left as it is.
void ConvertRunJsonUnits(nlohmann::json& run, UnitSystem system);

// A refinement in `system`: the leakage flows and their errors in its flow
// unit, the temperatures in its temperature unit and their errors and
// tolerance parts as temperature differences (no offset); relative errors,
// orders and grids as they are. Report units leave it as it is.
void ConvertRefinementUnits(Refinement& refinement, UnitSystem system);

// The unit labels of a refinement in `system`, for RefinementText.
RefinementLabels RefinementLabelsOf(UnitSystem system);

// The material a run used, for its JSON: name, source and the window where
// its coefficients hold (null when the file gives none), in degC and 1/s.
nlohmann::json MaterialJson(const Material& material);

}  // namespace flightleak
