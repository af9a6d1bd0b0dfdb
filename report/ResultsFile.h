// The plain-text results file: an input section, written when a run starts and
// creating the file anew, then one section per converged case, appended.
// Bytes as code page 932: ASCII, with the degree-Celsius sign as 0x81 0x8E;
// every line ends with CR LF.
#pragma once

#include <stdexcept>
#include <string>

#include "solver/CalculationState.h"

namespace flightleak {

inline constexpr char kFileOpenMessage[] = "File can not open!";
inline constexpr char kAppendOpenMessage[] = "Can not write results to file!";

// Where and how the report is written.
struct ResultsFileTarget {
  std::string name;      // relative to the current directory unless absolute
  char separator = '.';  // decimal separator of the numbers
};

// Writing or closing an opened results file failed (a full disk, say).
class ResultsWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The texts of the two kinds of section, CR LF line ends included.
std::string InputSectionText(const CalculationState& s, char separator = '.');
std::string CaseSectionText(const CalculationState& s, char separator = '.');

// Creates the file, or cuts an existing one to length 0, and writes the input
// section. FileOk := 0 when the file cannot be opened (nothing is touched,
// including a file that another program holds locked); FileOk := 1 once the
// section is written and the file closed. Throws ResultsWriteError when a
// write or the close fails; FileOk then stays 0 and nothing is left open.
void WriteInputSection(CalculationState& s, const ResultsFileTarget& target);

// Appends the section of the case just calculated (AdiabaticCase tells which)
// to the existing file; never creates one. Flags and failures as above.
void AppendCaseResults(CalculationState& s, const ResultsFileTarget& target);

}  // namespace flightleak
