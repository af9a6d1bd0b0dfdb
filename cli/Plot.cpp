/*
 * Turns run results into figure files, for the plot command and for runs that have just finished.
 * The plot command reads and classifies every file first, then parses each with the reader for its
 * kind, builds the figures in memory, and writes only after it has compared the output paths with
 * the inputs. A finished run hands over its result directly and keeps its own exit status unless
 * the drawing fails. Both ways end in the same drawing helper, and an empty list of figures is
 * reported before it is reached.
 */
#include "cli/Plot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/InputFile.h"
#include "base/InputReading.h"
#include "base/OutputFile.h"
#include "cli/CommonOptions.h"
#include "cli/HelpFormatter.h"
#include "cli/StopSignals.h"
#include "cli/Subcommands.h"
#include "figures/FigureFiles.h"
#include "figures/ResultsKind.h"
#include "figures/RunFigures.h"
#include "figures/ScrewFigures.h"
#include "figures/StudyFigures.h"
#include "report/ResultsFileReader.h"
#include "run/JsonUnits.h"
#include "run/ResultJson.h"
#include "run/ResultJsonReader.h"
#include "run/RunFinish.h"
#include "screw/ScrewJsonReader.h"
#include "solver/Method.h"

namespace flightleak::cli {

namespace {

// Draws `figures`; prints what happened. True when every file was written.
bool Draw(const std::vector<figures::Figure>& figures, const std::string& folder,
          figures::FigureSize size, bool quiet) {
  // The writer reports failure as text and success as an empty string; callers get only true or
  // false and choose the exit status themselves.
  const std::string error = figures::WriteFigureFolder(figures, folder, size);
  if (!error.empty()) {
    std::cerr << "flightleak: figures not written: " << error << '\n';
    return false;
  }
  if (!quiet) {
    const std::size_t files = figures::FigureFolderFileCount(figures);
    std::cout << "Figures written to " << folder << " (" << files
              << (files == 1 ? " file" : " files") << ")\n";
  }
  return true;
}

}  // namespace

// Builds a source from the cases in memory, or from the run's JSON when other units are asked for,
// and draws from that. A run with no cases or no converged case keeps its status, because missing
// figures are then a result of the run and not a failure to write.
int WriteRunFigures(const RunResult& result, const RunRequest& request, UnitSystem units,
                    const std::string& folder, figures::FigureSize size, int status, bool quiet) {
  if (result.cases.empty()) {
    return status;  // nothing was calculated; the run said why
  }
  // Cases were calculated, so the inputs were read: the clearance is the one used.
  figures::RunFigureSource source =
      figures::SourceFromCases(result.cases, result.inputs.clearance, request.model);
  source.method = MethodName(request.method);
  // The source built above is replaced as a whole, so the figures take their values from the JSON
  // converted to `units`.
  if (units != UnitSystem::Report) {
    source = figures::SourceFromJson(CheckedRunJson(request, result, units));
  }
  const std::vector<figures::Figure> figures =
      figures::RunFigures(source, DecimalSeparatorFromEnvironment());
  if (figures.empty()) {
    std::cerr << "flightleak: no case converged: no figures drawn\n";
    return status;
  }
  if (!Draw(figures, folder, size, quiet)) {
    // A failed drawing shows in the exit status only when the run itself was good: 0 becomes 3,
    // while 4 stays 4.
    return status == 0 ? 3 : status;
  }
  return status;
}

// Follows the same status rule as WriteRunFigures, but draws straight from the prepared screw and
// its result, with no detour through JSON.
int WriteScrewFigures(const PreparedScrew& prepared, const screw::ScrewResult& result,
                      const std::string& folder, figures::FigureSize size, int status, bool quiet) {
  const std::vector<figures::Figure> figures =
      figures::ScrewFigures(prepared, result, DecimalSeparatorFromEnvironment());
  if (figures.empty()) {
    std::cerr << "flightleak: no clearance was calculated: no figures drawn\n";
    return status;
  }
  if (!Draw(figures, folder, size, quiet)) {
    return status == 0 ? 3 : status;
  }
  return status;
}

namespace {

// CLI11 writes into these fields through references, so the struct must outlive the parsing. The
// position in `files` is the shared index: labels, kinds and contents in PlotMain follow the same
// order.
struct PlotArguments {
  std::vector<std::string> files;
  std::vector<std::string> labels;
  std::string folder;
  std::string sizeName = "screen";
  figures::StudyAxes axes;
};

// Declares the options of `flightleak plot` in `app`.
void AddPlotOptions(CLI::App& app, PlotArguments& a) {
  app.add_option("FILE", a.files,
                 "results file, single-run JSON, screw JSON (flightleak screw --json) or study "
                 "CSV; two runs or more are drawn on the same axes")
      ->required()
      ->type_name("FILE");
  app.add_option("--plots", a.folder, "folder for the figures, made when missing")
      ->required()
      ->type_name("DIR");
  app.add_option("--label", a.labels,
                 "the name of a compared run in the legends, once per FILE in order (default: "
                 "each file's name)")
      ->type_name("TEXT");
  app.add_option("--x", a.axes.x,
                 "a study's input along the horizontal axis, by its name (clearance, "
                 "back-pressure) or column")
      ->type_name("INPUT");
  app.add_option("--family", a.axes.family,
                 "a study's input whose values make the families of curves (or method)")
      ->type_name("INPUT");
  AddFigureSizeOption(app, a.sizeName);
}

// What `file` holds, read as `plot` reads a file into `bytes` (which the
// text returned is a part of); the error text, empty on success, in `error`
// (the exit status 2 applies).
figures::ResultsText ReadPlotFile(const std::string& file, std::string& bytes, std::string& error) {
  // A results file, a run's JSON or a study's CSV: a regular file, read
  // without blocking, up to a size no study on one machine comes near.
  constexpr std::size_t kMaxPlotInputBytes = std::size_t{1} << 30;
  // The limit, 1 << 30, is 1,073,741,824 bytes. A file that cannot be read ends here with an empty
  // result, so the caller must look at `error` before it uses the kind.
  try {
    bytes = ReadInputFile(file, kMaxPlotInputBytes, "");
  } catch (const InputFileError& e) {
    error = e.what();
    return {};
  }
  // The kind first, so that each kind gets its own reader and messages.
  figures::ResultsText kind = figures::ResultsKindOf(bytes);
  // A kind that cannot be drawn is still returned along with its reason; only `error` tells the
  // caller to stop.
  if (const std::string why = figures::NotDrawableReason(kind.kind); !why.empty()) {
    error = file + ": " + why;
  }
  return kind;
}

// The figures' source of a run's file (a results file or a run's JSON).
figures::RunFigureSource RunSource(const figures::ResultsText& kind) {
  // Everything that is not a run's JSON goes to the results file reader, so callers must sort out
  // screw JSON and study CSV beforehand, as PlotMain does.
  if (kind.kind == figures::ResultsKind::RunJson) {
    return figures::SourceFromRunJson(ReadRunJson(kind.text));
  }
  return figures::SourceFromResultsFile(ParseResultsFile(kind.text));
}

// The label of each compared file: the given ones, else the file's name
// without its folder and extension, the path where two names are the same.
std::vector<std::string> RunLabels(const PlotArguments& a) {
  if (!a.labels.empty()) {
    return a.labels;
  }
  std::vector<std::string> labels;
  for (const std::string& file : a.files) {
    // "runs/new.json" gives the label "new".
    labels.push_back(std::filesystem::path(file).stem().string());
  }
  for (std::size_t k = 0; k < labels.size(); ++k) {
    if (std::count(labels.begin(), labels.end(), labels[k]) > 1) {
      // One repeated name switches every label to its path, not just the repeated ones:
      // "a/run.json", "b/run.json" and "c/old.json" are all shown in full. The labels are then
      // settled, so the search stops.
      for (std::size_t m = 0; m < labels.size(); ++m) {
        labels[m] = a.files[m];
      }
      break;
    }
  }
  return labels;
}

}  // namespace

// `a` is declared before the app so that the variables the options are bound to outlive it.
// Nothing is parsed, so the required options may stay unset.
void VisitPlotOptions(const OptionVisitor& visit) {
  PlotArguments a;
  CLI::App app{"flightleak plot", "flightleak plot"};
  AddPlotOptions(app, a);
  visit(app);
}

// Checks come in order of cost: the command line, then each file's kind, then its contents, then
// the output paths, and only then is anything drawn. Each stage returns its own exit status, so a
// failure before the drawing leaves the figures' folder untouched.
int PlotMain(int argc, char** argv) {
  CLI::App app{
      "Draws the figures of a single run, from its results file or its JSON (--json), or the "
      "leakage flow of a study from its CSV, or the wear curves of a screw run from its JSON "
      "(flightleak screw --json), as PNG and PDF; two runs or more (new against "
      "worn, two methods) on the same axes. A results file "
      "holds the temperature at five heights and the mid-gap velocity only: its figures show "
      "what it holds; the JSON holds every node.",
      "flightleak plot"};
  UseHelpFormatter(app);
  PlotArguments a;
  AddPlotOptions(app, a);
  try {
    app.parse(argc, argv);
    // required() asks that the option be given, not that its text be non-empty. Thrown inside the
    // try, these checks end through ParseFailureStatus like the parser's own errors.
    if (a.folder.empty()) {
      throw CLI::ValidationError("--plots", "the figures folder is empty");
    }
    // Labels are matched to files by position, so two labels for three files would leave one file
    // without a name.
    if (!a.labels.empty() && a.labels.size() != a.files.size()) {
      throw CLI::ValidationError("--label", "give one --label per FILE (" +
                                                std::to_string(a.files.size()) + " files, " +
                                                std::to_string(a.labels.size()) + " labels)");
    }
    // Only the number of files is known here; whether a single file is a study is checked once it
    // has been read.
    if (a.files.size() > 1 && (!a.axes.x.empty() || !a.axes.family.empty())) {
      throw CLI::ValidationError("--x",
                                 "--x and --family choose the axes of a study's figure: "
                                 "give one study CSV");
    }
  } catch (const CLI::ParseError& e) {
    return ParseFailureStatus(app, e);
  }
  // A named object, so that it lives until the function returns; a temporary would be destroyed at
  // the end of this line.
  const StopSignals signals(StopSignals::Second::Waits);

  const char separator = DecimalSeparatorFromEnvironment();
  std::vector<figures::Figure> figures;
  std::vector<figures::ResultsText> kinds;
  // Each file's bytes, where its text stays while it is read.
  std::vector<std::unique_ptr<std::string>> contents;
  for (const std::string& file : a.files) {
    std::string error;
    // Each string has its own heap allocation because the entries of `kinds` refer to its text:
    // when `contents` grows, only the pointers move and the strings stay where they are.
    contents.push_back(std::make_unique<std::string>());
    kinds.push_back(ReadPlotFile(file, *contents.back(), error));
    if (!error.empty()) {
      std::cerr << "flightleak plot: " << error << '\n';
      return 2;
    }
    // Screw runs and studies are refused here when several files are given, so the comparison
    // below passes RunSource nothing but the two kinds it can read.
    if (a.files.size() > 1 && kinds.back().kind == figures::ResultsKind::ScrewJson) {
      std::cerr << "flightleak plot: " << file
                << ": a screw run's JSON draws figures of its own: draw it alone\n";
      return 2;
    }
    if (a.files.size() > 1 && kinds.back().kind == figures::ResultsKind::StudyCsv) {
      std::cerr << "flightleak plot: " << file
                << ": a study's CSV draws one figure of its own: compare runs (their JSON or "
                   "results files), or draw the study alone\n";
      return 2;
    }
    if (kinds.back().kind != figures::ResultsKind::StudyCsv &&
        (!a.axes.x.empty() || !a.axes.family.empty())) {
      std::cerr << "flightleak plot: " << file
                << ": --x and --family choose the axes of a study's figure; this is a run\n";
      return 2;
    }
  }
  // Index of the file being parsed, declared outside the try so that the handler can name it. If
  // the third file is malformed, `current` is 2 and the message names a.files[2].
  std::size_t current = 0;
  try {
    if (a.files.size() > 1) {
      std::vector<figures::LabelledSource> runs;
      const std::vector<std::string> labels = RunLabels(a);
      for (current = 0; current < kinds.size(); ++current) {
        runs.push_back({labels[current], RunSource(kinds[current])});
      }
      // The loop leaves `current` equal to the number of files, one past the last. Back at 0, it
      // is a valid index again should ComparisonFigures throw.
      current = 0;
      figures = figures::ComparisonFigures(runs, separator);
    } else if (kinds[0].kind == figures::ResultsKind::ScrewJson) {
      const ScrewReport report = ReadScrewJsonText(kinds[0].text);
      figures = figures::ScrewFigures(report.prepared, report.result, separator);
    } else if (kinds[0].kind == figures::ResultsKind::StudyCsv) {
      const figures::StudyData data = figures::StudyDataFromCsv(kinds[0].text, a.axes);
      // A study without points adds no figure and so reaches the "nothing to draw" message below,
      // with status 4.
      if (!data.points.empty()) {
        figures.push_back(figures::StudyFigure(data, separator));
      }
    } else {
      figures = figures::RunFigures(RunSource(kinds[0]), separator);
    }
  } catch (const std::exception& e) {
    // Parse errors of the JSON, the CSV and the results file, and JSON that is not a run.
    std::cerr << "flightleak plot: " << a.files[current] << ": " << e.what() << '\n';
    return 2;
  }
  if (figures.empty()) {
    std::cerr << "flightleak plot: "
              << (a.files.size() > 1 ? std::string("none of the files") : a.files[0])
              << " holds no converged case: nothing to draw\n";
    return 4;
  }
  // No figure may replace a file it is drawn from.
  std::vector<NamedOutput> figureFiles;
  for (const figures::Figure& figure : figures) {
    // Both names are compared for each figure: "pressure" in folder "out" stands for
    // out/pressure.png and out/pressure.pdf.
    for (const char* suffix : {".png", ".pdf"}) {
      figureFiles.push_back(
          {"--plots", (std::filesystem::path(a.folder) / (figure.name + suffix)).string()});
    }
  }
  std::vector<NamedOutput> inputs;
  for (const std::string& file : a.files) {
    inputs.push_back({"FILE", file});
  }
  if (const std::optional<std::string> clash = InputClash(inputs, figureFiles)) {
    std::cerr << "flightleak plot: " << *clash << '\n';
    return 2;
  }
  figures::FigureSize size = figures::FigureSize::Screen;
  figures::FigureSizeFromName(a.sizeName, size);  // the parser checked the name
  // The last look at the signal before the folder is touched: a stop that came during reading or
  // parsing takes effect here.
  if (StopSignal() != 0) {
    std::cerr << "flightleak plot: interrupted; no figures drawn\n";
    return StopExitStatus();
  }
  const bool drawn = Draw(figures, a.folder, size, false);
  // Asked before `drawn` is used, so a stop during the drawing decides the exit status even when
  // every file was written.
  if (StopSignal() != 0) {
    std::cerr << "flightleak plot: interrupted while the figures were drawn\n";
    return StopExitStatus();
  }
  // Draw has printed its closing line by now; if that line could not be written, the status is 3
  // although the figures exist.
  if (!StandardOutputWritten()) {
    std::cerr << "flightleak plot: could not write standard output\n";
    return 3;
  }
  return drawn ? 0 : 3;
}

}  // namespace flightleak::cli
