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

#include "run/JsonUnits.h"
#include "run/ResultJson.h"

namespace flightleak {

namespace {

namespace fs = std::filesystem;

std::string ErrnoText() {
  return std::strerror(errno);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Throws StudyError unless the fingerprint beside `output` is this plan's.
void CheckFingerprint(const StudyOutput& output, const StudyPlan& plan) {
  if (!fs::exists(output.fingerprintPath())) {
    throw StudyError(output.path() + " exists but " + output.fingerprintPath() +
                     ", which says what study wrote it, does not: use --force to start over");
  }
  if (ReadWholeFile(output.fingerprintPath()) != StudyFingerprint(plan)) {
    throw StudyError(output.path() +
                     " was written by a different study (other values, options or shard, see " +
                     output.fingerprintPath() + "): use the same arguments, or --force");
  }
}

// True when `line` is a row of point `point`: a CSV row starts with its
// number, a JSON line holds it under "point".
bool IsRowOfPoint(const std::string& line, std::uint64_t point, bool csv) {
  if (csv) {
    const std::string number = std::to_string(point) + ",";
    return line.compare(0, number.size(), number) == 0;
  }
  return line.find("\"point\":" + std::to_string(point) + ",") != std::string::npos;
}

}  // namespace

StudyOutput::StudyOutput(std::string path, bool isCsv, std::string header)
    : path_(std::move(path)), csv_(isCsv), header_(std::move(header)) {}

StudyOutput::~StudyOutput() {
  if (fd_ > 1) {
    ::close(fd_);
  }
}

bool StudyOutput::exists() const {
  struct stat st {};
  return !toStdout() && ::stat(path_.c_str(), &st) == 0;
}

void StudyOutput::OpenFresh(const std::string& fingerprint) {
  if (toStdout()) {
    fd_ = 1;
  } else {
    WriteFingerprint(fingerprint);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      throw StudyOutputError("could not create " + path_ + ": " + ErrnoText());
    }
  }
  if (csv_) {
    Write(header_);
  }
}

void StudyOutput::OpenResumed(std::uint64_t keepBytes) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) {
    throw StudyOutputError("could not open " + path_ + ": " + ErrnoText());
  }
  if (::ftruncate(fd_, static_cast<off_t>(keepBytes)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0) {
    throw StudyOutputError("could not cut " + path_ +
                           " back to its complete lines: " + ErrnoText());
  }
}

void StudyOutput::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      throw StudyOutputError("could not write " +
                             (toStdout() ? std::string("standard output") : path_) + ": " +
                             ErrnoText());
    }
    done += static_cast<std::size_t>(n);
  }
}

void StudyOutput::Close() {
  if (fd_ > 1 && ::close(fd_) != 0) {
    fd_ = -1;
    throw StudyOutputError("could not close " + path_ + ": " + ErrnoText());
  }
  fd_ = -1;
}

void StudyOutput::WriteFingerprint(const std::string& fingerprint) {
  std::ofstream out(fingerprintPath(), std::ios::binary | std::ios::trunc);
  out << fingerprint;
  out.close();
  if (!out) {
    throw StudyOutputError("could not write " + fingerprintPath());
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
    const std::uint64_t expected = ShardPoint(plan, lines / linesPerPoint);
    if (!IsRowOfPoint(line, expected, output.isCsv()) ||
        lines / linesPerPoint >= ShardPointCount(plan)) {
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
  nlohmann::json json = StudyPointJson(p.point, p.inputs, options, p.result);
  RunResult checked;
  checked.inputs = p.inputs;
  checked.cases = p.result.cases;
  AddCaseChecksJson(json, checked);
  for (std::size_t k = 0; k < json["cases"].size() && k < p.rows.size(); ++k) {
    if (p.rows[k].refinedLeakageFlow) {
      json["cases"][k]["refined_leakage_flow"] = *p.rows[k].refinedLeakageFlow;
      json["cases"][k]["leakage_flow_relative_error"] = *p.rows[k].leakageFlowRelativeError;
    }
  }
  if (plan.units != UnitSystem::Report) {
    ConvertRunJsonUnits(json, plan.units);
  }
  return json.dump();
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
  // An output that starts afresh makes every output start afresh.
  bool anyFresh = false;
  std::uint64_t common = ShardPointCount(plan_);
  for (const std::optional<ResumePoint>& r : resumed_) {
    if (r) {
      common = std::min(common, r->points);
    } else {
      anyFresh = true;
    }
  }
  firstOrdinal_ = anyFresh ? 0 : common;
  return firstOrdinal_;
}

void StudyOutputs::Open() {
  const std::string fingerprint = StudyFingerprint(plan_);
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    if (resumed_[k] && firstOrdinal_ > 0) {
      outputs_[k]->OpenResumed(resumed_[k]->pointEnds[firstOrdinal_ - 1]);
    } else {
      outputs_[k]->OpenFresh(fingerprint);
    }
  }
}

void StudyOutputs::Write(const StudyPointResult& p) {
  const StudyTableFormat format = TableFormatOf(plan_);
  for (const auto& output : outputs_) {
    if (output->isCsv()) {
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
