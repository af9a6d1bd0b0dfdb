// `flightleak study`: the calculation over many operating points, on every
// core, written as CSV rows and JSON lines in point order.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/InputReading.h"
#include "base/OutputFile.h"
#include "base/PhysicalInputs.h"
#include "cli/CommonOptions.h"
#include "cli/HelpFormatter.h"
#include "cli/StopSignals.h"
#include "cli/Subcommands.h"
#include "figures/FigureFiles.h"
#include "figures/StudyFigures.h"
#include "materials/Units.h"
#include "run/RunInputs.h"
#include "solver/Method.h"
#include "study/Study.h"
#include "study/StudyColumns.h"
#include "study/StudyOutput.h"
#include "study/StudyProgress.h"
#include "study/StudyRequest.h"

namespace flightleak::cli {

namespace {

// Exit statuses besides 0 (done) and 1 (usage error).
constexpr int kExitBadRequest = 2;    // a bad value, an existing output, a resume that does not fit
constexpr int kExitOutputFailed = 3;  // an output could not be opened or written

// A progress bar on standard error: points done of total, rate, and the time
// left as the points done so far of each method foretell it.
class ProgressBar {
 public:
  ProgressBar(bool enabled, const StudyPlan& plan, std::uint64_t done, std::uint64_t total,
              int workers)
      : enabled_(enabled),
        pace_(plan, done),
        start_(done),
        done_(done),
        total_(total),
        workers_(workers),
        began_(std::chrono::steady_clock::now()) {
    Draw();
  }
  void Step(const StudyPointResult& point) {
    ++done_;
    pace_.Add(point);
    Draw();
  }
  // Ends the bar's line.
  void Finish() {
    if (enabled_) {
      std::cerr << '\n';
      enabled_ = false;
    }
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  }
  std::uint64_t Calculated() const { return done_ - start_; }

 private:
  void Draw() {
    if (!enabled_) {
      return;
    }
    constexpr int kWidth = 30;
    const double fraction = total_ == 0 ? 1.0 : static_cast<double>(done_) / total_;
    const int filled = static_cast<int>(fraction * kWidth);
    const double seconds = Seconds();
    const double rate = seconds > 0 ? static_cast<double>(done_ - start_) / seconds : 0.0;
    std::string line(160, '\0');
    int length = std::snprintf(line.data(), line.size(), "\r[%-*s] %llu/%llu points", kWidth,
                               std::string(static_cast<std::size_t>(filled), '#').c_str(),
                               static_cast<unsigned long long>(done_),
                               static_cast<unsigned long long>(total_));
    line.resize(static_cast<std::size_t>(std::max(0, length)));
    if (rate > 0) {
      char more[64];
      std::snprintf(more, sizeof more, "  %.2f points/s", rate);
      line += more;
    }
    if (const std::optional<double> left = pace_.SecondsLeft(workers_); left && done_ > start_) {
      line += "  " + StudyDurationText(*left, DecimalSeparatorFromEnvironment()) + " left";
    }
    // Blanks over the end of a longer line before.
    const std::size_t shown = line.size();
    line.resize(std::max(shown, width_), ' ');
    width_ = shown;
    std::cerr << line << std::flush;
  }

  bool enabled_;
  StudyPace pace_;
  std::uint64_t start_, done_, total_;
  int workers_;
  std::size_t width_ = 0;
  std::chrono::steady_clock::time_point began_;
};

// A time for people: "12.5 s" with the decimal mark of the user's settings,
// or h:mm:ss from two minutes on.
std::string DurationText(double seconds) {
  return StudyDurationText(seconds, DecimalSeparatorFromEnvironment());
}

// A whole number option in [low, high]; throws StudyError naming it.
int ReadWholeOption(const std::string& option, const std::string& text, int low, int high) {
  const std::optional<int> value = ReadWholeNumberText(text, low, high);
  if (!value) {
    throw StudyError(option + " '" + text + "': a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high));
  }
  return *value;
}

// What the study's command line asked for.
struct StudyArguments {
  std::array<std::vector<std::string>, kInputCount> valueTexts;
  std::array<bool, kInputCount> given{};  // the input options on the command line
  std::string csvPath;
  std::string jsonlPath;
  bool csvGiven = false;  // --csv on the command line, even with an empty name
  bool jsonlGiven = false;
  bool plotGiven = false;
  std::string jobsText = std::to_string(AvailableCpus());
  bool jobsGiven = false;
  std::string shardText = "1/1";
  std::string marchesText = std::to_string(kFlowIterationLimit);
  bool resume = false;
  bool force = false;
  bool dryRun = false;
  bool quiet = false;
  std::string unitsName = "report";
  std::string materialPath;
  bool materialGiven = false;
  std::string inputsPath;
  bool inputsGiven = false;
  std::string maxMeltTempText;
  bool refine = false;
  std::vector<std::string> methods;  // --method, in order; none: the default method
  std::vector<std::string>
      models;  // --model, in order; none: the inputs file's, or circumferential
  std::string plotPath;
  std::string figureSize = "screen";
  figures::StudyAxes plotAxes;  // --x, --family
};

// Declares the study's options in `app`, bound to `a`. Returns the options
// of the inputs and of the material, to be counted after parsing.
std::pair<std::array<CLI::Option*, kInputCount>, CLI::Option*> AddStudyOptions(CLI::App& app,
                                                                               StudyArguments& a) {
  const std::array<CLI::Option*, kInputCount> inputOptions = AddInputListOptions(app, a.valueTexts);
  app.add_option("--csv", a.csvPath,
                 "write the rows as CSV to this file, '-' for standard output (the default when "
                 "neither --csv nor --jsonl is given)")
      ->type_name("FILE");
  app.add_option("--jsonl", a.jsonlPath,
                 "write one JSON object per point (the single run's JSON with every station "
                 "table) to this file, '-' for standard output")
      ->type_name("FILE");
  app.add_option("--jobs", a.jobsText,
                 "points calculated at once (default and most: the CPUs this process "
                 "may run on)")
      ->type_name("N");
  app.add_option("--shard", a.shardText,
                 "run only the points whose index i has i mod N = K-1 (for several machines)")
      ->type_name("K/N");
  AddMaxMarchesOption(app, a.marchesText);
  app.add_flag("--resume", a.resume,
               "go on with an interrupted study of the same arguments: keep its complete rows, "
               "calculate the missing points");
  app.add_flag("--force", a.force, "overwrite existing output files");
  app.add_flag("--dry-run", a.dryRun,
               "print the number of points and an estimate of the time, write nothing");
  app.add_flag("-q,--quiet", a.quiet, "no progress bar");
  AddUnitsOption(app, a.unitsName, "the CSV columns and of the JSON lines");
  AddInputsFileOption(app, a.inputsPath);
  CLI::Option* materialOption = AddMaterialOption(app, a.materialPath);
  AddMaxMeltTempOption(app, a.maxMeltTempText);
  AddMethodOption(app, a.methods, true);
  AddModelOption(app, a.models, true);
  AddRefineFlag(app, a.refine,
                "and add the estimate of each case's leakage flow (refined_leakage_flow_..., "
                "leakage_flow_relative_error); costs about 50 points' time per point");
  CLI::Option* plot =
      app.add_option("--plot", a.plotPath,
                     "when the study is complete, draw its figure from the CSV to this .png or "
                     ".pdf (needs --csv FILE; at most two inputs swept)")
          ->type_name("FILE");
  AddFigureSizeOption(app, a.figureSize)->needs(plot);
  app.add_option("--x", a.plotAxes.x,
                 "the swept input along the figure's horizontal axis, by its name (clearance, "
                 "back-pressure)")
      ->type_name("INPUT")
      ->needs(plot);
  app.add_option("--family", a.plotAxes.family,
                 "the input (or method) whose values make the figure's families of curves")
      ->type_name("INPUT")
      ->needs(plot);
  return {inputOptions, materialOption};
}

// Reads the command line into `a`. Returns the exit status when it ends the
// program here: 0 for --help, 1 for a usage error.
std::optional<int> ParseStudyArguments(int argc, char** argv, StudyArguments& a) {
  CLI::App app{
      "flightleak study - the calculation over the Cartesian product of the values given per "
      "input (the last input varies fastest), written as CSV rows (two per point: case 1 "
      "adiabatic flight, case 2 isothermal flight) and JSON lines in point order. Each input "
      "option takes one or more values or ranges A:B:N (N evenly spaced values from A to B, "
      "both included); an input not given keeps its default. Exit status: 0 done, 1 usage "
      "error, 2 bad value or existing output or a resume that does not fit, 3 an output not "
      "written, 130 interrupted (SIGINT), 143 terminated (SIGTERM).",
      "flightleak study"};
  UseHelpFormatter(app);
  const auto [inputOptions, materialOption] = AddStudyOptions(app, a);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ParseFailureStatus(app, e);
  }
  for (std::size_t k = 0; k < kInputCount; ++k) {
    a.given[k] = inputOptions[k]->count() > 0;
  }
  a.materialGiven = !a.materialPath.empty() || materialOption->count() > 0;
  a.inputsGiven = app.get_option("--inputs")->count() > 0;
  a.csvGiven = app.get_option("--csv")->count() > 0;
  a.jsonlGiven = app.get_option("--jsonl")->count() > 0;
  a.plotGiven = app.get_option("--plot")->count() > 0;
  a.jobsGiven = app.get_option("--jobs")->count() > 0;
  return std::nullopt;
}

// The units, the inputs file, the material and the degradation limit, read as
// the single run reads them; the file's values, else the material's, go to
// the inputs not given. Throws
// StudyError.
void ApplyStudyArguments(StudyPlan& plan, const StudyArguments& a) {
  RequestOptions options;
  options.unitsName = a.unitsName;
  if (a.materialGiven) {
    options.material = a.materialPath;
  }
  if (a.inputsGiven) {
    options.inputsFile = a.inputsPath;
  }
  if (!a.maxMeltTempText.empty()) {
    options.maxMeltTempText = a.maxMeltTempText;
  }
  ApplyRequestOptions(plan, options);
}

// The plan and the jobs from the arguments, every value checked. Throws
// StudyError.
StudyPlan ReadStudyPlan(const StudyArguments& a, int& jobs) {
  StudyPlan plan;
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (a.given[k]) {
      SetStudyValues(plan, static_cast<int>(k),
                     ReadStudyValues(static_cast<int>(k), a.valueTexts[k]));
    }
  }
  plan.shard = ReadShard(a.shardText);
  plan.refine = a.refine;
  for (const std::string& name : a.methods) {
    plan.methods.push_back(MethodFromName(name).value_or(kDefaultMethod));
  }
  for (const std::string& name : a.models) {
    const ClearanceModel model = ModelFromName(name).value_or(ClearanceModel::Circumferential);
    if (std::find(plan.models.begin(), plan.models.end(), model) != plan.models.end()) {
      throw StudyError("--model: " + name + " is named twice");
    }
    plan.models.push_back(model);
  }
  ApplyStudyArguments(plan, a);
  if (const std::optional<std::string> problem = PhysicalValuesProblem(plan.values)) {
    throw StudyError(*problem);
  }
  if (const std::optional<std::string> problem = StudyModelProblem(plan)) {
    throw StudyError(*problem);
  }
  plan.maxMarches = ReadWholeOption("--max-marches", a.marchesText, kMinMarchLimit, kMaxMarchLimit);
  jobs = ReadWholeOption("--jobs", a.jobsText, kMinStudyJobs, kMaxStudyJobs);
  StudyPointCount(plan);
  return plan;
}

// The worker threads of the study (StudyWorkers); says on standard error
// when --jobs asked for more than the CPUs or the points allow.
int StudyJobs(const StudyPlan& plan, int jobs, bool jobsGiven) {
  const std::uint64_t points = ShardPointCount(plan);
  const int workers = StudyWorkers(jobs, points);
  if (jobsGiven && workers < jobs) {
    const int cpus = AvailableCpus();
    const std::string bound = workers == cpus
                                  ? std::to_string(cpus) + " CPUs this process may use"
                                  : std::to_string(points) + (points == 1 ? " point" : " points");
    std::cerr << "flightleak study: --jobs " << jobs << " is more than the " << bound
              << "; the study runs " << workers << " at once\n";
  }
  return workers;
}

// The outputs and the flags that choose how they are written: CSV on
// standard output when neither is given. Throws StudyError.
void CheckStudyOutputs(StudyArguments& a) {
  if (a.resume && a.force) {
    throw StudyError("--resume and --force exclude each other");
  }
  for (const auto& [given, path, option] : {std::tuple{a.csvGiven, &a.csvPath, "--csv"},
                                            std::tuple{a.jsonlGiven, &a.jsonlPath, "--jsonl"},
                                            std::tuple{a.plotGiven, &a.plotPath, "--plot"}}) {
    if (given && path->empty()) {
      throw StudyError(std::string(option) + ": the file name is empty");
    }
  }
  if (a.csvPath.empty() && a.jsonlPath.empty()) {
    a.csvPath = "-";
  }
  // Every file the study may write, its fingerprints and its figure
  // included, must be a file of its own.
  std::vector<NamedOutput> outputs;
  for (const auto& [path, option] :
       {std::pair{&a.csvPath, "--csv"}, std::pair{&a.jsonlPath, "--jsonl"}}) {
    if (!path->empty()) {
      outputs.push_back({option, *path});
    }
  }
  for (const auto& [path, option] :
       {std::pair{&a.csvPath, "--csv"}, std::pair{&a.jsonlPath, "--jsonl"}}) {
    if (!path->empty() && *path != "-" && !IsCharacterDevice(*path)) {
      outputs.push_back({std::string(option) + " (its fingerprint)", *path + ".study"});
    }
  }
  if (!a.plotPath.empty()) {
    outputs.push_back({"--plot", a.plotPath});
  }
  if (const std::optional<std::string> clash = OutputClash(outputs)) {
    throw StudyError(*clash);
  }
  std::vector<NamedOutput> inputs;
  if (!a.inputsPath.empty()) {
    inputs.push_back({"--inputs", a.inputsPath});
  }
  if (!a.materialPath.empty()) {
    inputs.push_back({"--material", a.materialPath});
  }
  if (const std::optional<std::string> clash = InputClash(inputs, outputs)) {
    throw StudyError(*clash);
  }
  if (!a.plotPath.empty()) {
    figures::FigureFormat format{};
    std::string why;
    if (!figures::FormatOfPath(a.plotPath, format, why)) {
      throw StudyError("--plot: " + why);
    }
    if (a.csvPath.empty() || a.csvPath == "-") {
      throw StudyError("--plot draws from the CSV file: give --csv FILE");
    }
  }
}

// --plot of a study that sweeps more inputs than its figure shows: refused
// before any point is calculated, in the words of the figure's own refusal.
void CheckStudyPlot(const StudyPlan& plan, const StudyArguments& a) {
  if (a.plotPath.empty()) {
    return;
  }
  const std::vector<std::string> columns = StudyColumnNames(TableFormatOf(plan));
  std::vector<std::string> swept;
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (plan.values[k].size() > 1) {
      swept.push_back(columns.at(1 + k));
    }
  }
  // Methods compared make the families of curves, as a swept input would.
  if (StudyMethods(plan).size() > 1) {
    swept.emplace_back(kMethodColumn);
  }
  if (StudyModels(plan).size() > 1) {
    swept.emplace_back(kModelColumn);
  }
  if (swept.size() > 2) {
    throw StudyError("--plot: " + figures::TooManySweptInputs(swept));
  }
  // The inputs --x and --family name, as the figure will look for them.
  const auto find = [](const std::vector<std::string>& among, const std::string& name) {
    return std::find_if(among.begin(), among.end(), [&](const std::string& column) {
      return figures::ColumnIsNamed(column, name);
    });
  };
  const figures::StudyAxes& axes = a.plotAxes;
  if (!axes.x.empty()) {
    const auto at = find(swept, axes.x);
    if (at == swept.end() || *at == kMethodColumn || *at == kModelColumn) {
      throw StudyError("--x: the study does not sweep \"" + axes.x + "\"");
    }
  }
  if (!axes.family.empty()) {
    std::vector<std::string> inputs(columns.begin() + 1,
                                    columns.begin() + 1 + static_cast<std::ptrdiff_t>(kInputCount));
    inputs.emplace_back(kMethodColumn);
    inputs.emplace_back(kModelColumn);
    const auto at = find(inputs, axes.family);
    if (at == inputs.end()) {
      throw StudyError("--family: the study has no input \"" + axes.family + "\"");
    }
    if (!axes.x.empty() && figures::ColumnIsNamed(*at, axes.x)) {
      throw StudyError("--family: " + *at + " is already along the horizontal axis (--x)");
    }
  }
}

// The shard ordinals --dry-run times: of each method, its first, middle and
// last point, so that the estimate sees the ends of every swept range.
std::vector<std::uint64_t> DryRunSample(const StudyPlan& plan) {
  const std::uint64_t total = ShardPointCount(plan);
  const std::uint64_t methods = StudyMethods(plan).size();
  std::vector<std::uint64_t> sample;
  for (std::uint64_t first = 0; first < methods && first < total; ++first) {
    // Ordinals first, first + methods, ... share a method.
    const std::uint64_t count = (total - first - 1) / methods + 1;
    for (const std::uint64_t k : {std::uint64_t{0}, count / 2, count - 1}) {
      const std::uint64_t ordinal = first + k * methods;
      if (std::find(sample.begin(), sample.end(), ordinal) == sample.end()) {
        sample.push_back(ordinal);
      }
    }
  }
  return sample;
}

// --dry-run: the points and rows, and the time a few points of each method
// take here, calculated as the study calculates them, spread over the
// `jobs` workers.
int DryRun(const StudyPlan& plan, int jobs) {
  const std::uint64_t total = ShardPointCount(plan);
  std::cout << "points: " << total;
  if (plan.shard.count > 1) {
    std::cout << " (shard " << plan.shard.index << "/" << plan.shard.count << " of "
              << StudyPointCount(plan) << ")";
  }
  std::cout << ", rows: " << 2 * total << ", jobs: " << jobs << '\n';
  if (total > 0) {
    StudyPace pace(plan, 0);
    const std::vector<std::uint64_t> sample = DryRunSample(plan);
    for (const std::uint64_t ordinal : sample) {
      pace.Add(CalculateStudyPoint(plan, ordinal));
    }
    // The sampled points stay among those to do.
    std::vector<MethodPace> methods = pace.Methods();
    const std::vector<std::uint64_t> perMethod = StudyPointsPerMethod(plan, 0);
    std::string perPoint;
    const std::vector<Method> names = StudyMethods(plan);
    for (std::size_t k = 0; k < methods.size(); ++k) {
      methods[k].left = perMethod[k];
      if (methods[k].done > 0) {
        perPoint += std::string(perPoint.empty() ? "" : ", ") + MethodName(names[k]) + " " +
                    DurationText(methods[k].seconds / static_cast<double>(methods[k].done));
      }
    }
    const std::optional<double> seconds = EstimateSecondsLeft(methods, jobs);
    std::cout << "estimated time: " << DurationText(seconds.value_or(0.0)) << " (from "
              << sample.size() << (sample.size() == 1 ? " point" : " points")
              << " timed here, a point of " << perPoint << "; points differ in cost)\n";
  }
  if (!StandardOutputWritten()) {
    std::cerr << "flightleak study: could not write standard output\n";
    return kExitOutputFailed;
  }
  return 0;
}

// After the last point: the exit status of a stop, the line of the points
// calculated, their time and those with a case that did not complete, the
// figure.
int FinishStudy(const StudyRunSummary& summary, std::uint64_t firstOrdinal, std::uint64_t total,
                std::uint64_t notCompleted, double seconds, const StudyArguments& a) {
  if (summary.interrupted) {
    std::cerr << "flightleak study: stopped after " << firstOrdinal + summary.delivered << " of "
              << total << " points; --resume goes on\n";
    return StopExitStatus();
  }
  // The points that failed are told with --quiet too, which hides only the
  // progress bar and this line when nothing failed.
  if (!a.quiet || notCompleted > 0) {
    std::cerr << StudyEndLine(summary.delivered, notCompleted, seconds,
                              DecimalSeparatorFromEnvironment())
              << '\n';
  }
  if (!a.plotPath.empty()) {
    figures::FigureSize size = figures::FigureSize::Screen;
    figures::FigureSizeFromName(a.figureSize, size);  // the parser checked the name
    const std::string failure =
        figures::WriteStudyPlotFromCsvFile(a.csvPath, a.plotPath, size, a.plotAxes);
    if (!failure.empty()) {
      std::cerr << "flightleak study: the figure was not drawn: " << failure << '\n';
      return kExitOutputFailed;
    }
  }
  if (StopSignal() != 0) {  // after the last point, while the figure was drawn, say
    std::cerr << "flightleak study: interrupted after the last point; the outputs are complete\n";
    return StopExitStatus();
  }
  return 0;
}

// Opens the outputs and calculates the points from their first ordinal on
// into them, with the progress bar, stopped by SIGINT, SIGTERM or SIGHUP. Returns
// the exit status.
int CalculateStudy(const StudyPlan& plan, StudyOutputs& outputs, const StudyArguments& a,
                   int jobs) {
  // A second signal of the same kind ends the program at once.
  const StopSignals signals(StopSignals::Second::EndsAtOnce);
  try {
    outputs.Open();
  } catch (const StudyOutputError& e) {
    std::cerr << "flightleak study: " << e.what() << '\n';
    return kExitOutputFailed;
  }

  const std::uint64_t total = ShardPointCount(plan);
  ProgressBar progress(!a.quiet && ::isatty(STDERR_FILENO) == 1, plan, outputs.firstOrdinal(),
                       total, StudyWorkers(jobs, total - std::min(total, outputs.firstOrdinal())));
  StudyRunOptions runOptions;
  runOptions.jobs = jobs;
  runOptions.cancel = &StopRequested();
  runOptions.firstOrdinal = outputs.firstOrdinal();
  StudyRunSummary summary;
  std::uint64_t notCompleted = 0;
  try {
    summary = RunStudy(plan, runOptions, [&](const StudyPointResult& p) {
      outputs.Write(p);
      if (!p.result.completed()) {
        ++notCompleted;
      }
      progress.Step(p);
    });
    outputs.Close();
  } catch (const StudyOutputError& e) {
    progress.Finish();
    std::cerr << "flightleak study: " << e.what() << '\n';
    return kExitOutputFailed;
  }
  progress.Finish();
  return FinishStudy(summary, outputs.firstOrdinal(), total, notCompleted, progress.Seconds(), a);
}

}  // namespace

void VisitStudyOptions(const OptionVisitor& visit) {
  StudyArguments a;
  CLI::App app;
  AddStudyOptions(app, a);
  visit(app);
}

int StudyMain(int argc, char** argv) {
  StudyArguments arguments;
  if (const std::optional<int> status = ParseStudyArguments(argc, argv, arguments)) {
    return *status;
  }
  // Everything is checked before any file is touched.
  StudyPlan plan;
  int jobs = 1;
  try {
    plan = ReadStudyPlan(arguments, jobs);
    CheckStudyOutputs(arguments);
    CheckStudyPlot(plan, arguments);
  } catch (const StudyError& e) {
    std::cerr << "flightleak study: " << e.what() << '\n';
    return kExitBadRequest;
  }
  jobs = StudyJobs(plan, jobs, arguments.jobsGiven);
  if (arguments.dryRun) {
    return DryRun(plan, jobs);
  }

  // Where to start: a fresh study, or after the complete points of every
  // existing output.
  StudyOutputs outputs(plan, arguments.csvPath, arguments.jsonlPath);
  try {
    outputs.Start(arguments.resume, arguments.force);
  } catch (const StudyError& e) {
    std::cerr << "flightleak study: " << e.what() << '\n';
    return kExitBadRequest;
  } catch (const StudyOutputError& e) {
    std::cerr << "flightleak study: " << e.what() << '\n';
    return kExitOutputFailed;
  }
  return CalculateStudy(plan, outputs, arguments, jobs);
}

}  // namespace flightleak::cli
