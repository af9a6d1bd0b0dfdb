#include "cli/Plot.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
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
#include "figures/StudyFigures.h"
#include "report/ResultsFileReader.h"
#include "run/JsonUnits.h"
#include "run/ResultJson.h"
#include "run/ResultJsonReader.h"
#include "run/RunFinish.h"

namespace flightleak::cli {

namespace {

// Draws `figures`; prints what happened. True when every file was written.
bool Draw(const std::vector<figures::Figure>& figures, const std::string& folder,
          figures::FigureSize size, bool quiet) {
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

int WriteRunFigures(const RunResult& result, const RunRequest& request, UnitSystem units,
                    const std::string& folder, figures::FigureSize size, int status, bool quiet) {
  if (result.cases.empty()) {
    return status;  // nothing was calculated; the run said why
  }
  // Cases were calculated, so the inputs were read: the clearance is the one used.
  figures::RunFigureSource source = figures::SourceFromCases(result.cases, result.inputs.clearance);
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
    return status == 0 ? 3 : status;
  }
  return status;
}

namespace {

// Declares the options of `flightleak plot` in `app`.
void AddPlotOptions(CLI::App& app, std::string& file, std::string& folder, std::string& sizeName) {
  app.add_option("FILE", file, "results file, single-run JSON or study CSV")
      ->required()
      ->type_name("FILE");
  app.add_option("--plots", folder, "folder for the figures, made when missing")
      ->required()
      ->type_name("DIR");
  AddFigureSizeOption(app, sizeName);
}

}  // namespace

void VisitPlotOptions(const OptionVisitor& visit) {
  std::string file;
  std::string folder;
  std::string sizeName;
  CLI::App app{"flightleak plot", "flightleak plot"};
  AddPlotOptions(app, file, folder, sizeName);
  visit(app);
}

int PlotMain(int argc, char** argv) {
  CLI::App app{
      "Draws the figures of a single run, from its results file or its JSON (--json), or the "
      "leakage flow of a study from its CSV, as PNG and PDF. A results file "
      "holds the temperature at five heights and the mid-gap velocity only: its figures show "
      "what it holds; the JSON holds every node.",
      "flightleak plot"};
  UseHelpFormatter(app);
  std::string file;
  std::string folder;
  std::string sizeName = "screen";
  AddPlotOptions(app, file, folder, sizeName);
  try {
    app.parse(argc, argv);
    if (folder.empty()) {
      throw CLI::ValidationError("--plots", "the figures folder is empty");
    }
  } catch (const CLI::ParseError& e) {
    return ParseFailureStatus(app, e);
  }
  const StopSignals signals(StopSignals::Second::Waits);

  // A results file, a run's JSON or a study's CSV: a regular file, read
  // without blocking, up to a size no study on one machine comes near.
  constexpr std::size_t kMaxPlotInputBytes = std::size_t{1} << 30;
  std::string bytes;
  try {
    bytes = ReadInputFile(file, kMaxPlotInputBytes, "");
  } catch (const InputFileError& e) {
    std::cerr << "flightleak plot: " << e.what() << '\n';
    return 2;
  }

  const char separator = DecimalSeparatorFromEnvironment();
  std::vector<figures::Figure> figures;
  // The kind first, so that each kind gets its own reader and messages.
  const figures::ResultsText kind = figures::ResultsKindOf(bytes);
  if (const std::string why = figures::NotDrawableReason(kind.kind); !why.empty()) {
    std::cerr << "flightleak plot: " << file << ": " << why << '\n';
    return 2;
  }
  try {
    switch (kind.kind) {
      case figures::ResultsKind::RunJson:
        figures =
            figures::RunFigures(figures::SourceFromRunJson(ReadRunJson(kind.text)), separator);
        break;
      case figures::ResultsKind::StudyCsv: {
        const figures::StudyData data = figures::StudyDataFromCsv(kind.text);
        if (!data.points.empty()) {
          figures.push_back(figures::StudyFigure(data, separator));
        }
        break;
      }
      default:
        figures = figures::RunFigures(figures::SourceFromResultsFile(ParseResultsFile(kind.text)),
                                      separator);
        break;
    }
  } catch (const std::exception& e) {
    // Parse errors of the JSON, the CSV and the results file, and JSON that is not a run.
    std::cerr << "flightleak plot: " << file << ": " << e.what() << '\n';
    return 2;
  }
  if (figures.empty()) {
    std::cerr << "flightleak plot: " << file << " holds no converged case: nothing to draw\n";
    return 4;
  }
  // No figure may replace the file it is drawn from.
  std::vector<NamedOutput> figureFiles;
  for (const figures::Figure& figure : figures) {
    for (const char* suffix : {".png", ".pdf"}) {
      figureFiles.push_back(
          {"--plots", (std::filesystem::path(folder) / (figure.name + suffix)).string()});
    }
  }
  if (const std::optional<std::string> clash = InputClash({{"FILE", file}}, figureFiles)) {
    std::cerr << "flightleak plot: " << *clash << '\n';
    return 2;
  }
  figures::FigureSize size = figures::FigureSize::Screen;
  figures::FigureSizeFromName(sizeName, size);  // the parser checked the name
  if (StopSignal() != 0) {
    std::cerr << "flightleak plot: interrupted; no figures drawn\n";
    return StopExitStatus();
  }
  const bool drawn = Draw(figures, folder, size, false);
  if (StopSignal() != 0) {
    std::cerr << "flightleak plot: interrupted while the figures were drawn\n";
    return StopExitStatus();
  }
  if (!StandardOutputWritten()) {
    std::cerr << "flightleak plot: could not write standard output\n";
    return 3;
  }
  return drawn ? 0 : 3;
}

}  // namespace flightleak::cli
