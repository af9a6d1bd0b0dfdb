/*
 * Builds the report's section texts from a CalculationState and writes them through a locked file
 * descriptor. The texts are composed in code page 932 with CR LF, and EncodedReportText converts
 * them only on the way to the file. The functions that take an open ResultsFile keep its lock from
 * section to section, while those that take a ResultsFileTarget go through WriteSection, which
 * opens, writes and closes for one section. Both set FileOk to 0 first and to 1 as the last step,
 * so an error thrown in between leaves it 0. Labels, headings and line order are also what the
 * reader compares against.
 */
#include "report/ResultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/InputReading.h"
#include "base/Inputs.h"
#include "report/NumberText.h"

namespace flightleak {

namespace {

constexpr std::string_view kEol = "\r\n";
// Ordinary numbers stay far below this limit: 79 characters stand before the viscosity. FixedField
// widens a column rather than cut a number, so huge values can lengthen the row.
constexpr std::size_t kMaxRowLength = 255;

void Line(std::string& out, std::string_view text) {
  out += text;
  out += kEol;
}

// Labels hold the degree sign as its two Shift-JIS bytes, so that "=" stands
// at byte 52 of every process label.
#define DEGC "\x81\x8E"

// Here `p` counts significant digits, not columns, so the text comes without padding.
std::string Fixed(double v, int p, int d, char sep) {
  return FloatText(v, FloatKind::Fixed, p, d, sep);
}
// The 7 lies outside 0..4 and therefore asks for no least number of exponent digits.
std::string General(double v, char sep) {
  return FloatText(v, FloatKind::General, 11, 7, sep);
}

// Pads to three characters: 7 gives "  7", 12 gives " 12", and 1000 stays whole. Without the size
// test the unsigned subtraction would wrap around for four digits.
std::string StationNumber(int i) {
  std::string digits = std::to_string(i);
  if (digits.size() < 3) {
    digits.insert(0, 3 - digits.size(), ' ');
  }
  return digits;
}

// The blanks appended between the fields keep the columns apart even when a number outgrows its
// width; the reader splits the row at blanks, not at fixed positions.
std::string StationRow(const CalculationState& s, int i, char sep) {
  std::string row = StationNumber(i);
  row += ' ';
  row += FixedField(6, 2, s.StationX[i], sep);
  row += ' ';
  row += FixedField(6, 1, s.StationPressure[i], sep);
  row += "  ";
  row += FixedField(6, 1, s.TempTable(1, i), sep);
  row += ' ';
  row += FixedField(6, 1, s.TempTable(s.NodeQuarter, i), sep);
  row += ' ';
  row += FixedField(6, 1, s.TempTable(s.NodeMid, i), sep);
  row += ' ';
  row += FixedField(6, 1, s.TempTable(s.NodeThreeQuarter, i), sep);
  row += ' ';
  row += FixedField(6, 1, s.TempTable(s.NodeCount, i), sep);
  row += ' ';
  row += FixedField(6, 1, s.MixingCupTemp[i], sep);
  row += ' ';
  row += FixedField(7, 3, s.VelocityTable(s.NodeMid, i), sep);
  row += ' ';
  row += FixedField(8, 2, s.ShearRateTable(s.NodeMid, i), sep);
  row += "  ";
  row += FloatText(s.ViscosityTable(s.NodeMid, i), FloatKind::Exponent, 4, 2, sep);
  // The cut takes characters off the end, so the viscosity would be lost first.
  if (row.size() > kMaxRowLength) {
    row.resize(kMaxRowLength);
  }
  return row;
}

void WriteSection(CalculationState& s, const ResultsFileTarget& target, ResultsFile::Mode mode,
                  const std::string& text) {
  s.FileOk = 0;
  ResultsFile file(target.name, mode);
  if (!file.is_open()) {
    return;
  }
  // Opening does not cut the file. That waits until the constructor has obtained the lock, so a
  // file held by another run keeps its contents.
  if (mode == ResultsFile::Mode::Create) {
    file.Truncate();
  }
  file.Write(text);
  file.Close();
  s.FileOk = 1;
}

}  // namespace

// Opens, checks the file type, locks, then restores blocking mode. A failure at any step does not
// throw: it leaves fd_ at -1 and the reason in openFailure_, so callers must ask is_open() before
// writing.
ResultsFile::ResultsFile(const std::string& name, Mode mode) {
  // O_NONBLOCK: opening a named pipe must not wait for a reader. It is taken
  // off again once the file is known to be one that may be written.
  const int flags =
      O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (mode == Mode::Create ? O_CREAT : O_APPEND);
  fd_ = ::open(name.c_str(), flags, 0666);
  if (fd_ < 0) {
    openFailure_ = std::strerror(errno);
    return;
  }
  struct stat info {};
  // Zeroed start and length make the lock cover the whole file, however far it grows; an
  // open-file-description lock also requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const int status = ::fcntl(fd_, F_GETFL);
  const bool usable = ::fstat(fd_, &info) == 0 && (S_ISREG(info.st_mode) || S_ISCHR(info.st_mode));
  // Another program or run holds the file: leave it exactly as it is. Only a
  // regular file is locked: a device (/dev/null, a terminal) is shared by
  // every program on the machine, and one run must never block all others.
  const bool locked = !S_ISREG(info.st_mode) || ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  // The tests run left to right, so the flags are changed only on a usable file that is locked
  // where needed. Clearing just O_NONBLOCK keeps O_APPEND in force.
  if (!usable || status < 0 || !locked || ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK) != 0) {
    // Saved at once, because close may overwrite errno.
    const int error = errno;
    openFailure_ = !usable   ? "not a regular file or a device"
                   : !locked ? "held locked by another program or run"
                             : std::strerror(error);
    ::close(fd_);
    fd_ = -1;
  }
}

// Ignores the result of close, since it must not throw. With fd_ at -1 a second call does nothing,
// so the destructor may follow Close, Fail or an earlier Abandon.
void ResultsFile::Abandon() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Belongs before the first Write: ftruncate does not move the file position, so a later cut in
// Create mode would leave a gap of zero bytes at the front.
void ResultsFile::Truncate() {
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd_, 0) != 0) {
    Fail("cut the results file to length 0");
  }
}

void ResultsFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // The system may take fewer bytes than offered. If 1000 of 3000 are written, the loop goes on
    // with the remaining 2000; an interrupted call is repeated with nothing removed.
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail("write the results file");
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ResultsFile::Close() {
  const int fd = fd_;
  // Cleared before the close is tried, so that after a throw the destructor does not close the
  // same descriptor number again.
  fd_ = -1;
  if (::close(fd) != 0) {
    throw ResultsWriteError(std::string("Could not close the results file: ") +
                            std::strerror(errno));
  }
}

void ResultsFile::Fail(const char* what) {
  // Read before close, which could replace the reason of the failed call.
  const int error = errno;
  ::close(fd_);
  fd_ = -1;
  throw ResultsWriteError(std::string("Could not ") + what + ": " + std::strerror(error));
}

void WriteInputSection(CalculationState& s, ResultsFile& file, char separator,
                       ReportEncoding encoding, std::string_view methodName,
                       std::string_view modelName, std::string_view statedInputs) {
  s.FileOk = 0;
  if (!file.is_open()) {
    return;
  }
  file.Truncate();
  std::string text = InputSectionText(s, separator);
  // The method, the model and the stated inputs must follow in this order, because the reader
  // looks for them in the same order.
  if (!methodName.empty()) {
    text += MethodLineText(methodName);
  }
  if (!modelName.empty()) {
    text += ModelLineText(modelName);
  }
  text += statedInputs;
  file.Write(EncodedReportText(text, encoding));
  s.FileOk = 1;
}

void AppendCaseResults(CalculationState& s, ResultsFile& file, char separator,
                       ReportEncoding encoding) {
  s.FileOk = 0;
  if (!file.is_open()) {
    return;
  }
  file.Write(EncodedReportText(CaseSectionText(s, separator), encoding));
  s.FileOk = 1;
}

const char* ReportEncodingName(ReportEncoding encoding) {
  return encoding == ReportEncoding::Utf8Lf ? "utf-8" : "shift-jis";
}

// The comparison is exact, upper and lower case included; any other name gives no value.
std::optional<ReportEncoding> ReportEncodingFromName(std::string_view name) {
  if (name == "shift-jis" || name == "sjis" || name == "cp932") {
    return ReportEncoding::ShiftJisCrLf;
  }
  if (name == "utf-8" || name == "utf8") {
    return ReportEncoding::Utf8Lf;
  }
  return std::nullopt;
}

std::string EncodedReportText(std::string_view text, ReportEncoding encoding) {
  if (encoding == ReportEncoding::ShiftJisCrLf) {
    return std::string(text);
  }
  // The section texts hold ASCII and the degree sign (0x81 0x8E) only.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t k = 0; k < text.size(); ++k) {
    // compare clips its range at the end of the text, so a last single byte cannot match a pair.
    // Each match skips its second byte with the extra ++k.
    if (text.compare(k, 2, DEGC) == 0) {
      out += "\u2103";
      ++k;
    } else if (text.compare(k, 2, "\r\n") == 0) {
      out += '\n';
      ++k;
    } else {
      out += text[k];
    }
  }
  return out;
}

ReportEncoding ReportEncodingOf(std::string_view bytes) {
  const std::size_t end = bytes.find('\n');
  // A report begins with an empty line, so its first bytes decide: LF at position 0 means UTF-8,
  // while CR LF puts the LF at position 1 after a CR. Bytes without an LF count as the program's
  // own encoding.
  return end != std::string_view::npos && (end == 0 || bytes[end - 1] != '\r')
             ? ReportEncoding::Utf8Lf
             : ReportEncoding::ShiftJisCrLf;
}

// Expects LF line ends alone: a CR already present would be copied and give CR CR LF, which is why
// ParseResultsFile refuses it beforehand.
std::string DecodedReportText(std::string_view bytes, ReportEncoding encoding) {
  if (encoding == ReportEncoding::ShiftJisCrLf) {
    return std::string(bytes);
  }
  static constexpr std::string_view kDegreeCelsius = "\u2103";
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (bytes.compare(k, kDegreeCelsius.size(), kDegreeCelsius) == 0) {
      out += DEGC;
      k += kDegreeCelsius.size() - 1;
    } else if (bytes[k] == '\n') {
      out += "\r\n";
    } else {
      out += bytes[k];
    }
  }
  return out;
}

namespace {

// The line of an input: its label and its value as its row prints it.
void InputLine(std::string& out, const ReportField& field, double value, char sep) {
  // The field's width serves as precision, so the number follows the label directly; the reader
  // accepts no blank between them.
  Line(out, field.label + (field.format == ReportFormat::Fixed
                               ? Fixed(value, field.width, field.decimals, sep)
                               : General(value, sep)));
}

}  // namespace

std::string InputSectionText(const CalculationState& s, char sep) {
  CalculationInputs inputs = InputsOf(s);
  std::string out;
  Line(out, "");
  Line(out, "    [ Input Data ]");
  for (const InputRow& input : kInputs) {
    if (!InInputSection(input)) {
      continue;
    }
    // A heading must not contain "=", by which the reader tells input lines from headings.
    if (input.report.heading != nullptr) {
      Line(out, input.report.heading);
    }
    InputLine(out, input.report, input.slot(inputs), sep);
  }
  return out;
}

std::string StatedInputsText(const CalculationInputs& inputs, ClearanceModel model, char sep) {
  CalculationInputs values = inputs;  // a slot is a reference into its inputs
  std::string out;
  for (const InputRow& input : kInputs) {
    if (!StatedAfterInputSection(input) || (input.models & ModelsOf(model)) == 0) {
      continue;
    }
    const double value = input.slot(values);
    // Compares numbers, not texts, so a default written "5.0" equals 5. Default texts use '.'
    // whatever `sep` is.
    if (value != ParseNumberText(input.defaultText, '.')) {
      InputLine(out, input.report, value, sep);
    }
  }
  return out;
}

// The name has to be non-empty and without blanks to be read back.
std::string MethodLineText(std::string_view methodName) {
  std::string out;
  Line(out, kMethodLabel + std::string(methodName));
  return out;
}

std::string ModelLineText(std::string_view modelName) {
  std::string out;
  Line(out, kModelLabel + std::string(modelName));
  return out;
}

std::string CaseSectionText(const CalculationState& s, char sep) {
  std::string out;
  Line(out, "");
  Line(out, "");
  // Any value but 1 selects the second pair of texts. Both branches write two lines, as the reader
  // counts seven lines before the rows in either case.
  if (s.AdiabaticCase == 1) {
    Line(out, "    [ Calculated Result - 1 ]");
    Line(out, "    - Adiabatic between flight and melt, and isothermal between barrel and melt -");
  } else {
    Line(out, "    [ Calculated Result - 2 ]");
    Line(out, "    - Isothermal between flight and melt, and isothermal between barrel and melt -");
  }
  Line(out, "");
  Line(out,
       " NO.    X    PRESS    TS    T25    T50    T75    TB    TAV     V50     SR50     VIS50");
  Line(out, "       cm   kgf/cm2   " DEGC "     " DEGC "     " DEGC "     " DEGC "    " DEGC
            "     " DEGC "     cm/s    1/s      gf.s/cm");
  // Stations count from 1. A StationCount of 0 gives no rows, leaving just the fixed lines that
  // the reader takes as its template.
  for (int i = 1; i <= s.StationCount; ++i) {
    Line(out, StationRow(s, i, sep));
  }
  Line(out, "");
  Line(out,
       "    Leakage Flow through Clearance (cm3/sec.cm)    =  " + Fixed(s.LeakageFlow, 7, 4, sep));
  return out;
}

void WriteInputSection(CalculationState& s, const ResultsFileTarget& target) {
  WriteSection(s, target, ResultsFile::Mode::Create, InputSectionText(s, target.separator));
}

void AppendCaseResults(CalculationState& s, const ResultsFileTarget& target) {
  WriteSection(s, target, ResultsFile::Mode::Append, CaseSectionText(s, target.separator));
}

}  // namespace flightleak
