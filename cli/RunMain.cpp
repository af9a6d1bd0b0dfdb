// The single run of the command line. One option per input, taking the text
// a user would type in the window; the same run command as the window.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/InputReading.h"
#include "base/MessageText.h"
#include "base/OutputFile.h"
#include "base/Version.h"
#include "cli/Arguments.h"
#include "cli/CommonOptions.h"
#include "cli/HelpFormatter.h"
#include "cli/JsonOutput.h"
#include "cli/OutputChecks.h"
#include "cli/Plot.h"
#include "cli/StopSignals.h"
#include "cli/Subcommands.h"
#include "figures/RunFigures.h"
#include "materials/Material.h"
#include "materials/Units.h"
#include "report/NumberText.h"
#include "run/JsonUnits.h"
#include "run/RefinementJson.h"
#include "run/ResultJson.h"
#include "run/RunCommand.h"
#include "run/RunFinish.h"
#include "run/RunInputs.h"
#include "solver/Geometry.h"
#include "solver/Method.h"
#include "solver/screw/Screw.h"
#include "trust/Refinement.h"
#include "trust/Warnings.h"

namespace flightleak::cli {

namespace {

class TerminalView : public RunView {
 public:
  void ShowMessage(const std::string& text) override { std::cerr << text << '\n'; }
  void ShowError(const std::string& text) override { std::cerr << "flightleak: " << text << '\n'; }
};

const char* CaseName(const CaseResult& c) {
  return c.adiabatic ? "case 1 (adiabatic flight)" : "case 2 (isothermal flight)";
}

// The checks' warnings, one line each on standard error.
void PrintWarnings(const std::vector<CaseResult>& cases) {
  for (const CaseResult& c : cases) {
    for (const CaseWarning& w : c.warnings) {
      std::cerr << "flightleak: warning: " << CaseName(c) << ": " << w.code << ": " << w.message
                << '\n';
    }
  }
}

// The dimensionless numbers of a completed case, one line.
std::string NumbersLine(const CalculationInputs& inputs, const CaseResult& c, char separator,
                        UnitSystem units) {
  const DimensionlessNumbers d = ComputeDimensionlessNumbers(inputs, c);
  const auto text = [separator](double v) {
    return FloatText(v, FloatKind::General, 4, kNoLeastExponentDigits, separator);
  };
  std::string line = "  Brinkman number ";
  line += d.brinkman ? text(*d.brinkman) : std::string("undefined (barrel and melt equally hot)");
  // The heating scale is a temperature difference.
  line += ", viscous heating scale " +
          text(TemperatureDifferenceConversion(units).Apply(d.heatingScale)) + " " +
          OutputUnitOf(Quantity::Temperature, units).label;
  if (d.graetz) {
    line += ", Graetz number " + text(*d.graetz);
  }
  return line;
}

// What the command line of a single run asked for.
struct RunArguments {
  RequestOptions options;  // the inputs, the material, the units, the limits
  std::string resultFileName = "result.txt";
  std::string jsonPath;
  std::string plotsFolder;
  std::string figureSize = "screen";
  bool refine = false;
  bool noReport = false;
  std::string reportEncoding = "shift-jis";
  std::vector<std::string> method;  // one name, or none for the default method
  std::vector<std::string> model;   // one name, or none: the inputs file's, or circumferential
  // As given, until the command line is read into `options`.
  std::string materialPath;
  std::string inputsPath;
  std::string maxMeltTempText;
  std::string eccentricityText;  // empty: a concentric screw only
};

// The options whose presence counts, not only their values; they live as
// long as their CLI::App.
struct CountedOptions {
  std::array<CLI::Option*, kInputCount> inputs{};
  CLI::Option* json = nullptr;
  CLI::Option* plots = nullptr;
  CLI::Option* material = nullptr;
  CLI::Option* inputsFile = nullptr;
};

// Declares the single run's options in `app`, bound to `arguments`.
CountedOptions AddRunOptions(CLI::App& app, RunArguments& arguments) {
  RequestOptions& options = arguments.options;
  CountedOptions counted;
  counted.inputs = AddInputOptions(app, options.inputTexts, options.decimalSeparator);
  CLI::Option* output = app.add_option("-o,--output", arguments.resultFileName,
                                       "results file name, relative to the current folder")
                            ->default_str("result.txt")
                            ->type_name("NAME");
  app.add_flag("--no-report", arguments.noReport,
               "write no results file and leave an existing one as it is (for the JSON, the "
               "figures or the printed summary alone)")
      ->excludes(output);
  SetChoices(app.add_option("--report-encoding", arguments.reportEncoding,
                            "bytes of the results file: shift-jis (code page 932, CR LF line "
                            "ends, as the window writes and reads it) or utf-8 (LF line ends, for "
                            "other tools)"),
             {"shift-jis", "utf-8"})
      ->default_str("shift-jis");
  counted.json = app.add_option("--json", arguments.jsonPath,
                                "also write the result (both cases' station tables, iteration "
                                "counts, outcome) as JSON to this file, '-' for standard output "
                                "(which then carries only the JSON)")
                     ->type_name("PATH");
  AddMaxMarchesOption(app, options.maxMarches);
  counted.inputsFile = AddInputsFileOption(app, arguments.inputsPath);
  counted.material = AddMaterialOption(app, arguments.materialPath);
  AddUnitsOption(app, options.unitsName, "what is printed and of the JSON");
  AddMaxMeltTempOption(app, arguments.maxMeltTempText);
  counted.plots =
      app.add_option("--plots", arguments.plotsFolder,
                     "also draw every figure of the run as PNG and PDF (of --figure-size) into "
                     "this folder, made when missing")
          ->type_name("DIR");
  // A size with nothing to draw is a mistake, not a choice to ignore.
  AddFigureSizeOption(app, arguments.figureSize)->needs(counted.plots);
  AddMethodOption(app, arguments.method, false);
  AddModelOption(app, arguments.model, false);
  app.add_option("--eccentricity", arguments.eccentricityText,
                 "0 to 0.9: also the leakage flow averaged over the circumference of an "
                 "eccentric screw, whose clearance is the clearance times 1 + e cos(phi), at the "
                 "same back pressure (printed, and in the JSON's \"eccentricity\"); the results "
                 "file is the concentric screw's")
      ->type_name("E");
  AddRefineFlag(app, arguments.refine,
                "and print each direction's order and an interval for the error, or no estimate "
                "and why (to standard error when --json - holds standard output); the results "
                "file is unchanged");
  return counted;
}

// The end of the top-level help: units, the subcommands, two examples.
std::string TopLevelFooter() {
  std::string text =
      "Every input takes an optional unit after its number (0.1mm, \"5 MPa\", 200degC, "
      "473.15K, 0.18W/m/K, 1.5/s = 90 rpm); without one, the unit in its description. The "
      "results file always shows the units of its description.\n\n"
      "Subcommands (flightleak SUBCOMMAND --help for each):\n"
      "  (none)      one run: both cases, the results file, optionally JSON and figures\n";
  for (const Subcommand& sub : Subcommands()) {
    if (sub.hidden) {
      continue;
    }
    std::string name(sub.name);
    name.resize(std::max<std::size_t>(name.size() + 1, 12), ' ');
    text += "  " + name + std::string(sub.summary) + "\n";
  }
  text +=
      "\nExamples:\n"
      "  flightleak --clearance \"0.2 mm\" --screw-speed 60 --json run.json\n"
      "  flightleak study --clearance 0.01:0.03:5 --screw-speed 40 80 --csv study.csv";
  return text;
}

// Reads the command line into `arguments`. Returns the exit status when it
// ends the program here: 0 for --help and --version, 1 for a usage error.
constexpr char kRunDescription[] =
    "flightleak - leakage flow of a polymer melt through the radial clearance between a "
    "screw flight land and the barrel (non-isothermal, non-Newtonian), for an adiabatic "
    "and an isothermal flight. Numbers are read with the decimal separator of LC_NUMERIC.";

// The top-level command: its help, version and options, bound to `arguments`.
CountedOptions DeclareRunApp(CLI::App& app, RunArguments& arguments) {
  UseHelpFormatter(app);
  app.set_version_flag("-V,--version", std::string("flightleak ") + ProgramVersion());
  app.footer(TopLevelFooter());
  return AddRunOptions(app, arguments);
}

std::optional<int> ParseRunArguments(int argc, char** argv, RunArguments& arguments) {
  CLI::App app{kRunDescription, "flightleak"};
  const CountedOptions counted = DeclareRunApp(app, arguments);

  // "--option=" is an empty text, never "take the next argument".
  const std::vector<std::string> expanded = ExpandEmptyAssignments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : expanded) {
    pointers.push_back(argument.c_str());
  }
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
    if (counted.json->count() > 0 && arguments.jsonPath.empty()) {
      throw CLI::ValidationError("--json", "the JSON path is empty");
    }
    if (counted.plots->count() > 0 && arguments.plotsFolder.empty()) {
      throw CLI::ValidationError("--plots", "the figures folder is empty");
    }
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a usage error with 1.
    return ParseFailureStatus(app, e, SubcommandNames());
  }

  RequestOptions& options = arguments.options;
  for (std::size_t k = 0; k < kInputCount; ++k) {
    options.typed[k] = counted.inputs[k]->count() > 0;
  }
  if (!arguments.materialPath.empty() || counted.material->count() > 0) {
    options.material = arguments.materialPath;
  }
  if (counted.inputsFile->count() > 0) {
    options.inputsFile = arguments.inputsPath;
  }
  if (!arguments.maxMeltTempText.empty()) {
    options.maxMeltTempText = arguments.maxMeltTempText;
  }
  if (!arguments.method.empty()) {
    options.method = MethodFromName(arguments.method.back()).value_or(kDefaultMethod);
  }
  if (!arguments.model.empty()) {
    options.model = ModelFromName(arguments.model.back());
  }
  return std::nullopt;
}

// The files of the run: the results file (compared only: the run tells
// itself why it cannot open it), the JSON and every figure --plots may draw;
// and the files it reads. Checked before anything runs (CommandFilesClash,
// CommandFilesProblem), so that nothing, the results file included, is
// changed first.
CommandFiles RunFiles(const RunArguments& arguments) {
  CommandFiles files;
  files.comparedOnly.push_back({"-o", arguments.resultFileName});
  if (!arguments.jsonPath.empty()) {
    files.outputs.push_back({"--json", arguments.jsonPath});
  }
  files.figuresFolder = arguments.plotsFolder;
  files.figureNames = figures::RunFigureFileNames();
  if (!arguments.inputsPath.empty()) {
    files.inputs.push_back({"--inputs", arguments.inputsPath});
  }
  if (!arguments.materialPath.empty()) {
    files.inputs.push_back({"--material", arguments.materialPath});
  }
  return files;
}

// Writes the JSON of the run, in the units asked for, when --json was given;
// for every outcome. Returns the exit status: `status`, or 3 when the JSON is
// lost and the run was good.
int WriteRunJson(const std::string& jsonPath, const PreparedRequest& prepared,
                 const RunResult& done, const std::optional<Refinement>& refinement, int status,
                 const nlohmann::json& eccentric = nullptr) {
  if (jsonPath.empty()) {
    return status;
  }
  nlohmann::json json =
      CheckedRunJson(prepared.request, done, prepared.units, refinement ? &*refinement : nullptr);
  if (!eccentric.is_null()) {
    json["eccentricity"] = eccentric;
  }
  if (prepared.material) {
    // its window is where its coefficients hold
    json["material"] = MaterialJson(*prepared.material);
  }
  const std::string failure = WriteJsonText(jsonPath, JsonText(json));
  if (!failure.empty()) {
    std::cerr << "flightleak: " << PrintableFileName(failure) << '\n';
    // The run's own status stands; a lost JSON fails an otherwise good run.
    if (status == 0) {
      status = 3;
    }
  }
  return status;
}

// A request refused before the run: the message, and the JSON of a rejected
// run where the inputs were at fault. Returns the exit status.
int RefuseRequest(const std::string& jsonPath, const PreparedRequest& prepared) {
  const RequestRefusal& refusal = *prepared.refusal;
  std::cerr << "flightleak: " << refusal.message << '\n';
  if (refusal.part == RefusedPart::MaxMeltTemp) {
    return 2;
  }
  RunResult rejected;
  rejected.outcome = Outcome::InputRejected;
  rejected.detail = refusal.message;
  rejected.resultFileName = ClipResultFileName(prepared.request.resultFileName);
  return WriteRunJson(jsonPath, prepared, rejected, std::nullopt, ExitStatus(rejected.outcome));
}

// After the standard message of a text that is not a number: which input it
// is, and why, on a line of its own. `typed` says which inputs came from
// their options (the others from --inputs or a material).
void ExplainBadInput(const RunRequest& request, const TypedInputs& typed) {
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (request.inputValues[k]) {
      continue;
    }
    const std::string& text = request.inputTexts[k];
    const std::string where =
        typed[k] ? InputOptionName(k) : std::string(kInputs[k].key) + " (of --inputs)";
    std::cerr << "flightleak: " << where << " '" << PrintableFileName(text)
              << "': " << NotANumberReason(text, request.decimalSeparator) << '\n';
    return;
  }
}

// The leakage flow, the highest temperature and where it is, the exit
// mixing-cup temperature, the marches and the grid of each completed case
// (the summary its method took on its own grid), its dimensionless numbers,
// the results file written, and the reason of an interruption.
void PrintRunSummary(std::ostream& summary, const RunResult& result, ClearanceModel model,
                     UnitSystem units, char separator, const std::string& resultFileName) {
  const OutputUnit& flowUnit = OutputUnitOf(Quantity::LeakageFlow, units);
  const OutputUnit& volumeFlowUnit = OutputUnitOf(Quantity::VolumeFlow, units);
  const OutputUnit& temperatureUnit = OutputUnitOf(Quantity::Temperature, units);
  const OutputUnit& lengthUnit = OutputUnitOf(Quantity::Length, units);
  const auto number = [separator](double v, int digits) {
    return FloatText(v, FloatKind::General, digits, kNoLeastExponentDigits, separator);
  };
  for (const CaseResult& c : result.cases) {
    if (!c.converged) {
      continue;
    }
    summary << (c.adiabatic ? "Case 1 (adiabatic flight):  " : "Case 2 (isothermal flight): ")
            << "leakage flow " << number(flowUnit.Apply(c.leakageFlow), 6) << " " << flowUnit.label
            << " of " << ModelLeakageLength(model);
    // Like with like, as the JSON has it: the circumferential model's flow
    // per cm of flight length, and either model's over one turn of one
    // flight (none at a helix angle of 90 degrees, whose flight never turns).
    const std::optional<ComparableLeakage> comparable =
        ComparableLeakageOf(c, result.inputs, model);
    std::vector<std::string> alike;
    if (model == ClearanceModel::Circumferential) {
      alike.push_back(number(flowUnit.Apply(comparable->perFlightLength), 6) + " " +
                      flowUnit.label + " of flight length");
    }
    if (comparable->perTurn) {
      alike.push_back(number(volumeFlowUnit.Apply(*comparable->perTurn), 6) + " " +
                      volumeFlowUnit.label + " over one turn of one flight");
    }
    for (std::size_t k = 0; k < alike.size(); ++k) {
      summary << (k == 0 ? " (" : ", ") << alike[k] << (k + 1 == alike.size() ? ")" : "");
    }
    summary << ", highest temperature " << number(temperatureUnit.Apply(c.maxTemp), 5) << " "
            << temperatureUnit.label << " (x " << number(lengthUnit.Apply(c.maxTempX), 4) << " "
            << lengthUnit.label << ", y " << number(lengthUnit.Apply(c.maxTempY), 4) << " "
            << lengthUnit.label << "), exit mixing-cup temperature "
            << number(temperatureUnit.Apply(c.exitMixingCupTemp), 5) << " " << temperatureUnit.label
            << ", " << c.marches << (c.marches == 1 ? " march" : " marches") << " on the "
            << c.grid.text() << " grid\n";
    summary << NumbersLine(result.inputs, c, separator, units) << '\n';
  }
  if (result.outcome == Outcome::Completed && !resultFileName.empty()) {
    summary << "Results written to " << PrintableFileName(resultFileName) << '\n';
  }
  if (result.outcome == Outcome::Interrupted) {
    std::cerr << "flightleak: " << result.detail << '\n';
  }
  summary.flush();
}

// After the fixed message of a run that ended early, what lies behind it
// and what may help, on standard error.
void ExplainEndedRun(const RunResult& result, const RunRequest& request, UnitSystem units) {
  if (result.outcome == Outcome::FileNotOpened && !result.fileFailure.empty()) {
    std::cerr << "flightleak: cannot open the results file '"
              << PrintableFileName(result.resultFileName) << "': " << result.fileFailure
              << "; name another with -o, or leave it out with --no-report\n";
    return;
  }
  const std::optional<GivenUpExplanation> why = ExplainGivenUp(
      result, request.method, request.maxMarches, units, request.decimalSeparator, request.model);
  if (!why) {
    return;
  }
  std::cerr << "flightleak: " << why->what << '\n';
  if (why->marchLimit) {
    std::cerr << "flightleak: what may help: --max-marches up to " << kMaxMarchLimit << " (now "
              << *why->marchLimit << ") lets the iteration go on\n";
  }
  for (const Method m : why->backFlowMethods) {
    std::cerr << "flightleak: what may help: --method " << MethodName(m)
              << (m == kDefaultMethod ? ", the default," : ",")
              << " which also follows back flow and reverse flow\n";
  }
  std::cerr << "flightleak: what may help: " << kUsualInputsHelp << '\n';
}

// The accuracy estimate of a run, printed after the results file is complete
// when the first case converged. Every case of a run that calculated gets
// one: a case that did not converge (or that a fault ended) gets one that is
// not available, and no tight solve is made then. None for refused inputs.
std::optional<Refinement> RefineRun(std::ostream& summary, const RunRequest& request,
                                    const RunResult& result, UnitSystem units) {
  if (result.outcome == Outcome::InputRejected) {
    return std::nullopt;
  }
  RunRefinementSettings settings;
  settings.method = request.method;
  settings.bounds = request.bounds;
  settings.maxMarches = request.maxMarches;
  settings.cancel = &StopRequested();
  Refinement refinement = RefineRunCases(result.inputs, result.cases, settings);
  if (result.cases.empty() || !result.cases.front().converged) {
    return refinement;  // not available: nothing to print
  }
  ConvertRefinementUnits(refinement, units);
  summary << RefinementText(refinement, RefinementLabelsOf(units));
  summary.flush();
  return refinement;
}

}  // namespace

// The leakage flow of each completed case averaged over the circumference of
// an eccentric screw (the quadrature of solver/screw/), at the run's inputs,
// method and model, per cm of flight length (the circumferential model's
// leakage projected across the flight, q sin(helix angle)): printed on
// `summary` and returned as the JSON's
// "eccentricity" ({"value", "leakage_flow": [case 1, case 2], "max_temp":
// [...], "unit"}, null where a case did not complete).
nlohmann::json EccentricMean(std::ostream& summary, const RunResult& result,
                             const RunRequest& request, double eccentricity, UnitSystem units,
                             char separator) {
  const OutputUnit& flowUnit = OutputUnitOf(Quantity::LeakageFlow, units);
  const OutputUnit& temperatureUnit = OutputUnitOf(Quantity::Temperature, units);
  nlohmann::json out = {{"value", eccentricity},
                        {"leakage_flow", nlohmann::json::array()},
                        {"max_temp", nlohmann::json::array()},
                        {"unit", flowUnit.label}};
  const auto number = [separator](double v, int digits) {
    return FloatText(v, FloatKind::General, digits, kNoLeastExponentDigits, separator);
  };
  std::string line = "Leakage flow averaged over the circumference (eccentricity " +
                     number(eccentricity, 3) + "):";
  for (const CaseResult& c : result.cases) {
    const bool adiabatic = c.adiabatic;
    nlohmann::json flow = nullptr, hottest = nullptr;
    if (c.outcome == CaseOutcome::Completed) {
      CalculationOptions options;
      options.method = request.method;
      options.model = request.model;
      options.maxMarches = request.maxMarches;
      options.cancel = request.cancel;
      const screw::ClearanceSolve land = screw::MethodLand(result.inputs, options, adiabatic);
      screw::LandPoint point;
      point.clearance = result.inputs.clearance;
      point.landPressureDifference = result.inputs.backPressure;
      point.downChannelGradient = result.inputs.downChannelGradient;
      point.screwSpeed = result.inputs.screwSpeed;
      const screw::LandSolution mean = screw::MeanOverCircumference(land, point, eccentricity);
      if (mean.completed()) {
        flow = flowUnit.Apply(mean.leakageFlow);
        hottest = temperatureUnit.Apply(mean.maxTemp);
      }
    }
    line += std::string(adiabatic ? " case 1 " : ", case 2 ") +
            (flow.is_null()
                 ? std::string("-")
                 : number(flow.get<double>(), 6) + " " + flowUnit.label + " of flight length");
    out["leakage_flow"].push_back(flow);
    out["max_temp"].push_back(hottest);
  }
  summary << line << '\n';
  return out;
}

void VisitRunOptions(const OptionVisitor& visit) {
  RunArguments arguments;
  CLI::App app{kRunDescription, "flightleak"};
  DeclareRunApp(app, arguments);
  visit(app);
}

int RunMain(int argc, char** argv) {
  RunArguments arguments;
  arguments.options.decimalSeparator = DecimalSeparatorFromEnvironment();
  if (const std::optional<int> status = ParseRunArguments(argc, argv, arguments)) {
    return *status;
  }

  const std::string& jsonPath = arguments.jsonPath;
  const bool jsonOnStdout = jsonPath == "-";
  const CommandFiles files = RunFiles(arguments);
  if (const std::optional<std::string> clash = CommandFilesClash(files)) {
    std::cerr << "flightleak: " << PrintableFileName(*clash) << '\n';
    return 1;
  }
  if (const std::optional<std::string> problem = CommandFilesProblem(files)) {
    std::cerr << "flightleak: " << PrintableFileName(*problem) << '\n';
    return 3;
  }
  // With the JSON on standard output, every line meant for a person goes to
  // standard error.
  std::ostream& summary = jsonOnStdout ? std::cerr : std::cout;
  std::optional<double> eccentricity;
  if (!arguments.eccentricityText.empty()) {
    eccentricity = ParseNumberText(arguments.eccentricityText, arguments.options.decimalSeparator);
    if (!eccentricity || !(*eccentricity >= 0.0 && *eccentricity <= 0.95)) {
      std::cerr << "flightleak: --eccentricity '" << arguments.eccentricityText
                << "': a number from 0 to 0.95\n";
      return 2;
    }
  }

  PreparedRequest prepared = PrepareRequest(arguments.options);
  RunRequest& request = prepared.request;
  request.resultFileName = arguments.resultFileName;
  request.cancel = &StopRequested();
  request.writeReport = !arguments.noReport;
  request.wholeReport = true;
  request.reportEncoding =
      ReportEncodingFromName(arguments.reportEncoding).value_or(ReportEncoding::ShiftJisCrLf);
  if (prepared.refusal) {
    return RefuseRequest(jsonPath, prepared);
  }

  const StopSignals signals(StopSignals::Second::Waits);
  TerminalView view;
  RunResult result = RunCalculation(request, view);
  if (result.outcome != Outcome::InputRejected) {
    CheckCases(result.cases, result.inputs, prepared.checks, prepared.units);
    PrintWarnings(result.cases);
  } else {
    ExplainBadInput(request, arguments.options.typed);
  }
  ExplainEndedRun(result, request, prepared.units);
  PrintRunSummary(summary, result, request.model, prepared.units, request.decimalSeparator,
                  request.writeReport ? result.resultFileName : std::string());
  nlohmann::json eccentric = nullptr;
  if (eccentricity && result.outcome == Outcome::Completed) {
    eccentric = EccentricMean(summary, result, request, *eccentricity, prepared.units,
                              request.decimalSeparator);
  }
  std::optional<Refinement> refinement;
  if (arguments.refine) {
    refinement = RefineRun(summary, request, result, prepared.units);
  }

  int status = RunExitStatus(result);
  if (!jsonOnStdout && !StandardOutputWritten()) {
    std::cerr << "flightleak: could not write standard output\n";
    if (status == 0) {
      status = 3;
    }
  }
  if (StopSignal() != 0 && (result.outcome == Outcome::Interrupted || refinement)) {
    // Interrupted, in the calculation or in the accuracy estimate after it;
    // the JSON says so too (the results file is complete in the latter case).
    status = StopExitStatus();
    if (result.outcome == Outcome::Completed) {
      result.outcome = Outcome::Interrupted;
      result.detail =
          "the accuracy estimate (--refine) was interrupted; the results file is "
          "complete";
    }
  }
  status = WriteRunJson(jsonPath, prepared, result, refinement, status, eccentric);
  if (!arguments.plotsFolder.empty() && StopSignal() == 0) {
    figures::FigureSize size = figures::FigureSize::Screen;
    figures::FigureSizeFromName(arguments.figureSize, size);  // the parser checked the name
    status = WriteRunFigures(result, request, prepared.units, arguments.plotsFolder, size, status,
                             jsonOnStdout);
  }
  if (StopSignal() != 0 && status != StopExitStatus()) {
    // Stopped after the calculation and what it wrote: before the figures
    // were begun (none are drawn then), or while they were drawn.
    std::cerr << "flightleak: interrupted after the calculation; what it wrote is complete"
              << (arguments.plotsFolder.empty() ? "" : ", the figures (--plots) may be missing")
              << '\n';
    status = StopExitStatus();
  }
  return status;
}

}  // namespace flightleak::cli
