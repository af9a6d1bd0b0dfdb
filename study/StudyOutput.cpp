#include "study/StudyOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "base/InputFile.h"
#include "run/RunFinish.h"

namespace flightleak {

namespace {

namespace fs = std::filesystem;

// A fingerprint is a few lines per input; anything far larger is not one.
constexpr std::size_t kMaxFingerprintBytes = std::size_t{1} << 20;

// Throws StudyError unless the fingerprint beside `output` is this plan's.
void CheckFingerprint(const StudyOutput& output, const StudyPlan& plan) {
  // lstat does not follow links, so a dangling link passes this test and is left to ReadInputFile
  // below, as is any failure other than ENOENT.
  struct stat info {};
  if (::lstat(output.fingerprintPath().c_str(), &info) != 0 && errno == ENOENT) {
    throw StudyError(output.path() + " exists but " + output.fingerprintPath() +
                     ", which says what study wrote it, does not: use --force to start over");
  }
  std::string fingerprint;
  try {
    fingerprint = ReadInputFile(output.fingerprintPath(), kMaxFingerprintBytes, "");
  } catch (const InputFileError& e) {
    throw StudyError(e.what());
  }
  // The whole text is compared, so a change of one value, an option or the shard refuses the
  // resume.
  if (fingerprint != StudyFingerprint(plan)) {
    throw StudyError(output.path() +
                     " was written by a different study (other values, options or shard, see " +
                     output.fingerprintPath() + "): use the same arguments, or --force");
  }
}

// True when `line` is a row of point `point`: a CSV row starts with its
// number, a JSON line holds it under "point".
bool IsRowOfPoint(const std::string& line, std::uint64_t point, bool csv) {
  // The comma is part of the match in both formats: without it, point 1 would also match a row of
  // point 12.
  if (csv) {
    const std::string number = std::to_string(point) + ",";
    return line.compare(0, number.size(), number) == 0;
  }
  return line.find("\"point\":" + std::to_string(point) + ",") != std::string::npos;
}

// The fields of a CSV line, quoted fields (with their doubled quotes) read
// as one; nothing when a quoted field is not closed.
std::optional<std::size_t> CsvFieldCount(std::string_view line) {
  std::size_t fields = 1;
  bool quoted = false;
  for (const char ch : line) {
    if (ch == '"') {
      quoted = !quoted;  // a doubled quote toggles twice
    } else if (ch == ',' && !quoted) {
      ++fields;
    }
  }
  if (quoted) {
    return std::nullopt;
  }
  return fields;
}

// True when `line` is a whole row as the study writes one: in a CSV as many
// fields as the header has, in JSON lines one JSON object. A row cut short
// (a stop while it was written, a file spoilt later) is not done.
bool IsWholeRow(const std::string& line, const StudyOutput& output) {
  if (output.isCsv()) {
    std::string_view header = output.header();
    if (!header.empty() && header.back() == '\n') {
      header.remove_suffix(1);
    }
    return CsvFieldCount(line) == CsvFieldCount(header);
  }
  const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
  return !row.is_discarded() && row.is_object();
}

}  // namespace

StudyOutput::StudyOutput(std::string path, bool isCsv, std::string header)
    : path_(std::move(path)), csv_(isCsv), header_(std::move(header)) {}

bool StudyOutput::isDevice() const {
  return !toStdout() && IsCharacterDevice(path_);
}

bool StudyOutput::exists() const {
  if (toStdout()) {
    return false;
  }
  if (const std::optional<std::string> problem = OutputPathProblem(path_)) {
    throw StudyOutputError(*problem);
  }
  // Only a regular file counts. When stat fails or finds a device, the answer is false, and Start
  // does not examine the output.
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void StudyOutput::Lock() {
  if (toStdout()) {
    return;
  }
  try {
    file_.Open(path_, true);
  } catch (const OutputFileError& e) {
    throw StudyOutputError(e.what());
  }
}

void StudyOutput::Abandon() noexcept {
  const bool created = file_.created();
  try {
    file_.Close();
  } catch (const OutputFileError&) {
    // nothing was written: nothing is lost
  }
  if (created) {
    ::unlink(path_.c_str());
  }
  if (fingerprintMade_) {
    ::unlink(fingerprintPath().c_str());
    fingerprintMade_ = false;
  }
}

void StudyOutput::StartFresh(const std::string& fingerprint) {
  if (!toStdout() && !file_.isDevice()) {
    struct stat info {};
    const bool existed = ::lstat(fingerprintPath().c_str(), &info) == 0;
    if (const std::string failure = WriteWholeOutputFile(fingerprintPath(), fingerprint);
        !failure.empty()) {
      throw StudyOutputError(failure);
    }
    fingerprintMade_ = !existed;
  }
  StartResumed(0);
  if (csv_) {
    Write(header_);
  }
}

void StudyOutput::StartResumed(std::uint64_t keepBytes) {
  if (toStdout()) {
    return;
  }
  try {
    file_.CutTo(keepBytes);
  } catch (const OutputFileError& e) {
    throw StudyOutputError(e.what());
  }
}

void StudyOutput::Write(const std::string& bytes) {
  if (!toStdout()) {
    try {
      file_.Write(bytes);
    } catch (const OutputFileError& e) {
      throw StudyOutputError(e.what());
    }
    return;
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked, so each pass goes on from `done`. An interrupted call
  // is repeated from the same place, and a return of 0 counts as a failure, which keeps the loop
  // from spinning.
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      throw StudyOutputError(std::string("could not write standard output: ") +
                             std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

void StudyOutput::Close() {
  try {
    file_.Close();
  } catch (const OutputFileError& e) {
    throw StudyOutputError(e.what());
  }
}

ResumePoint ExaminePartialOutput(const StudyOutput& output, const StudyPlan& plan) {
  CheckFingerprint(output, plan);
  std::ifstream in(output.path(), std::ios::binary);
  if (!in) {
    throw StudyError("could not read " + output.path());
  }
  ResumePoint resume;
  std::string line;
  std::uint64_t pos = 0;
  if (output.isCsv()) {
    const std::string& header = output.header();
    std::getline(in, line);
    if (in.eof() && header.compare(0, line.size(), line) == 0) {
      return resume;  // stopped within the header: starts over
    }
    if (in.eof() || line + '\n' != header) {
      throw StudyError(output.path() + " does not start with the study's header");
    }
    pos = header.size();
  }
  const std::uint64_t linesPerPoint = output.isCsv() ? 2 : 1;
  std::uint64_t lines = 0;
  resume.keepBytes = pos;
  while (std::getline(in, line) && !in.eof()) {  // a line without its '\n' is dropped
    const bool beyond = lines / linesPerPoint >= ShardPointCount(plan);
    if (!beyond && !IsWholeRow(line, output)) {
      break;  // a row cut short ends the points kept, whatever follows it
    }
    const std::uint64_t expected = ShardPoint(plan, lines / linesPerPoint);
    if (beyond || !IsRowOfPoint(line, expected, output.isCsv())) {
      // Lines are counted from 1, the CSV's header being line 1.
      const std::uint64_t lineNumber = lines + (output.isCsv() ? 2 : 1);
      throw StudyError(output.path() + ": line " + std::to_string(lineNumber) +
                       " is not the row of point " + std::to_string(expected) + " of this study");
    }
    ++lines;
    pos += line.size() + 1;
    if (lines % linesPerPoint == 0) {
      resume.pointEnds.push_back(pos);
      resume.keepBytes = pos;
    }
  }
  resume.points = lines / linesPerPoint;
  return resume;
}

std::string StudyPointJsonLine(const StudyPointResult& p, const StudyPlan& plan) {
  CalculationOptions options = StudyCalculationOptions(plan);
  options.method = StudyPointMethod(plan, p.point);
  options.model = StudyPointModel(plan, p.point);
  std::array<std::optional<RefinedLeakage>, 2> refined;
  for (std::size_t k = 0; k < p.rows.size(); ++k) {
    if (p.rows[k].refinedLeakageFlow && p.rows[k].leakageFlowRelativeError) {
      refined[k] =
          RefinedLeakage{*p.rows[k].refinedLeakageFlow, *p.rows[k].leakageFlowRelativeError};
    }
  }
  return CheckedStudyPointJson(p.point, p.inputs, options, p.result, plan.units, refined).dump();
}

StudyOutputs::StudyOutputs(const StudyPlan& plan, const std::string& csvPath,
                           const std::string& jsonlPath)
    : plan_(plan) {
  if (!csvPath.empty()) {
    outputs_.push_back(
        std::make_unique<StudyOutput>(csvPath, true, StudyCsvHeader(TableFormatOf(plan))));
  }
  if (!jsonlPath.empty()) {
    outputs_.push_back(std::make_unique<StudyOutput>(jsonlPath, false));
  }
  // Entry k belongs to outputs_[k]; it stays empty for an output with nothing to resume.
  resumed_.resize(outputs_.size());
}

std::uint64_t StudyOutputs::Start(bool resume, bool force) {
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    resumed_[k].reset();
    if (!outputs_[k]->exists()) {
      continue;
    }
    if (!resume && !force) {
      throw StudyError(outputs_[k]->path() +
                       " exists: use --resume to go on with it or --force to overwrite it");
    }
    if (resume) {
      resumed_[k] = ExaminePartialOutput(*outputs_[k], plan_);
    }
  }
  // A file output that starts afresh makes every output start afresh; a
  // device holds nothing to go on with and has no say.
  bool anyFresh = false;
  bool anyResumed = false;
  std::uint64_t common = ShardPointCount(plan_);
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    if (resumed_[k]) {
      common = std::min(common, resumed_[k]->points);
      anyResumed = true;
    } else if (outputs_[k]->toStdout() || !outputs_[k]->isDevice()) {
      anyFresh = true;
    }
  }
  firstOrdinal_ = anyFresh || !anyResumed ? 0 : common;
  return firstOrdinal_;
}

void StudyOutputs::Open() {
  const std::string fingerprint = StudyFingerprint(plan_);
  try {
    for (const auto& output : outputs_) {
      output->Lock();
    }
  } catch (const StudyOutputError&) {
    for (const auto& output : outputs_) {
      output->Abandon();
    }
    throw;
  }
  try {
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
      if (resumed_[k] && firstOrdinal_ > 0) {
        outputs_[k]->StartResumed(resumed_[k]->pointEnds[firstOrdinal_ - 1]);
      } else {
        outputs_[k]->StartFresh(fingerprint);
      }
    }
  } catch (const StudyOutputError&) {
    // A fingerprint that cannot be written (a name too long, a full disk):
    // no output this study made stays behind to be taken for an existing one.
    for (const auto& output : outputs_) {
      output->Abandon();
    }
    throw;
  }
}

void StudyOutputs::Write(const StudyPointResult& p) {
  const StudyTableFormat format = TableFormatOf(plan_);
  for (const auto& output : outputs_) {
    if (output->isCsv()) {
      // Both rows go out in a single Write, so a point is handed over whole; should only the first
      // row reach the file, ExaminePartialOutput does not count that point.
      output->Write(StudyCsvLine(p.rows[0], format) + StudyCsvLine(p.rows[1], format));
    } else {
      output->Write(StudyPointJsonLine(p, plan_) + "\n");
    }
  }
}

void StudyOutputs::Close() {
  for (const auto& output : outputs_) {
    output->Close();
  }
}

}  // namespace flightleak
