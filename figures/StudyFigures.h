// The figure of a study: leakage flow against the swept input, one curve per
// case, and one family of curves per value of a second swept input (either
// chosen with StudyAxes).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "figures/FigureData.h"
#include "figures/RunFigures.h"

namespace flightleak::figures {

// One calculated point of a study and case.
struct StudyPoint {
  double swept = 0.0;        // the value of the input on the horizontal axis
  double family = 0.0;       // the value of the second swept input; 0 when there is none
  int caseNumber = 1;        // 1 adiabatic flight, 2 isothermal flight
  double leakageFlow = 0.0;  // cm3/s per cm
};

struct StudyData {
  std::string sweptColumn;   // "clearance_cm"
  std::string familyColumn;  // empty when only one input is swept
  // The families' words when the family column holds words (the method):
  // a point's family is then the index of its words here.
  std::vector<std::string> familyNames;
  std::vector<StudyPoint> points;           // completed points only
  std::vector<StudyPoint> failed;           // the others (leakageFlow 0)
  std::string flowUnit = "cm3/s per cm";    // of the leakage flow column
  std::string flowLength = "axial length";  // what it is per cm of
  // The inputs with one value in every row, column and value as written.
  std::vector<std::pair<std::string, std::string>> fixed;
  // The method of every point; empty when the methods are the family.
  std::string method;
};

// The inputs a study figure draws along its horizontal axis and as its
// families, each by its column ("clearance_cm") or its words in any case,
// with blanks, '-' or '_' between them ("clearance", "back-pressure");
// empty: chosen from the study.
struct StudyAxes {
  std::string x;
  std::string family;
};

// `v` with six significant digits at most and the given decimal separator:
// 2.5958159999999997 -> "2.59582", 1e-07 -> "1e-07".
std::string SensibleNumber(double v, char separator);

// "clearance_cm" -> "Clearance (cm)", "back_pressure_kgf_cm2" -> "Back pressure
// (kgf/cm²)", "melt_temp_c" -> "Melt temp (℃)".
std::string ColumnLabel(const std::string& column);

// Whether `name` names the study column `column` as StudyAxes takes it.
bool ColumnIsNamed(const std::string& column, const std::string& name);

// Why a study that sweeps `columns` (three or more) has no figure.
std::string TooManySweptInputs(const std::vector<std::string>& columns);

// The points of a study from its CSV text: a header line with `point`, the
// input columns (and the method), `case`, `outcome`, ...,
// `leakage_flow_cm3_s_cm`, then one row per point and case. The columns
// before `case` are numbers but for those the study's columns
// (study/StudyColumns.h) hold as words. The swept columns are those with
// more than one value: the number column with the most values is drawn
// along the horizontal axis, a second swept column makes the families; the
// others are fixed. `axes` chooses them instead (the family may be an input
// with one value, a figure of one family); an input the study does not sweep
// or does not hold is refused.
// Rows whose outcome is not `completed` are the failed points. Throws
// FigureSourceError.
StudyData StudyDataFromCsv(std::string_view csv, const StudyAxes& axes = {});

// Leakage flow against the swept input, a curve per case and family, each
// point marked; a failed point as a cross on the horizontal axis and named in
// a note; the method and the fixed inputs (six significant digits) in notes
// under the title.
Figure StudyFigure(const StudyData& data, char separator = '.');

}  // namespace flightleak::figures
