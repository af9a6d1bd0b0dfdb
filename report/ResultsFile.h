// The plain-text results file: an input section, written when a run starts and
// creating the file anew, then one section per converged case, appended.
// Bytes as code page 932: ASCII, with the degree-Celsius sign as 0x81 0x8E;
// every line ends with CR LF.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/Inputs.h"
#include "solver/CalculationState.h"

namespace flightleak {

inline constexpr char kFileOpenMessage[] = "File can not open!";
inline constexpr char kAppendOpenMessage[] = "Can not write results to file!";

// The bytes of the report: code page 932 with CR LF line ends (the
// program's own, read by the results window), or UTF-8 with LF line ends
// (the degree-Celsius sign as U+2103), for other tools on Linux.
enum class ReportEncoding { ShiftJisCrLf, Utf8Lf };

// "shift-jis" and "utf-8", and back (also "sjis", "cp932", "utf8").
const char* ReportEncodingName(ReportEncoding encoding);
std::optional<ReportEncoding> ReportEncodingFromName(std::string_view name);

// A section text (code page 932, CR LF) in `encoding`; the same bytes for
// ShiftJisCrLf.
std::string EncodedReportText(std::string_view text, ReportEncoding encoding);

// The encoding a report's bytes are in: UTF-8 with LF line ends when its
// first line ends with LF alone, else the program's own.
ReportEncoding ReportEncodingOf(std::string_view bytes);

// The bytes of a report in `encoding` as the program's own (code page 932,
// CR LF), line for line: the inverse of EncodedReportText.
std::string DecodedReportText(std::string_view bytes, ReportEncoding encoding);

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

// The line that ends the input section of a results file made by any method
// but the window's own (MethodTraits::original), naming it: two reports of
// the same inputs by different methods tell so. kMethodLabel, the method's
// name, CR LF. The window's method writes none, as it never did.
inline constexpr char kMethodLabel[] = "    Calculation Method                             =  ";
std::string MethodLineText(std::string_view methodName);
// The line after it in a results file of any clearance model but the
// circumferential one (whose files, the window's among them, name none):
// kModelLabel, the model's name, CR LF. Its numbers are those of the model
// (the helical model's leakage flow is per cm of flight length).
inline constexpr char kModelLabel[] = "    Clearance Model                                =  ";
std::string ModelLineText(std::string_view modelName);

// Whether the input section prints `input` (the window's inputs), and
// whether a line after the model's states it instead (an input of the
// commands alone that the input table gives a line: the helix angle, the
// down-channel gradient).
constexpr bool InInputSection(const InputRow& input) {
  return input.scope == InputScope::Window && input.report.format != ReportFormat::None;
}
constexpr bool StatedAfterInputSection(const InputRow& input) {
  return input.scope != InputScope::Window && input.report.format != ReportFormat::None;
}
// The lines after the model's (or the method's, or the inputs' when neither
// is named): one for each input StatedAfterInputSection, in the table's
// order, that the run's `model` uses and whose value is not its default, as
// the input section prints its inputs (the row's label, padded as
// kModelLabel is, and its number). Empty for the default inputs, so that
// every file the window and the standard method write keeps its bytes; a
// file without such a line was made with the input's default.
std::string StatedInputsText(const CalculationInputs& inputs, ClearanceModel model,
                             char separator = '.');
std::string CaseSectionText(const CalculationState& s, char separator = '.');

// An open results file under an exclusive write lock (an open-file-description
// lock, which conflicts with POSIX record locks and flock locks held by other
// programs or other runs). Opening never blocks: a name that is not a regular
// file or a character device (a named pipe, a socket, a folder) is not opened,
// nor is a file that another program or run holds locked. The lock lasts until
// Close or destruction, so a run that keeps one ResultsFile from its input
// section to its last case can never interleave with another run.
class ResultsFile {
 public:
  enum class Mode {
    Create,  // create the file if missing (nothing is cut before Truncate)
    Append,  // an existing file only, written at its end
  };

  ResultsFile(const std::string& name, Mode mode);
  ResultsFile(const ResultsFile&) = delete;
  ResultsFile& operator=(const ResultsFile&) = delete;
  ~ResultsFile() { Abandon(); }

  bool is_open() const { return fd_ >= 0; }
  // Why a file that is not open could not be opened ("No such file or
  // directory", "held locked by another program", ...); empty when open.
  const std::string& OpenFailure() const { return openFailure_; }
  // Cuts a regular file to length 0; a device stays as it is.
  void Truncate();
  // Writes every byte at the current position.
  void Write(std::string_view bytes);
  // Releases the lock and closes; throws ResultsWriteError when that fails.
  void Close();
  // Releases the lock and closes, for a run that has already failed.
  void Abandon() noexcept;

 private:
  [[noreturn]] void Fail(const char* what);
  int fd_ = -1;
  std::string openFailure_;
};

// The sections written through a file held open for the whole run: FileOk :=
// 0 when `file` is not open, 1 once the section is written. Throws
// ResultsWriteError when a write fails. The file stays open and locked.
// The sections are written in `encoding`. A `methodName` given ends the input
// section with its MethodLineText, then a `modelName` given with its
// ModelLineText, then the `statedInputs` (StatedInputsText).
void WriteInputSection(CalculationState& s, ResultsFile& file, char separator,
                       ReportEncoding encoding = ReportEncoding::ShiftJisCrLf,
                       std::string_view methodName = {}, std::string_view modelName = {},
                       std::string_view statedInputs = {});
void AppendCaseResults(CalculationState& s, ResultsFile& file, char separator,
                       ReportEncoding encoding = ReportEncoding::ShiftJisCrLf);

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
