/*
 * Rebuilds a ScrewReport, both the prepared inputs and the results, from the JSON of a screw run.
 * The unit system is read first, because later numbers are converted with it to the program's
 * units. The land and screw inputs follow, then the clearances, which copy the screw speed from
 * those inputs. A document that does not fit ends in an exception, so a partly filled report is
 * not returned. ReadScrewJsonText is the entry for raw text and turns the JSON library's
 * exceptions into ScrewJsonError.
 */
#include "screw/ScrewJsonReader.h"

#include <cmath>
#include <string>

#include "base/Outcome.h"
#include "screw/ScrewOutput.h"
#include "solver/Method.h"

namespace flightleak {

namespace {

using nlohmann::json;

// Does not return, so callers may dereference an optional right after testing it.
[[noreturn]] void Fail(const std::string& what) {
  throw ScrewJsonError("not a screw run's JSON: " + what);
}

// `where` is a ready prefix ending in a colon and a space, or empty at the top level: a missing
// outcome in the third clearance reads "clearances[2]: has no 'outcome'". The returned reference
// points into `object`, which must outlive it.
const json& At(const json& object, const char* key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) Fail(where + "has no '" + key + "'");
  return object.at(key);
}

double NumberAt(const json& object, const char* key, const std::string& where) {
  const json& value = At(object, key, where);
  // A null is refused here too; fields that may be null are tested before they are read.
  if (!value.is_number()) Fail(where + "'" + key + "' is not a number");
  return value.get<double>();
}

CaseOutcome CaseOutcomeOf(const json& value, const std::string& where) {
  if (!value.is_string()) Fail(where + "an outcome is not a text");
  const std::optional<Outcome> outcome = OutcomeFromName(value.get<std::string>());
  if (!outcome) Fail(where + "unknown outcome '" + value.get<std::string>() + "'");
  switch (*outcome) {
    case Outcome::Completed:
      return CaseOutcome::Completed;
    case Outcome::NotConverged:
      return CaseOutcome::NotConverged;
    case Outcome::Fault:
      return CaseOutcome::Fault;
    case Outcome::Interrupted:
      return CaseOutcome::Interrupted;
    case Outcome::OutsideModel:
      return CaseOutcome::OutsideModel;
    // Outcomes that concern a whole run and not one case, such as InputRejected, become NotRun. An
    // unknown name has already failed above.
    default:
      return CaseOutcome::NotRun;
  }
}

}  // namespace

// Fields read with get() or value() throw the JSON library's own exception when the type is wrong,
// so a direct caller must expect that as well as ScrewJsonError.
ScrewReport ReadScrewJson(const json& in) {
  // is_object comes first because value() throws on anything that is not an object.
  if (!in.is_object() || in.value("command", std::string()) != "screw") {
    Fail("no \"command\": \"screw\"");
  }
  // A missing version counts as 0 for the comparison, while the message prints it as null.
  if (in.value("schema_version", 0) != kScrewJsonSchemaVersion) {
    Fail("schema version " + in.value("schema_version", json(nullptr)).dump() +
         ", this reader knows " + std::to_string(kScrewJsonSchemaVersion));
  }
  ScrewReport report;
  PreparedScrew& p = report.prepared;
  const std::optional<UnitSystem> units =
      UnitSystemFromName(At(in, "unit_system", "").get<std::string>());
  if (!units) Fail("unknown unit system");
  p.units = *units;
  const std::optional<Method> method = MethodFromName(At(in, "method", "").get<std::string>());
  if (!method) Fail("unknown method");
  p.options.calculation.method = *method;
  const std::optional<ClearanceModel> model = ModelFromName(At(in, "model", "").get<std::string>());
  if (!model) Fail("unknown model");
  p.options.calculation.model = *model;
  // Any number other than 1 is read as the isothermal case; it is not refused.
  p.options.adiabaticFlight = At(in, "case", "").get<int>() == 1;
  p.options.flatPlate = At(in, "flat_plate", "").get<bool>();

  const json& inputs = At(in, "inputs", "");
  for (std::size_t k = 0; k < kInputCount; ++k) {
    const InputRow& inputRow = kInputs[k];
    // An absent key is no error for any land input: its slot keeps the default value.
    if (!inputs.contains(inputRow.key)) continue;  // the clearance and back pressure
    double value =
        NumberAt(inputs.at(inputRow.key), "value", std::string("inputs.") + inputRow.key + ": ");
    // Coefficients are stored as written, with no unit conversion.
    if (inputRow.quantity != Quantity::Coefficient) {
      value = OutputUnitOf(inputRow.quantity, p.units).ToProgramUnit(value);
    }
    inputRow.slot(p.inputs.land) = value;
  }
  const json& screwInputs = At(in, "screw", "");
  for (const ScrewInputRow& inputRow : kScrewInputs) {
    // Unlike the land inputs, each screw input must be present, or At fails.
    double value = NumberAt(At(screwInputs, inputRow.key, "screw: "), "value",
                            std::string("screw.") + inputRow.key + ": ");
    if (inputRow.quantity != Quantity::Coefficient) {
      value = OutputUnitOf(inputRow.quantity, p.units).ToProgramUnit(value);
    }
    inputRow.slot(p.inputs) = value;
  }

  screw::ScrewResult& r = report.result;
  const json& list = At(in, "clearances", "");
  if (!list.is_array()) Fail("'clearances' is not a list");
  int index = 0;
  for (const json& item : list) {
    // The index counts from 0 and goes up for each item, so a message names the position in the
    // list.
    const std::string where = "clearances[" + std::to_string(index++) + "]: ";
    screw::ClearanceResult c;
    c.zone.outcome = CaseOutcomeOf(At(item, "outcome", where), where);
    c.zone.detail = item.value("detail", std::string());
    for (const ScrewColumn& col : ScrewColumns()) {
      const json& value = At(item, col.key, where);
      // The key must exist, but a null value is accepted and leaves the field at its default.
      if (value.is_null()) continue;
      if (!value.is_number()) Fail(where + "'" + col.key + "' is not a number");
      col.store(c, ScrewColumnToProgram(col, value.get<double>(), p.units));
    }
    // Optional, as are detail and land_solves: an absent key gives 0 or an empty text and does not
    // fail.
    c.zone.alongFlightFlow = item.value("along_flight_flow", 0.0);
    // The speed is not read from the item, so the inputs above must be read before this loop.
    c.zone.screwSpeed = p.inputs.land.screwSpeed;
    c.zone.landSolves = item.value("land_solves", 0);
    c.pastMaxLoss = At(item, "past_max_loss", where).get<bool>();
    c.restoringOutcome = CaseOutcomeOf(At(item, "restoring_outcome", where), where);
    for (const json& point : At(item, "characteristic", where)) {
      // The leakage share is divided by 100 on reading: 12.5 in the JSON becomes 0.125, and a NaN
      // stays NaN.
      screw::CharacteristicPoint cp;
      cp.pressureRise = OutputUnitOf(Quantity::Pressure, p.units)
                            .ToProgramUnit(NumberAt(point, "pressure_rise", where));
      cp.output = NumberAt(point, "output", where);
      // NaN where the JSON gives none (written before it held the share).
      cp.leakageShare = point.value("leakage_share", std::nan("")) / 100.0;
      cp.outcome = CaseOutcomeOf(At(point, "outcome", where), where);
      c.characteristic.push_back(cp);
    }
    // Placed after the column loop, which fills the clearance's fields. Both lists grow together,
    // so the same index means the same clearance in the inputs and in the results.
    p.inputs.clearances.push_back(c.zone.clearance);
    r.clearances.push_back(c);
  }
  const json& channel = At(in, "channel", "");
  r.channelDragFlow = NumberAt(channel, "drag_flow", "channel: ");
  r.channelPressureFlow = NumberAt(channel, "pressure_flow", "channel: ");
  r.channelOutput = NumberAt(channel, "output", "channel: ");
  const json& shape = At(in, "shape_factors", "");
  r.shape.drag = NumberAt(shape, "drag", "shape_factors: ");
  r.shape.pressure = NumberAt(shape, "pressure", "shape_factors: ");
  // Worked out again from the flags and not read from the JSON: the index of the first clearance
  // past the maximum loss, or -1 if there is none. Flags false, false, true, true give 2.
  r.maxLossIndex = -1;
  for (std::size_t i = 0; i < r.clearances.size(); ++i) {
    if (r.clearances[i].pastMaxLoss) {
      r.maxLossIndex = static_cast<int>(i);
      break;
    }
  }
  return report;
}

ScrewReport ReadScrewJsonText(std::string_view text) {
  json parsed;
  try {
    parsed = json::parse(text);
  } catch (const json::exception& error) {
    throw ScrewJsonError(std::string("not JSON: ") + error.what());
  }
  // A second try block, so that a field of the wrong type is reported differently from text that
  // is not JSON at all. Messages made by Fail already carry this prefix.
  try {
    return ReadScrewJson(parsed);
  } catch (const json::exception& error) {
    throw ScrewJsonError(std::string("not a screw run's JSON: ") + error.what());
  }
}

}  // namespace flightleak
