// Results as JSON, for scripts, notebooks and plotting. Schema version 2:
// snake_case keys, the program version, the method ("standard" or
// "accurate") and the clearance model ("circumferential" or "helical"), every input as the number
// used and its unit, the march limit and search bounds in force, the outcome names of
// base/Outcome.h, and every case's summary on the method's own grid (and that grid, "grid":
// {"strips", "steps"}) and station tables with their units.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/Outcome.h"
#include "materials/Units.h"
#include "run/RunCommand.h"
#include "solver/Calculation.h"

namespace flightleak {

inline constexpr int kJsonSchemaVersion = 2;

// A number (or a station array or node table of numbers) of a case: its key,
// the key schema 1 spelled in camelCase, and its quantity, whose unit in the
// program the case's "units" object names under the same key.
struct CaseJsonKey {
  const char* key;
  const char* camelKey;
  Quantity quantity;
};
inline constexpr CaseJsonKey kLeakageFlowKey{"leakage_flow", "leakageFlow", Quantity::LeakageFlow};
inline constexpr CaseJsonKey kStationXKey{"x", "x", Quantity::Length};
inline constexpr CaseJsonKey kPressureKey{"pressure", "pressure", Quantity::Pressure};
inline constexpr CaseJsonKey kMixingCupKey{"mixing_cup_temperature", "mixingCupTemperature",
                                           Quantity::Temperature};
inline constexpr CaseJsonKey kTemperatureKey{"temperature", "temperature", Quantity::Temperature};
inline constexpr CaseJsonKey kVelocityKey{"velocity", "velocity", Quantity::Velocity};
inline constexpr CaseJsonKey kShearRateKey{"shear_rate", "shearRate", Quantity::ShearRate};
inline constexpr CaseJsonKey kViscosityKey{"viscosity", "viscosity", Quantity::Viscosity};
// The summary a method takes on its own grid (the tables may be a sample).
inline constexpr CaseJsonKey kExitMixingCupKey{"exit_mixing_cup_temp", "exit_mixing_cup_temp",
                                               Quantity::Temperature};
inline constexpr CaseJsonKey kMaxTempKey{"max_temp", "max_temp", Quantity::Temperature};
inline constexpr CaseJsonKey kMaxTempXKey{"max_temp_x", "max_temp_x", Quantity::Length};
inline constexpr CaseJsonKey kMaxTempYKey{"max_temp_y", "max_temp_y", Quantity::Length};
// The model's leakage flow compared like with like: per cm of flight length
// (the circumferential model's leakage_flow is per cm of axial length, the
// helical model's the same as this), and over one turn of one flight (null
// at a helix angle of 90 degrees).
inline constexpr CaseJsonKey kLeakagePerFlightKey{
    "leakage_flow_per_flight_length", "leakageFlowPerFlightLength", Quantity::LeakageFlow};
inline constexpr CaseJsonKey kLeakagePerTurnKey{"leakage_flow_per_turn", "leakageFlowPerTurn",
                                                Quantity::VolumeFlow};
// The helical model's mean flux along the flight in the clearance, per cm of
// land width, and its velocity along the flight (w) as a node table; null
// and absent for the circumferential model, which has no flow along the
// flight.
inline constexpr CaseJsonKey kAlongFlightFlowKey{"along_flight_flow", "alongFlightFlow",
                                                 Quantity::LeakageFlow};
inline constexpr CaseJsonKey kAlongVelocityKey{"along_velocity", "alongVelocity",
                                               Quantity::Velocity};
inline constexpr std::array<CaseJsonKey, 16> kCaseJsonKeys{
    kLeakageFlowKey,      kStationXKey,       kPressureKey,        kMixingCupKey,
    kTemperatureKey,      kVelocityKey,       kShearRateKey,       kViscosityKey,
    kExitMixingCupKey,    kMaxTempKey,        kMaxTempXKey,        kMaxTempYKey,
    kLeakagePerFlightKey, kLeakagePerTurnKey, kAlongFlightFlowKey, kAlongVelocityKey};

// The single run: its request (inputs as typed, options) and its result.
// The inputs are the numbers the run read (result.inputs); for a run that
// refused its inputs, the request's values (PrepareRequest gives every text
// that reads as a number its value), the text where there is none.
nlohmann::json RunResultJson(const RunRequest& request, const RunResult& result);

// One point of a study, for its JSON lines: the same keys as the single run
// but "point" in place of the results file.
nlohmann::json StudyPointJson(std::uint64_t point, const CalculationInputs& inputs,
                              const CalculationOptions& options, const CalculationResult& result);

// The per-flight-length and per-turn leakage of a case's leakage flow
// (CaseResult::leakageFlow) under `model`, and its flow along the flight:
// what the JSON, the study and Python show beside it. Nothing for a case
// that did not complete; perTurn and alongFlight empty where not defined.
struct ComparableLeakage {
  double perFlightLength = 0.0;       // cm3/s per cm of flight length
  std::optional<double> perTurn;      // cm3/s over one turn of one flight
  std::optional<double> alongFlight;  // cm3/s per cm of land width; helical only
};
std::optional<ComparableLeakage> ComparableLeakageOf(const CaseResult& c,
                                                     const CalculationInputs& inputs,
                                                     ClearanceModel model);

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
