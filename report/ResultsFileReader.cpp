/*
 * Turns the bytes of a report back into numbers and refuses whatever departs from the writer's
 * layout. ReadResultsFile loads the bytes, ParseResultsFile brings a UTF-8 report back to code
 * page 932 with CR LF, and Parser checks every byte before it interprets the first line. The fixed
 * texts are not repeated here: they come from running the writer on a fresh state, so a changed
 * label carries over by itself, and files with the old label no longer match. Parser moves next_
 * on only after accepting a line, so an error names the line at fault.
 */
#include "report/ResultsFileReader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "base/InputReading.h"
#include "base/Inputs.h"
#include "base/MessageText.h"
#include "report/ResultsFile.h"

namespace flightleak {

// The order must be that of the values in StationRow, because Row pairs them by position; the
// names also appear in its error messages.
const std::array<StationColumnInfo, kStationColumnCount> kStationColumns = {{
    {"X", "cm", "position along the land"},
    {"PRESS", "kgf/cm2", "pressure"},
    {"TS", "\u2103", "temperature at the flight surface"},
    {"T25", "\u2103", "temperature at a quarter of the clearance"},
    {"T50", "\u2103", "temperature at mid-clearance"},
    {"T75", "\u2103", "temperature at three quarters of the clearance"},
    {"TB", "\u2103", "temperature at the barrel surface"},
    {"TAV", "\u2103", "mixing-cup temperature"},
    {"V50", "cm/s", "velocity at mid-clearance"},
    {"SR50", "1/s", "shear rate at mid-clearance"},
    {"VIS50", "gf.s/cm2", "viscosity at mid-clearance"},
}};

// Lines count from 1. A `line` of 0 stands for the file as a whole and puts no prefix before the
// message.
ResultsFileFormatError::ResultsFileFormatError(int line, const std::string& what)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + what : what),
      line_(line) {}

namespace {

// A results file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// A closing CR LF adds no empty line at the end: "\r\nA\r\n" gives "" and "A". Text after the last
// CR LF is kept as a line.
std::vector<std::string> SplitCrLf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The lines the writer produces for a state whose numbers are all zero: the
// texts before the numbers are what every file holds.
struct Templates {
  std::vector<std::string> input;  // 19 lines
  // ParseCaseSection takes the blank line at index 7 and the leakage line at index 8, which holds
  // only while a fresh state has a StationCount of 0 and so produces no rows.
  std::vector<std::string> case1;  // 7 lines before the rows, then the blank and leakage lines
  std::vector<std::string> case2;
};

const Templates& WriterTemplates() {
  // Built on the first call and then shared by every parse; the returned reference stays valid
  // until the program ends.
  static const Templates templates = [] {
    auto s = std::make_unique<CalculationState>();
    Templates t;
    t.input = SplitCrLf(InputSectionText(*s));
    s->AdiabaticCase = 1;
    t.case1 = SplitCrLf(CaseSectionText(*s));
    s->AdiabaticCase = 0;
    t.case2 = SplitCrLf(CaseSectionText(*s));
    return t;
  }();
  return templates;
}

// The label of a line that ends in a number: everything up to "=  ".
std::string_view LabelOf(std::string_view templateLine) {
  // The line must contain "=  ". The search runs from the end, so an earlier "=" stays part of the
  // label, and adding 3 keeps the "=" and its two blanks while dropping the template's zero.
  const std::size_t eq = templateLine.rfind("=  ");
  return templateLine.substr(0, eq + 3);
}

// A text of the file with its degree sign in UTF-8.
std::string WithUtf8Degree(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // Handling the two bytes singly is correct only because SplitAndCheckBytes has let them
    // through as a pair and nowhere else.
    if (byte == 0x81) {
      continue;  // first byte of the degree sign
    }
    if (byte == 0x8E) {
      out += "\u2103";
    } else {
      out += ch;
    }
  }
  return out;
}

// A text of the file in a message.
std::string Quoted(std::string_view text) {
  return QuotedText(WithUtf8Degree(text));
}

// The caption of an input label: without the leading blanks, the blanks
// before "=", the "=" and the blanks after it; the degree sign in UTF-8.
std::string CaptionOf(std::string_view label) {
  // For example, "    Calculation Method      =  " becomes "Calculation Method". The label needs
  // some text before its last "=".
  std::string_view text = label.substr(0, label.rfind('='));
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
  return WithUtf8Degree(text);
}

// Reads one file, once: next_, lines_ and separator_ are not reset between calls of Parse. The
// bytes given to the constructor are only viewed and must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view bytes) : bytes_(bytes) {}

  ResultsFileContents Parse() {
    if (bytes_.empty()) {
      throw ResultsFileFormatError(0, "the file is empty");
    }
    // Must come first, since it fills lines_ and guarantees the paired degree bytes that the
    // quoting of texts depends on.
    SplitAndCheckBytes();
    const Templates& t = WriterTemplates();
    ResultsFileContents out;
    ParseInputSection(t.input, out);
    out.method = NameLine(kMethodLabel, "a method");
    out.model = NameLine(kModelLabel, "a model");
    ParseStatedInputs(out);
    // A report may end after the inputs or after case 1, as when a run stopped early. Case 2
    // cannot stand alone: its heading would be compared with that of case 1 and refused.
    if (next_ < lines_.size()) {
      out.cases.push_back(ParseCaseSection(t.case1, true));
    }
    if (next_ < lines_.size()) {
      out.cases.push_back(ParseCaseSection(t.case2, false));
    }
    if (next_ < lines_.size()) {
      Fail("text after the section of case 2, where the file should end");
    }
    // Stays at '.' when no number in the file had a decimal part.
    out.separator = separator_.value_or('.');
    return out;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw ResultsFileFormatError(static_cast<int>(next_ + 1), what);
  }
  [[noreturn]] void FailAt(std::size_t index, const std::string& what) const {
    throw ResultsFileFormatError(static_cast<int>(index + 1), what);
  }

  // Lines end with CR LF, the last one included; the bytes are ASCII with the
  // degree sign as 0x81 0x8E.
  void SplitAndCheckBytes() {
    std::size_t start = 0;
    while (start < bytes_.size()) {
      const std::size_t index = lines_.size();
      // Searches for LF rather than CR LF, so that a line ending with LF alone is noticed instead
      // of being joined to the next one.
      std::size_t end = bytes_.find('\n', start);
      const bool lastUnended = end == std::string_view::npos;
      if (lastUnended) {
        end = bytes_.size();
      }
      std::string_view line = bytes_.substr(start, end - start);
      if (!lastUnended && (line.empty() || line.back() != '\r')) {
        FailAt(index, "the line ends with LF alone; a results file ends every line with CR LF");
      }
      if (!lastUnended) {
        line.remove_suffix(1);
      }
      for (std::size_t k = 0; k < line.size(); ++k) {
        const auto byte = static_cast<unsigned char>(line[k]);
        // A complete pair is stepped over. A 0x81 without its 0x8E, or a 0x8E on its own, falls
        // through to the range test below and is refused, as is a CR inside a line.
        if (byte == 0x81 && k + 1 < line.size() &&
            static_cast<unsigned char>(line[k + 1]) == 0x8E) {
          ++k;
          continue;
        }
        if (byte < 0x20 || byte > 0x7E) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "0x%02X", byte);
          FailAt(index, std::string("byte ") + hex + " at column " + std::to_string(k + 1) +
                            " is not text of a results file (ASCII, with the degree sign as the "
                            "code page 932 bytes 0x81 0x8E)");
        }
      }
      lines_.emplace_back(line);
      // Tested after the bytes, so a foreign byte in an unfinished last line is reported in
      // preference to the missing line end.
      if (lastUnended) {
        FailAt(index, "the line does not end with CR LF: the file is cut short");
      }
      start = end + 1;
    }
  }

  // Returns the current line without moving on; the caller advances next_ once the line has passed
  // its checks. `expected` is used only for the message at the end of the file.
  const std::string& Take(const std::string& expected) {
    if (next_ >= lines_.size()) {
      Fail("the file ends here; expected " + Quoted(expected));
    }
    return lines_[next_];
  }

  void ExpectLine(const std::string& expected) {
    if (Take(expected) != expected) {
      Fail("expected " + Quoted(expected) + ", found " + Quoted(lines_[next_]));
    }
    ++next_;
  }

  // Checks the form by hand before converting, because from_chars would also accept texts such as
  // "inf" and "nan". For "-1,5E3" the comma becomes the file's separator, `plain` becomes "-1.5E3"
  // and the value is -1500, while n.text keeps the comma.
  ReportedNumber Number(std::string_view text, const char* what) {
    ReportedNumber n;
    n.text = std::string(text);
    // -?digits[sep digits][E[+-]digits]
    std::size_t k = 0;
    const auto digits = [&] {
      const std::size_t from = k;
      while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
        ++k;
      }
      return k > from;
    };
    std::string plain(text);
    if (k < text.size() && text[k] == '-') {
      ++k;
    }
    bool ok = digits();
    if (ok && k < text.size() && (text[k] == '.' || text[k] == ',')) {
      // The first number with a decimal part settles the separator for the whole file, so a
      // mixture of '.' and ',' is refused at the first number that differs.
      if (separator_ && *separator_ != text[k]) {
        Fail(std::string("the number \"") + n.text + "\" (" + what +
             ") has another decimal separator than the numbers before it");
      }
      separator_ = text[k];
      plain[k] = '.';
      ++k;
      ok = digits();
    }
    if (ok && k < text.size() && text[k] == 'E') {
      ++k;
      if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
        ++k;
      }
      ok = digits();
    }
    if (!ok || k != text.size()) {
      Fail("expected a number for " + std::string(what) + ", found " + Quoted(text));
    }
    // from_chars ignores the locale and knows only '.', hence the converted copy. A well-formed
    // number can still fail here, such as 1E400, which no double holds.
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), n.value);
    if (error != std::errc() || end != plain.data() + plain.size()) {
      Fail("the number " + Quoted(text) + " (" + what + ") is out of range");
    }
    return n;
  }

  // A line made of `label` and a number.
  ReportedNumber LabelledNumber(std::string_view label, const char* what) {
    const std::string& line = Take(std::string(label) + "<number>");
    // The line has to be longer than the label, so at least one character is left for Number.
    if (line.size() <= label.size() || line.compare(0, label.size(), label) != 0) {
      Fail("expected " + Quoted(label) + " and a number, found " + Quoted(line));
    }
    ReportedNumber n = Number(std::string_view(line).substr(label.size()), what);
    ++next_;
    return n;
  }

  void ParseInputSection(const std::vector<std::string>& tpl, ResultsFileContents& out) {
    // These two lines are compared apart from the rest so that a foreign file is reported as not
    // being a results file.
    for (std::size_t k = 0; k < 2; ++k) {
      if (next_ >= lines_.size() || lines_[next_] != tpl[k]) {
        Fail("not a results file: expected " + Quoted(tpl[k]) + ", found " +
             (next_ < lines_.size() ? Quoted(lines_[next_]) : std::string("the end of the file")));
      }
      ++next_;
    }
    // `field` runs through kInputs alongside the template lines. Both sides select rows with
    // InInputSection, so the n-th line with "=" belongs to the n-th selected row.
    std::size_t field = 0;
    for (std::size_t k = 2; k < tpl.size(); ++k) {
      if (tpl[k].find('=') == std::string::npos) {
        ExpectLine(tpl[k]);
        continue;
      }
      const std::string_view label = LabelOf(tpl[k]);
      ReportedInput input;
      input.caption = CaptionOf(label);
      input.number = LabelledNumber(label, input.caption.c_str());
      // The input of this line: the next row of kInputs the section prints.
      while (field < kInputs.size() && !InInputSection(kInputs[field])) {
        ++field;
      }
      if (field < kInputs.size()) {
        kInputs[field++].slot(out.values) = input.number.value;
      }
      out.inputs.push_back(std::move(input));
    }
  }

  // The method's name on the line after the inputs, or the model's after it,
  // when the file names one.
  std::string NameLine(std::string_view label, std::string_view what) {
    // A missing line is no error: the name comes back empty and next_ stays, leaving the line to
    // the next step. A line shorter than the label simply does not match.
    if (next_ >= lines_.size() || lines_[next_].compare(0, label.size(), label) != 0) {
      return std::string();
    }
    std::string name = lines_[next_].substr(label.size());
    if (name.empty() || name.find(' ') != std::string::npos) {
      Fail("expected the name of " + std::string(what) + " after " + Quoted(label) + ", found " +
           Quoted(lines_[next_]));
    }
    ++next_;
    return name;
  }

  // The inputs stated after the model's line (see StatedInputsText), each
  // when the file has its line; an input without one keeps its default.
  void ParseStatedInputs(ResultsFileContents& out) {
    // Walks the table in the writer's order and passes each row once. A stated input out of order
    // is therefore left unread, and the case section then fails on it, expecting a blank line.
    for (const InputRow& row : kInputs) {
      if (!StatedAfterInputSection(row)) {
        continue;
      }
      const std::string_view label = row.report.label;
      if (next_ >= lines_.size() || lines_[next_].compare(0, label.size(), label) != 0) {
        // The default goes into the values but not into out.inputs, which lists just the lines
        // present in the file.
        if (const std::optional<double> value = ParseNumberText(row.defaultText, '.')) {
          row.slot(out.values) = *value;
        }
        continue;
      }
      ReportedInput input;
      input.caption = CaptionOf(label);
      input.number = LabelledNumber(label, input.caption.c_str());
      row.slot(out.values) = input.number.value;
      out.inputs.push_back(std::move(input));
    }
  }

  ReportedCase ParseCaseSection(const std::vector<std::string>& tpl, bool adiabatic) {
    ReportedCase c;
    c.adiabatic = adiabatic;
    const std::string which = adiabatic ? "case 1" : "case 2";
    // Two blank lines, heading, condition, blank, column header, units.
    constexpr std::size_t kHead = 7;
    for (std::size_t k = 0; k < kHead; ++k) {
      ExpectLine(tpl[k]);
    }
    // Exactly kMaxStations rows are required; one row fewer makes the blank line after the rows
    // fail as a station row.
    for (int i = 1; i <= kMaxStations; ++i) {
      const std::string& line = Take("station row " + std::to_string(i) + " of " + which);
      c.stations.push_back(Row(line, i, which));
      ++next_;
    }
    ExpectLine(tpl[kHead]);
    c.leakageFlow = LabelledNumber(LabelOf(tpl[kHead + 1]), "the leakage flow");
    return c;
  }

  // Splits at runs of blanks, so the width of a column does not matter and a number that outgrew
  // its field still reads correctly.
  ReportedStation Row(std::string_view line, int station, const std::string& which) {
    std::vector<std::string_view> tokens;
    std::size_t k = 0;
    while (k < line.size()) {
      while (k < line.size() && line[k] == ' ') {
        ++k;
      }
      const std::size_t from = k;
      while (k < line.size() && line[k] != ' ') {
        ++k;
      }
      if (k > from) {
        tokens.push_back(line.substr(from, k - from));
      }
    }
    const std::string expected = "station row " + std::to_string(station) + " of " + which;
    // The station number is compared as text, so "7" passes for station 7 but "07" does not. The
    // count guards the access to tokens[col + 1] below.
    if (tokens.size() != kStationColumnCount + 1 || tokens[0] != std::to_string(station)) {
      Fail("expected " + expected + " (the number " + std::to_string(station) + " and " +
           std::to_string(kStationColumnCount) + " values), found " + Quoted(line));
    }
    ReportedStation row;
    row.number = station;
    for (int col = 0; col < kStationColumnCount; ++col) {
      const std::string what = std::string("column ") + kStationColumns[col].name;
      row.columns[col] = Number(tokens[col + 1], what.c_str());
    }
    return row;
  }

  std::string_view bytes_;
  std::vector<std::string> lines_;
  // Index from 0 of the next line to be read.
  std::size_t next_ = 0;
  // Empty until a number with a decimal part has been read.
  std::optional<char> separator_;
};

}  // namespace

ResultsFileContents ParseResultsFile(std::string_view bytes) {
  // A report written with --report-encoding utf-8 is read as its own bytes.
  const ReportEncoding encoding = ReportEncodingOf(bytes);
  if (encoding != ReportEncoding::ShiftJisCrLf) {
    if (const std::size_t cr = bytes.find('\r'); cr != std::string_view::npos) {
      const auto line =
          std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cr), '\n');
      throw ResultsFileFormatError(
          static_cast<int>(line) + 1,
          "a CR in a file whose first line ends with LF alone; a results file ends every line "
          "with CR LF, or, written with --report-encoding utf-8, with LF alone");
    }
    // Kept in a named variable because Parser holds only a view of it. Decoding keeps the line
    // count, so line numbers in errors also fit the UTF-8 file.
    const std::string decoded = DecodedReportText(bytes, encoding);
    return Parser(decoded).Parse();
  }
  return Parser(bytes).Parse();
}

ResultsFileContents ReadResultsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ResultsFileFormatError(0, "cannot open " + path);
  }
  std::string bytes;
  char buffer[4096];
  // The last, partly filled read makes the stream fail but still delivers bytes. For 5000 bytes
  // the first pass appends 4096 and the second 904; the third gets none and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Tested after every block, so a huge file is given up at most one buffer past the limit
    // instead of being loaded whole.
    if (bytes.size() > kMaxFileBytes) {
      throw ResultsFileFormatError(0, path + " is far larger than a results file");
    }
  }
  // The loop ends in the same way at the end of the file and on a read error; only bad() tells
  // them apart.
  if (in.bad()) {
    throw ResultsFileFormatError(0, "cannot read " + path);
  }
  return ParseResultsFile(bytes);
}

}  // namespace flightleak
