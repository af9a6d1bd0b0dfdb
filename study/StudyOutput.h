// The outputs of a study: a CSV file and a JSON lines file (either may be
// standard output), each written point by point in point order, and how an
// interrupted study goes on with them.
//
// A file output has a fingerprint file beside it, PATH.study, holding
// StudyFingerprint of the plan that wrote it. Resuming keeps the complete
// points of every output, from the first on, up to the fewest any output
// holds, cuts each back to them and calculates the rest; the finished files
// are the same bytes as those of a study that was never interrupted.
//
// Indexing: points are counted as the shard's ordinals (see study/Study.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "study/Study.h"

namespace flightleak {

// An output that could not be created, opened, cut, written or closed; the
// message names the file and the system's reason.
class StudyOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One output of a study (CSV or JSON lines), written with whole writes per
// point so that a stop leaves only complete lines. "-" is standard output.
class StudyOutput {
 public:
  // `header` is the CSV header line, ending in '\n' (empty for JSON lines).
  StudyOutput(std::string path, bool isCsv, std::string header = {});
  ~StudyOutput();
  StudyOutput(const StudyOutput&) = delete;
  StudyOutput& operator=(const StudyOutput&) = delete;

  const std::string& path() const { return path_; }
  bool toStdout() const { return path_ == "-"; }
  bool isCsv() const { return csv_; }
  const std::string& header() const { return header_; }
  std::string fingerprintPath() const { return path_ + ".study"; }
  // True for a file output whose file exists.
  bool exists() const;

  // Opens for a fresh start: the fingerprint file written, the output
  // truncated and the CSV header written. Throws StudyOutputError.
  void OpenFresh(const std::string& fingerprint);
  // Opens an existing output to go on after its first `keepBytes` bytes, the
  // rest (a half-written line, points beyond another output's) cut off.
  // Throws StudyOutputError.
  void OpenResumed(std::uint64_t keepBytes);
  // Writes all of `bytes` (retrying after EINTR); throws StudyOutputError.
  void Write(const std::string& bytes);
  // Closes a file output; throws StudyOutputError when closing fails.
  void Close();

 private:
  void WriteFingerprint(const std::string& fingerprint);

  std::string path_;
  bool csv_;
  std::string header_;
  int fd_ = -1;  // 1 for standard output
};

// What an interrupted output holds: the bytes of its complete points and how
// many points they are.
struct ResumePoint {
  std::uint64_t keepBytes = 0;           // header and complete points
  std::uint64_t points = 0;              // complete points, from ordinal 0
  std::vector<std::uint64_t> pointEnds;  // byte offset after each complete point
};

// Reads an existing output of `plan` line by line (a long study's JSON lines
// need not fit in memory). A line without its '\n' is dropped, and so is the
// first half of a CSV point. Throws StudyError when the fingerprint file is
// missing or is another study's, when a CSV output does not start with the
// header, or when a line is not the row of the point due there.
ResumePoint ExaminePartialOutput(const StudyOutput& output, const StudyPlan& plan);

// One point as a JSON line without its '\n': the single run's JSON of a
// calculation with the checks' warnings and numbers of each case and the
// refinement estimate when there is one, in the plan's units.
std::string StudyPointJsonLine(const StudyPointResult& p, const StudyPlan& plan);

// The outputs of one study. `plan` must outlive this object.
class StudyOutputs {
 public:
  // An empty path means no such output; at least one should be given.
  StudyOutputs(const StudyPlan& plan, const std::string& csvPath, const std::string& jsonlPath);

  // Decides where the study starts, touching no file: 0 for a fresh start,
  // else the complete points every existing output holds. Throws StudyError
  // when an output exists and neither `resume` nor `force` is given, or when
  // `resume` finds an output that is not a prefix of this study. With
  // `force` existing outputs start over.
  std::uint64_t Start(bool resume, bool force);
  // The ordinal Start returned.
  std::uint64_t firstOrdinal() const { return firstOrdinal_; }

  // Opens every output as Start decided. Throws StudyOutputError.
  void Open();
  // Writes one point to every output: its two CSV rows, or its JSON line.
  // Throws StudyOutputError.
  void Write(const StudyPointResult& p);
  // Closes every output. Throws StudyOutputError.
  void Close();

 private:
  const StudyPlan& plan_;
  std::vector<std::unique_ptr<StudyOutput>> outputs_;
  std::vector<std::optional<ResumePoint>> resumed_;
  std::uint64_t firstOrdinal_ = 0;
};

}  // namespace flightleak
