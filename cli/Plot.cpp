#include "cli/Plot.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <nlohmann/json.hpp>

#include "base/InputFile.h"
#include "base/InputReading.h"
#include "cli/CommonOptions.h"
#include "figures/FigureFiles.h"
#include "figures/RunFigures.h"
#include "figures/StudyFigures.h"
#include "report/ResultsFileReader.h"

namespace flightleak::cli {

namespace {

// The clearance the run used, when its text was a number.
std::optional<double> ClearanceOf(const RunRequest& request) {
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    if (kInputFields[k].field == &CalculationState::Clearance) {
      return ParseNumberText(request.inputTexts[k], request.decimalSeparator);
    }
  }
  return std::nullopt;
}

// Draws `figures`; prints what happened. True when every file was written.
bool Draw(const std::vector<figures::Figure>& figures, const std::string& folder,
          figures::FigureSize size, bool quiet) {
  const std::string error = figures::WriteFigureFolder(figures, folder, size);
  if (!error.empty()) {
    std::cerr << "flightleak: figures not written: " << error << '\n';
    return false;
  }
  if (!quiet) {
    std::cout << "Figures written to " << folder << " (" << figures.size() * 2 << " files)\n";
  }
  return true;
}

}  // namespace

int WriteRunFigures(const RunResult& result, const RunRequest& request, const std::string& folder,
                    figures::FigureSize size, int status, bool quiet) {
  if (result.cases.empty()) {
    return status;  // nothing was calculated; the run said why
  }
  const std::vector<figures::Figure> figures =
      figures::RunFigures(figures::SourceFromCases(result.cases, ClearanceOf(request)),
                          DecimalSeparatorFromEnvironment());
  if (figures.empty()) {
    std::cerr << "flightleak: no case converged: no figures drawn\n";
    return status;
  }
  if (!Draw(figures, folder, size, quiet)) {
    return status == 0 ? 3 : status;
  }
  return status;
}

int PlotMain(int argc, char** argv) {
  CLI::App app{
      "Draws the figures of a single run, from its results file or its JSON (--json), or the "
      "leakage flow of a study from its CSV, as PNG and PDF. A results file "
      "holds the temperature at five heights and the mid-gap velocity only: its figures show "
      "what it holds; the JSON holds every node.",
      "flightleak plot"};
  std::string file;
  std::string folder;
  app.add_option("FILE", file, "results file, single-run JSON or study CSV")
      ->required()
      ->type_name("FILE");
  app.add_option("--plots", folder, "folder for the figures, made when missing")
      ->required()
      ->type_name("DIR");
  std::string sizeName = "screen";
  AddFigureSizeOption(app, sizeName);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }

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
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  try {
    if (first != std::string::npos && bytes[first] == '{') {
      figures =
          figures::RunFigures(figures::SourceFromJson(nlohmann::json::parse(bytes)), separator);
    } else if (bytes.rfind("point,", 0) == 0) {
      const figures::StudyData data = figures::StudyDataFromCsv(bytes);
      if (!data.points.empty()) {
        figures.push_back(figures::StudyFigure(data, separator));
      }
    } else {
      figures =
          figures::RunFigures(figures::SourceFromResultsFile(ParseResultsFile(bytes)), separator);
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
  figures::FigureSize size = figures::FigureSize::Screen;
  figures::FigureSizeFromName(sizeName, size);  // the parser checked the name
  return Draw(figures, folder, size, false) ? 0 : 3;
}

}  // namespace flightleak::cli
