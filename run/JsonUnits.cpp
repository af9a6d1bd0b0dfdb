/*
 * Converts numbers already held in a run's JSON or in a refinement from the program's units to a
 * chosen system, in place. For case objects, one key table decides both which numbers are
 * converted and which labels are rewritten, so the two stay in step. Refinements are converted
 * field by field, with temperature errors taking the slope but not the offset. Nothing records a
 * refinement's current system, so a second call would convert it again.
 */
#include "run/JsonUnits.h"

#include <array>
#include <utility>

#include "base/InputNames.h"

namespace flightleak {

namespace {

// Recurses through arrays, so a bare number, a station list and a node table take the same path.
// Null matches neither branch and stays null, as for the leakage flow of an unconverged case.
void ConvertNumbers(nlohmann::json& value, const OutputUnit& unit) {
  if (value.is_number()) {
    value = unit.Apply(value.get<double>());
  } else if (value.is_array()) {
    for (nlohmann::json& element : value) {
      ConvertNumbers(element, unit);
    }
  }
}

}  // namespace

// The whole key must match: "max_temp_x" is a length although "max_temp" is a temperature. A key
// without an entry keeps both its numbers and its label, because the caller looks up both here.
std::optional<Quantity> JsonKeyQuantity(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, Quantity>, 16> kKeys{{
      {"leakageFlow", Quantity::LeakageFlow},
      {"leakage_flow", Quantity::LeakageFlow},
      {"refined_leakage_flow", Quantity::LeakageFlow},
      {"x", Quantity::Length},
      {"pressure", Quantity::Pressure},
      {"temperature", Quantity::Temperature},
      {"mixingCupTemperature", Quantity::Temperature},
      {"mixing_cup_temperature", Quantity::Temperature},
      {"velocity", Quantity::Velocity},
      {"shearRate", Quantity::ShearRate},
      {"shear_rate", Quantity::ShearRate},
      {"viscosity", Quantity::Viscosity},
      {"exit_mixing_cup_temp", Quantity::Temperature},
      {"max_temp", Quantity::Temperature},
      {"max_temp_x", Quantity::Length},
      {"max_temp_y", Quantity::Length},
  }};
  for (const auto& [name, quantity] : kKeys) {
    if (key == name) {
      return quantity;
    }
  }
  return std::nullopt;
}

void ConvertRunJsonUnits(nlohmann::json& run, UnitSystem system) {
  // Set ahead of the early return below, so a run without a cases array still names its system.
  run["unit_system"] = UnitSystemName(system);
  if (system != UnitSystem::Report && run.contains("inputs") && run["inputs"].is_object()) {
    nlohmann::json& inputs = run["inputs"];
    for (std::size_t k = 0; k < kInputCount; ++k) {
      const Quantity quantity = InputQuantity(k);
      if (quantity == Quantity::Coefficient || !inputs.contains(kInputNames[k].key)) {
        continue;
      }
      nlohmann::json& entry = inputs[kInputNames[k].key];
      if (!entry.is_object()) {
        continue;
      }
      const OutputUnit& unit = OutputUnitOf(quantity, system);
      if (entry.contains("value") && entry["value"].is_number()) {
        entry["value"] = unit.Apply(entry["value"].get<double>());
      }
      // The label changes even where the value is null, as for an input whose text gave no number.
      entry["unit"] = unit.label;
    }
  }
  if (!run.contains("cases") || !run["cases"].is_array()) {
    return;
  }
  const AffineConversion difference = TemperatureDifferenceConversion(system);
  for (nlohmann::json& c : run["cases"]) {
    if (!c.is_object()) {
      continue;
    }
    if (system != UnitSystem::Report && c.contains("viscous_heating_scale") &&
        c["viscous_heating_scale"].is_number()) {
      // A difference takes the slope alone: with slope 1.8 and offset 32, a scale of 10 becomes
      // 18, not 50. Its key is not in the table above, so the loop below does not convert it
      // again.
      c["viscous_heating_scale"] = difference.Apply(c["viscous_heating_scale"].get<double>());
    }
    for (auto it = c.begin(); it != c.end(); ++it) {
      if (const std::optional<Quantity> quantity = JsonKeyQuantity(it.key())) {
        ConvertNumbers(it.value(), OutputUnitOf(*quantity, system));
      }
    }
    if (c.contains("units") && c["units"].is_object()) {
      for (auto it = c["units"].begin(); it != c["units"].end(); ++it) {
        if (const std::optional<Quantity> quantity = JsonKeyQuantity(it.key())) {
          it.value() = OutputUnitOf(*quantity, system).label;
        }
      }
    }
  }
}

namespace {

// One quantity of a refinement: `value` converts its values, `difference`
// its errors.
void ConvertEstimate(ConvergenceEstimate& e, const AffineConversion& value,
                     const AffineConversion& difference) {
  // Giving the offset to the values but not to the errors keeps an error equal to result -
  // refined: with slope 1.8 and offset 32, 200 and 198 become 392 and 388.4, and the error of 2
  // becomes 3.6.
  e.result = value.Apply(e.result);
  e.tolerancePart = difference.Apply(e.tolerancePart);
  for (DirectionEstimate* d : {&e.alongLand, &e.acrossGap}) {
    for (double& v : d->values) {
      v = value.Apply(v);
    }
    d->error = difference.Apply(d->error);
    d->errorLow = difference.Apply(d->errorLow);
    d->errorHigh = difference.Apply(d->errorHigh);
  }
  if (e.estimate) {
    e.estimate->low = difference.Apply(e.estimate->low);
    e.estimate->high = difference.Apply(e.estimate->high);
    e.estimate->refined = value.Apply(e.estimate->refined);
  }
}

}  // namespace

void ConvertRefinementUnits(Refinement& refinement, UnitSystem system) {
  if (system == UnitSystem::Report) {
    return;
  }
  const AffineConversion& flow = OutputUnitOf(Quantity::LeakageFlow, system).fromProgramUnit;
  const AffineConversion& temperature = OutputUnitOf(Quantity::Temperature, system).fromProgramUnit;
  const AffineConversion difference = TemperatureDifferenceConversion(system);
  for (CaseRefinement& c : refinement.cases) {
    // The same conversion serves the flows and their errors, which relies on a flow unit without
    // an offset.
    ConvertEstimate(c.leakageFlow, flow, flow);
    ConvertEstimate(c.exitMixingCupTemp, temperature, difference);
    ConvertEstimate(c.maxTemp, temperature, difference);
  }
}

RefinementLabels RefinementLabelsOf(UnitSystem system) {
  return {OutputUnitOf(Quantity::LeakageFlow, system).label,
          OutputUnitOf(Quantity::Temperature, system).label};
}

nlohmann::json MaterialJson(const Material& material) {
  nlohmann::json out;
  out["name"] = material.name;
  out["source"] = material.source;
  out["window"] = nullptr;
  if (material.window) {
    const ViscosityWindow& w = *material.window;
    out["window"] = {{"temperature_C", {w.temperatureMin, w.temperatureMax}},
                     {"shear_rate_1_s", {w.shearRateMin, w.shearRateMax}}};
  }
  return out;
}

}  // namespace flightleak
