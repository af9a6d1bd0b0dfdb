// The columns of a study table, in one list: the CSV writer, study() of the
// Python module and the study's figures all take their names, kinds and
// values from here. The input and figure columns carry their unit in their
// name (ColumnName in materials/Units.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "materials/Units.h"
#include "study/Study.h"

namespace flightleak {

inline constexpr char kPointColumn[] = "point";
inline constexpr char kCaseColumn[] = "case";
inline constexpr char kOutcomeColumn[] = "outcome";
inline constexpr char kMarchesColumn[] = "marches";
inline constexpr char kWarningsColumn[] = "warnings";
// Only when a study names its methods (StudyTableFormat::method).
inline constexpr char kMethodColumn[] = "method";
// Only when a study names its models (StudyTableFormat::model).
inline constexpr char kModelColumn[] = "model";

// What a column holds.
enum class StudyColumnKind {
  Count,   // the point: a whole number from 0
  Whole,   // a whole number (case, marches)
  Number,  // a real number, empty where a case has none
  Text,    // a word or words (method, outcome, warnings)
};

// What a column tells of its row.
enum class StudyColumnRole {
  Point,
  Input,  // one of the sixteen inputs
  Method,
  Model,
  Case,
  Outcome,
  Marches,
  Figure,  // a figure of a completed case (leakage flow, temperatures, ...)
  Refinement,
  Warnings,
};

// One row's value in a column; the kind says which member holds it.
struct StudyCell {
  std::uint64_t count = 0;
  std::int64_t whole = 0;
  std::optional<double> number;  // in the table's units; none: empty
  std::string text;
};

struct StudyColumn {
  std::string name;  // as the header writes it: "clearance_mm", "method"
  std::string base;  // the name without its unit: "clearance", "leakage_flow"
  StudyColumnKind kind = StudyColumnKind::Number;
  StudyColumnRole role = StudyColumnRole::Input;
  std::optional<Quantity> quantity;                 // a number's, when it has a unit
  int input = -1;                                   // the input field of an Input column
  std::function<StudyCell(const StudyRow&)> value;  // in the table's units
};

// The columns of a table in `format`, in order: point, the inputs, method
// (when named), model (when named), case, outcome, marches, the figures, the refinement's
// two (when asked for), warnings.
const std::vector<StudyColumn>& StudyColumns(const StudyTableFormat& format);

// The column named `name` in a table of any format, and the unit system its
// name belongs to; none for a name no study writes. A name that two systems
// share (point, case, the coefficients) is given as in report units.
struct FoundStudyColumn {
  const StudyColumn* column = nullptr;
  UnitSystem units = UnitSystem::Report;
};
std::optional<FoundStudyColumn> FindStudyColumn(std::string_view name);

// The name of the leakage-flow figure column of a table in `units`
// ("leakage_flow_cm3_s_cm" in report units).
const std::string& LeakageFlowColumnName(UnitSystem units);

// A cell as the CSV writes it (StudyCsvLine).
std::string StudyCsvField(const StudyColumn& column, const StudyCell& cell);

}  // namespace flightleak
