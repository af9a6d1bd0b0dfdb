// The outputs of a study: a CSV file and a JSON lines file (either may be
// standard output), each written point by point in point order, and how an
// interrupted study goes on with them.
//
// A file output has a fingerprint file beside it, PATH.study, holding
// StudyFingerprint of the plan that wrote it; a character device
// (/dev/null) has none and always starts afresh. Every file output is
// opened through AppendedOutputFile (base/OutputFile.h): never blocking,
// only a regular file or a device, and a regular file locked for the whole
// study, so that a second study on it is refused. Resuming keeps the complete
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

#include "base/OutputFile.h"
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
  StudyOutput(const StudyOutput&) = delete;
  StudyOutput& operator=(const StudyOutput&) = delete;

  const std::string& path() const { return path_; }
  bool toStdout() const { return path_ == "-"; }
  bool isCsv() const { return csv_; }
  const std::string& header() const { return header_; }
  std::string fingerprintPath() const { return path_ + ".study"; }
  // True for a character device (/dev/null): no fingerprint, no resume.
  bool isDevice() const;
  // True for a file output whose file exists (a device never counts). Throws
  // StudyOutputError when the path exists but cannot be an output (a pipe, a
  // folder) or has a name too long for a file.
  bool exists() const;

  // Opens and locks the output without changing it (standard output needs
  // nothing). Throws StudyOutputError, saying "is in use by another run"
  // when another process holds the lock.
  void Lock();
  // Closes the output and removes its file when Lock made it, and the
  // fingerprint when StartFresh made it: a study that could not open and
  // start all its outputs leaves none behind.
  void Abandon() noexcept;
  // After Lock, for a fresh start: the fingerprint file written (a file
  // output), the output truncated and the CSV header written. Throws
  // StudyOutputError.
  void StartFresh(const std::string& fingerprint);
  // After Lock, to go on after the first `keepBytes` bytes of an existing
  // output, the rest (a half-written line, points beyond another output's)
  // cut off. Throws StudyOutputError.
  void StartResumed(std::uint64_t keepBytes);
  // Writes all of `bytes` (retrying after EINTR); throws StudyOutputError.
  void Write(const std::string& bytes);
  // Closes a file output; throws StudyOutputError when closing fails.
  void Close();

 private:
  std::string path_;
  bool csv_;
  std::string header_;
  AppendedOutputFile file_;  // not used for standard output
  bool fingerprintMade_ = false;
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
  // `resume` finds an output that is not a prefix of this study; throws
  // StudyOutputError when a path cannot be an output. With `force` existing
  // outputs start over. A device output neither needs `force` nor holds
  // points: the study starts where the file outputs say.
  std::uint64_t Start(bool resume, bool force);
  // The ordinal Start returned.
  std::uint64_t firstOrdinal() const { return firstOrdinal_; }

  // Opens and locks every output, then starts each as Start decided: no
  // output is changed unless every output could be opened. Throws
  // StudyOutputError.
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
