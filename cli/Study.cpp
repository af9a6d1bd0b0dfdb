// `flightleak study`: the calculation over many operating points, on every
// core, written as CSV rows and JSON lines in point order.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/InputNames.h"
#include "base/InputReading.h"
#include "base/PhysicalInputs.h"
#include "cli/Subcommands.h"
#include "figures/FigureFiles.h"
#include "materials/Material.h"
#include "materials/Units.h"
#include "run/JsonUnits.h"
#include "run/ResultJson.h"
#include "run/RunInputs.h"
#include "study/Study.h"

namespace flightleak::cli {

namespace {

namespace fs = std::filesystem;

// Exit statuses besides 0 (done) and 1 (usage error).
constexpr int kExitBadRequest = 2;    // a bad value, an existing output, a resume that does not fit
constexpr int kExitOutputFailed = 3;  // an output could not be opened or written
constexpr int kExitSigint = 130;
constexpr int kExitSigterm = 143;

// Set by the signal handlers; read by the study's runner and below. Signal
// handlers can reach nothing else.
std::atomic<bool> gStopRequested{false};
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void OnStopSignal(int signal) {
  gStopSignal = signal;
  gStopRequested.store(true);
}

// Installs the handlers for the life of a study; a second signal of the same
// kind ends the program at once (SA_RESETHAND).
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string ErrnoText() {
  return std::strerror(errno);
}

// One output of the study (CSV or JSON lines), written with whole writes
// per point so that a stop leaves only complete lines.
class Output {
 public:
  Output(std::string path, bool isCsv, std::string header = {})
      : path_(std::move(path)), csv_(isCsv), header_(std::move(header)) {}
  ~Output() {
    if (fd_ > 1) {
      ::close(fd_);
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const std::string& path() const { return path_; }
  bool toStdout() const { return path_ == "-"; }
  bool isCsv() const { return csv_; }
  const std::string& header() const { return header_; }
  std::string fingerprintPath() const { return path_ + ".study"; }
  bool exists() const {
    struct stat st {};
    return !toStdout() && ::stat(path_.c_str(), &st) == 0;
  }

  // Opens for a fresh start: truncated, header written.
  void OpenFresh(const std::string& fingerprint) {
    if (toStdout()) {
      fd_ = 1;
    } else {
      WriteFingerprint(fingerprint);
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        throw OutputError("could not create " + path_ + ": " + ErrnoText());
      }
    }
    if (csv_) {
      Write(header_);
    }
  }

  // Opens an existing output to go on after its first `keepBytes` bytes, the
  // rest (a half-written line, points beyond another output's) cut off.
  void OpenResumed(std::uint64_t keepBytes) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      throw OutputError("could not open " + path_ + ": " + ErrnoText());
    }
    if (::ftruncate(fd_, static_cast<off_t>(keepBytes)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0) {
      throw OutputError("could not cut " + path_ + " back to its complete lines: " + ErrnoText());
    }
  }

  void Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        throw OutputError("could not write " +
                          (toStdout() ? std::string("standard output") : path_) + ": " +
                          ErrnoText());
      }
      done += static_cast<std::size_t>(n);
    }
  }

  void Close() {
    if (fd_ > 1 && ::close(fd_) != 0) {
      fd_ = -1;
      throw OutputError("could not close " + path_ + ": " + ErrnoText());
    }
    fd_ = -1;
  }

 private:
  void WriteFingerprint(const std::string& fingerprint) {
    std::ofstream out(fingerprintPath(), std::ios::binary | std::ios::trunc);
    out << fingerprint;
    out.close();
    if (!out) {
      throw OutputError("could not write " + fingerprintPath());
    }
  }

  std::string path_;
  bool csv_;
  std::string header_;  // the CSV header line
  int fd_ = -1;
};

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Where a resumed output goes on: the bytes of its complete points and how
// many points they hold.
struct ResumePoint {
  std::uint64_t keepBytes = 0;
  std::uint64_t points = 0;
  std::vector<std::uint64_t> pointEnds;  // byte offset after each complete point
};

// Reads what an interrupted output holds. Throws StudyError when the file is
// not a prefix of this study.
ResumePoint ExaminePartialOutput(const Output& output, const StudyPlan& plan) {
  if (!fs::exists(output.fingerprintPath())) {
    throw StudyError(output.path() + " exists but " + output.fingerprintPath() +
                     ", which says what study wrote it, does not: use --force to start over");
  }
  const std::string fingerprint = ReadWholeFile(output.fingerprintPath());
  if (fingerprint != StudyFingerprint(plan)) {
    throw StudyError(output.path() +
                     " was written by a different study (other values, options or shard, see " +
                     output.fingerprintPath() + "): use the same arguments, or --force");
  }
  // Read line by line: the JSON lines of a long study do not fit in memory.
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
    if (in.eof()) {
      if (header.compare(0, line.size(), line) == 0) {
        return resume;  // stopped within the header: starts over
      }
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
    bool fits = false;
    if (output.isCsv()) {
      const std::string number = std::to_string(expected) + ",";
      fits = line.compare(0, number.size(), number) == 0;
    } else {
      const std::string key = "\"point\":" + std::to_string(expected) + ",";
      fits = line.find(key) != std::string::npos;
    }
    if (!fits || lines / linesPerPoint >= ShardPointCount(plan)) {
      throw StudyError(output.path() + ": line " + std::to_string(lines + 1) +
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

// A progress bar on standard error: points done of total, rate, time left.
class ProgressBar {
 public:
  ProgressBar(bool enabled, std::uint64_t done, std::uint64_t total)
      : enabled_(enabled),
        start_(done),
        done_(done),
        total_(total),
        began_(std::chrono::steady_clock::now()) {
    Draw();
  }
  void Step() {
    ++done_;
    Draw();
  }
  void Finish() {
    if (enabled_) {
      std::cerr << '\n';
    }
  }

 private:
  void Draw() {
    if (!enabled_) {
      return;
    }
    constexpr int kWidth = 30;
    const double fraction = total_ == 0 ? 1.0 : static_cast<double>(done_) / total_;
    const int filled = static_cast<int>(fraction * kWidth);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_ - start_) / seconds : 0.0;
    char line[160];
    if (rate > 0) {
      const auto left = static_cast<long long>(std::llround((total_ - done_) / rate));
      std::snprintf(line, sizeof line,
                    "\r[%-*s] %llu/%llu points  %.2f points/s  %lld:%02lld:%02lld left ", kWidth,
                    std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_),
                    rate, left / 3600, left / 60 % 60, left % 60);
    } else {
      std::snprintf(line, sizeof line, "\r[%-*s] %llu/%llu points", kWidth,
                    std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    static_cast<unsigned long long>(done_),
                    static_cast<unsigned long long>(total_));
    }
    std::cerr << line << std::flush;
  }

  bool enabled_;
  std::uint64_t start_, done_, total_;
  std::chrono::steady_clock::time_point began_;
};

std::string DurationText(double seconds) {
  char text[64];
  if (seconds < 120) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    const auto s = static_cast<long long>(std::llround(seconds));
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  }
  return text;
}

// One point as a JSON line: the single run's JSON of a calculation with the
// checks' warnings and numbers of each case, in the study's units.
std::string PointJsonText(const StudyPointResult& p, const CalculationOptions& options,
                          const StudyPlan& plan) {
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

// A whole number option in [low, high]; throws StudyError naming it.
int ReadWholeOption(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw StudyError(option + " '" + text + "': a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high));
  }
  return value;
}

}  // namespace

int StudyMain(int argc, char** argv) {
  CLI::App app{
      "flightleak study - the calculation over the Cartesian product of the values given per "
      "input (the last input varies fastest), written as CSV rows (two per point: case 1 "
      "adiabatic flight, case 2 isothermal flight) and JSON lines in point order. Each input "
      "option takes one or more values or ranges A:B:N (N evenly spaced values from A to B, "
      "both included); an input not given keeps its default. Exit status: 0 done, 1 usage "
      "error, 2 bad value or existing output or a resume that does not fit, 3 an output not "
      "written, 130 interrupted (SIGINT), 143 terminated (SIGTERM).",
      "flightleak study"};

  std::array<std::vector<std::string>, kInputCount> valueTexts;
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    const InputField& field = kInputFields[k];
    const std::string description =
        field.editable ? std::string(field.caption)
                       : std::string("viscosity coefficient ") + field.caption + " (dimensionless)";
    app.add_option(std::string("--") + field.option, valueTexts[k], description)
        ->default_str(field.defaultText)
        ->type_name("VALUE|A:B:N ...")
        ->expected(1, 1 << 20);
  }
  std::string csvPath;
  std::string jsonlPath;
  std::string jobsText = std::to_string(AvailableCpus());
  std::string shardText = "1/1";
  std::string marchesText = std::to_string(kFlowIterationLimit);
  bool resume = false, force = false, dryRun = false, quiet = false;
  app.add_option("--csv", csvPath,
                 "write the rows as CSV to this file, '-' for standard output (the default when "
                 "neither --csv nor --jsonl is given)")
      ->type_name("FILE");
  app.add_option("--jsonl", jsonlPath,
                 "write one JSON object per point (the single run's JSON with every station "
                 "table) to this file, '-' for standard output")
      ->type_name("FILE");
  app.add_option("--jobs", jobsText,
                 "points calculated at once (default: the CPUs this process "
                 "may run on)")
      ->type_name("N");
  app.add_option("--shard", shardText,
                 "run only the points whose index i has i mod N = K-1 (for several machines)")
      ->type_name("K/N");
  app.add_option("--max-marches", marchesText,
                 "march limit of a case, 21 (as the single run) to 500")
      ->type_name("N");
  app.add_flag("--resume", resume,
               "go on with an interrupted study of the same arguments: keep its complete rows, "
               "calculate the missing points");
  app.add_flag("--force", force, "overwrite existing output files");
  app.add_flag("--dry-run", dryRun,
               "print the number of points and an estimate of the time, write nothing");
  app.add_flag("-q,--quiet", quiet, "no progress bar");
  std::string unitsName = "report";
  app.add_option("--units", unitsName,
                 "units of the CSV columns and of the JSON lines: report (those of the results "
                 "file), si or us; input values may carry their own unit either way")
      ->check(CLI::IsMember({"report", "si", "us"}));
  std::string materialPath;
  app.add_option("--material", materialPath,
                 "a material file, or the name of a material that comes with the program: its "
                 "density, specific heat, conductivity and coefficients for every input not given")
      ->type_name("FILE|NAME");
  std::string maxMeltTempText;
  app.add_option("--max-melt-temp", maxMeltTempText,
                 "degradation limit: a case whose melt gets hotter is flagged max_melt_temp "
                 "(degC unless a unit is given)")
      ->type_name("TEMP");
  bool refine = false;
  app.add_flag("--refine", refine,
               "add the refinement estimate of each case's leakage flow "
               "(refined_leakage_flow_..., leakage_flow_relative_error); costs about 50 points' "
               "time per point");
  std::string plotPath;
  app.add_option("--plot", plotPath,
                 "when the study is complete, draw its figure from the CSV to this .png or .pdf "
                 "(needs --csv FILE)")
      ->type_name("FILE");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }

  // Everything is checked before any file is touched.
  StudyPlan plan;
  int jobs = 1;
  try {
    for (std::size_t k = 0; k < kInputFields.size(); ++k) {
      if (app.count(std::string("--") + kInputFields[k].option) > 0) {
        SetStudyValues(plan, static_cast<int>(k),
                       ReadStudyValues(static_cast<int>(k), valueTexts[k]));
      }
    }
    plan.shard = ReadShard(shardText);
    plan.units = UnitSystemFromName(unitsName).value_or(UnitSystem::Report);
    plan.refine = refine;
    if (!materialPath.empty() || app.count("--material") > 0) {
      Material material;
      try {
        material = ReadMaterialFile(FindMaterialFile(materialPath));
      } catch (const std::runtime_error& e) {
        throw StudyError(std::string("--material: ") + e.what());
      }
      plan.viscosityWindow = material.window;
      const std::array<std::optional<double>, kInputCount> values = MaterialInputValues(material);
      for (int field = 0; field < kInputCount; ++field) {
        const std::optional<double>& value = values[static_cast<std::size_t>(field)];
        if (value && plan.values[static_cast<std::size_t>(field)].empty()) {
          SetStudyValues(plan, field, {*value});
        }
      }
    }
    if (!maxMeltTempText.empty()) {
      const QuantityReading limit =
          ReadQuantity(Quantity::Temperature, maxMeltTempText, '.', "--max-melt-temp");
      if (!limit.value) {
        throw StudyError(limit.message);
      }
      plan.maxMeltTemp = limit.value;
    }
    if (const std::optional<std::string> problem = PhysicalValuesProblem(plan.values)) {
      throw StudyError(*problem);
    }
    plan.maxMarches = ReadWholeOption("--max-marches", marchesText, kMinMarchLimit, kMaxMarchLimit);
    jobs = ReadWholeOption("--jobs", jobsText, 1, 4096);
    StudyPointCount(plan);
    if (resume && force) {
      throw StudyError("--resume and --force exclude each other");
    }
    if (csvPath.empty() && jsonlPath.empty()) {
      csvPath = "-";
    }
    if (csvPath == "-" && jsonlPath == "-") {
      throw StudyError("--csv and --jsonl cannot both go to standard output");
    }
    if (!csvPath.empty() && csvPath == jsonlPath) {
      throw StudyError("--csv and --jsonl name the same file");
    }
    if (!plotPath.empty()) {
      figures::FigureFormat format{};
      std::string why;
      if (!figures::FormatOfPath(plotPath, format, why)) {
        throw StudyError("--plot: " + why);
      }
      if (csvPath.empty() || csvPath == "-") {
        throw StudyError("--plot draws from the CSV file: give --csv FILE");
      }
    }
  } catch (const StudyError& e) {
    std::cerr << "flightleak study: " << e.what() << '\n';
    return kExitBadRequest;
  }

  const std::uint64_t total = ShardPointCount(plan);
  if (dryRun) {
    std::cout << "points: " << total;
    if (plan.shard.count > 1) {
      std::cout << " (shard " << plan.shard.index << "/" << plan.shard.count << " of "
                << StudyPointCount(plan) << ")";
    }
    std::cout << ", rows: " << 2 * total << ", jobs: " << jobs << '\n';
    if (total > 0) {
      // The time of one point on this machine, the first, scaled by the
      // points each job will calculate.
      const CalculationInputs first = StudyPointInputs(plan, ShardPoint(plan, 0));
      const auto began = std::chrono::steady_clock::now();
      Calculate(first, StudyCalculationOptions(plan));
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const std::uint64_t rounds =
          (total + static_cast<std::uint64_t>(jobs) - 1) / static_cast<std::uint64_t>(jobs);
      std::cout << "estimated time: " << DurationText(seconds * static_cast<double>(rounds))
                << " (point " << ShardPoint(plan, 0) << " took " << DurationText(seconds)
                << " here; points differ in cost)\n";
    }
    return 0;
  }

  std::vector<std::unique_ptr<Output>> outputs;
  if (!csvPath.empty()) {
    outputs.push_back(std::make_unique<Output>(csvPath, true, StudyCsvHeader(TableFormatOf(plan))));
  }
  if (!jsonlPath.empty()) {
    outputs.push_back(std::make_unique<Output>(jsonlPath, false));
  }

  // Where to start: a fresh study, or after the complete points of every
  // existing output.
  std::uint64_t firstOrdinal = 0;
  std::vector<std::optional<ResumePoint>> resumed(outputs.size());
  try {
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      if (!outputs[k]->exists()) {
        continue;
      }
      if (!resume && !force) {
        throw StudyError(outputs[k]->path() +
                         " exists: use --resume to go on with it or --force to overwrite it");
      }
      if (resume) {
        resumed[k] = ExaminePartialOutput(*outputs[k], plan);
      }
    }
    bool anyFresh = false;
    std::uint64_t common = total;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      if (resumed[k]) {
        common = std::min(common, resumed[k]->points);
      } else {
        anyFresh = true;
      }
    }
    firstOrdinal = anyFresh ? 0 : common;
  } catch (const StudyError& e) {
    std::cerr << "flightleak study: " << e.what() << '\n';
    return kExitBadRequest;
  }

  const std::string fingerprint = StudyFingerprint(plan);
  gStopRequested = false;
  gStopSignal = 0;
  StopSignals signals;
  try {
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      if (resumed[k] && firstOrdinal > 0) {
        outputs[k]->OpenResumed(resumed[k]->pointEnds[firstOrdinal - 1]);
      } else {
        outputs[k]->OpenFresh(fingerprint);
      }
    }
  } catch (const OutputError& e) {
    std::cerr << "flightleak study: " << e.what() << '\n';
    return kExitOutputFailed;
  }

  ProgressBar progress(!quiet && ::isatty(STDERR_FILENO) == 1, firstOrdinal, total);
  StudyRunOptions runOptions;
  runOptions.jobs = jobs;
  runOptions.cancel = &gStopRequested;
  runOptions.firstOrdinal = firstOrdinal;
  const CalculationOptions calcOptions = StudyCalculationOptions(plan);
  const StudyTableFormat tableFormat = TableFormatOf(plan);
  StudyRunSummary summary;
  std::uint64_t notCompleted = 0;
  try {
    summary = RunStudy(plan, runOptions, [&](const StudyPointResult& p) {
      for (const auto& output : outputs) {
        if (output->isCsv()) {
          output->Write(StudyCsvLine(p.rows[0], tableFormat) +
                        StudyCsvLine(p.rows[1], tableFormat));
        } else {
          output->Write(PointJsonText(p, calcOptions, plan) + "\n");
        }
      }
      if (!p.result.completed()) {
        ++notCompleted;
      }
      progress.Step();
    });
    for (const auto& output : outputs) {
      output->Close();
    }
  } catch (const OutputError& e) {
    progress.Finish();
    std::cerr << "flightleak study: " << e.what() << '\n';
    return kExitOutputFailed;
  }
  progress.Finish();

  if (summary.interrupted) {
    std::cerr << "flightleak study: stopped after " << firstOrdinal + summary.delivered << " of "
              << total << " points; --resume goes on\n";
    return gStopSignal == SIGTERM ? kExitSigterm : kExitSigint;
  }
  if (notCompleted > 0 && !quiet) {
    std::cerr << "flightleak study: " << notCompleted << " of " << summary.delivered
              << " points have a case that did not complete (see the outcome column)\n";
  }
  if (!plotPath.empty()) {
    const std::string failure = figures::WriteStudyPlotFromCsvFile(csvPath, plotPath);
    if (!failure.empty()) {
      std::cerr << "flightleak study: the figure was not drawn: " << failure << '\n';
      return kExitOutputFailed;
    }
  }
  return 0;
}

}  // namespace flightleak::cli
