// Reading comma-separated text: the one splitter of the program's CSV
// readers (the study's figures, the results window, the viscosity points).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace flightleak {

// The fields of one line: separated by commas; a field in double quotes may
// hold commas and doubled quotes ("a ""b"", c" is `a "b", c`). Blanks are
// kept. An empty line is one empty field.
std::vector<std::string> SplitCsvLine(std::string_view line);

// The lines of `text` without their line ends ("\n" or "\r\n"); a last line
// without its end counts. With `skipEmpty`, empty lines are left out.
std::vector<std::string_view> CsvLines(std::string_view text, bool skipEmpty);

}  // namespace flightleak
