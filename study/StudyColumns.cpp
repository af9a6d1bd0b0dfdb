/*
 * Builds the column tables that turn a StudyRow into named, typed cells. Each column carries a
 * function that reads one cell from a row, and its kind tells StudyCsvField which member of that
 * cell to write as text. MakeColumns assembles a table for a format, and StudyColumns keeps one
 * finished table per format under a lock, shared by callers on different threads. The lookups by
 * name and by leakage flow search those kept tables, so the pointers and references they return
 * stay valid until the program's static objects are destroyed.
 */
#include "study/StudyColumns.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "base/InputNames.h"
#include "base/Outcome.h"
#include "solver/Method.h"

namespace flightleak {

namespace {

// The figures of a completed case, in the order of the table.
struct FigureColumn {
  const char* base;
  Quantity quantity;
  // Reads the figure in the program's unit; NumberColumn adds any conversion.
  std::optional<double> (*value)(const StudyRow&);
};
// Gives a plain double member the optional-returning signature that FigureColumn::value needs. It
// cannot tell an unset 0.0 from a real one; the hasFigures test in MakeColumns does that.
template <double StudyRow::*Field>
std::optional<double> Always(const StudyRow& row) {
  return row.*Field;
}
// For members that may be empty even in a completed case, such as the flow per turn at 90 degrees;
// the emptiness passes through to the cell.
template <std::optional<double> StudyRow::*Field>
std::optional<double> WhereGiven(const StudyRow& row) {
  return row.*Field;
}
// The leakage flow first (LeakageFlowColumnName finds it so); the two that
// compare the models like with like and the flow along the flight last.
constexpr std::array<FigureColumn, 11> kFigureColumns{{
    {"leakage_flow", Quantity::LeakageFlow, &Always<&StudyRow::leakageFlow>},
    {"exit_mixing_cup_temp", Quantity::Temperature, &Always<&StudyRow::exitMixingCupTemp>},
    {"max_temp", Quantity::Temperature, &Always<&StudyRow::maxTemp>},
    {"max_temp_x", Quantity::Length, &Always<&StudyRow::maxTempX>},
    {"max_temp_y", Quantity::Length, &Always<&StudyRow::maxTempY>},
    {"min_pressure", Quantity::Pressure, &Always<&StudyRow::minPressure>},
    {"max_pressure", Quantity::Pressure, &Always<&StudyRow::maxPressure>},
    {"max_abs_shear_rate", Quantity::ShearRate, &Always<&StudyRow::maxAbsShearRate>},
    {"leakage_flow_per_flight_length", Quantity::LeakageFlow,
     &Always<&StudyRow::leakageFlowPerFlightLength>},
    {"leakage_flow_per_turn", Quantity::VolumeFlow, &WhereGiven<&StudyRow::leakageFlowPerTurn>},
    {"along_flight_flow", Quantity::LeakageFlow, &WhereGiven<&StudyRow::alongFlightFlow>},
}};

// This helper and the three after it each fill just the cell member that matches one column kind.
// A column's kind and its helper must agree, since StudyCsvField reads the member chosen by the
// kind.
StudyCell Count(std::uint64_t v) {
  StudyCell cell;
  cell.count = v;
  return cell;
}
StudyCell Whole(std::int64_t v) {
  StudyCell cell;
  cell.whole = v;
  return cell;
}
StudyCell Number(std::optional<double> v) {
  StudyCell cell;
  cell.number = v;
  return cell;
}
StudyCell Text(std::string v) {
  StudyCell cell;
  cell.text = std::move(v);
  return cell;
}

// A column of a number in the program's unit, written in `units`: report
// units are the program's, its numbers go out untouched.
StudyColumn NumberColumn(std::string base, Quantity quantity, UnitSystem units,
                         StudyColumnRole role,
                         std::function<std::optional<double>(const StudyRow&)> get) {
  StudyColumn c;
  // The name is made before `base` is moved from on the next line.
  c.name = ColumnName(base, quantity, units);
  c.base = std::move(base);
  c.kind = StudyColumnKind::Number;
  c.role = role;
  c.quantity = quantity;
  // Null means no conversion. The column's function keeps this pointer, so the unit must live as
  // long as the kept tables do.
  const OutputUnit* unit = units == UnitSystem::Report ? nullptr : &OutputUnitOf(quantity, units);
  c.value = [unit, get = std::move(get)](const StudyRow& row) {
    std::optional<double> v = get(row);
    // A missing number stays missing, with no unit applied to it.
    if (v && unit != nullptr) {
      v = unit->Apply(*v);
    }
    return Number(v);
  };
  return c;
}

StudyColumn Column(const char* name, StudyColumnKind kind, StudyColumnRole role,
                   std::function<StudyCell(const StudyRow&)> value) {
  StudyColumn c;
  c.name = name;
  c.base = name;
  c.kind = kind;
  c.role = role;
  c.value = std::move(value);
  return c;
}

// The order of the push_back calls is the order of the table. An optional column shifts those
// after it, so a column's position depends on the format.
std::vector<StudyColumn> MakeColumns(const StudyTableFormat& format) {
  std::vector<StudyColumn> columns;
  columns.push_back(Column(kPointColumn, StudyColumnKind::Count, StudyColumnRole::Point,
                           [](const StudyRow& row) { return Count(row.point); }));
  for (int field = 0; field < kInputCount; ++field) {
    const auto k = static_cast<std::size_t>(field);
    StudyColumn c = NumberColumn(kInputNames[k].key, InputQuantity(k), format.units,
                                 StudyColumnRole::Input, [field](const StudyRow& row) {
                                   return std::optional<double>(InputValue(row.inputs, field));
                                 });
    // In report units the heading comes from InputColumnName instead of the name NumberColumn
    // built; the values are unaffected.
    if (format.units == UnitSystem::Report) {
      c.name = InputColumnName(field);
    }
    c.input = field;
    columns.push_back(std::move(c));
  }
  if (format.method) {
    columns.push_back(Column(kMethodColumn, StudyColumnKind::Text, StudyColumnRole::Method,
                             [](const StudyRow& row) { return Text(MethodName(row.method)); }));
  }
  if (format.model) {
    columns.push_back(Column(kModelColumn, StudyColumnKind::Text, StudyColumnRole::Model,
                             [](const StudyRow& row) { return Text(ModelName(row.model)); }));
  }
  columns.push_back(Column(kCaseColumn, StudyColumnKind::Whole, StudyColumnRole::Case,
                           [](const StudyRow& row) { return Whole(row.caseNumber); }));
  columns.push_back(Column(kOutcomeColumn, StudyColumnKind::Text, StudyColumnRole::Outcome,
                           [](const StudyRow& row) { return Text(OutcomeName(row.outcome)); }));
  columns.push_back(Column(kMarchesColumn, StudyColumnKind::Whole, StudyColumnRole::Marches,
                           [](const StudyRow& row) { return Whole(row.marches); }));
  for (const FigureColumn& figure : kFigureColumns) {
    // The function pointer is copied so that the stored lambda does not refer to the loop
    // variable.
    const auto value = figure.value;
    // Without figures the cell is empty, so the row's initial 0.0 is not written as if it were a
    // calculated result.
    columns.push_back(NumberColumn(
        figure.base, figure.quantity, format.units, StudyColumnRole::Figure,
        [value](const StudyRow& row) { return row.hasFigures ? value(row) : std::nullopt; }));
  }
  if (format.refine) {
    columns.push_back(NumberColumn("refined_leakage_flow", Quantity::LeakageFlow, format.units,
                                   StudyColumnRole::Refinement,
                                   [](const StudyRow& row) { return row.refinedLeakageFlow; }));
    // A ratio has no unit, so this column bypasses NumberColumn and reads the same in every unit
    // system.
    StudyColumn error =
        Column("leakage_flow_relative_error", StudyColumnKind::Number, StudyColumnRole::Refinement,
               [](const StudyRow& row) { return Number(row.leakageFlowRelativeError); });
    columns.push_back(std::move(error));
  }
  columns.push_back(Column(kWarningsColumn, StudyColumnKind::Text, StudyColumnRole::Warnings,
                           [](const StudyRow& row) {
                             std::string codes;
                             // Codes "a" and "b" give "a;b"; no warnings give an empty text. The
                             // semicolon does not itself make CsvText quote the field.
                             for (const std::string& code : row.warnings) {
                               codes += (codes.empty() ? "" : ";") + code;
                             }
                             return Text(std::move(codes));
                           }));
  return columns;
}

// The fields of a text in a CSV line: quoted when it holds a comma, a quote
// or a line end.
std::string CsvText(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  // A quote inside the text is doubled: a"b becomes "a""b".
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"') {
      quoted += '"';
    }
    quoted += ch;
  }
  return quoted + '"';
}

}  // namespace

const std::vector<StudyColumn>& StudyColumns(const StudyTableFormat& format) {
  // Built once per format: the names in SI and US units need the units
  // library, which a table in report units does without.
  static std::mutex building;
  static std::array<std::unique_ptr<const std::vector<StudyColumn>>, 24> tables;
  // Three flags take the values 0 to 7 within each block of 8, so three unit systems numbered 0 to
  // 2 fill 24 slots: system 2 with all flags on is 16 + 4 + 2 + 1 = 23. Another system or flag
  // needs a larger array; at() throws on a slot beyond it.
  const std::size_t slot = static_cast<std::size_t>(format.units) * 8 + (format.model ? 4 : 0) +
                           (format.refine ? 2 : 0) + (format.method ? 1 : 0);
  // Held while a table is built, so two threads cannot build the same one. MakeColumns must not
  // call back into StudyColumns, because this mutex is not recursive.
  const std::lock_guard<std::mutex> lock(building);
  if (!tables.at(slot)) {
    tables[slot] = std::make_unique<const std::vector<StudyColumn>>(MakeColumns(format));
  }
  // The reference is used after the lock is released, which works because a filled slot is never
  // replaced or changed.
  return *tables[slot];
}

// Searches with every optional column switched on, so the result may be a column that a given
// table lacks. A name that is the same in several systems, such as the point column's, is reported
// with UnitSystem::Report, the first one tried.
std::optional<FoundStudyColumn> FindStudyColumn(std::string_view name) {
  for (const UnitSystem units : {UnitSystem::Report, UnitSystem::SI, UnitSystem::US}) {
    for (const StudyColumn& c : StudyColumns(StudyTableFormat{units, true, true, true})) {
      if (c.name == name) {
        return FoundStudyColumn{&c, units};
      }
    }
  }
  return std::nullopt;
}

// Several figures share the leakage-flow quantity, so the first match decides, and "leakage_flow"
// must stay ahead of the others in kFigureColumns.
const std::string& LeakageFlowColumnName(UnitSystem units) {
  for (const StudyColumn& c : StudyColumns(StudyTableFormat{units})) {
    if (c.role == StudyColumnRole::Figure && c.quantity == Quantity::LeakageFlow) {
      return c.name;
    }
  }
  throw std::logic_error("a study table without a leakage-flow column");
}

std::string StudyCsvField(const StudyColumn& column, const StudyCell& cell) {
  switch (column.kind) {
    case StudyColumnKind::Count:
      return std::to_string(cell.count);
    case StudyColumnKind::Whole:
      return std::to_string(cell.whole);
    case StudyColumnKind::Number:
      // A missing number becomes an empty field, while a real zero is still written as a number.
      return cell.number ? StudyNumberText(*cell.number) : std::string();
    case StudyColumnKind::Text:
      return CsvText(cell.text);
  }
  return {};
}

}  // namespace flightleak
