// What kind of file a results reader (`flightleak plot`, the results window)
// was given, told from its first bytes before it is parsed, so that a file
// gets the message of its own kind. A UTF-8 byte-order mark is skipped.
#pragma once

#include <string>
#include <string_view>

namespace flightleak::figures {

enum class ResultsKind {
  ResultsFile,  // a run's results file ("[ Input Data ]" first) or anything unknown
  RunJson,      // a JSON object: a single run's JSON (SourceFromJson reads it)
  ScrewJson,    // a JSON object with "command": "screw" (screw/ScrewJsonReader.h reads it)
  OtherJson,    // JSON that is not an object (an array, say): no run's result
  StudyCsv,     // a study's CSV: "point," first
  FitCsv,       // a table of viscosity measurements for `flightleak fit`
};

struct ResultsText {
  ResultsKind kind = ResultsKind::ResultsFile;
  std::string_view text;  // the bytes without a leading byte-order mark
};

// The kind of `bytes`. Blanks and line ends before a JSON value are skipped;
// a JSON object is parsed to tell a screw run's from a single run's (text
// that does not parse is left to the single run's reader, which says where
// it breaks);
// a fit table may begin with blank and '#' comment lines. What is none of the
// others is taken as a results file, whose reader says what is wrong.
ResultsText ResultsKindOf(std::string_view bytes);

// Why a file of `kind` holds nothing to draw (OtherJson, FitCsv); empty for
// the kinds that are read.
std::string NotDrawableReason(ResultsKind kind);

}  // namespace flightleak::figures
