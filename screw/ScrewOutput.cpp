/*
 * Turns a solved screw run into the text table, the CSV and the JSON. kColumns drives all three:
 * the CSV and JSON walk it whole, while the table looks up a shorter selection by key. Results
 * stay in the program's units until a value is written, when ScrewColumnValue and ScrewColumnUnit
 * apply the request's unit system together, so number and label agree. A clearance whose solve did
 * not complete still gets its row, with its clearance and outcome but no calculated columns. The
 * functions only read the request and the result and keep no state between calls.
 */
#include "screw/ScrewOutput.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/Outcome.h"
#include "base/Version.h"
#include "run/ResultJson.h"
#include "solver/Method.h"

namespace flightleak {

namespace {

using screw::ClearanceResult;

// Each value and store pair must stay inverse. The loss and the leakage share are fractions in the
// result but percent here, so a loss of 0.125 is written as 12.5 and stored back as 0.125. The
// array order is the CSV's column order. "output" heads two columns, which only the units row of
// the table tells apart. The clearance entry must stay first, as ColumnOf falls back on it.
constexpr std::array kColumns{
    ScrewColumn{"clearance", "clearance", Quantity::Length, "cm",
                [](const ClearanceResult& c) { return c.zone.clearance; },
                [](ClearanceResult& c, double v) { c.zone.clearance = v; }},
    ScrewColumn{"output", "output", std::nullopt, "cm3/s",
                [](const ClearanceResult& c) { return c.zone.output; },
                [](ClearanceResult& c, double v) { c.zone.output = v; }},
    ScrewColumn{"output_mass", "output", std::nullopt, "kg/h",
                [](const ClearanceResult& c) { return c.massOutput; },
                [](ClearanceResult& c, double v) { c.massOutput = v; }},
    ScrewColumn{"loss", "loss", std::nullopt, "%",
                [](const ClearanceResult& c) { return 100.0 * c.loss; },
                [](ClearanceResult& c, double v) { c.loss = v / 100.0; }},
    ScrewColumn{"leakage_flow", "leakage", Quantity::LeakageFlow, "cm3/s per cm",
                [](const ClearanceResult& c) { return c.zone.leakageFlow; },
                [](ClearanceResult& c, double v) { c.zone.leakageFlow = v; }},
    ScrewColumn{"leakage_per_turn", "per turn", std::nullopt, "cm3/s",
                [](const ClearanceResult& c) { return c.leakagePerTurn; },
                [](ClearanceResult& c, double v) { c.leakagePerTurn = v; }},
    ScrewColumn{"leakage_over_zone", "over zone", std::nullopt, "cm3/s",
                [](const ClearanceResult& c) { return c.leakageOverZone; },
                [](ClearanceResult& c, double v) { c.leakageOverZone = v; }},
    ScrewColumn{"leakage_share", "of drag", std::nullopt, "%",
                [](const ClearanceResult& c) { return 100.0 * c.leakageShare; },
                [](ClearanceResult& c, double v) { c.leakageShare = v / 100.0; }},
    ScrewColumn{"land_pressure_difference", "land dp", Quantity::Pressure, "kgf/cm2",
                [](const ClearanceResult& c) { return c.zone.landPressureDifference; },
                [](ClearanceResult& c, double v) { c.zone.landPressureDifference = v; }},
    ScrewColumn{"pressure_rise", "pressure", Quantity::Pressure, "kgf/cm2",
                [](const ClearanceResult& c) { return c.zone.pressureRise; },
                [](ClearanceResult& c, double v) { c.zone.pressureRise = v; }},
    ScrewColumn{"drag_flow", "drag", std::nullopt, "cm3/s",
                [](const ClearanceResult& c) { return c.zone.dragFlow; },
                [](ClearanceResult& c, double v) { c.zone.dragFlow = v; }},
    ScrewColumn{"pressure_flow", "pressure flow", std::nullopt, "cm3/s",
                [](const ClearanceResult& c) { return c.zone.pressureFlow; },
                [](ClearanceResult& c, double v) { c.zone.pressureFlow = v; }},
    ScrewColumn{"land_flow", "along lands", std::nullopt, "cm3/s",
                [](const ClearanceResult& c) { return c.zone.landFlow; },
                [](ClearanceResult& c, double v) { c.zone.landFlow = v; }},
    ScrewColumn{"leakage_output", "leakage", std::nullopt, "cm3/s",
                [](const ClearanceResult& c) { return c.zone.leakageOutput; },
                [](ClearanceResult& c, double v) { c.zone.leakageOutput = v; }},
    ScrewColumn{"specific_rate", "rate/rpm", std::nullopt, "kg/h per rpm",
                [](const ClearanceResult& c) { return c.specificRate; },
                [](ClearanceResult& c, double v) { c.specificRate = v; }},
    ScrewColumn{"restoring_speed", "restoring", Quantity::ScrewSpeed, "rpm",
                [](const ClearanceResult& c) { return c.restoringSpeed; },
                [](ClearanceResult& c, double v) { c.restoringSpeed = v; }},
    ScrewColumn{"max_temp", "T max", Quantity::Temperature, "degC",
                [](const ClearanceResult& c) { return c.zone.maxTemp; },
                [](ClearanceResult& c, double v) { c.zone.maxTemp = v; }},
    ScrewColumn{"mixing_cup_temp", "T leaked", Quantity::Temperature, "degC",
                [](const ClearanceResult& c) { return c.zone.mixingCupTemp; },
                [](ClearanceResult& c, double v) { c.zone.mixingCupTemp = v; }},
    ScrewColumn{"power", "power", std::nullopt, "W",
                [](const ClearanceResult& c) { return c.zone.power; },
                [](ClearanceResult& c, double v) { c.zone.power = v; }},
};

// Counts significant digits, not decimals: with 6, 0.0123456789 becomes 0.0123457 and 1234567
// becomes 1.23457e+06.
std::string Number(double value, int digits = 6) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// Keeps trailing zeros, so 4.2 with two decimals is 4.20. Text beyond 63 characters is cut off by
// snprintf, not written past the buffer.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Aligns to the right. Text already as wide is returned whole; that test also keeps the unsigned
// subtraction from wrapping round to a huge count.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A value converted to the system for a quantity, as is without one.
double InSystem(std::optional<Quantity> quantity, double value, UnitSystem system) {
  return quantity ? OutputUnitOf(*quantity, system).Apply(value) : value;
}
// With a quantity the unit argument is ignored, which is why ZoneLines can pass an empty one.
std::string LabelIn(std::optional<Quantity> quantity, const char* unit, UnitSystem system) {
  return quantity ? OutputUnitOf(*quantity, system).label : std::string(unit);
}

// Compares the characters of the keys, not their pointers. A key that matches nothing yields the
// clearance column rather than an error, so a key renamed in kColumns must be renamed at its
// lookups as well.
const ScrewColumn& ColumnOf(std::string_view key) {
  for (const ScrewColumn& c : kColumns) {
    if (key == c.key) return c;
  }
  return kColumns[0];
}

// The lines above the table that describe the zone and how it was solved. Lengths, pressures and
// temperatures follow the request's units through the three lambdas; the helix angle, the screw
// speed and the die constant are printed unconverted with fixed labels.
std::string ZoneLines(const PreparedScrew& p, const screw::ScrewResult& r) {
  const UnitSystem u = p.units;
  const screw::ScrewInputs& in = p.inputs;
  const screw::ScrewGeometry g = in.Geometry();
  const auto length = [&](double cm) {
    return Number(InSystem(Quantity::Length, cm, u)) + " " + LabelIn(Quantity::Length, "", u);
  };
  const auto pressure = [&](double kgf) {
    return Number(InSystem(Quantity::Pressure, kgf, u)) + " " + LabelIn(Quantity::Pressure, "", u);
  };
  const auto temperature = [&](double c) {
    return Number(InSystem(Quantity::Temperature, c, u)) + " " +
           LabelIn(Quantity::Temperature, "", u);
  };
  std::string s;
  s += "Metering zone: barrel " + length(g.barrelDiameter) + ", channel depth " +
       length(g.channelDepth) + ", " + std::to_string(g.flights) +
       (g.flights == 1 ? " flight " : " flights ") + length(g.flightWidth) + " wide, helix " +
       Number(g.helixAngle) + " deg, zone " + length(g.zoneLength) + "\n";
  // For a flat plate the shape factors are stated as 1 and those of the result are not printed.
  s += "Channel width " + length(g.ChannelWidth()) + "; " +
       (p.options.flatPlate ? std::string("flat plate (shape factors 1)")
                            : "shape factors drag " + Fixed(r.shape.drag, 4) + ", pressure " +
                                  Fixed(r.shape.pressure, 4)) +
       "\n";
  s += "Screw " + Number(in.land.screwSpeed) + " rpm, melt " + temperature(in.land.meltTemp) +
       ", barrel " + temperature(in.land.barrelTemp) + "; ";
  // A positive die constant means that the zone works against a die, so the pressure rise given as
  // input is left out; zero means no die.
  if (in.dieConstant > 0.0) {
    s += "against a die of " + Number(in.dieConstant) + " cm3/s per kgf/cm2";
  } else {
    s += "pressure rise " + pressure(in.pressureRise);
  }
  if (in.eccentricity > 0.0) s += "; eccentricity " + Number(in.eccentricity);
  s += "\n";
  s += "Clearance: the " + std::string(MethodName(p.options.calculation.method)) + " method, " +
       ModelName(p.options.calculation.model) + " model, case " +
       (p.options.adiabaticFlight ? "1 (adiabatic flight)" : "2 (isothermal flight)") + "\n";
  return s;
}

}  // namespace

// The span stays valid for the whole program, since it views a constant array of static storage.
std::span<const ScrewColumn> ScrewColumns() {
  return kColumns;
}

std::string ScrewColumnUnit(const ScrewColumn& column, UnitSystem system) {
  return LabelIn(column.quantity, column.unit, system);
}

// The column's accessor runs first and has already made percent of a fraction; the unit conversion
// follows, and applies only to a column with a quantity.
double ScrewColumnValue(const ScrewColumn& column, const ClearanceResult& c, UnitSystem system) {
  return InSystem(column.quantity, column.value(c), system);
}

// Undoes the unit conversion alone. The percent scaling is left to the column's store: a loss of
// 12.5 comes back from here as 12.5, and store makes it 0.125.
double ScrewColumnToProgram(const ScrewColumn& column, double value, UnitSystem system) {
  return column.quantity ? OutputUnitOf(*column.quantity, system).ToProgramUnit(value) : value;
}

std::string MaxLossSummary(const PreparedScrew& p, const screw::ScrewResult& r) {
  // Written as a negated comparison so that a NaN limit, like zero or a negative one, gives an
  // empty summary.
  if (!(p.inputs.maxLoss > 0.0)) return {};
  const std::string limit = Number(100.0 * p.inputs.maxLoss) + "%";
  const ScrewColumn& clearance = ColumnOf("clearance");
  // A negative index means that no clearance passes the limit; it must be tested before it is used
  // as a subscript.
  if (r.maxLossIndex < 0) {
    return "The output loss stays within " + limit + " at every clearance given.";
  }
  const ClearanceResult& c = r.clearances[static_cast<std::size_t>(r.maxLossIndex)];
  std::string s = "The output loss passes " + limit + " at a clearance of " +
                  Number(ScrewColumnValue(clearance, c, p.units)) + " " +
                  ScrewColumnUnit(clearance, p.units) + " (" + Fixed(100.0 * c.loss, 2) + "%)";
  // Naming the clearance listed just before shows between which two the limit is crossed. With a
  // limit of 10% and losses of 4.2% and 11.5%, the text gives the second as the passing one
  // (11.50%), after the first (4.20%). At index 0 there is none before it.
  if (r.maxLossIndex > 0) {
    const ClearanceResult& before = r.clearances[static_cast<std::size_t>(r.maxLossIndex - 1)];
    s += ", after " + Number(ScrewColumnValue(clearance, before, p.units)) + " " +
         ScrewColumnUnit(clearance, p.units) + " (" + Fixed(100.0 * before.loss, 2) + "%)";
  }
  return s + ": rebuild the flights or the barrel before that.";
}

// Builds every cell as text first, because a column's width depends on all its rows, and only then
// joins the lines. After the rows come the reasons for unfinished clearances, the notes, the
// channel alone, the loss summary and the characteristics.
std::string ScrewTableText(const PreparedScrew& p, const screw::ScrewResult& r) {
  const UnitSystem u = p.units;
  std::string s = ZoneLines(p, r) + "\n";
  // The table's columns: the main ones, each as wide as it needs.
  const char* keys[] = {"clearance",
                        "output",
                        "output_mass",
                        "loss",
                        "leakage_flow",
                        "leakage_share",
                        "land_pressure_difference",
                        "specific_rate",
                        "restoring_speed",
                        "max_temp",
                        "mixing_cup_temp",
                        "power"};
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> heads, units;
  for (const char* key : keys) {
    const ScrewColumn& c = ColumnOf(key);
    heads.push_back(c.heading);
    units.push_back(ScrewColumnUnit(c, u));
  }
  for (const ClearanceResult& c : r.clearances) {
    std::vector<std::string> row;
    for (const char* key : keys) {
      const ScrewColumn& col = ColumnOf(key);
      // The clearance is an input, so it is known even when the solve failed; the other numbers of
      // such a row are shown as dashes.
      if (!c.zone.completed() && std::string_view(key) != "clearance") {
        row.push_back("-");
      } else if (std::string_view(key) == "restoring_speed" &&
                 c.restoringOutcome != CaseOutcome::Completed) {
        // The restoring speed has an outcome of its own and can be missing in a row whose zone
        // completed.
        row.push_back("-");
      } else if (std::string_view(key) == "loss" || std::string_view(key) == "leakage_share") {
        // Percentages get two fixed decimals, the same form as in the loss summary.
        row.push_back(Fixed(ScrewColumnValue(col, c, u), 2));
      } else {
        row.push_back(Number(ScrewColumnValue(col, c, u)));
      }
    }
    cells.push_back(row);
  }
  std::vector<std::size_t> width(heads.size());
  for (std::size_t k = 0; k < heads.size(); ++k) {
    // The width starts from the longer of heading and unit, then grows with the cells: "clearance"
    // over "cm" takes at least 9 characters.
    width[k] = std::max(heads[k].size(), units[k].size());
    for (const auto& row : cells) width[k] = std::max(width[k], row[k].size());
  }
  // The mark takes one character in front of every line, so headings and unmarked rows need a
  // space there to stay in line with a '*' row.
  const auto line = [&](const std::vector<std::string>& fields, const std::string& mark) {
    std::string l = mark;
    for (std::size_t k = 0; k < fields.size(); ++k) l += "  " + Padded(fields[k], width[k]);
    return l + "\n";
  };
  s += line(heads, " ");
  s += line(units, " ");
  // cells holds one row per clearance in the same order, so index i serves both lists.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    s += line(cells[i], r.clearances[i].pastMaxLoss ? "*" : " ");
  }
  // Explains the dashed rows below the table, where a detail of any length does not widen a
  // column.
  for (const ClearanceResult& c : r.clearances) {
    if (!c.zone.completed()) {
      s += "Clearance " + Number(ScrewColumnValue(ColumnOf("clearance"), c, u)) + " " +
           ScrewColumnUnit(ColumnOf("clearance"), u) + ": " + OutcomeName(c.zone.outcome) +
           (c.zone.detail.empty() ? "" : ": " + c.zone.detail) + "\n";
    }
  }
  s += "\nThe first clearance is the reference; loss and restoring speed are against its "
       "output.\n";
  s += "Leakage per length of flight; 'of drag' is what it takes off the output (p Z_f q_f) "
       "over the drag flow.\n";
  s += "Channel alone (no clearance): drag flow " + Number(r.channelDragFlow) +
       " cm3/s, pressure flow " + Number(r.channelPressureFlow) + " cm3/s, output " +
       Number(r.channelOutput) + " cm3/s\n";
  // The summary is empty when no loss is to be marked. The note on '*' is added only when a
  // clearance passes the limit.
  if (const std::string summary = MaxLossSummary(p, r); !summary.empty()) {
    s += summary + (r.maxLossIndex >= 0 ? " ('*' marks it)\n" : "\n");
  }
  // The characteristic.
  bool any = false;
  // A clearance may carry no characteristic; the section is left out when none has one, and below
  // a single empty one is skipped.
  for (const ClearanceResult& c : r.clearances) any = any || !c.characteristic.empty();
  if (any) {
    const ScrewColumn& pressure = ColumnOf("pressure_rise");
    s += "\nScrew characteristic: output (cm3/s) at pressure rise (" +
         ScrewColumnUnit(pressure, u) + ")\n";
    for (const ClearanceResult& c : r.clearances) {
      if (c.characteristic.empty()) continue;
      s += "  clearance " + Number(ScrewColumnValue(ColumnOf("clearance"), c, u)) + ":";
      for (const screw::CharacteristicPoint& point : c.characteristic) {
        // Each point has its own outcome, so one failed point shows a dash while its neighbours
        // keep their outputs.
        s += "  " + Number(InSystem(Quantity::Pressure, point.pressureRise, u), 5) + ": " +
             (point.outcome == CaseOutcome::Completed ? Number(point.output, 5) : "-");
      }
      s += "\n";
    }
    // The die constant is not converted: this line stays in kgf/cm2 even when the pressures above
    // are in another unit.
    if (p.inputs.dieConstant > 0.0) {
      s += "  die line: output = " + Number(p.inputs.dieConstant) +
           " cm3/s per kgf/cm2 x pressure rise\n";
    }
  }
  return s;
}

// Writes all of kColumns, not the table's selection. Header and rows walk the same array, which
// keeps names and values in step.
std::string ScrewCsvText(const PreparedScrew& p, const screw::ScrewResult& r) {
  std::string s;
  for (const ScrewColumn& c : kColumns) {
    std::string name = c.key;
    // A column with a quantity gets its name from ColumnName, since its unit depends on the
    // request; the others keep the plain key.
    if (c.quantity) name = ColumnName(c.key, *c.quantity, p.units);
    s += name + ",";
  }
  s += "past_max_loss,outcome\n";
  for (const ClearanceResult& c : r.clearances) {
    for (const ScrewColumn& col : kColumns) {
      // The same rule as in the table and the JSON; a change here belongs in all three.
      const bool known = c.zone.completed() || std::string_view(col.key) == "clearance";
      const bool restoring = std::string_view(col.key) == "restoring_speed";
      if (known && (!restoring || c.restoringOutcome == CaseOutcome::Completed)) {
        s += Number(ScrewColumnValue(col, c, p.units), 10);
      }
      // The comma is written even when the value is withheld, so an unknown number becomes an
      // empty field and later fields keep their places.
      s += ",";
    }
    s += std::string(c.pastMaxLoss ? "true" : "false") + "," + OutcomeName(c.zone.outcome) + "\n";
  }
  return s;
}

nlohmann::json ScrewResultJson(const PreparedScrew& p, const screw::ScrewResult& r) {
  using nlohmann::json;
  const UnitSystem u = p.units;
  json out;
  // ScrewJsonReader refuses a version it does not know, so the layout and this constant have to
  // change together with the reader.
  out["schema_version"] = kScrewJsonSchemaVersion;
  out["program"] = "flightleak";
  out["version"] = ProgramVersion();
  out["command"] = "screw";
  out["unit_system"] = UnitSystemName(u);
  out["method"] = MethodName(p.options.calculation.method);
  out["model"] = ModelName(p.options.calculation.model);
  out["case"] = p.options.adiabaticFlight ? 1 : 2;
  out["flat_plate"] = p.options.flatPlate;
  json inputs = InputsJson(p.inputs.land);
  for (std::size_t k = 0; k < kInputCount; ++k) {
    json& entry = inputs[kInputs[k].key];
    // Entries are converted in place, value and label together. Coefficients, and all entries in
    // the Report system, stay as InputsJson made them.
    if (kInputs[k].quantity != Quantity::Coefficient && u != UnitSystem::Report) {
      const OutputUnit& unit = OutputUnitOf(kInputs[k].quantity, u);
      entry["value"] = unit.Apply(entry["value"].get<double>());
      entry["unit"] = unit.label;
    }
  }
  // The zone's own: the clearances are listed, the land's pressure difference
  // and down-channel gradient calculated.
  inputs.erase("clearance");
  inputs.erase("back_pressure");
  inputs.erase("down_channel_gradient");
  out["inputs"] = inputs;
  json screwInputs = json::object();
  // slot hands out a writable reference, so reading through it needs a copy that is not const.
  screw::ScrewInputs copy = p.inputs;
  for (const ScrewInputRow& inputRow : kScrewInputs) {
    const double value = inputRow.slot(copy);
    if (inputRow.quantity != Quantity::Coefficient) {
      const OutputUnit& unit = OutputUnitOf(inputRow.quantity, u);
      screwInputs[inputRow.key] = {{"value", unit.Apply(value)}, {"unit", unit.label}};
    } else {
      screwInputs[inputRow.key] = {{"value", value}, {"unit", inputRow.unit}};
    }
  }
  out["screw"] = screwInputs;
  json units = json::object();
  for (const ScrewColumn& c : kColumns) units[c.key] = ScrewColumnUnit(c, u);
  out["units"] = units;
  json list = json::array();
  for (const ClearanceResult& c : r.clearances) {
    json item = json::object();
    for (const ScrewColumn& col : kColumns) {
      const bool known = c.zone.completed() || std::string_view(col.key) == "clearance";
      const bool restoring = std::string_view(col.key) == "restoring_speed";
      if (known && (!restoring || c.restoringOutcome == CaseOutcome::Completed)) {
        item[col.key] = ScrewColumnValue(col, c, u);
      } else {
        // Null marks a number that was not obtained, which a zero would hide.
        item[col.key] = nullptr;
      }
    }
    // Not one of kColumns, so it has no entry in "units". It and the fields below are written
    // whatever the outcome.
    item["along_flight_flow"] = c.zone.alongFlightFlow;
    item["outcome"] = OutcomeName(c.zone.outcome);
    item["detail"] = c.zone.detail;
    item["past_max_loss"] = c.pastMaxLoss;
    item["restoring_outcome"] = OutcomeName(c.restoringOutcome);
    item["land_solves"] = c.zone.landSolves;
    json points = json::array();
    for (const screw::CharacteristicPoint& point : c.characteristic) {
      // Points are written even when they failed, so their outcome must be read before their
      // numbers. The share is in percent, as in the column.
      points.push_back({{"pressure_rise", InSystem(Quantity::Pressure, point.pressureRise, u)},
                        {"output", point.output},
                        {"leakage_share", 100.0 * point.leakageShare},
                        {"outcome", OutcomeName(point.outcome)}});
    }
    item["characteristic"] = points;
    list.push_back(item);
  }
  out["clearances"] = list;
  out["channel"] = {{"drag_flow", r.channelDragFlow},
                    {"pressure_flow", r.channelPressureFlow},
                    {"output", r.channelOutput}};
  out["shape_factors"] = {{"drag", r.shape.drag}, {"pressure", r.shape.pressure}};
  // Null when no clearance passes the limit; the summary then says that the loss stays within it,
  // or is empty when no limit was set.
  if (r.maxLossIndex >= 0) {
    out["max_loss_clearance"] = ScrewColumnValue(
        ColumnOf("clearance"), r.clearances[static_cast<std::size_t>(r.maxLossIndex)], u);
  } else {
    out["max_loss_clearance"] = nullptr;
  }
  out["summary"] = MaxLossSummary(p, r);
  return out;
}

}  // namespace flightleak
