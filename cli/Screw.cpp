// `flightleak screw`: the metering zone with its flight clearance at one or
// more clearances (the first the reference): output, loss, leakage, the
// clearance's temperatures and power, the speed that restores the output,
// the screw characteristic; as a table, JSON and CSV.
#include <CLI/CLI.hpp>

#include <array>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/InputReading.h"
#include "base/MessageText.h"
#include "base/OutputFile.h"
#include "cli/CommonOptions.h"
#include "cli/HelpFormatter.h"
#include "cli/OutputChecks.h"
#include "cli/Plot.h"
#include "cli/StopSignals.h"
#include "cli/Subcommands.h"
#include "figures/ScrewFigures.h"
#include "screw/ScrewOutput.h"
#include "screw/ScrewRequest.h"
#include "screw/ScrewRun.h"
#include "solver/Method.h"
#include "study/Study.h"

namespace flightleak::cli {

namespace {

// These numbers are also spelled out in the help text of MakeApp and must change together with it.
// Zero is success, so the output steps of ScrewMain can combine their statuses with std::max and a
// failure is not overwritten by a later success.
constexpr int kExitUsage = 1;
constexpr int kExitBadRequest = 2;
constexpr int kExitOutputFailed = 3;
constexpr int kExitNotCompleted = 4;

// The parser writes through references to these members, so the object must outlive the parse and
// must not be moved once AddScrewOptions has run. Numbers stay as text here: ScrewMain reads them
// after the parse, and a bad one ends with kExitBadRequest instead of a usage error.
struct ScrewArguments {
  std::array<std::string, kInputCount> inputTexts;
  // Handles share their index with inputTexts. AddScrewOptions removes some of these options from
  // the app again, and removal destroys them, so an entry must not be dereferenced before the
  // option has been looked up by name.
  std::array<CLI::Option*, kInputCount> inputOptions{};
  std::vector<std::string> clearances;
  std::array<std::string, kScrewInputCount> screwTexts;
  std::array<CLI::Option*, kScrewInputCount> screwOptions{};
  std::string jsonPath;
  std::string csvPath;
  std::string plotsFolder;
  std::string figureSize = "screen";
  std::string unitsName = "report";
  std::string materialPath;
  CLI::Option* materialOption = nullptr;
  std::string inputsPath;
  std::vector<std::string> methods;
  std::string model = "helical";
  std::string caseText = "1";
  bool flatPlate = false;
  std::string pointsText = "5";
  bool noRestoring = false;
  std::string jobsText = std::to_string(AvailableCpus());
  std::string marchesText = std::to_string(kFlowIterationLimit);
  bool quiet = false;
};

// Shared by ScrewMain and VisitScrewOptions, so both see the same set of options. The app keeps
// references into the arguments, and the arguments keep option handles owned by the app, so
// neither is usable for parsing without the other.
void AddScrewOptions(CLI::App& app, ScrewArguments& a) {
  const char separator = DecimalSeparatorFromEnvironment();
  a.inputOptions = AddInputOptions(app, a.inputTexts, separator);
  // The clearance takes several values here; the land's pressure difference
  // is the zone's.
  for (const char* own : {"--clearance", "--back-pressure", "--down-channel-gradient"}) {
    // Removal has to come before the new --clearance is added, because CLI11 throws when a name is
    // registered twice. The lookup gives null for a name that is not there, which is then skipped.
    if (CLI::Option* option = app.get_option_no_throw(own)) app.remove_option(option);
  }
  app.add_option("--clearance", a.clearances,
                 "one or more radial flight clearances, the first the reference (as new) that "
                 "the loss and the restoring speed are against; each a number in cm or with "
                 "a unit (0.1mm)")
      ->type_name("LENGTH ...")
      ->default_str(DefaultText(kInputs[static_cast<std::size_t>(InputOfKey("clearance"))]))
      ->expected(1, 1 << 10);
  // The default given here is only shown in the help. The text of an option that was not typed
  // stays empty, which is why ScrewMain asks for the option's count before it copies the text.
  for (std::size_t k = 0; k < kScrewInputCount; ++k) {
    const ScrewInputRow& inputRow = kScrewInputs[k];
    std::string description = std::string(inputRow.caption) + ": " + inputRow.help;
    a.screwOptions[k] =
        app.add_option("--" + std::string(inputRow.option), a.screwTexts[k], description)
            ->default_str(inputRow.defaultText)
            ->type_name("VALUE");
  }
  app.add_option("--json", a.jsonPath,
                 "write the results as JSON to this file, '-' for standard "
                 "output (then the table is not printed)")
      ->type_name("FILE");
  app.add_option("--csv", a.csvPath,
                 "write a CSV row per clearance to this file, '-' for "
                 "standard output (then the table is not printed)")
      ->type_name("FILE");
  CLI::Option* plots =
      app.add_option("--plots", a.plotsFolder,
                     "draw the wear curves (loss and temperatures against clearance), the screw "
                     "characteristic and the leakage's share into this folder as PNG and PDF, "
                     "made when missing")
          ->type_name("DIR");
  // The size is accepted only along with --plots; without it the parse fails as a usage error.
  AddFigureSizeOption(app, a.figureSize)->needs(plots);
  AddUnitsOption(app, a.unitsName, "the table, the JSON, the CSV and the figures");
  AddInputsFileOption(app, a.inputsPath);
  a.materialOption = AddMaterialOption(app, a.materialPath);
  AddMethodOption(app, a.methods, false);
  SetChoices(app.add_option("--model", a.model,
                            "the model of the clearance: helical (the land as a strip along "
                            "the flight, flow across and along it) or circumferential (the "
                            "land unrolled along the barrel's motion: what it would have said)")
                 ->default_str("helical"),
             {"helical", "circumferential"});
  SetChoices(app.add_option("--case", a.caseText,
                            "the thermal case of the clearance: 1 (adiabatic flight) or 2 "
                            "(isothermal flight, at the melt temperature)")
                 ->default_str("1"),
             {"1", "2"});
  app.add_flag("--flat-plate", a.flatPlate,
               "the channel as a flat plate (shape factors 1), as the closed forms take it; "
               "default: the rectangular channel's shape factors of the down-channel flow");
  app.add_option("--characteristic", a.pointsText,
                 "points of the screw characteristic (output against pressure rise from 0 to "
                 "twice the operating point's), 0 for none")
      ->type_name("N")
      ->default_str("5");
  app.add_flag("--no-restoring-speed", a.noRestoring,
               "do not search the screw speed that restores the reference's output");
  app.add_option("--jobs", a.jobsText,
                 "clearances calculated at once (default and most: the CPUs this process may "
                 "run on)")
      ->type_name("N");
  AddMaxMarchesOption(app, a.marchesText);
  app.add_flag("-q,--quiet", a.quiet, "no summary line on standard error");
}

// The app is built directly in the caller's variable, with no copy or move. Options are added
// afterwards by AddScrewOptions.
CLI::App MakeApp() {
  return CLI::App{
      "flightleak screw - what wear costs: the metering zone of a screw (a channel coupled turn "
      "by turn with the flight clearance) at one or more clearances, the first the reference. "
      "Per clearance: the output (cm3/s and kg/h), drag and pressure flow, the leakage (per cm "
      "of flight, per turn, over the zone, as a share of the drag flow), the land's pressure "
      "difference, the loss against the reference (%), the specific rate, the speed that "
      "restores the reference's output, the highest temperature in the clearance and that of "
      "the leaked melt, the power dissipated in the clearances and the screw characteristic. "
      "Exit status: 0 done, 1 usage error, 2 bad value, 3 an output not written, 4 a clearance "
      "not calculated, 130 interrupted (SIGINT), 143 terminated (SIGTERM).",
      "flightleak screw"};
}

// The files of the screw run: the JSON, the CSV and every figure --plots
// may draw, and the files it reads.
CommandFiles ScrewFiles(const ScrewArguments& a) {
  CommandFiles files;
  for (const auto& [path, option] :
       {std::pair{&a.jsonPath, "--json"}, std::pair{&a.csvPath, "--csv"}}) {
    if (!path->empty()) {
      files.outputs.push_back({option, *path});
    }
  }
  files.figuresFolder = a.plotsFolder;
  files.figureNames = figures::ScrewFigureFileNames();
  if (!a.inputsPath.empty()) {
    files.inputs.push_back({"--inputs", a.inputsPath});
  }
  if (!a.materialPath.empty()) {
    files.inputs.push_back({"--material", a.materialPath});
  }
  return files;
}

// Returns 0 or kExitOutputFailed and has already printed the reason in the latter case. The option
// is only a label for the message, so the caller can also pass "the table".
int WriteOutput(const std::string& path, const std::string& text, const char* option) {
  if (path == "-") {
    std::cout << text;
    // Inserting into the stream raises no error by itself, so a full disk or a closed reader would
    // go unnoticed without this check.
    if (!StandardOutputWritten()) {
      std::cerr << "flightleak screw: " << option << ": standard output not written\n";
      return kExitOutputFailed;
    }
    return 0;
  }
  if (const std::string error = WriteWholeOutputFile(path, text); !error.empty()) {
    std::cerr << "flightleak screw: " << option << ": " << error << '\n';
    return kExitOutputFailed;
  }
  return 0;
}

}  // namespace

// Builds the same app as ScrewMain but parses nothing. The app and its arguments end with this
// call, so the visitor must not keep pointers or references to them.
void VisitScrewOptions(const OptionVisitor& visit) {
  ScrewArguments a;
  CLI::App app = MakeApp();
  AddScrewOptions(app, a);
  visit(app);
}

// Runs in a fixed order: parse, check the files, read the texts into a request, prepare,
// calculate, write. Everything that can be refused is refused before RunScrew, so a typing mistake
// costs no calculation.
int ScrewMain(int argc, char** argv) {
  ScrewArguments a;
  CLI::App app = MakeApp();
  UseHelpFormatter(app);
  AddScrewOptions(app, a);
  try {
    app.parse(argc, argv);
    // An empty folder means "no figures" further down, so a typed but empty --plots would be
    // silently ignored. Throwing inside the try sends it down the same path as the parser's own
    // errors.
    if (app.get_option("--plots")->count() > 0 && a.plotsFolder.empty()) {
      throw CLI::ValidationError("--plots", "the figures folder is empty");
    }
  } catch (const CLI::ParseError& e) {
    // Requests for help arrive here too, since CLI11 reports them as a ParseError, so the status
    // is not necessarily a failure.
    return ParseFailureStatus(app, e);
  }
  // The outputs are files of their own, none replaces an input, and each can
  // be written: told before the zone is calculated, as the single run does.
  const CommandFiles files = ScrewFiles(a);
  if (const std::optional<std::string> clash = CommandFilesClash(files)) {
    std::cerr << "flightleak screw: " << PrintableFileName(*clash) << '\n';
    return kExitUsage;
  }
  if (const std::optional<std::string> problem = CommandFilesProblem(files)) {
    std::cerr << "flightleak screw: " << PrintableFileName(*problem) << '\n';
    return kExitOutputFailed;
  }
  // Prints the reason and yields the status, so that a check can refuse and leave in one return
  // statement.
  const auto refuse = [](const std::string& why) {
    std::cerr << "flightleak screw: " << why << '\n';
    return kExitBadRequest;
  };
  ScrewRequestOptions options;
  RequestOptions& land = options.land;
  land.decimalSeparator = DecimalSeparatorFromEnvironment();
  for (std::size_t k = 0; k < kInputCount; ++k) {
    CLI::Option* option = app.get_option_no_throw(InputOptionName(k));
    // Only options present on the command line are marked as typed, which keeps a typed value
    // apart from an untouched default even when both have the same text.
    if (option != nullptr && option->count() > 0 && option == a.inputOptions[k]) {
      land.typed[k] = true;
      land.inputTexts[k] = a.inputTexts[k];
    }
  }
  land.unitsName = a.unitsName;
  // The count matters for a --material typed with an empty value: it is passed on as an empty path
  // instead of being taken as not given.
  if (!a.materialPath.empty() || a.materialOption->count() > 0) land.material = a.materialPath;
  if (app.get_option("--inputs")->count() > 0) land.inputsFile = a.inputsPath;
  if (!a.methods.empty()) {
    const std::optional<Method> method = MethodFromName(a.methods.front());
    if (!method) return refuse("--method: unknown method '" + a.methods.front() + "'");
    land.method = *method;
  }
  const std::optional<int> marches =
      ReadWholeNumberText(a.marchesText, kMinMarchLimit, kMaxMarchLimit);
  if (!marches) {
    return refuse("--max-marches '" + a.marchesText + "': a whole number from " +
                  std::to_string(kMinMarchLimit) + " to " + std::to_string(kMaxMarchLimit));
  }
  land.maxMarches = *marches;
  options.clearanceTexts = a.clearances;
  for (std::size_t k = 0; k < kScrewInputCount; ++k) {
    if (a.screwOptions[k]->count() > 0) options.screwTexts[k] = a.screwTexts[k];
  }
  options.model = ModelFromName(a.model).value_or(ClearanceModel::Helical);
  options.adiabaticFlight = a.caseText == "1";
  options.flatPlate = a.flatPlate;
  // Both ends are allowed: "0" turns the characteristic off and "50" is the most, while "51" or
  // text that is no whole number is refused.
  const std::optional<int> points = ReadWholeNumberText(a.pointsText, 0, 50);
  if (!points)
    return refuse("--characteristic '" + a.pointsText + "': a whole number from 0 to 50");
  options.characteristicPoints = *points;
  options.restoringSpeed = !a.noRestoring;
  const std::optional<int> jobs = ReadWholeNumberText(a.jobsText, 1, 1024);
  if (!jobs) return refuse("--jobs '" + a.jobsText + "': a whole number from 1 to 1024");

  // Preparation reports a bad request through a non-empty refusal, which has to be tested before
  // the prepared data is run.
  const PreparedScrew prepared = PrepareScrew(options);
  if (!prepared.refusal.empty()) return refuse(prepared.refusal);

  // Set up before the run and kept in scope until the function returns. The run is handed the
  // address of the stop flag; afterwards a non-zero stop status ends the command before any output
  // is written, so a partial result is not saved.
  StopSignals signals(StopSignals::Second::EndsAtOnce);
  const screw::ScrewResult result = RunScrew(prepared, *jobs, &StopRequested());
  if (const int stopped = StopExitStatus(); stopped != 0) {
    std::cerr << "flightleak screw: interrupted\n";
    return stopped;
  }
  // Holds the worst status so far. A failed output does not stop the later ones: if the JSON
  // cannot be written, the CSV and the table are still tried and the status stays 3.
  int status = 0;
  if (!a.jsonPath.empty()) {
    status = std::max(
        status,
        WriteOutput(a.jsonPath, ScrewResultJson(prepared, result).dump(2) + "\n", "--json"));
  }
  if (!a.csvPath.empty()) {
    status = std::max(status, WriteOutput(a.csvPath, ScrewCsvText(prepared, result), "--csv"));
  }
  // Standard output carries either the table or the data, so that a program reading the data meets
  // no table. With "--json - --csv out.csv" the table is dropped and the summary goes to standard
  // error, unless --quiet is given.
  if (a.jsonPath != "-" && a.csvPath != "-") {
    status = std::max(status, WriteOutput("-", ScrewTableText(prepared, result), "the table"));
  } else if (!a.quiet) {
    if (const std::string summary = MaxLossSummary(prepared, result); !summary.empty()) {
      std::cerr << summary << '\n';
    }
  }
  if (!a.plotsFolder.empty()) {
    figures::FigureSize size = figures::FigureSize::Screen;
    figures::FigureSizeFromName(a.figureSize, size);  // the parser checked the name
    // The earlier status goes in and the returned one replaces it without std::max, so this call
    // has to carry an earlier failure through.
    status = WriteScrewFigures(prepared, result, a.plotsFolder, size, status,
                               a.quiet || a.jsonPath == "-" || a.csvPath == "-");
  }
  // An output that failed outranks a clearance that was not calculated: when both happen the
  // status is 3, and 4 is returned only if everything was written.
  if (status != 0) return status;
  return result.completed() ? 0 : kExitNotCompleted;
}

}  // namespace flightleak::cli
