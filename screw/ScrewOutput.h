// What `flightleak screw` writes: the table on standard output, the CSV and
// the JSON (its reader is ScrewJsonReader.h). One list of columns serves all
// three, in the units of the request (--units) where a column has a quantity
// of the program (lengths, pressures, temperatures, the leakage per cm of
// flight, speeds); flows are in cm3/s, mass flows in kg/h, powers in W, the
// loss and the leakage's share in percent.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>

#include "materials/Units.h"
#include "screw/ScrewRequest.h"
#include "solver/screw/Screw.h"

namespace flightleak {

inline constexpr int kScrewJsonSchemaVersion = 1;

// One number of a clearance's row.
struct ScrewColumn {
  const char* key;      // JSON key and CSV column (with its unit's suffix for a quantity)
  const char* heading;  // the table's, short
  std::optional<Quantity> quantity;                  // converted by --units; none: `unit` always
  const char* unit;                                  // the program's unit label
  double (*value)(const screw::ClearanceResult& c);  // in the program's unit
  // The value from a JSON's number back into the result (the reader).
  void (*store)(screw::ClearanceResult& c, double value);
};

// In the order of the table, the CSV and the JSON objects.
std::span<const ScrewColumn> ScrewColumns();

// The column's unit label and value in `system`, and a value back to the
// program's unit.
std::string ScrewColumnUnit(const ScrewColumn& column, UnitSystem system);
double ScrewColumnValue(const ScrewColumn& column, const screw::ClearanceResult& c,
                        UnitSystem system);
double ScrewColumnToProgram(const ScrewColumn& column, double value, UnitSystem system);

// The summary line of the loss to mark: at which clearance the loss passes
// it, or that it stays below it; empty when no loss is to be marked.
std::string MaxLossSummary(const PreparedScrew& prepared, const screw::ScrewResult& result);

// The table: the zone, then a row per clearance (a clearance past the loss
// to mark flagged with '*'), the channel alone, the summary, the
// characteristic of each clearance (and the die's line with a die).
std::string ScrewTableText(const PreparedScrew& prepared, const screw::ScrewResult& result);

// The CSV: a header of the columns (keys with units) and the outcome, a row
// per clearance.
std::string ScrewCsvText(const PreparedScrew& prepared, const screw::ScrewResult& result);

// The JSON: {"schema_version", "program", "version", "command": "screw",
// "unit_system", "method", "model", "case", "flat_plate", "inputs" (the
// land's, as the run's JSON gives them), "screw" (the screw's inputs, each
// {"value", "unit"}), "units" (each column's label), "clearances" (an object
// per clearance: every column by its key, "outcome", "detail",
// "past_max_loss", "restoring_outcome", "characteristic": [{"pressure_rise",
// "output", "leakage_share", "outcome"}]), "channel" ({"drag_flow", "pressure_flow",
// "output"}), "shape_factors" ({"drag", "pressure"}), "max_loss_clearance"
// (null for none), "summary" (MaxLossSummary)}.
nlohmann::json ScrewResultJson(const PreparedScrew& prepared, const screw::ScrewResult& result);

}  // namespace flightleak
