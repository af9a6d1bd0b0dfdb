// The names of a study table's fixed columns, header-only so that readers of
// a study's CSV (the figures, the Python module) name them from here without
// linking the study. The input and figure columns carry their unit in their
// name (ColumnName in materials/Units.h); StudyColumnNames lists them all.
#pragma once

#include <array>

namespace flightleak {

inline constexpr char kPointColumn[] = "point";
inline constexpr char kCaseColumn[] = "case";
inline constexpr char kOutcomeColumn[] = "outcome";
inline constexpr char kMarchesColumn[] = "marches";
inline constexpr char kWarningsColumn[] = "warnings";
// Only when a study names its methods (StudyTableFormat::method).
inline constexpr char kMethodColumn[] = "method";

// The leakage-flow column in each unit system: report, SI, US (the order of
// UnitSystem).
inline constexpr std::array<const char*, 3> kLeakageFlowColumns{
    "leakage_flow_cm3_s_cm", "leakage_flow_mm3_s_mm", "leakage_flow_in3_s_in"};

}  // namespace flightleak
