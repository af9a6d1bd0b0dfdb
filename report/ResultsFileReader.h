// Reading a results file back: the input section and the case sections that
// ResultsFile.h writes, with either decimal separator, complete or as a run
// leaves it when it stops early (the input section alone, or the input section
// and case 1). Anything else is refused with ResultsFileFormatError, whose
// message names the 1-based line at fault.
//
// What a results file holds, and so all that can be read back: the sixteen
// inputs as printed, the method that made it when it is not the window's
// own, the clearance model when it is not the circumferential one, the
// inputs of the commands alone that differ from their defaults (the helix
// angle, the down-channel gradient; see StatedInputsText), and for each
// converged case the leakage flow and one row
// per station with the temperature at five heights (nodes 1, 6, 11, 16, 21 of
// 21), the mixing-cup temperature and the mid-gap velocity, shear rate and
// viscosity. The number of marches is not in the file.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak {

// A number as the file prints it: the text (decimal separator as in the file)
// and its value.
struct ReportedNumber {
  std::string text;
  double value = 0.0;
};

// One line of the input section: its caption as printed, without the "=" and
// the blanks, with the degree sign in UTF-8 ("Melt Temperature (\u2103)", "A0").
struct ReportedInput {
  std::string caption;
  ReportedNumber number;
};

// The columns of a station row, in the file's order.
enum class StationColumn {
  X,            // cm from the land entry
  Pressure,     // kgf/cm2
  TempFlight,   // degC, node 1 (flight surface)
  Temp25,       // degC, node 6
  Temp50,       // degC, node 11
  Temp75,       // degC, node 16
  TempBarrel,   // degC, node 21 (barrel surface)
  MixingCup,    // degC
  Velocity50,   // cm/s, node 11
  ShearRate50,  // 1/s, node 11
  Viscosity50,  // gf.s/cm2, node 11
};
inline constexpr int kStationColumnCount = 11;

struct StationColumnInfo {
  const char* name;  // the column header of the file: "X", "PRESS", "TS", ...
  const char* unit;  // in UTF-8
  const char* quantity;
};
extern const std::array<StationColumnInfo, kStationColumnCount> kStationColumns;

// The relative heights (0 flight, 1 barrel) of the five temperature columns.
inline constexpr std::array<double, 5> kReportedHeights = {0.0, 0.25, 0.5, 0.75, 1.0};

struct ReportedStation {
  int number = 0;  // 1-based
  std::array<ReportedNumber, kStationColumnCount> columns;
  const ReportedNumber& operator[](StationColumn c) const {
    return columns[static_cast<std::size_t>(c)];
  }
};

struct ReportedCase {
  bool adiabatic = true;                  // case 1 (adiabatic flight) or case 2 (isothermal flight)
  std::vector<ReportedStation> stations;  // kMaxStations rows, station 1 first
  ReportedNumber leakageFlow;             // cm3/s per cm (of axial length, or of flight
                                          // length for the helical model)
};

struct ResultsFileContents {
  char separator = '.';  // the decimal separator of the file
  // The sixteen inputs in reading order, then those the file states after
  // its model (see StatedInputsText).
  std::vector<ReportedInput> inputs;
  // The same as numbers; an input the file does not state has its default.
  CalculationInputs values;
  std::vector<ReportedCase> cases;  // none, case 1, or case 1 and case 2
  // The method the file names after its inputs (see MethodLineText); empty
  // for a file that names none: the window's own method made it.
  std::string method;
  // The clearance model it names after the method (see ModelLineText); empty
  // for a file that names none: the circumferential model made it.
  std::string model;
};

// The file is not a results file, or not a whole section of one.
class ResultsFileFormatError : public std::runtime_error {
 public:
  ResultsFileFormatError(int line, const std::string& what);
  int line() const { return line_; }  // 1-based; 0 for the file as a whole

 private:
  int line_;
};

// Parses the bytes of a results file. Throws ResultsFileFormatError.
ResultsFileContents ParseResultsFile(std::string_view bytes);

// Reads and parses the file at `path`. Throws ResultsFileFormatError, with
// line 0 when the file cannot be read.
ResultsFileContents ReadResultsFile(const std::string& path);

}  // namespace flightleak
